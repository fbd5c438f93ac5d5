/*
 * Makes the colours, sizes and weights that the markdown renderers share, and turns a text style
 * into a font. make() starts from one base style and derives the others from it, scaling the text
 * sizes by the chat font scale. Some styles leave members unset so that merged() can fill them
 * from the text a span sits in. The colours of highlighted code come from a fixed table that does
 * not depend on the theme.
 */
#include "markdown/views/ChatMarkdownStyleSheet.h"

#include "core/text/HeldFonts.h"

namespace nolu {
namespace {

QColor styleSheetWithAlpha(QColor color, qreal alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

}  // namespace

// A member counts as set even when it holds false: an italic of false in the style laid over turns
// the slant off, while an unset one keeps it.
MarkdownTextStyle MarkdownTextStyle::merged(const MarkdownTextStyle& over) const {
  MarkdownTextStyle out = *this;
  if (over.color) out.color = over.color;
  if (over.background) out.background = over.background;
  if (over.size) out.size = over.size;
  if (over.weight) out.weight = over.weight;
  if (over.lineHeight) out.lineHeight = over.lineHeight;
  if (over.monospace) out.monospace = over.monospace;
  if (over.italic) out.italic = over.italic;
  if (over.underline) out.underline = over.underline;
  if (over.strike) out.strike = over.strike;
  return out;
}

// Unset members fall back to 14 pixels, weight 400 and no decoration. Colour, background and line
// height have no place in a QFont and must be applied by whoever draws the text.
QFont MarkdownTextStyle::font() const {
  QFont f;
  if (monospace.value_or(false)) {
    // The families are tried in order; the style hint and the fixed pitch guide the choice when
    // none is installed.
    f.setFamilies({QStringLiteral("monospace"), QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
  }
  // QFont takes only sizes above 0, so a very small scale still gives 1 pixel.
  f.setPixelSize(std::max(1, qRound(size.value_or(14))));
  f.setWeight(QFont::Weight(weight.value_or(400)));
  f.setItalic(italic.value_or(false));
  f.setUnderline(underline.value_or(false));
  f.setStrikeOut(strike.value_or(false));
  // A body's fonts keep their engines loaded while no chat is open.
  holdFontEngines(f);
  return f;
}

const MarkdownTextStyle& ChatMarkdownStyleSheet::headingStyle(int level) const {
  return headingStyles[std::size_t(std::clamp(level, 1, 6) - 1)];
}

ChatMarkdownStyleSheet ChatMarkdownStyleSheet::make(const QColor& textColor, const QColor& accent,
                                                    const QColor& headerBackground, qreal s) {
  ChatMarkdownStyleSheet sheet;
  sheet.baseStyle.color = textColor;
  sheet.baseStyle.size = 14 * s;
  sheet.baseStyle.lineHeight = 1.42;
  sheet.baseStyle.weight = 400;
  const std::array<std::pair<qreal, int>, 6> headings{
      {{20, 700}, {18, 700}, {17, 600}, {16, 600}, {15, 600}, {14, 600}}};
  // Each heading copies the base style and then changes its size, weight and line height. At a
  // scale of 1.5 level 1 becomes 20 * 1.5 = 30 pixels at weight 700.
  for (std::size_t i = 0; i < headings.size(); ++i) {
    MarkdownTextStyle h = sheet.baseStyle;
    h.lineHeight = 1.32;
    h.size = headings[i].first * s;
    h.weight = headings[i].second;
    sheet.headingStyles[i] = h;
  }
  sheet.linkStyle = sheet.baseStyle;
  sheet.linkStyle.color = accent;
  sheet.linkStyle.underline = true;
  // Weight, slant and line height stay unset here, so code inside a heading or bold text takes
  // them from what surrounds it.
  sheet.inlineCodeStyle.color = textColor;
  sheet.inlineCodeStyle.background = styleSheetWithAlpha(accent, 0.12);
  sheet.inlineCodeStyle.size = 12.5 * s;
  sheet.inlineCodeStyle.monospace = true;
  sheet.codeStyle.color = QColor(0x2A, 0x22, 0x14);
  sheet.codeStyle.size = 13 * s;
  sheet.codeStyle.monospace = true;
  sheet.codeStyle.lineHeight = 1.4;
  sheet.codeLanguageStyle.color = QColor(0x7A, 0x66, 0x41);
  sheet.codeLanguageStyle.size = 12 * s;
  sheet.codeLanguageStyle.weight = 600;
  // A copy, not a link: a change made to codeStyle below this line would not reach the fallback
  // style.
  sheet.codeFallbackStyle = sheet.codeStyle;
  sheet.codeBackground = QColor(0xFF, 0xFC, 0xF5);
  sheet.codeBorderColor = styleSheetWithAlpha(QColor(0xE8, 0xDD, 0xC8), 0.92);
  sheet.tableBorderColor = styleSheetWithAlpha(textColor, 0.30);
  sheet.tableHeaderBackground = styleSheetWithAlpha(headerBackground, 0.65);
  sheet.tableBodyStyle = sheet.baseStyle;
  sheet.tableHeaderStyle = sheet.baseStyle;
  sheet.tableHeaderStyle.weight = 700;
  sheet.quoteBorderColor = styleSheetWithAlpha(textColor, 0.28);
  sheet.bulletStyle = sheet.baseStyle;
  sheet.bulletStyle.weight = 600;
  sheet.footnoteStyle.color = styleSheetWithAlpha(textColor, 0.76);
  sheet.footnoteStyle.weight = 700;
  sheet.footnoteStyle.size = 12 * s;
  sheet.inlineMathStyle.color = textColor;
  sheet.inlineMathStyle.size = 14 * s;
  // A display formula sits on the code card, which stays light in either
  // theme: it takes the card's ink, not the bubble's.
  sheet.blockMathStyle.color = sheet.codeStyle.color;
  sheet.blockMathStyle.size = 16 * s;
  sheet.dividerColor = styleSheetWithAlpha(textColor, 0.20);
  return sheet;
}

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. A class name that is not listed has no entry, and the caller's own colour has to serve.
const QHash<QString, QColor>& codeHighlightTheme() {
  static const QHash<QString, QColor> theme = [] {
    QHash<QString, QColor> t;
    const auto put = [&t](std::initializer_list<const char*> names, QRgb rgb) {
      for (const char* n : names) t.insert(QString::fromLatin1(n), QColor::fromRgb(rgb));
    };
    put({"comment", "quote"}, 0x696969);
    put({"variable", "template-variable", "tag", "name", "selector-id", "selector-class", "regexp", "deletion"},
        0xD91E18);
    put({"number", "built_in", "builtin-name", "literal", "type", "params", "meta", "link"}, 0xAA5D00);
    put({"attribute"}, 0xAA5D00);
    put({"string", "symbol", "bullet", "addition"}, 0x008000);
    put({"title", "section"}, 0x007FAA);
    put({"keyword", "selector-tag"}, 0x7928A1);
    return t;
  }();
  return theme;
}

}  // namespace nolu
