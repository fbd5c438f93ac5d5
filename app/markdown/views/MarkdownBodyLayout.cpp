#include "markdown/views/MarkdownBodyLayout.h"

#include "core/i18n/Translations.h"
#include "core/text/MissingGlyphs.h"
#include "core/views/KeptImage.h"
#include "markdown/views/CodeHighlighter.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MathBlockService.h"
#include "math/MathCanvas.h"
#include "math/NormalizeDisplayMath.h"
#include "media/MessageMediaPolicy.h"
#include "mermaid/parser/MermaidParser.h"
#include "mermaid/views/MermaidChartKit.h"
#include "mermaid/views/MermaidDiagramView.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QHashFunctions>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace nolu {

using T = ChatMarkdownNodeType;

namespace {

constexpr qreal kBlockGap = 10;
constexpr qreal kItemGap = 4;
constexpr qreal kMarkerGap = kMarkdownMarkerGap;
constexpr qreal kCheckboxSize = kMarkdownCheckboxSize;
constexpr qreal kCopyButtonSize = 28;
constexpr qreal kTableMaxHeight = 360;
constexpr qreal kTableTitleGap = 8;
constexpr qreal kFootnoteLabelWidth = 20;
constexpr qreal kQuoteBarWidth = kMarkdownQuoteBarWidth;
constexpr qreal kMathButtonSize = 24;
constexpr qreal kInlineMathScale = kMarkdownInlineMathScale;
// Past these a body shows the source of further formulas: a message of
// thousands of formulas must neither hold the frame nor churn the cache.
constexpr int kMaxInlineFormulas = 128;
constexpr int kMaxDisplayFormulas = 128;
// Diagrams drawn per body, and the longest source drawn: the layout runs on
// every build, so a larger one shows as its source.
constexpr int kMaxDiagrams = 16;

// The plain panel a drawing shows until its picture is ready: the surface a
// little towards the ink.
QColor withPanelTint(const QColor& surface, const QColor& ink) {
  const qreal t = 0.06;
  return QColor::fromRgbF(surface.redF() + (ink.redF() - surface.redF()) * t,
                          surface.greenF() + (ink.greenF() - surface.greenF()) * t,
                          surface.blueF() + (ink.blueF() - surface.blueF()) * t, surface.alphaF());
}
constexpr int kMaxDiagramChars = 12000;
constexpr qreal kDiagramGap = 8;
// A chart that keeps its own scale shows its sideways bar, track included.
constexpr qreal kDiagramXBarGap = 4;
constexpr qreal kDiagramXBarThickness = 8;
constexpr qreal kDiagramButtonGap = 6;
constexpr qreal kMathHeaderGap = 8;
// Pictures in a message: at most 280 high; 150 high while their size is unknown.
constexpr qreal kMediaImageMaxHeight = 280;
constexpr qreal kMediaImagePlaceholderHeight = 150;
constexpr qreal kMediaAudioWidth = 260;
constexpr qreal kMediaAudioHeight = 60;
constexpr qreal kMathBoundaryMargin = 8;
// The download icon's colour when the code style has none.
constexpr QRgb kMathIconFallback = 0xFF2A2214;

void bodyLayoutPaintDecoration(QPainter* painter, const MarkdownDecoration& d);
void bodyLayoutDrawPiece(QPainter* painter, const MarkdownTextPiece& p, const QPointF& at, int selStart, int selEnd,
                         const QColor& selectionColor, const std::shared_ptr<const math::MathFont>& mathFont);
// Stands in for a formula's source in the text layout: a letter, so no line
// break falls inside the formula, and the layout needs no object support.
constexpr char16_t kMathPlaceholder = u'x';
// An unordered list item's marker.
constexpr char16_t kBullet = u'\u2022';
// The bullet as the sans face the bodies' fonts fell back to for it draws
// it, in ems, y up from the baseline: its advance and outline.
constexpr qreal kBulletAdvanceEm = 0.376;
QPainterPath bodyBulletShape() {
  QPainterPath path;
  path.moveTo(0.077, -0.365);
  path.cubicTo(0.077, -0.41033, 0.08767, -0.44233, 0.109, -0.461);
  path.cubicTo(0.13033, -0.47967, 0.15667, -0.489, 0.188, -0.489);
  path.cubicTo(0.21933, -0.489, 0.24567, -0.47967, 0.267, -0.461);
  path.cubicTo(0.28833, -0.44233, 0.299, -0.41033, 0.299, -0.365);
  path.cubicTo(0.299, -0.321, 0.28833, -0.28933, 0.267, -0.27);
  path.cubicTo(0.24567, -0.25067, 0.21933, -0.241, 0.188, -0.241);
  path.cubicTo(0.15667, -0.241, 0.13033, -0.25067, 0.109, -0.27);
  path.cubicTo(0.08767, -0.28933, 0.077, -0.321, 0.077, -0.365);
  path.closeSubpath();
  return path;
}
// Whether the first face of `font` has the bullet. Where it has not, the
// bullet is drawn as a shape: shaping it would load a fallback face for that
// one character, and the body fonts' engines keep it for good (its file's
// pages, its tables and its shaper's, ~0.3 MB for a face like Noto Sans).
bool bodyFaceHasBullet(const QFont& font) {
  static QHash<QFont, bool> known;
  if (const auto found = known.constFind(font); found != known.cend()) return *found;
  // The first face only: the font's fallbacks stay unloaded.
  const bool has = QRawFont::fromFont(font).supportsCharacter(QChar(kBullet));
  known.insert(font, has);
  return has;
}
// Deeper trees are folded by the pipeline already; this only keeps a
// hand-made tree from running the stack down.
constexpr int kMaxLayoutDepth = 128;
constexpr int kMaxDrawnNesting = kMarkdownMaxDrawnNesting;
constexpr qreal kMinNestedWidth = kMarkdownMinNestedWidth;
constexpr std::size_t kMaxBodyTextLayouts = kMarkdownMaxBodyTextLayouts;
constexpr int kMaxPieceChars = kMarkdownMaxPieceChars;
constexpr std::ptrdiff_t kMaxPieceRuns = 256;
constexpr int kMaxHighlightedCodeChars = kMarkdownMaxHighlightedCodeChars;

QTextCharFormat bodyLayoutFormatOf(const MarkdownTextStyle& style) {
  QTextCharFormat f;
  f.setFont(style.font(), QTextCharFormat::FontPropertiesAll);
  if (style.color) f.setForeground(*style.color);
  if (style.background) f.setBackground(*style.background);
  return f;
}

// A formula inside a rich text, over its source's range.
struct BodyMath {
  int start = 0;
  int end = 0;
  std::shared_ptr<const math::RenderedFormula> formula;
  QFont font;  // of the text around it
};

struct BodyRich {
  QString text;
  QList<QTextLayout::FormatRange> formats;
  std::vector<BodyMath> maths;
  // The style of each run, so runs in the piece's own style need no format.
  std::vector<std::pair<int, MarkdownTextStyle>> runs;
  std::vector<MarkdownBodyLink> links;

  void append(const QString& t, const MarkdownTextStyle& style) {
    if (t.isEmpty()) return;
    if (!runs.empty() && runs.back().second == style) {
      text += t;
      return;
    }
    runs.emplace_back(int(text.size()), style);
    text += t;
  }
};

QString bodyLayoutTrimLeadingBlanks(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  return text.mid(i);
}

// Where a piece of at most kMaxPieceChars and kMaxPieceRuns style runs
// starting at `from` ends: after a line feed in its second half, else at a
// blank, else at the limit, never inside a surrogate pair or a formula.
// Each run is a shaping run of its own: a piece of thousands of them (text
// that changes style every letter) took as long as a whole message.
int bodyLayoutCut(const BodyRich& rich, int from) {
  const int size = int(rich.text.size());
  int limit = std::min(size, from + kMaxPieceChars);
  const auto first = std::upper_bound(rich.runs.begin(), rich.runs.end(), from,
                                      [](int at, const auto& run) { return at < run.first; });
  if (rich.runs.end() - first > kMaxPieceRuns) limit = std::min(limit, (first + kMaxPieceRuns)->first);
  if (limit >= size) return size;
  const int half = (limit - from) / 2;
  const QStringView window = QStringView(rich.text).mid(from + half, limit - from - half);
  qsizetype at = window.lastIndexOf(u'\n');
  if (at < 0) at = window.lastIndexOf(u' ');
  int cut = at >= 0 ? from + half + int(at) + 1 : limit;
  if (at < 0 && rich.text[cut - 1].isHighSurrogate()) --cut;
  for (const BodyMath& m : rich.maths) {
    if (m.start < cut && cut < m.end) cut = m.start > from ? m.start : m.end;
  }
  return cut;
}

// Whether the text holds a run of characters without a blank longer than
// any real word.
bool bodyLayoutHasUnbrokenRun(const QString& text) {
  constexpr int kLongestWord = 400;
  int run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestWord) return true;
  }
  return false;
}

// The part [from, to) of a rich text, its offsets made local.
BodyRich bodyLayoutSlice(const BodyRich& rich, int from, int to) {
  BodyRich out;
  out.text = rich.text.mid(from, to - from);
  for (const auto& f : rich.formats) {
    const int a = std::max(f.start, from);
    const int b = std::min(f.start + f.length, to);
    if (b > a) out.formats.append({a - from, b - a, f.format});
  }
  for (const BodyMath& m : rich.maths) {
    if (m.start >= from && m.end <= to) out.maths.push_back(BodyMath{m.start - from, m.end - from, m.formula, m.font});
  }
  for (std::size_t i = 0; i < rich.runs.size(); ++i) {
    const int a = rich.runs[i].first;
    const int b = i + 1 < rich.runs.size() ? rich.runs[i + 1].first : int(rich.text.size());
    if (b <= from || a >= to) continue;
    out.runs.emplace_back(std::max(a, from) - from, rich.runs[i].second);
  }
  for (const auto& l : rich.links) {
    const int a = std::max(l.start, from);
    const int b = std::min(l.end, to);
    if (b <= a) continue;
    MarkdownBodyLink local = l;
    local.start = a - from;
    local.end = b - from;
    out.links.push_back(std::move(local));
  }
  return out;
}

// Characters that no face draws (core/text/MissingGlyphs.h) take their font
// without fallback faces, so shaping does not look through every fallback
// face for them again; only in texts of Latin and common characters, where
// that font is the face Qt would have fallen back to.
void bodyLayoutMarkMissingGlyphs(QStringView shown, const BodyRich& rich, const MarkdownTextStyle& style,
                                 const QFont& font, QList<QTextLayout::FormatRange>& formats) {
  const auto next = [&](qsizetype i, int* length) -> char32_t {
    const QChar c = shown[i];
    if (c.isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) {
      *length = 2;
      return QChar::surrogateToUcs4(c, shown[i + 1]);
    }
    *length = 1;
    return c.unicode();
  };
  qsizetype first = -1;
  int length = 1;
  for (qsizetype i = 0; i < shown.size() && first < 0; i += length)
    if (mayBeMissingGlyph(next(i, &length))) first = i;
  if (first < 0) return;
  for (qsizetype i = 0; i < shown.size(); i += length) {
    const QChar::Script script = QChar::script(next(i, &length));
    // Unassigned characters belong to no script: they are drawn as missing
    // whatever the text around them.
    if (script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Latin &&
        script != QChar::Script_Unknown)
      return;
  }
  QTextCharFormat alone;
  alone.setFontStyleStrategy(withoutFallbackFaces(QFont()).styleStrategy());
  int open = -1;
  int end = -1;
  for (qsizetype i = first; i <= shown.size(); i += length) {
    bool missing = false;
    if (i < shown.size()) {
      const char32_t c = next(i, &length);
      if (mayBeMissingGlyph(c)) {
        const auto run = std::upper_bound(rich.runs.begin(), rich.runs.end(), int(i),
                                          [](int at, const auto& r) { return at < r.first; });
        const bool own = run == rich.runs.begin() || std::prev(run)->second == style;
        const MarkdownTextStyle& runStyle = own ? style : std::prev(run)->second;
        // A text's background is filled item by item: split, it would show a seam.
        missing = !runStyle.background && drawnAsMissingGlyph(own ? font : runStyle.font(), c);
      }
    } else {
      length = 1;
    }
    if (missing && open < 0) open = int(i);
    if (missing) end = int(i) + length;
    if (!missing && open >= 0) {
      formats.append({open, end - open, alone});
      open = -1;
    }
  }
}

// What shaping a text costs, roughly: its characters, and more for each of
// its lines and for the layout itself (each a shaping run of its own).
int bodyShapeUnits(QStringView text) { return int(text.size() + 16 * text.count(u'\n') + 48); }

// Lays the lines of a layout (text, font and formats set) out at
// `lineWidth`, each at least `lineBox` high; formulas on a line share its
// baseline and make room above and below it. Its widest line and height.
QSizeF bodyLayOutLines(QTextLayout& layout, qreal lineWidth, qreal lineBox, const std::vector<BodyMath>& maths) {
  layout.beginLayout();
  qreal ly = 0;
  qreal widest = 0;
  std::size_t nextMath = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    const int lineEnd = line.textStart() + line.textLength();
    qreal up = 0;
    qreal down = 0;
    while (nextMath < maths.size() && maths[nextMath].start < lineEnd) {
      up = std::max(up, maths[nextMath].formula->box.height);
      down = std::max(down, maths[nextMath].formula->box.depth);
      ++nextMath;
    }
    const qreal extraUp = std::max<qreal>(0, std::ceil(up - line.ascent()));
    const qreal extraDown = std::max<qreal>(0, std::ceil(down - line.descent()));
    const qreal content = line.height() + extraUp + extraDown;
    const qreal h = std::max(content, lineBox);
    line.setPosition(QPointF(0, ly + (h - content) / 2 + extraUp));
    widest = std::max(widest, line.naturalTextWidth());
    ly += h;
  }
  layout.endLayout();
  return QSizeF(widest, ly);
}

}  // namespace

class MarkdownBodyLayout::Builder {
 public:
  Builder(MarkdownBodyLayout& out, const Input& in, std::vector<MarkdownTextPiece>& previous)
      : out_(out), in_(in), sheet_(in.sheet), previous_(previous) {
    for (std::size_t i = 0; i < previous_.size(); ++i)
      if (previous_[i].layout) reusable_[previous_[i].layout->text()].push_back(i);
  }

  qreal blocks(const std::vector<ChatMarkdownNode>& nodes, qreal x, qreal y, qreal w, int depth) {
    bool any = false;
    for (const auto& n : nodes) {
      const std::size_t mark = marks();
      const qreal top = any ? y + kBlockGap : y;
      const qreal bottom = node(n, x, top, w, depth);
      if (marks() == mark) continue;
      any = true;
      y = bottom;
    }
    return y;
  }

  qreal node(const ChatMarkdownNode& n, qreal x, qreal y, qreal w, int depth) {
    // Quotes and documents keep the list depth, so nesting is counted apart.
    const NestingGuard guard(nesting_);
    if (overBudget()) {
      deferToTail(plainTextOf(n));
      return y;
    }
    if (nesting_ > kMaxLayoutDepth) return plainBlock(plainTextOf(n), x, y, w);
    if (n.fallbackReason) return plainBlock(plainTextOf(n), x, y, w);
    switch (n.type) {
      case T::document:
        return blocks(n.children, x, y, w, depth);
      case T::heading: {
        int level = 1;
        if (const auto l = n.attrs.numberAsInt("level")) level = *l;
        BodyRich rich;
        const MarkdownTextStyle& style = sheet_.headingStyle(level);
        spans(n.children, style, rich, depth);
        return textBlock(std::move(rich), style, x, y, w);
      }
      case T::paragraph:
        if (n.children.size() == 1) {
          const auto& only = n.children.front();
          if (only.type == T::image || only.type == T::video || only.type == T::audio) return mediaBlock(only, x, y, w);
          if ((only.type == T::link || only.type == T::autolink) && isCardLink(only.attrText("href"))) {
            return cardBlock(only, x, y, w);
          }
        }
        return container(n.children, x, y, w, depth);
      case T::thematicBreak:
        decoration(MarkdownDecoration::Kind::fill, QRectF(x, y, w, 1), sheet_.dividerColor);
        return y + 1;
      case T::blockquote: {
        const qreal inner = kQuoteBarWidth + sheet_.quotePadding;
        const NestingGuard level(drawnNesting_);
        // Too deep: the quote's content continues at the last level drawn.
        if (!drawsNested(x, w, inner)) return blocks(n.children, x, y, w, depth);
        const std::size_t mark = marks();
        const std::size_t barIndex = out_.decorations_.size();
        decoration(MarkdownDecoration::Kind::fill, QRectF(x, y, kQuoteBarWidth, 0), sheet_.quoteBorderColor);
        const qreal bottom = blocks(n.children, x + inner, y, std::max<qreal>(w - inner, 1), depth);
        if (marks() == mark + 1) return y;
        out_.decorations_[barIndex].rect.setHeight(bottom - y);
        return bottom;
      }
      case T::list:
        return list(n, x, y, w, depth);
      case T::listItem:
        return item(n, QStringLiteral("•"), x, y, w, depth);
      case T::taskItem:
        return item(n, QString(), x, y, w, depth);
      case T::codeBlock: {
        QString language = n.attrText("language").trimmed();
        if (language.isEmpty() && in_.mode == ChatMarkdownRenderMode::fallbackMarkdownWidget) {
          language = QStringLiteral("plaintext");
        }
        return codeBlock(n.attrText("text"), language, true, x, y, w);
      }
      case T::mermaidBlock:
        return mermaidBlock(n.attrText("text"), x, y, w);
      case T::mathBlock:
        return mathBlock(n.attrText("tex"), x, y, w);
      case T::table:
        return table(n, x, y, w, depth);
      case T::footnoteDef: {
        BodyRich label;
        label.append(footnoteLabel(n.attrText("id")), sheet_.footnoteStyle);
        const int labelPiece =
            addText(std::move(label), sheet_.footnoteStyle, x, y, kFootnoteLabelWidth, false, -1, QStringLiteral("\n"));
        nextSeparator_ = QStringLiteral(" ");
        qreal bottom =
            blocks(n.children, x + kFootnoteLabelWidth, y, std::max<qreal>(w - kFootnoteLabelWidth, 1), depth);
        if (labelPiece >= 0) bottom = std::max(bottom, y + out_.pieces_[std::size_t(labelPiece)].size.height());
        return bottom;
      }
      case T::image:
      case T::video:
      case T::audio:
        return mediaBlock(n, x, y, w);
      case T::tableHead:
      case T::tableBody:
      case T::tableRow:
      case T::tableCell:
        return y;
      case T::htmlBlockText:
      case T::escapedText:
      case T::unknown:
        // Only the lenient renderer gets here with these; it shows their text.
        if (in_.mode == ChatMarkdownRenderMode::nativeAst) return y;
        return plainBlock(plainTextOf(n), x, y, w);
      default:
        if (isInlineNodeType(n.type)) {
          BodyRich rich;
          span(n, sheet_.baseStyle, rich, depth);
          return textBlock(std::move(rich), sheet_.baseStyle, x, y, w);
        }
        return y;
    }
  }

  qreal container(const std::vector<ChatMarkdownNode>& children, qreal x, qreal y, qreal w, int depth) {
    BodyRich run;
    bool any = false;
    bool runOpen = false;
    std::vector<const ChatMarkdownNode*> pending;
    const auto closeRun = [&] {
      if (!runOpen) return;
      BodyRich rich;
      std::vector<ChatMarkdownNode> nodes;
      spansOfPointers(pending, sheet_.baseStyle, rich, depth);
      const std::size_t mark = marks();
      y = textBlock(std::move(rich), sheet_.baseStyle, x, y, w);
      if (marks() != mark) any = true;
      pending.clear();
      runOpen = false;
    };
    for (const auto& c : children) {
      if (isInlineNodeType(c.type) && !c.fallbackReason) {
        pending.push_back(&c);
        runOpen = true;
        continue;
      }
      closeRun();
      const std::size_t mark = marks();
      const qreal bottom = node(c, x, any ? y + kItemGap : y, w, depth + 1);
      if (marks() == mark) continue;
      any = true;
      y = bottom;
    }
    closeRun();
    return y;
  }

  void spansOfPointers(const std::vector<const ChatMarkdownNode*>& nodes, const MarkdownTextStyle& style,
                       BodyRich& rich, int depth) {
    bool afterBreak = false;
    for (const ChatMarkdownNode* n : nodes) {
      if (afterBreak && n->type == T::text) {
        rich.append(bodyLayoutTrimLeadingBlanks(n->attrText("text")), style);
      } else {
        span(*n, style, rich, depth);
      }
      afterBreak = n->type == T::softBreak || n->type == T::hardBreak;
    }
  }

  void spans(const std::vector<ChatMarkdownNode>& nodes, const MarkdownTextStyle& style, BodyRich& rich, int depth) {
    std::vector<const ChatMarkdownNode*> ptrs;
    ptrs.reserve(nodes.size());
    for (const auto& n : nodes) ptrs.push_back(&n);
    spansOfPointers(ptrs, style, rich, depth);
  }

  void span(const ChatMarkdownNode& n, const MarkdownTextStyle& style, BodyRich& rich, int depth) {
    const NestingGuard guard(nesting_);
    if (nesting_ > kMaxLayoutDepth) {
      rich.append(inlinePlainText(n), style);
      return;
    }
    switch (n.type) {
      case T::text:
        rich.append(n.attrText("text"), style);
        return;
      case T::softBreak:
      case T::hardBreak:
        rich.append(QStringLiteral("\n"), style);
        return;
      case T::emphasis: {
        MarkdownTextStyle s = style;
        s.italic = true;
        spans(n.children, s, rich, depth + 1);
        return;
      }
      case T::strong: {
        MarkdownTextStyle s = style;
        s.weight = 700;
        spans(n.children, s, rich, depth + 1);
        return;
      }
      case T::strike: {
        MarkdownTextStyle s = style;
        s.strike = true;
        spans(n.children, s, rich, depth + 1);
        return;
      }
      case T::inlineCode: {
        QString text = n.attrText("text");
        if (text.isEmpty()) text = inlinePlainText(n.children);
        rich.append(text, style.merged(sheet_.inlineCodeStyle));
        return;
      }
      case T::link:
      case T::autolink:
        link(n, style, rich, depth);
        return;
      case T::image:
      case T::video:
      case T::audio: {
        const QString src = n.attrText("src");
        QString label = n.type == T::image ? n.attrText("alt") : n.attrText("title");
        if (src.isEmpty()) {
          rich.append(label, style);
          return;
        }
        if (label.isEmpty()) label = src;
        if (linkActionFor(src) == MarkdownLinkAction::none) {
          rich.append(label, style);
          return;
        }
        addLink(rich, label, src, style.merged(sheet_.linkStyle), QString());
        // A picture or video among text opens its viewer when it may be fetched.
        if (n.type != T::audio && !rich.links.empty() && rich.links.back().href == src && mediaMayLoad(src))
          rich.links.back().mediaKind = n.type == T::image ? QStringLiteral("image") : QStringLiteral("video");
        return;
      }
      case T::mathInline: {
        QString tex = n.attrText("tex");
        if (tex.isEmpty()) tex = inlinePlainText(n.children);
        inlineMath(tex, style, rich);
        return;
      }
      case T::footnoteRef:
        rich.append(QLatin1Char('[') + n.attrText("label").trimmed() + QLatin1Char(']'),
                    style.merged(sheet_.footnoteStyle));
        return;
      default:
        spans(n.children, style, rich, depth + 1);
        return;
    }
  }

  void link(const ChatMarkdownNode& n, const MarkdownTextStyle& style, BodyRich& rich, int depth) {
    const QString href = n.attrText("href");
    QString label = inlinePlainText(n.children);
    if (label.isEmpty()) label = href;
    if (isCardLink(href)) {
      const QString kind = cardKindFor(href);
      if (kind.isEmpty()) {
        rich.append(label, style);
        return;
      }
      MarkdownTextStyle chip = style.merged(sheet_.linkStyle);
      chip.background = sheet_.inlineCodeStyle.background;
      chip.underline = false;
      addLink(rich, label, href, chip, kind);
      return;
    }
    // A target that does not open (javascript:, file:, an anchor, ...) is
    // drawn as the text around it, so nothing looks clickable that is not.
    const MarkdownLinkAction action = linkActionFor(href);
    const MarkdownTextStyle linkStyle = action == MarkdownLinkAction::none ? style : style.merged(sheet_.linkStyle);
    const int start = int(rich.text.size());
    if (n.children.empty()) {
      rich.append(href, linkStyle);
    } else {
      spans(n.children, linkStyle, rich, depth + 1);
    }
    MarkdownBodyLink l;
    l.start = start;
    l.end = int(rich.text.size());
    l.href = href;
    l.label = label;
    l.action = action;
    if (l.end > l.start && l.action != MarkdownLinkAction::none) rich.links.push_back(l);
  }

  QString cardKindFor(const QString& href) const { return in_.cardKind ? in_.cardKind(href) : cardKindOf(href); }

  void addLink(BodyRich& rich, const QString& label, const QString& href, const MarkdownTextStyle& style,
               const QString& cardKind) {
    const int start = int(rich.text.size());
    rich.append(label, style);
    MarkdownBodyLink l;
    l.start = start;
    l.end = int(rich.text.size());
    l.href = href;
    l.label = label;
    l.cardKind = cardKind;
    l.action = cardKind.isEmpty() ? linkActionFor(href)
                                  : (cardMayActivate(cardKind, in_.agentSender) ? MarkdownLinkAction::openInApp
                                                                                : MarkdownLinkAction::none);
    if (l.end > l.start) rich.links.push_back(l);
  }

  // A formula in a text line, in the text's colour and at its size; the
  // source in code style when the engine cannot typeset it.
  void inlineMath(const QString& tex, const MarkdownTextStyle& style, BodyRich& rich) {
    const QString source = QLatin1Char('$') + tex + QLatin1Char('$');
    const qreal base = sheet_.baseStyle.size.value_or(14);
    // Latin Modern's x-height is well below the UI font's: a touch larger reads as the same size.
    const qreal size = style.size.value_or(base) * sheet_.inlineMathStyle.size.value_or(base) / base * kInlineMathScale;
    const QColor color = style.color.value_or(sheet_.inlineMathStyle.color.value_or(Qt::black));
    const QFont font = style.font();
    // A formula is never cut across pieces, so one longer than a piece
    // shows its source, which is.
    if (tex.trimmed().isEmpty() || source.size() > kMaxPieceChars || ++inlineFormulas_ > kMaxInlineFormulas) {
      rich.append(source, style.merged(sheet_.inlineCodeStyle));
      return;
    }
    auto formula = MathBlockService::shared().renderer().render(tex, math::MathStyle::Text, size, color, font);
    if (!formula->ok()) {
      rich.append(source, style.merged(sheet_.inlineCodeStyle));
      return;
    }
    out_.mathFont_ = MathBlockService::shared().renderer().font();
    const int start = int(rich.text.size());
    rich.append(source, style);
    rich.maths.push_back(BodyMath{start, int(rich.text.size()), std::move(formula), font});
  }

  // The code-style card behind a code block or a display formula; its rect is
  // set once the content's height is known.
  std::size_t pushCodeFrame() {
    MarkdownDecoration frame;
    frame.kind = MarkdownDecoration::Kind::frame;
    frame.color = sheet_.codeBackground;
    frame.border = sheet_.codeBorderColor;
    frame.radius = sheet_.codeRadius;
    out_.decorations_.push_back(frame);
    return out_.decorations_.size() - 1;
  }

  // The card of a display formula: "Math" and the download button, then the
  // formula centred in a sideways-scrolling box inside the export boundary.
  qreal mathBlock(const QString& raw, qreal x, qreal y, qreal w) {
    const qreal pad = sheet_.codePadding;
    const std::size_t frameIndex = pushCodeFrame();

    MarkdownMathBlock block;
    block.tex = math::normalizeDisplayMath(raw);
    qreal cy = y + pad;
    BodyRich label;
    label.append(QStringLiteral("Math"), sheet_.codeLanguageStyle);
    const int labelPiece = addText(std::move(label), sheet_.codeLanguageStyle, x + pad, cy,
                                   std::max<qreal>(w - 2 * pad - kMathButtonSize, 1), false, -1, QString());
    if (labelPiece >= 0) {
      auto& p = out_.pieces_[std::size_t(labelPiece)];
      p.selectable = false;
      p.pos.setY(cy + (kMathButtonSize - p.size.height()) / 2);
    }
    block.downloadButton = QRectF(x + w - pad - kMathButtonSize, cy, kMathButtonSize, kMathButtonSize);
    block.buttonDecoration = addDownloadButton(block.downloadButton);
    cy += kMathButtonSize + kMathHeaderGap;

    const MathBlockRequest request{block.tex, sheet_.blockMathStyle.size.value_or(16),
                                   sheet_.blockMathStyle.color.value_or(Qt::black), sheet_.baseStyle.font()};
    MathBlockService& service = MathBlockService::shared();
    std::shared_ptr<const math::RenderedFormula> formula;
    const QString copied = QStringLiteral("$$") + raw.trimmed() + QStringLiteral("$$");
    const QString source = QStringLiteral("$$") + block.tex + QStringLiteral("$$");
    // A typeset formula is one layout: a source longer than a piece shows as
    // stacked pieces of source instead.
    const bool fitsOnePiece = std::max(copied.size(), source.size()) <= kMaxPieceChars;
    if (block.tex.isEmpty() || !fitsOnePiece || ++displayFormulas_ > kMaxDisplayFormulas) {
      formula = nullptr;
    } else if (in_.mathOffThread) {
      formula = service.lookupOrRequest(request);
      if (!formula) {
        block.key = request.key();
        out_.pendingMath_.insert(block.key);
      }
    } else {
      formula = service.renderer().render(request.tex, math::MathStyle::Display, request.size, request.color,
                                          request.textFont);
    }
    BodyRich rich;
    const MarkdownTextStyle* style = &sheet_.codeStyle;
    if (formula && formula->ok()) {
      out_.mathFont_ = service.renderer().font();
      style = &sheet_.blockMathStyle;
      rich.append(copied, *style);
      rich.maths.push_back(BodyMath{0, int(copied.size()), formula, style->font()});
      block.typeset = true;
    } else {
      rich.append(source, *style);
    }
    const int boxIndex = int(out_.boxes_.size());
    out_.boxes_.push_back(MarkdownScrollBox{});
    const Stack stack = addTextPieces(std::move(rich), *style, 0, 0, 1e6, false, boxIndex, nextSeparatorOr());
    auto& box = out_.boxes_.back();
    const qreal viewportWidth = std::max<qreal>(w - 2 * pad, 1);
    qreal contentHeight = 0;
    if (stack.first >= 0) {
      const qreal contentWidth = std::max(stack.width, viewportWidth);
      const qreal dx = std::floor((contentWidth - stack.width) / 2);
      for (std::size_t i = std::size_t(stack.first); i < out_.pieces_.size(); ++i) out_.pieces_[i].pos.rx() += dx;
      box.content = QSizeF(contentWidth, stack.bottom);
      contentHeight = stack.bottom;
      block.piece = stack.first;
    }
    box.viewport = QRectF(x + pad, cy + kMathBoundaryMargin, viewportWidth, contentHeight);
    block.box = boxIndex;
    block.boundary = QRectF(x + pad, cy, viewportWidth, contentHeight + 2 * kMathBoundaryMargin);
    const qreal bottom = block.boundary.bottom() + pad;
    out_.decorations_[frameIndex].rect = QRectF(x, y, w, bottom - y);
    out_.mathBlocks_.push_back(std::move(block));
    return bottom;
  }

  // The card of a diagram: "Mermaid" and the copy button over the drawing of
  // the parsed kind; a source that does not parse, a kind still without its
  // view, or a drawing past the canvas cap shows the source instead.
  qreal mermaidBlock(const QString& code, qreal x, qreal y, qreal w) {
    const QString trimmed = code.trimmed();
    if (++diagrams_ > kMaxDiagrams || trimmed.size() > kMaxDiagramChars)
      return codeBlock(trimmed, QStringLiteral("mermaid"), true, x, y, w);
    MermaidBlockLook look;
    look.baseFont = sheet_.baseStyle.font();
    look.baseSize = sheet_.baseStyle.size;
    // The card is drawn on the code surface, so its text colour is the code's.
    look.baseColor = sheet_.codeStyle.color;
    look.surfaceColor = sheet_.codeBackground;
    look.availableWidth = std::max<qreal>(w - 2 * sheet_.codePadding, 1);
    if (in_.diagramScale) look.scale = in_.diagramScale(int(out_.diagramBlocks_.size()));
    std::shared_ptr<const DiagramDrawing> view;
    if (in_.diagrams) {
      view = in_.diagrams->drawing(trimmed, look);
    } else {
      const auto made = mermaidDiagramViewFor(parseMermaid(trimmed), look);
      view = std::make_shared<const DiagramDrawing>(DiagramDrawing{made.scene, made.tooLarge});
    }
    std::optional<qreal> pendingHeight;
    if (!view) {
      // Being laid out on a worker: its card now, with a panel as high as
      // the drawing will take (or the guess for its kind).
      bool refused = false;
      pendingHeight = in_.diagrams->expectedHeight(trimmed, look, &refused);
      if (refused) view = std::make_shared<const DiagramDrawing>(DiagramDrawing{nullptr, true});
    }
    if (view && !view->scene) {
      if (!view->tooLarge) return codeBlock(trimmed, QStringLiteral("mermaid"), true, x, y, w);
      const qreal top = plainBlock(i18n("markdown_mermaid_too_large"), x, y, w);
      return codeBlock(trimmed, QStringLiteral("mermaid"), true, x, top + kDiagramGap, w);
    }
    const qreal pad = sheet_.codePadding;
    const std::size_t frameIndex = pushCodeFrame();
    MarkdownCodeBlock block;
    block.code = trimmed;
    block.language = QStringLiteral("mermaid");
    qreal cy = y + pad;
    BodyRich label;
    label.append(QStringLiteral("Mermaid"), sheet_.codeLanguageStyle);
    const int labelPiece =
        addText(std::move(label), sheet_.codeLanguageStyle, x + pad, cy,
                std::max<qreal>(w - 2 * pad - 2 * kCopyButtonSize - kDiagramButtonGap, 1), false, -1, QString());
    if (labelPiece >= 0) {
      auto& p = out_.pieces_[std::size_t(labelPiece)];
      p.selectable = false;
      p.pos.setY(cy + (kCopyButtonSize - p.size.height()) / 2);
    }
    block.copyButton = QRectF(x + w - pad - kCopyButtonSize + 6, cy, kCopyButtonSize, kCopyButtonSize);
    MarkdownDecoration button;
    button.kind = MarkdownDecoration::Kind::copyButton;
    button.rect = block.copyButton;
    button.color = sheet_.codeLanguageStyle.color.value_or(Qt::black);
    if (!view) {
      out_.decorations_.push_back(button);
      cy += kCopyButtonSize + kDiagramGap;
      const QRectF area(x + pad, cy, std::max<qreal>(w - 2 * pad, 1), std::max<qreal>(*pendingHeight, 1));
      MarkdownDecoration panel;
      panel.kind = MarkdownDecoration::Kind::fill;
      panel.rect = area;
      panel.color = withPanelTint(sheet_.codeBackground, button.color);
      panel.radius = 8;
      out_.decorations_.push_back(panel);
      out_.pendingDiagrams_.push_back({DiagramLayouts::keyOf(trimmed, look), area});
      const qreal bottom = area.bottom() + pad;
      out_.decorations_[frameIndex].rect = QRectF(x, y, w, bottom - y);
      out_.codeBlocks_.push_back(block);
      return bottom;
    }
    MarkdownDiagramBlock diagram;
    diagram.codeBlock = int(out_.codeBlocks_.size());
    diagram.scene = view->scene;
    diagram.surface = sheet_.codeBackground;
    diagram.piece = labelPiece;
    diagram.viewButton = block.copyButton.translated(-kCopyButtonSize - kDiagramButtonGap, 0);
    diagram.buttonDecoration = addDownloadButton(diagram.viewButton);
    out_.decorations_.push_back(button);
    cy += kCopyButtonSize + kDiagramGap;

    const int boxIndex = int(out_.boxes_.size());
    MarkdownScrollBox box;
    box.content = view->scene->contentSize();
    box.viewport = QRectF(x + pad, cy, std::max<qreal>(w - 2 * pad, 1), view->scene->viewHeight());
    if (const auto zoom = view->scene->zoomLimits()) {
      diagram.viewport = DiagramViewportConfig{view->scene->viewHeight(), box.content, zoom->minScale, zoom->maxScale};
      DiagramViewportState fitted(*diagram.viewport, nullptr);
      fitted.layout(box.viewport.width());
      diagram.transform = fitted.transform();
      box.content = box.viewport.size();
    }
    qreal bottom = box.viewport.bottom() + pad;
    if ((diagram.scaleLimits = view->scene->scaleLimits())) {
      box.xBar = QRectF(box.viewport.left(), box.viewport.bottom() + kDiagramXBarGap, box.viewport.width(),
                        kDiagramXBarThickness);
      bottom = box.xBar.bottom() + pad;
    }
    out_.boxes_.push_back(box);
    diagram.box = boxIndex;
    out_.diagramBlocks_.push_back(std::move(diagram));
    out_.decorations_[frameIndex].rect = QRectF(x, y, w, bottom - y);
    out_.codeBlocks_.push_back(block);
    return bottom;
  }

  qreal list(const ChatMarkdownNode& n, qreal x, qreal y, qreal w, int depth) {
    const bool ordered = n.attrs.boolean("ordered").value_or(false);
    qint64 start = 1;
    if (const auto s = n.attrs.integer("start")) start = *s;
    const NestingGuard level(drawnNesting_);
    const qreal indent = depth >= 1 ? 10.0 * depth : 0;
    // Too deep: items continue at the last level drawn, without markers.
    const bool flat = !drawsNested(x, w, indent + kCheckboxSize + kMarkerGap);
    if (!flat) {
      x += indent;
      w = std::max<qreal>(w - indent, 1);
    }
    bool any = false;
    qint64 index = 0;
    for (const auto& item : n.children) {
      const QString marker = ordered ? QString::number(start + index) + QLatin1Char('.') : QStringLiteral("•");
      ++index;
      const std::size_t mark = marks();
      const qreal top = any ? y + kItemGap : y;
      const qreal bottom = flat ? container(item.children, x, top, w, depth)
                                : this->item(item, item.type == T::taskItem ? QString() : marker, x, top, w, depth);
      if (marks() == mark) continue;
      any = true;
      y = bottom;
    }
    return y;
  }

  qreal item(const ChatMarkdownNode& n, const QString& marker, qreal x, qreal y, qreal w, int depth) {
    if (overBudget()) {
      deferToTail(plainTextOf(n));
      return y;
    }
    qreal leading = 0;
    qreal leadHeight = 0;
    if (n.type == T::taskItem) {
      const bool checked = n.attrs.boolean("checked").value_or(false);
      const qreal lineBox = sheet_.baseStyle.size.value_or(14) * sheet_.baseStyle.lineHeight.value_or(1.42);
      MarkdownDecoration box;
      box.kind = MarkdownDecoration::Kind::checkbox;
      box.rect = QRectF(x, y + std::max<qreal>(0, (lineBox - kCheckboxSize) / 2), kCheckboxSize, kCheckboxSize);
      box.color = sheet_.bulletStyle.color.value_or(Qt::black);
      box.checked = checked;
      out_.decorations_.push_back(box);
      leading = kCheckboxSize + kMarkerGap;
      leadHeight = kCheckboxSize;
      nextSeparator_ = QStringLiteral("\n");
    } else {
      BodyRich rich;
      const QFont bulletFont = sheet_.bulletStyle.font();
      const bool shaped = marker != QString(QChar(kBullet)) || bodyFaceHasBullet(bulletFont);
      if (shaped) {
        rich.append(marker, sheet_.bulletStyle);
      } else {
        // A blank letter of the bullet's advance, in the font's own face: the
        // line's height and baseline are those of the font.
        const qreal size = sheet_.bulletStyle.size.value_or(14);
        rich.append(QString(QChar(kMathPlaceholder)), sheet_.bulletStyle);
        QTextCharFormat blank;
        blank.setForeground(Qt::transparent);
        blank.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        blank.setFontLetterSpacing(kBulletAdvanceEm * size -
                                   QFontMetricsF(bulletFont).horizontalAdvance(QChar(kMathPlaceholder)));
        rich.formats.append({0, 1, blank});
      }
      const int piece = addText(std::move(rich), sheet_.bulletStyle, x, y, 1e6, false, -1, QStringLiteral("\n"));
      if (piece >= 0 && !shaped) {
        MarkdownTextPiece& p = out_.pieces_[std::size_t(piece)];
        p.text = marker;
        p.bulletShapeSize = sheet_.bulletStyle.size.value_or(14);
      }
      if (piece >= 0) {
        leading = out_.pieces_[std::size_t(piece)].size.width() + kMarkerGap;
        leadHeight = out_.pieces_[std::size_t(piece)].size.height();
      }
      nextSeparator_ = QStringLiteral(" ");
    }
    const qreal bottom = container(n.children, x + leading, y, std::max<qreal>(w - leading, 1), depth);
    nextSeparator_.clear();
    return std::max(bottom, y + leadHeight);
  }

  bool mediaMayLoad(const QString& src) const {
    const QUrl url(src.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return in_.mediaAllowed ? in_.mediaAllowed(url) : isAllowedMessageMediaUrl(url, QUrl());
  }

  // A picture, video or audio card on a line of its own: its room, where the
  // view's media views show it. A source that is no web address shows as
  // text, one that may not be fetched as a link.
  qreal mediaBlock(const ChatMarkdownNode& n, qreal x, qreal y, qreal w) {
    const QString src = n.attrText("src").trimmed();
    if (src.isEmpty() || !mediaMayLoad(src)) {
      BodyRich rich;
      span(n, sheet_.baseStyle, rich, 0);
      return textBlock(std::move(rich), sheet_.baseStyle, x, y, w);
    }
    MarkdownMediaBlock block;
    block.src = src;
    QSizeF size;
    switch (n.type) {
      case T::image: {
        block.kind = MarkdownMediaBlock::Kind::image;
        block.alt = n.attrText("alt");
        const std::optional<QSize> known = in_.imageSize ? in_.imageSize(src) : std::nullopt;
        if (known && !known->isEmpty()) {
          // Fitted inside the width and 280 high, never enlarged.
          size = QSizeF(*known);
          if (size.width() > w || size.height() > kMediaImageMaxHeight)
            size = size.scaled(QSizeF(w, kMediaImageMaxHeight), Qt::KeepAspectRatio);
          block.sized = true;
        } else {
          size = QSizeF(w, kMediaImagePlaceholderHeight);
        }
        break;
      }
      case T::video: {
        block.kind = MarkdownMediaBlock::Kind::video;
        // A poster is fetched by the same rule as the video.
        if (const QString poster = n.attrText("poster").trimmed(); mediaMayLoad(poster)) block.poster = poster;
        bool ok = false;
        const double asked = n.attrText("width").toDouble(&ok);
        const double width = std::min<double>(std::clamp(ok ? asked : 280.0, 120.0, 640.0), w);
        size = QSizeF(width, width * 9 / 16);
        break;
      }
      default:
        block.kind = MarkdownMediaBlock::Kind::audio;
        block.title = n.attrText("title");
        size = QSizeF(std::min<qreal>(kMediaAudioWidth, w), kMediaAudioHeight);
        break;
    }
    size = QSizeF(std::max<qreal>(1, std::floor(size.width())), std::max<qreal>(1, std::floor(size.height())));
    block.rect = QRectF(QPointF(x, y), size);
    MarkdownDecoration room;
    room.kind = MarkdownDecoration::Kind::media;
    room.rect = block.rect;
    out_.decorations_.push_back(room);
    out_.mediaBlocks_.push_back(std::move(block));
    return y + size.height();
  }

  qreal cardBlock(const ChatMarkdownNode& n, qreal x, qreal y, qreal w) {
    const QString href = n.attrText("href");
    const QString kind = cardKindFor(href);
    if (kind.isEmpty()) return container(n.children, x, y, w, 0);
    QString label = inlinePlainText(n.children);
    if (label.isEmpty()) label = kind;
    const qreal pad = 12;
    const std::size_t frameIndex = out_.decorations_.size();
    MarkdownDecoration frame;
    frame.kind = MarkdownDecoration::Kind::frame;
    frame.color = sheet_.codeBackground;
    frame.border = sheet_.linkStyle.color.value_or(Qt::black);
    frame.radius = 10;
    out_.decorations_.push_back(frame);
    MarkdownTextStyle style = sheet_.baseStyle;
    style.weight = 600;
    BodyRich rich;
    addLink(rich, label, href, style, kind);
    const qreal cardWidth = std::min<qreal>(w, 360);
    const Stack stack =
        addTextPieces(std::move(rich), style, x + pad, y + pad, cardWidth - 2 * pad, true, -1, nextSeparatorOr());
    const qreal h = stack.bottom - y + pad;
    out_.decorations_[frameIndex].rect = QRectF(x, y, cardWidth, h);
    return y + h;
  }

  qreal codeBlock(const QString& code, const QString& language, bool withCopy, qreal x, qreal y, qreal w) {
    const qreal pad = sheet_.codePadding;
    const std::size_t frameIndex = pushCodeFrame();
    MarkdownCodeBlock block;
    block.code = code;
    block.language = language;
    qreal cy = y + pad;
    const bool header = withCopy && (!language.isEmpty() || !code.isEmpty());
    if (header) {
      if (!language.isEmpty()) {
        // The label is one line beside the copy button: a longer name is elided.
        const qreal room = std::max<qreal>(w - 2 * pad - kCopyButtonSize, 1);
        BodyRich label;
        label.append(QFontMetricsF(sheet_.codeLanguageStyle.font())
                         .elidedText(language.left(kMaxPieceChars), Qt::ElideRight, room),
                     sheet_.codeLanguageStyle);
        const int piece = addText(std::move(label), sheet_.codeLanguageStyle, x + pad, cy, room, false, -1, QString());
        if (piece >= 0) {
          auto& p = out_.pieces_[std::size_t(piece)];
          p.selectable = false;
          p.pos.setY(cy + (kCopyButtonSize - p.size.height()) / 2);
        }
      }
      if (!code.isEmpty()) {
        block.copyButton = QRectF(x + w - pad - kCopyButtonSize + 6, cy, kCopyButtonSize, kCopyButtonSize);
        MarkdownDecoration button;
        button.kind = MarkdownDecoration::Kind::copyButton;
        button.rect = block.copyButton;
        button.color = sheet_.codeLanguageStyle.color.value_or(Qt::black);
        out_.decorations_.push_back(button);
      }
      cy += kCopyButtonSize + 4;
    }
    if (!code.isEmpty()) {
      BodyRich rich;
      rich.append(code, sheet_.codeStyle);
      highlightedChars_ += int(code.size());
      if (in_.useHighlighter && !language.isEmpty() && highlightedChars_ <= kMaxHighlightedCodeChars) {
        block.highlightKey = CodeHighlightService::keyOf(language, code);
        if (auto lines = CodeHighlightService::shared().lookupOrRequest(language, code)) {
          applyHighlight(rich, *lines);
          block.highlighted = true;
        } else {
          out_.pending_.insert(block.highlightKey);
        }
      }
      const int boxIndex = int(out_.boxes_.size());
      out_.boxes_.push_back(MarkdownScrollBox{});
      codeLines_ = true;
      const Stack stack =
          addTextPieces(std::move(rich), sheet_.codeStyle, 0, 0, 1e6, false, boxIndex, nextSeparatorOr());
      codeLines_ = false;
      auto& box = out_.boxes_.back();
      if (stack.first >= 0) {
        for (std::size_t i = std::size_t(stack.first); i < out_.pieces_.size(); ++i) {
          out_.pieces_[i].codeBlock = int(out_.codeBlocks_.size());
        }
        box.content = QSizeF(stack.width, stack.bottom);
        box.viewport = QRectF(x + pad, cy, std::max<qreal>(w - 2 * pad, 1), stack.bottom);
        block.piece = stack.first;
        cy += stack.bottom;
      }
    } else if (!header) {
      cy = y + pad;
    }
    const qreal bottom = (header && code.isEmpty()) ? cy - 4 + pad : cy + pad;
    out_.decorations_[frameIndex].rect = QRectF(x, y, w, bottom - y);
    out_.codeBlocks_.push_back(block);
    return bottom;
  }

  static void applyHighlight(BodyRich& rich, const std::vector<HighlightedLine>& lines) {
    int lineStart = 0;
    const QString& text = rich.text;
    for (const auto& line : lines) {
      int at = lineStart;
      for (const auto& run : line) {
        if (QStringView(text).mid(at, run.text.size()) != run.text) break;
        if (run.color) {
          QTextCharFormat f;
          f.setForeground(*run.color);
          rich.formats.append({at, int(run.text.size()), f});
        }
        at += int(run.text.size());
      }
      const qsizetype nl = text.indexOf(QLatin1Char('\n'), lineStart);
      if (nl < 0) break;
      lineStart = int(nl) + 1;
    }
  }

  qreal table(const ChatMarkdownNode& n, qreal x, qreal y, qreal w, int depth) {
    MarkdownTableData data = tableDataOf(n);
    if (data.rows.empty() || data.columnCount == 0) return y;
    // Rows past the body's budget of layouts show as text after it.
    const std::size_t room = out_.pieces_.size() < kMaxBodyTextLayouts ? kMaxBodyTextLayouts - out_.pieces_.size() : 0;
    const std::size_t fit = std::max<std::size_t>(1, room / std::size_t(data.columnCount + 1));
    if (data.rows.size() > fit) {
      for (std::size_t r = fit; r < data.rows.size(); ++r) {
        QStringList cells;
        for (const ChatMarkdownNode* cell : data.rows[r].cells) cells << inlinePlainText(cell->children);
        deferToTail(cells.join(u'\t'));
      }
      data.rows.resize(fit);
    }
    // The title row: "Table" and the download button at its end. It sits
    // on the bubble, not in a code frame: in the body's text colour, muted
    // (the frame's colours were lost on a dark bubble).
    MarkdownTableBlock block;
    MarkdownTextStyle titleStyle = sheet_.codeLanguageStyle;
    QColor titleColour = sheet_.baseStyle.color.value_or(QColor(Qt::black));
    titleColour.setAlphaF(0.72f);
    titleStyle.color = titleColour;
    BodyRich title;
    title.append(QStringLiteral("Table"), titleStyle);
    const int titlePiece =
        addText(std::move(title), titleStyle, x, y, std::max<qreal>(w - kMathButtonSize, 1), false, -1, QString());
    qreal titleHeight = kMathButtonSize;
    if (titlePiece >= 0) {
      auto& p = out_.pieces_[std::size_t(titlePiece)];
      p.selectable = false;
      titleHeight = std::max(titleHeight, p.size.height());
      p.pos.setY(y + (titleHeight - p.size.height()) / 2);
    }
    block.piece = titlePiece;
    block.downloadButton = QRectF(x + std::max<qreal>(w - kMathButtonSize, 0), y + (titleHeight - kMathButtonSize) / 2,
                                  kMathButtonSize, kMathButtonSize);
    block.buttonDecoration = addDownloadButton(block.downloadButton, sheet_.baseStyle.color);
    y += titleHeight + kTableTitleGap;
    const int boxIndex = int(out_.boxes_.size());
    block.box = boxIndex;
    out_.tableBlocks_.push_back(block);
    out_.boxes_.push_back(MarkdownScrollBox{});
    const qreal padH = sheet_.tableCellPaddingH;
    const qreal padV = sheet_.tableCellPaddingV;
    // A cell is one piece, or stacked pieces when its text is longer.
    struct Cell {
      int first = -1;
      int end = -1;
      QSizeF size;
      QString align;
    };
    std::vector<std::vector<Cell>> cells(data.rows.size(), std::vector<Cell>(std::size_t(data.columnCount)));
    std::vector<qreal> colWidth(std::size_t(data.columnCount), 0);
    std::vector<qreal> rowHeight(data.rows.size(), 0);
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
      // Long cells take more than one piece each: rows past the budget then
      // show as text after the body, as above.
      if (r > 0 && out_.pieces_.size() >= kMaxBodyTextLayouts) {
        for (std::size_t rest = r; rest < data.rows.size(); ++rest) {
          QStringList texts;
          for (const ChatMarkdownNode* cell : data.rows[rest].cells) texts << inlinePlainText(cell->children);
          deferToTail(texts.join(u'\t'));
        }
        data.rows.resize(r);
        cells.resize(r);
        rowHeight.resize(r);
        break;
      }
      const auto& row = data.rows[r];
      const MarkdownTextStyle& style = row.header ? sheet_.tableHeaderStyle : sheet_.tableBodyStyle;
      for (std::size_t c = 0; c < std::size_t(data.columnCount); ++c) {
        const QString separator = c == 0 ? QStringLiteral("\n") : QStringLiteral("\t");
        Cell& cell = cells[r][c];
        BodyRich rich;
        if (c < row.cells.size()) {
          spans(row.cells[c]->children, style, rich, depth + 1);
          cell.align = row.cells[c]->attrText("align");
        }
        cell.first = int(out_.pieces_.size());
        if (rich.text.size() > kMaxPieceChars) {
          const Stack stack = addTextPieces(std::move(rich), style, 0, 0, 1e6, false, boxIndex, separator);
          cell.size = QSizeF(stack.width, stack.bottom);
        } else {
          // An empty cell still counts in the copied row.
          const int piece = addText(std::move(rich), style, 0, 0, 1e6, false, boxIndex, separator, true);
          cell.size = out_.pieces_[std::size_t(piece)].size;
        }
        cell.end = int(out_.pieces_.size());
        colWidth[c] = std::max(colWidth[c], cell.size.width() + 2 * padH);
        rowHeight[r] = std::max(rowHeight[r], cell.size.height() + 2 * padV);
      }
    }
    qreal cy = 0;
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
      qreal cx = 0;
      if (data.rows[r].header) {
        decoration(
            MarkdownDecoration::Kind::fill,
            QRectF(0, cy, std::accumulate(colWidth.begin(), colWidth.end(), 0.0) + data.columnCount - 1, rowHeight[r]),
            sheet_.tableHeaderBackground, boxIndex);
      }
      for (std::size_t c = 0; c < std::size_t(data.columnCount); ++c) {
        const Cell& cell = cells[r][c];
        const qreal free = colWidth[c] - 2 * padH - cell.size.width();
        qreal dx = 0;
        if (cell.align == QLatin1String("center")) dx = free / 2;
        if (cell.align == QLatin1String("right")) dx = free;
        const QPointF at(cx + padH + dx, cy + (rowHeight[r] - cell.size.height()) / 2);
        for (int i = cell.first; i < cell.end; ++i) out_.pieces_[std::size_t(i)].pos += at;
        cx += colWidth[c] + 1;
      }
      cy += rowHeight[r] + 1;
    }
    const QSizeF content(std::accumulate(colWidth.begin(), colWidth.end(), 0.0) + data.columnCount - 1, cy - 1);
    // Lines between rows and between columns, none outside.
    qreal ly = 0;
    for (std::size_t r = 0; r + 1 < data.rows.size(); ++r) {
      ly += rowHeight[r];
      decoration(MarkdownDecoration::Kind::fill, QRectF(0, ly, content.width(), 1), sheet_.tableBorderColor, boxIndex);
      ly += 1;
    }
    qreal lx = 0;
    for (std::size_t c = 0; c + 1 < colWidth.size(); ++c) {
      lx += colWidth[c];
      decoration(MarkdownDecoration::Kind::fill, QRectF(lx, 0, 1, content.height()), sheet_.tableBorderColor, boxIndex);
      lx += 1;
    }
    auto& box = out_.boxes_[std::size_t(boxIndex)];
    box.content = content;
    box.viewport = QRectF(x + 1, y + 1, std::min(content.width(), std::max<qreal>(w - 2, 1)),
                          std::min(content.height(), kTableMaxHeight));
    MarkdownDecoration frame;
    frame.kind = MarkdownDecoration::Kind::frame;
    frame.rect = box.viewport.adjusted(-1, -1, 1, 1);
    frame.border = sheet_.tableBorderColor;
    frame.radius = 8;
    out_.decorations_.push_back(frame);
    return frame.rect.bottom();
  }

  qreal plainBlock(const QString& text, qreal x, qreal y, qreal w) {
    BodyRich rich;
    rich.append(text, sheet_.baseStyle);
    return textBlock(std::move(rich), sheet_.baseStyle, x, y, w);
  }

 public:
  qreal finish(qreal y, qreal w) { return layTail(y, w); }
  // A whole body of plain text: its end may be shaped later.
  qreal plainBody(const QString& text, qreal w) {
    deferring_ = true;
    return plainBlock(text, 0, 0, w);
  }

 private:
  qreal textBlock(BodyRich rich, const MarkdownTextStyle& style, qreal x, qreal y, qreal w) {
    if (rich.text.isEmpty()) return y;
    if (overBudget()) {
      deferToTail(rich.text);
      return y;
    }
    return addTextPieces(std::move(rich), style, x, y, w, true, -1, nextSeparatorOr()).bottom;
  }

  struct Stack {
    int first = -1;
    qreal bottom = 0;
    qreal width = 0;
  };

  // A text laid out as pieces of at most kMaxPieceChars, stacked from `y`;
  // copying joins them as the one text they were.
  Stack addTextPieces(BodyRich rich, const MarkdownTextStyle& style, qreal x, qreal y, qreal w, bool wrap, int box,
                      QString separator) {
    Stack stack{-1, y, 0};
    int from = 0;
    const int size = int(rich.text.size());
    while (from < size) {
      const int cut = bodyLayoutCut(rich, from);
      // A piece ends before a line feed that the next one starts with.
      const bool atBreak = cut < size && rich.text[cut - 1] == u'\n';
      const int end = atBreak ? cut - 1 : cut;
      const int piece = addText(from == 0 && cut == size ? std::move(rich) : bodyLayoutSlice(rich, from, end), style, x,
                                stack.bottom, w, wrap, box, separator);
      separator = atBreak ? QStringLiteral("\n") : QString();
      from = cut;
      if (piece < 0) continue;
      if (stack.first < 0) stack.first = piece;
      const auto& p = out_.pieces_[std::size_t(piece)];
      stack.bottom += p.size.height();
      stack.width = std::max(stack.width, p.size.width());
    }
    return stack;
  }

  bool overBudget() const { return !layingTail_ && out_.pieces_.size() >= kMaxBodyTextLayouts; }

  // Text past the body's budget: laid out at the end as plain text.
  void deferToTail(const QString& text) {
    if (text.isEmpty()) return;
    if (!tail_.isEmpty()) tail_ += u'\n';
    tail_ += text;
  }

  qreal layTail(qreal y, qreal w) {
    if (tail_.isEmpty()) return y;
    layingTail_ = true;
    deferring_ = true;
    BodyRich rich;
    rich.append(tail_, sheet_.baseStyle);
    tail_.clear();
    nextSeparator_.clear();
    return addTextPieces(std::move(rich), sheet_.baseStyle, 0, y + kBlockGap, w, true, -1, QStringLiteral("\n")).bottom;
  }

  // Whether one more quote or list level at `x` is drawn nested
  // (`drawnNesting_` already counts it), leaving the content `inner` less
  // than `w`. One drawn nested keeps the body at least as wide as that
  // needs (fitWidth).
  bool drawsNested(qreal x, qreal w, qreal inner) {
    const bool nested = drawnNesting_ <= kMaxDrawnNesting && w - inner >= kMinNestedWidth;
    if (nested) out_.nestedReach_ = std::max(out_.nestedReach_, x + inner + kMinNestedWidth);
    return nested;
  }

  QString nextSeparatorOr() {
    QString sep = nextSeparator_.isNull() ? QStringLiteral("\n") : nextSeparator_;
    nextSeparator_ = QString();
    return sep;
  }

  // The download button of a formula or table block, in the code text's
  // colour unless given one; its decoration's index.
  int addDownloadButton(const QRectF& rect, std::optional<QColor> colour = std::nullopt) {
    MarkdownDecoration button;
    button.kind = MarkdownDecoration::Kind::downloadButton;
    button.rect = rect;
    QColor icon = colour ? *colour : sheet_.codeStyle.color.value_or(QColor::fromRgba(kMathIconFallback));
    icon.setAlphaF(0.86f);
    button.color = icon;
    out_.decorations_.push_back(button);
    return int(out_.decorations_.size()) - 1;
  }

  int addText(BodyRich rich, const MarkdownTextStyle& style, qreal x, qreal y, qreal w, bool wrap, int box,
              const QString& separator, bool keepEmpty = false) {
    if (rich.text.isEmpty() && !keepEmpty) return -1;
    MarkdownTextPiece piece;
    piece.text = rich.text;
    QString shown = rich.text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QList<QTextLayout::FormatRange> mathFormats;
    for (const BodyMath& m : rich.maths) {
      // The first placeholder takes the formula's width, the rest none.
      for (int i = m.start; i < m.end; ++i) shown[i] = QChar(kMathPlaceholder);
      const qreal advance = QFontMetricsF(m.font).horizontalAdvance(QChar(kMathPlaceholder));
      QTextCharFormat first;
      first.setForeground(Qt::transparent);
      first.setFontKerning(false);
      first.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      first.setFontLetterSpacing(m.formula->box.width - advance);
      mathFormats.append({m.start, 1, first});
      if (m.end - m.start > 1) {
        QTextCharFormat rest = first;
        rest.setFontLetterSpacing(-advance);
        mathFormats.append({m.start + 1, m.end - m.start - 1, rest});
      }
    }
    QTextOption option;
    // A long run without a break opportunity makes the word-boundary breaker
    // look ahead to the run's end for every line: break such texts anywhere.
    const bool unbroken = wrap && bodyLayoutHasUnbrokenRun(shown);
    option.setWrapMode(!wrap      ? QTextOption::NoWrap
                       : unbroken ? QTextOption::WrapAnywhere
                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
    QList<QTextLayout::FormatRange> formats;
    for (std::size_t i = 0; i < rich.runs.size(); ++i) {
      if (rich.runs[i].second == style) continue;
      const int start = rich.runs[i].first;
      const int end = i + 1 < rich.runs.size() ? rich.runs[i + 1].first : int(rich.text.size());
      formats.append({start, end - start, bodyLayoutFormatOf(rich.runs[i].second)});
    }
    formats.append(rich.formats);
    formats.append(mathFormats);
    const QFont font = style.font();
    bodyLayoutMarkMissingGlyphs(shown, rich, style, font, formats);
    MarkdownTextPiece* before = reusable(shown, font, option.wrapMode(), formats);
    if (before) {
      piece.layout = std::move(before->layout);
    } else {
      piece.layout = std::make_unique<QTextLayout>(shown, font);
      piece.layout->setTextOption(option);
      piece.layout->setFormats(formats);
      piece.layout->setCacheEnabled(true);
    }
    piece.color = style.color.value_or(QColor(Qt::black));
    const qreal pixel = style.size.value_or(14);
    const qreal lineBox = pixel * style.lineHeight.value_or(1.2);
    qreal widest = 0;
    qreal ly = 0;
    const qreal room = box < 0 && in_.proseWidth > 0 ? std::min(w, in_.proseWidth) : w;
    const qreal lineWidth = wrap ? std::max<qreal>(room, 1) : 1e6;
    piece.lineWidth = lineWidth;
    piece.lineBox = lineBox;
    piece.shapeUnits = bodyShapeUnits(rich.text) + 16 * int(rich.runs.size() + rich.formats.size());
    // The same text laid out before (the body at another width, or again
    // for a picture measured) keeps its glyphs, and its lines where they
    // fall the same: a bubble lays its body out several times as it settles.
    const bool shaped = before && !before->deferred;
    // Wrapped text outside scroll boxes sits in the stack of blocks: shaping
    // it later moves what is below and stretches the quote bars around it.
    // (A list's marker or a code block's label places what is beside it.)
    // The lines of a code block do not wrap: one waits a line box high for
    // each of its lines and the width of its characters.
    const bool stacked = wrap ? deferring_ || box < 0 : codeLines_;
    if (shaped && before->lineWidth == lineWidth && before->lineBox == lineBox && rich.maths.empty()) {
      widest = before->size.width();
      ly = before->size.height();
    } else if (stacked && in_.eagerShapeUnits > 0 && rich.maths.empty() && !rich.text.isEmpty() &&
               eagerUnits_ >= in_.eagerShapeUnits) {
      // Shaped (or broken into lines) later: sized from its characters meanwhile.
      piece.deferred = true;
      piece.layout->clearLayout();
      const qreal advance = std::max<qreal>(QFontMetricsF(font).averageCharWidth(), 1);
      qreal lines = 0;
      for (QStringView segment : QStringView(rich.text).split(u'\n')) {
        lines += std::max<qreal>(1, std::ceil(qreal(segment.size()) * advance / lineWidth));
        if (!wrap) widest = std::max(widest, qreal(segment.size()) * advance);
      }
      ly = lines * lineBox;
    } else {
      // Breaking shaped text into lines again costs a fraction of shaping it.
      eagerUnits_ += shaped ? piece.shapeUnits / 4 : piece.shapeUnits;
      const QSizeF laid = bodyLayOutLines(*piece.layout, lineWidth, lineBox, rich.maths);
      widest = laid.width();
      ly = laid.height();
    }
    for (BodyMath& m : rich.maths) {
      const QTextLine line = piece.layout->lineForTextPosition(m.start);
      if (!line.isValid()) continue;
      piece.maths.push_back(MarkdownMathRun{m.start, m.end, std::move(m.formula),
                                            QPointF(line.cursorToX(m.start), line.y() + line.ascent())});
    }
    if (rich.text.isEmpty()) ly = lineBox;
    piece.size = QSizeF(std::ceil(widest), std::ceil(ly));
    piece.pos = QPointF(x, y);
    piece.box = box;
    piece.separatorBefore = separator;
    piece.links = std::move(rich.links);
    if (box < 0) out_.naturalWidth_ = std::max(out_.naturalWidth_, x + piece.size.width());
    out_.pieces_.push_back(std::move(piece));
    return int(out_.pieces_.size() - 1);
  }

  void decoration(MarkdownDecoration::Kind kind, const QRectF& rect, const QColor& color, int box = -1) {
    MarkdownDecoration d;
    d.kind = kind;
    d.rect = rect;
    d.color = color;
    d.box = box;
    out_.decorations_.push_back(d);
  }

  std::size_t marks() const { return out_.pieces_.size() + out_.decorations_.size(); }

 private:
  // A piece of the previous build with this text, font, wrapping and
  // formats, whose layout is free to take; else null.
  MarkdownTextPiece* reusable(const QString& shown, const QFont& font, QTextOption::WrapMode wrap,
                              const QList<QTextLayout::FormatRange>& formats) {
    const auto found = reusable_.find(shown);
    if (found == reusable_.end()) return nullptr;
    std::vector<std::size_t>& at = found->second;
    // Only the first few of many equal texts are compared.
    for (std::size_t i = 0; i < std::min<std::size_t>(at.size(), 4); ++i) {
      MarkdownTextPiece& p = previous_[at[i]];
      if (p.layout->font() != font || p.layout->textOption().wrapMode() != wrap || p.layout->formats() != formats)
        continue;
      at.erase(at.begin() + std::ptrdiff_t(i));
      return &p;
    }
    return nullptr;
  }

  struct NestingGuard {
    explicit NestingGuard(int& n) : n_(n) { ++n_; }
    ~NestingGuard() { --n_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    int& n_;
  };
  int nesting_ = 0;
  int drawnNesting_ = 0;
  QString tail_;
  bool layingTail_ = false;
  bool deferring_ = false;  // plain text of the whole body or at its end
  bool codeLines_ = false;  // the lines of a code block
  int eagerUnits_ = 0;
  int highlightedChars_ = 0;
  int inlineFormulas_ = 0;
  int displayFormulas_ = 0;
  int diagrams_ = 0;
  MarkdownBodyLayout& out_;
  const Input& in_;
  const ChatMarkdownStyleSheet& sheet_;
  QString nextSeparator_;
  std::vector<MarkdownTextPiece>& previous_;
  std::unordered_map<QString, std::vector<std::size_t>> reusable_;
};

QString markdownLayoutTranslatedTexts() { return i18n("markdown_mermaid_too_large"); }

void MarkdownBodyLayout::build(const Input& input) {
  std::vector<MarkdownTextPiece> previous;
  previous.swap(pieces_);
  boxes_.clear();
  decorations_.clear();
  codeBlocks_.clear();
  pending_.clear();
  mathBlocks_.clear();
  tableBlocks_.clear();
  mediaBlocks_.clear();
  diagramBlocks_.clear();
  pendingDiagrams_.clear();
  paintsDiagrams_ = input.diagrams == nullptr;
  pendingMath_.clear();
  plainText_.clear();
  height_ = 0;
  naturalWidth_ = 0;
  nestedReach_ = 0;
  Builder builder(*this, input, previous);
  const qreal width = std::max<qreal>(input.width, 1);
  if (input.mode == ChatMarkdownRenderMode::fallbackPlainText || !input.document) {
    height_ = builder.plainBody(input.text, width);
  } else {
    height_ = builder.node(*input.document, 0, 0, width, 0);
  }
  height_ = builder.finish(height_, width);
  for (const auto& d : decorations_)
    if (d.box < 0) height_ = std::max(height_, d.rect.bottom());
  naturalWidth_ = measureNaturalWidth();
  bool first = true;
  for (auto& p : pieces_) {
    if (!p.selectable) continue;
    if (!first) plainText_ += p.separatorBefore;
    first = false;
    p.globalStart = int(plainText_.size());
    plainText_ += p.text;
  }
  firstDeferred_ = 0;
  while (firstDeferred_ < pieces_.size() && !pieces_[firstDeferred_].deferred) ++firstDeferred_;
  width_ = width;
  // Text shaped later may reach anywhere: the body keeps its width then,
  // also once it is shaped (a bubble narrowing frames later would jump).
  fitWidth_ = measureFitWidth();
}

bool MarkdownBodyLayout::shapePending(int units) {
  // Waiting pieces belong to the body's stack of blocks or to a code
  // block's lines: what one grows or shrinks by moves what is below it.
  int spent = 0;
  while (firstDeferred_ < pieces_.size() && (spent == 0 || spent < units)) {
    MarkdownTextPiece& p = pieces_[firstDeferred_];
    const QSizeF laid = bodyLayOutLines(*p.layout, p.lineWidth, p.lineBox, {});
    const QSizeF size(std::ceil(laid.width()), std::ceil(laid.height()));
    const QRectF was = pieceRectInBody(int(firstDeferred_));
    const qreal delta = size.height() - p.size.height();
    p.size = size;
    p.deferred = false;
    if (p.box < 0)
      naturalWidth_ = std::max(naturalWidth_, p.pos.x() + size.width());
    else
      settleBox(p.box, p.pos.y() + size.height() - delta, delta);
    if (delta != 0) moveBelow(was.top(), was.bottom(), delta);
    spent += p.shapeUnits;
    while (firstDeferred_ < pieces_.size() && !pieces_[firstDeferred_].deferred) ++firstDeferred_;
  }
  if (!hasPendingShapes()) naturalWidth_ = measureNaturalWidth();
  return hasPendingShapes();
}

void MarkdownBodyLayout::settleBox(int index, qreal below, qreal delta) {
  // The lines after the shaped piece move, and the box takes its content's size.
  MarkdownScrollBox& box = boxes_[std::size_t(index)];
  qreal width = 0;
  for (auto& p : pieces_) {
    if (p.box != index) continue;
    if (delta != 0 && p.pos.y() >= below - 0.5) p.pos.ry() += delta;
    width = std::max(width, p.pos.x() + p.size.width());
  }
  box.content = QSizeF(width, box.content.height() + delta);
  box.viewport.setHeight(box.viewport.height() + delta);
  naturalWidth_ = std::max(naturalWidth_, box.viewport.left() + width);
}

qreal MarkdownBodyLayout::measureNaturalWidth() const {
  qreal widest = 0;
  for (const auto& p : pieces_)
    if (p.box < 0) widest = std::max(widest, p.pos.x() + p.size.width());
  for (const auto& d : decorations_)
    if (d.box < 0) widest = std::max(widest, d.rect.right());
  for (const auto& b : boxes_) widest = std::max(widest, b.viewport.left() + b.content.width());
  return widest;
}

qreal MarkdownBodyLayout::measureFitWidth() const {
  // Glyphs may reach past a line's advance (italic overhang, a bearing the
  // line breaker counts); a box's bar and a focus ring a pixel past its box.
  constexpr qreal kOverhang = 2;
  if (hasPendingShapes()) return width_;
  qreal right = nestedReach_;
  for (const auto& p : pieces_) {
    if (p.box >= 0) continue;
    if (!p.layout) return width_;
    for (int i = 0; i < p.layout->lineCount(); ++i)
      if (p.layout->lineAt(i).naturalTextRect().left() > 0.5) return width_;
    right = std::max(right, p.pos.x() + p.size.width());
  }
  for (const auto& d : decorations_)
    if (d.box < 0) right = std::max(right, d.rect.right());
  for (const auto& b : boxes_) {
    if (b.canScrollX()) return width_;
    right = std::max(right, b.viewport.right());
  }
  for (const auto& m : mediaBlocks_) right = std::max(right, m.rect.right());
  return std::min(width_, std::ceil(right) + kOverhang);
}

void MarkdownBodyLayout::moveBelow(qreal top, qreal y, qreal delta) {
  // Half a pixel of slack: positions are sums of rounded heights.
  const qreal from = y - 0.5;
  const auto move = [from, delta](QRectF& r) {
    if (!r.isNull() && r.top() >= from) r.translate(0, delta);
  };
  for (auto& p : pieces_)
    if (p.box < 0 && p.pos.y() >= from) p.pos.ry() += delta;
  for (auto& b : boxes_) move(b.viewport);
  for (auto& d : decorations_) {
    if (d.box >= 0) continue;
    if (d.rect.top() < top - 0.5 && d.rect.bottom() >= from)
      d.rect.setHeight(d.rect.height() + delta);  // a quote's bar around the text
    else
      move(d.rect);
  }
  for (auto& c : codeBlocks_) move(c.copyButton);
  for (auto& m : mathBlocks_) {
    move(m.downloadButton);
    move(m.boundary);
  }
  for (auto& t : tableBlocks_) move(t.downloadButton);
  for (auto& m : mediaBlocks_) move(m.rect);
  height_ += delta;
}

std::vector<std::pair<int, int>> MarkdownBodyLayout::linkOrder() const {
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    for (std::size_t j = 0; j < pieces_[i].links.size(); ++j) out.emplace_back(int(i), int(j));
  }
  return out;
}

QRectF MarkdownBodyLayout::pieceRectInBody(int index) const {
  const auto& p = pieces_[std::size_t(index)];
  QRectF r(p.pos, p.size);
  if (p.box >= 0) {
    const auto& b = boxes_[std::size_t(p.box)];
    r.translate(b.viewport.topLeft() - QPointF(b.x, b.y));
  }
  return r;
}

namespace {

// Whether the raster engine blends a face's glyphs with gamma correction
// onto opaque pixels: faces with CFF outlines (their "maxp" table is not
// the TrueType one, and they have no colour bitmaps, which are copied as
// pictures) and faces it cannot tell (no such table).
bool faceBlendsWithGamma(const QRawFont& font) {
  // Known faces, by name (GUI thread: bodies are painted there).
  static QHash<QString, bool> known;
  const QString key = font.familyName() + u'\n' + font.styleName();
  if (const auto found = known.constFind(key); found != known.cend()) return *found;
  const QByteArray maxp = font.fontTable("maxp");
  const bool trueType = maxp.size() >= 4 && maxp[0] == 0 && maxp[1] == 1 && maxp[2] == 0 && maxp[3] == 0;
  const bool gamma = !trueType && font.fontTable("CBLC").isEmpty();
  if (known.size() < 256) known.insert(key, gamma);
  return gamma;
}

// The face a font draws most text in, and whether that one blends with
// gamma correction.
struct PrimaryFace {
  QRawFont raw;
  bool gamma = true;
};
const PrimaryFace& primaryFace(const QFont& font) {
  static QHash<QFont, PrimaryFace> known;
  if (const auto found = known.constFind(font); found != known.cend()) return *found;
  PrimaryFace face{QRawFont::fromFont(font), true};
  face.gamma = !face.raw.isValid() || faceBlendsWithGamma(face.raw);
  if (known.size() >= 256) known.clear();
  return *known.insert(font, face);
}

// Whether a piece draws any glyph in a face that blends with gamma
// correction. Text its fonts' own faces hold is drawn in them; only text
// that falls back to other faces is shaped into glyph runs to see which.
bool pieceBlendsWithGamma(const MarkdownTextPiece& p) {
  if (!p.maths.empty()) return true;
  const QTextLayout& layout = *p.layout;
  const QString& text = layout.text();
  std::vector<std::pair<int, const PrimaryFace*>> faces{{0, &primaryFace(layout.font())}};
  if (faces[0].second->gamma) return true;
  const QList<QTextLayout::FormatRange> formats = layout.formats();
  for (const QTextLayout::FormatRange& f : formats) {
    if (!f.format.hasProperty(QTextFormat::FontFamilies) && !f.format.hasProperty(QTextFormat::FontWeight) &&
        !f.format.hasProperty(QTextFormat::FontItalic))
      continue;
    const PrimaryFace& face = primaryFace(f.format.font());
    if (face.gamma) return true;
  }
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char32_t c = text[i].unicode();
    if (c < 0x80 || c == QChar::LineSeparator) continue;
    // Any face of the piece may draw it: all are checked before glyph runs.
    bool held = primaryFace(layout.font()).raw.supportsCharacter(QChar(c));
    for (const QTextLayout::FormatRange& f : formats)
      held = held &&
             (i < f.start || i >= f.start + f.length || primaryFace(f.format.font()).raw.supportsCharacter(QChar(c)));
    if (held) continue;
    for (const QGlyphRun& run : layout.glyphRuns())
      if (faceBlendsWithGamma(run.rawFont())) return true;
    return false;
  }
  return false;
}

}  // namespace

std::vector<QRectF> MarkdownBodyLayout::gammaBlendedAreas(const QRectF& exposed) const {
  std::vector<QRectF> out;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const MarkdownTextPiece& p = pieces_[i];
    if (!p.layout || p.deferred) continue;
    QRectF r = pieceRectInBody(int(i));
    if (p.box >= 0) r &= boxes_[std::size_t(p.box)].viewport;
    // Glyphs overhang their piece's box a little.
    r.adjust(-4, -4, 4, 4);
    if (!exposed.isEmpty() && !r.intersects(exposed)) continue;
    if (p.gammaBlended < 0) p.gammaBlended = pieceBlendsWithGamma(p) ? 1 : 0;
    if (p.gammaBlended) out.push_back(r);
  }
  for (const MarkdownDiagramBlock& d : diagramBlocks_) {
    const QRectF r = boxes_[std::size_t(d.box)].viewport;
    if (exposed.isEmpty() || r.intersects(exposed)) out.push_back(r);
  }
  return out;
}

QRectF MarkdownBodyLayout::linkRect(int piece, int link) const {
  const auto& p = pieces_[std::size_t(piece)];
  const auto& l = p.links[std::size_t(link)];
  const QRectF base = pieceRectInBody(piece);
  QTextLine line = p.layout->lineForTextPosition(l.start);
  if (!line.isValid()) return base;
  const qreal x1 = line.cursorToX(l.start);
  const qreal x2 = l.end <= line.textStart() + line.textLength() ? line.cursorToX(l.end) : line.naturalTextWidth();
  return QRectF(base.left() + x1, base.top() + line.y(), std::max<qreal>(x2 - x1, 2), line.height());
}

int MarkdownBodyLayout::boxAt(const QPointF& p) const {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    if (boxes_[i].viewport.contains(p)) return int(i);
  }
  return -1;
}

MarkdownHit MarkdownBodyLayout::hitTest(const QPointF& point) const {
  MarkdownHit best;
  qreal bestScore = 1e18;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const auto& p = pieces_[i];
    if (!p.selectable) continue;
    QRectF r = pieceRectInBody(int(i));
    QRectF visible = r;
    if (p.box >= 0) visible = r.intersected(boxes_[std::size_t(p.box)].viewport);
    if (visible.isEmpty() && !r.isEmpty()) continue;
    const qreal dx = point.x() < visible.left()    ? visible.left() - point.x()
                     : point.x() > visible.right() ? point.x() - visible.right()
                                                   : 0;
    const qreal dy = point.y() < visible.top()      ? visible.top() - point.y()
                     : point.y() > visible.bottom() ? point.y() - visible.bottom()
                                                    : 0;
    const qreal score = dy * 10000 + dx;
    if (score >= bestScore) continue;
    bestScore = score;
    best.piece = int(i);
    best.inside = score == 0;
    const QPointF local = point - r.topLeft();
    int offset = 0;
    const int lines = p.layout->lineCount();
    if (local.y() < 0 && dy > 0) {
      offset = 0;
    } else if (local.y() > r.height() && dy > 0) {
      offset = int(p.text.size());
    } else {
      for (int l = 0; l < lines; ++l) {
        const QTextLine line = p.layout->lineAt(l);
        if (local.y() < line.y() + line.height() || l == lines - 1) {
          offset = line.xToCursor(local.x());
          break;
        }
      }
    }
    best.offset = std::clamp(offset, 0, int(p.text.size()));
  }
  return best;
}

const MarkdownBodyLink* MarkdownBodyLayout::linkAt(const QPointF& point, int* pieceOut) const {
  const int box = boxAt(point);
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const auto& p = pieces_[i];
    if (p.links.empty() || p.box != box) continue;
    const QRectF r = pieceRectInBody(int(i));
    if (!r.contains(point)) continue;
    const QPointF local = point - r.topLeft();
    for (int l = 0; l < p.layout->lineCount(); ++l) {
      const QTextLine line = p.layout->lineAt(l);
      if (local.y() < line.y() || local.y() > line.y() + line.height()) continue;
      if (local.x() > line.naturalTextWidth()) break;
      const int pos = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
      for (const auto& link : p.links) {
        if (pos >= link.start && pos < link.end) {
          if (pieceOut) *pieceOut = int(i);
          return &link;
        }
      }
    }
  }
  return nullptr;
}

int MarkdownBodyLayout::mathDownloadButtonAt(const QPointF& p) const {
  for (std::size_t i = 0; i < mathBlocks_.size(); ++i) {
    if (mathBlocks_[i].downloadButton.contains(p)) return int(i);
  }
  return -1;
}

std::pair<int, int> MarkdownBodyLayout::wholeFormulas(int start, int end) const {
  if (start >= end) return {start, end};
  for (const auto& p : pieces_) {
    if (p.maths.empty() || !p.selectable) continue;
    if (p.globalStart >= end || p.globalStart + int(p.text.size()) <= start) continue;
    for (const auto& m : p.maths) {
      const int a = p.globalStart + m.start;
      const int b = p.globalStart + m.end;
      if (a < end && b > start) {
        start = std::min(start, a);
        end = std::max(end, b);
      }
    }
  }
  return {start, end};
}

int MarkdownBodyLayout::diagramAt(const QPointF& p) const {
  for (std::size_t i = 0; i < diagramBlocks_.size(); ++i) {
    const auto& d = diagramBlocks_[i];
    if (d.viewButton.contains(p) || boxes_[std::size_t(d.box)].viewport.contains(p)) return int(i);
  }
  return -1;
}

void MarkdownBodyLayout::setDiagramBlockBusy(int index, bool busy) {
  if (index < 0 || index >= int(diagramBlocks_.size())) return;
  const int d = diagramBlocks_[std::size_t(index)].buttonDecoration;
  if (d >= 0) decorations_[std::size_t(d)].disabled = busy;
}

void MarkdownBodyLayout::setDiagramPicture(int index, std::shared_ptr<const DiagramPicture> picture) {
  if (index >= 0 && index < int(diagramBlocks_.size())) diagramBlocks_[std::size_t(index)].picture = std::move(picture);
}

void MarkdownBodyLayout::setDiagramTransform(int index, const QTransform& transform) {
  if (index >= 0 && index < int(diagramBlocks_.size())) diagramBlocks_[std::size_t(index)].transform = transform;
}

bool MarkdownBodyLayout::setDiagramToolTip(int index, std::optional<DiagramToolTip> tip) {
  if (index < 0 || index >= int(diagramBlocks_.size())) return false;
  auto& shown = diagramBlocks_[std::size_t(index)].toolTip;
  if (shown == tip) return false;
  shown = std::move(tip);
  return true;
}

void MarkdownBodyLayout::setDiagramTransition(int index, std::shared_ptr<const MermaidDiagramScene> from,
                                              qreal progress) {
  if (index < 0 || index >= int(diagramBlocks_.size())) return;
  auto& block = diagramBlocks_[std::size_t(index)];
  block.from = progress < 1 ? std::move(from) : nullptr;
  block.progress = block.from ? progress : 1;
}

QPointF MarkdownBodyLayout::diagramPoint(int index, const QPointF& p) const {
  if (index < 0 || index >= int(diagramBlocks_.size())) return {};
  const auto& block = diagramBlocks_[std::size_t(index)];
  const auto& box = boxes_[std::size_t(block.box)];
  return block.transform.inverted().map(p - box.viewport.topLeft() + QPointF(box.x, box.y));
}

QSizeF MarkdownBodyLayout::diagramContentSize(int index) const {
  if (index < 0 || index >= int(diagramBlocks_.size())) return {};
  return diagramBlocks_[std::size_t(index)].scene->contentSize();
}

// A transparent picture of `size` logical pixels at `ratio`; null when empty
// or past memory.
static QImage blankExportImage(const QSizeF& size, qreal ratio) {
  const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
  if (pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (!image.isNull()) image.fill(Qt::transparent);
  return image;
}

QImage renderMermaidScene(const MermaidDiagramScene& scene, qreal ratio) {
  QImage image = blankExportImage(scene.contentSize(), ratio);
  if (image.isNull()) return {};
  QPainter painter(&image);
  painter.scale(ratio, ratio);
  PainterDiagramCanvas canvas(painter);
  scene.paint(canvas);
  painter.end();
  return image;
}

QImage MarkdownBodyLayout::renderDiagram(int index, qreal ratio) const {
  return renderMermaidScene(*diagramBlocks_[std::size_t(index)].scene, ratio);
}

void MarkdownBodyLayout::setMathBlockBusy(int index, bool busy) {
  if (index < 0 || index >= int(mathBlocks_.size())) return;
  const int d = mathBlocks_[std::size_t(index)].buttonDecoration;
  if (d >= 0) decorations_[std::size_t(d)].disabled = busy;
}

QImage MarkdownBodyLayout::renderMathBoundary(int index, qreal ratio) const {
  if (index < 0 || index >= int(mathBlocks_.size())) return {};
  const QRectF boundary = mathBlocks_[std::size_t(index)].boundary;
  const QSize pixels(int(std::ceil(boundary.width() * ratio)), int(std::ceil(boundary.height() * ratio)));
  if (pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(ratio, ratio);
  painter.translate(-boundary.topLeft());
  painter.setClipRect(boundary);
  // The card's own paint, without selection or focus: what the user sees.
  paint(&painter, 0, 0, QColor());
  painter.end();
  return image;
}

int MarkdownBodyLayout::tableDownloadButtonAt(const QPointF& p) const {
  for (std::size_t i = 0; i < tableBlocks_.size(); ++i) {
    if (tableBlocks_[i].downloadButton.contains(p)) return int(i);
  }
  return -1;
}

void MarkdownBodyLayout::setTableBlockBusy(int index, bool busy) {
  if (index < 0 || index >= int(tableBlocks_.size())) return;
  const int d = tableBlocks_[std::size_t(index)].buttonDecoration;
  if (d >= 0) decorations_[std::size_t(d)].disabled = busy;
}

QSizeF MarkdownBodyLayout::tableBoundarySize(int index) const {
  if (index < 0 || index >= int(tableBlocks_.size())) return {};
  const int box = tableBlocks_[std::size_t(index)].box;
  return box >= 0 && box < int(boxes_.size()) ? boxes_[std::size_t(box)].content : QSizeF();
}

QImage MarkdownBodyLayout::renderTableBoundary(int index, qreal ratio) const {
  QImage image = blankExportImage(tableBoundarySize(index), ratio);
  if (image.isNull()) return {};
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.scale(ratio, ratio);
  // The whole table whatever its scroll position: its lines, shading and cells.
  const int box = tableBlocks_[std::size_t(index)].box;
  for (const auto& d : decorations_) {
    if (d.box == box) bodyLayoutPaintDecoration(&painter, d);
  }
  for (const auto& p : pieces_) {
    if (p.box == box) bodyLayoutDrawPiece(&painter, p, p.pos, 0, 0, QColor(), mathFont_);
  }
  painter.end();
  return image;
}

int MarkdownBodyLayout::copyButtonAt(const QPointF& p) const {
  for (std::size_t i = 0; i < codeBlocks_.size(); ++i) {
    if (!codeBlocks_[i].copyButton.isEmpty() && codeBlocks_[i].copyButton.contains(p)) return int(i);
  }
  return -1;
}

namespace {

// Small marks drawn alike each time (a task box, the copy and download
// buttons, a frame's rounded corners) are drawn once per look, scale and
// place within a device pixel into a small picture, then copied from it:
// stroking their rounded shapes cost tens of thousands of instructions each.
struct MarkKey {
  int kind = 0;    // a decoration's kind, or kFrameCorner + the corner
  int width = 0;   // the mark's area, the radius, the scale and where the
  int height = 0;  // area starts within a device pixel, in 1/64 px
  int radius = 0;
  int scale = 0;
  int fx = 0;
  int fy = 0;
  quint64 color = 0;
  quint64 border = 0;
  bool checked = false;
  bool disabled = false;
  int hints = 0;
  bool operator==(const MarkKey&) const = default;
};
struct MarkKeyHash {
  std::size_t operator()(const MarkKey& k) const noexcept {
    return qHashMulti(0, k.kind, k.width, k.height, k.radius, k.scale, k.fx, k.fy, k.color, k.border, k.checked,
                      k.disabled, k.hints);
  }
};
constexpr int kFrameCorner = 100;
constexpr std::size_t kMaxCachedMarks = 128;

int inSixtyFourths(qreal v) { return int(std::lround(v * 64)); }

// Draws `draw` (marks inside `area`) through the picture kept for `key`. A
// painter that is not a plain raster one at a scale (a picture recording,
// a rotation, a device with its own pixel ratio, another composition) is
// drawn on directly.
template <typename Draw>
void paintMark(QPainter* painter, const QRectF& area, MarkKey key, Draw&& draw) {
  const QTransform& t = painter->worldTransform();
  if (!painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster ||
      painter->device()->devicePixelRatio() != 1 ||
      painter->compositionMode() != QPainter::CompositionMode_SourceOver || t.type() > QTransform::TxScale ||
      t.m11() != t.m22() || t.m11() <= 0) {
    draw(painter);
    return;
  }
  // A pixel of room around the area for the edges' smoothing.
  const QRectF device = t.mapRect(area);
  const qreal ox = std::floor(device.left()) - 1;
  const qreal oy = std::floor(device.top()) - 1;
  key.width = inSixtyFourths(area.width());
  key.height = inSixtyFourths(area.height());
  key.scale = inSixtyFourths(t.m11());
  key.fx = inSixtyFourths(device.left() - ox);
  key.fy = inSixtyFourths(device.top() - oy);
  key.hints = int(painter->renderHints());
  thread_local std::unordered_map<MarkKey, QImage, MarkKeyHash> marks;
  auto it = marks.find(key);
  if (it == marks.end()) {
    if (marks.size() >= kMaxCachedMarks) marks.clear();
    QImage picture(int(std::ceil(device.right() - ox)) + 1, int(std::ceil(device.bottom() - oy)) + 1,
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.setRenderHints(painter->renderHints());
      p.setTransform(t * QTransform::fromTranslate(-ox, -oy));
      draw(&p);
    }
    it = marks.emplace(key, keptImage(picture)).first;
  }
  painter->save();
  painter->resetTransform();
  painter->drawImage(QPointF(ox, oy), it->second);
  painter->restore();
}

void bodyLayoutDrawMark(QPainter* painter, const MarkdownDecoration& d) {
  switch (d.kind) {
    case MarkdownDecoration::Kind::checkbox: {
      const QRectF r = d.rect.adjusted(2, 2, -2, -2);
      painter->setPen(QPen(d.color, 1.6));
      painter->setBrush(d.checked ? QBrush(d.color) : Qt::NoBrush);
      painter->drawRoundedRect(r, 3, 3);
      if (d.checked) {
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
        tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
      }
      return;
    }
    case MarkdownDecoration::Kind::copyButton: {
      // Two overlapping sheets, 18 px, centred in the 28 px button.
      const QRectF icon(d.rect.center() - QPointF(9, 9), QSizeF(18, 18));
      painter->setPen(QPen(d.color, 1.5));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(icon.left() + 6, icon.top() + 2, 10, 12), 2, 2);
      painter->drawRoundedRect(QRectF(icon.left() + 2, icon.top() + 5, 10, 12), 2, 2);
      return;
    }
    case MarkdownDecoration::Kind::downloadButton: {
      // An arrow into a tray, 14 px, centred in the 24 px button.
      QColor color = d.color;
      if (d.disabled) color.setAlphaF(color.alphaF() * 0.35f);
      const QRectF icon(d.rect.center() - QPointF(7, 7), QSizeF(14, 14));
      painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      const qreal cx = icon.center().x();
      painter->drawLine(QPointF(cx, icon.top() + 1), QPointF(cx, icon.top() + 9));
      painter->drawPolyline(QPolygonF{QPointF(cx - 3.5, icon.top() + 5.5), QPointF(cx, icon.top() + 9),
                                      QPointF(cx + 3.5, icon.top() + 5.5)});
      painter->drawPolyline(
          QPolygonF{QPointF(icon.left() + 1, icon.top() + 10), QPointF(icon.left() + 1, icon.bottom() - 1),
                    QPointF(icon.right() - 1, icon.bottom() - 1), QPointF(icon.right() - 1, icon.top() + 10)});
      return;
    }
    default:
      return;
  }
}

void bodyLayoutPaintDecoration(QPainter* painter, const MarkdownDecoration& d) {
  switch (d.kind) {
    case MarkdownDecoration::Kind::fill:
      painter->fillRect(d.rect, d.color);
      return;
    case MarkdownDecoration::Kind::frame: {
      // Anti-aliased paths cost by their height, and bodies are tall: only the
      // corners are paths; the middle and the straight edges are blits.
      const QRectF r = d.rect;
      const qreal radius = std::min({d.radius, r.width() / 2, r.height() / 2});
      const QSizeF corner(2 * radius, 2 * radius);
      const QRectF corners[] = {QRectF(r.topLeft(), corner), QRectF(QPointF(r.right() - 2 * radius, r.top()), corner),
                                QRectF(QPointF(r.left(), r.bottom() - 2 * radius), corner),
                                QRectF(QPointF(r.right() - 2 * radius, r.bottom() - 2 * radius), corner)};
      const int starts[] = {90, 0, 180, 270};
      if (d.color.isValid() && d.color.alpha() == 255) {
        // A column and a row that overlap: side strips beside the column
        // would meet it at a fractional edge, where each antialiased half
        // lets the bubble show through as a thin line.
        painter->fillRect(r.adjusted(radius, 0, -radius, 0), d.color);
        painter->fillRect(r.adjusted(0, radius, 0, -radius), d.color);
      } else if (d.color.isValid()) {
        painter->fillRect(r.adjusted(radius, 0, -radius, 0), d.color);
        painter->fillRect(QRectF(r.left(), r.top() + radius, radius, r.height() - 2 * radius), d.color);
        painter->fillRect(QRectF(r.right() - radius, r.top() + radius, radius, r.height() - 2 * radius), d.color);
      }
      // Each corner is its quarter disc and the arc of the border over it
      // (the straight edges meet the arcs end to end, in the same colour).
      if (radius > 0) {
        for (int i = 0; i < 4; ++i) {
          MarkKey key;
          key.kind = kFrameCorner + i;
          key.radius = inSixtyFourths(radius);
          key.color = d.color.isValid() ? quint64(d.color.rgba64()) : 0;
          key.border = d.border.isValid() ? quint64(d.border.rgba64()) : 0;
          paintMark(painter, corners[i], key, [&](QPainter* p) {
            if (d.color.isValid()) {
              p->setPen(Qt::NoPen);
              p->setBrush(d.color);
              p->drawPie(corners[i], starts[i] * 16, 90 * 16);
            }
            if (d.border.isValid()) {
              p->setPen(QPen(d.border, 1));
              p->setBrush(Qt::NoBrush);
              p->drawArc(corners[i].adjusted(0.5, 0.5, -0.5, -0.5), starts[i] * 16, 90 * 16);
            }
          });
        }
      }
      if (d.border.isValid()) {
        painter->fillRect(QRectF(r.left() + radius, r.top(), r.width() - 2 * radius, 1), d.border);
        painter->fillRect(QRectF(r.left() + radius, r.bottom() - 1, r.width() - 2 * radius, 1), d.border);
        painter->fillRect(QRectF(r.left(), r.top() + radius, 1, r.height() - 2 * radius), d.border);
        painter->fillRect(QRectF(r.right() - 1, r.top() + radius, 1, r.height() - 2 * radius), d.border);
      }
      return;
    }
    case MarkdownDecoration::Kind::line:
      painter->fillRect(d.rect, d.color);
      return;
    case MarkdownDecoration::Kind::checkbox:
    case MarkdownDecoration::Kind::copyButton:
    case MarkdownDecoration::Kind::downloadButton: {
      MarkKey key;
      key.kind = int(d.kind);
      key.color = quint64(d.color.rgba64());
      key.checked = d.checked;
      key.disabled = d.disabled;
      paintMark(painter, d.rect, key, [&](QPainter* p) { bodyLayoutDrawMark(p, d); });
      return;
    }
    case MarkdownDecoration::Kind::focusRing:
      painter->setPen(QPen(d.color, 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(d.rect, d.radius, d.radius);
      return;
    case MarkdownDecoration::Kind::media:
      return;
  }
}

// Draws one piece at `at`, the selection (selStart..selEnd of the body's
// plain text) marked.
void bodyLayoutDrawPiece(QPainter* painter, const MarkdownTextPiece& p, const QPointF& at, int selStart, int selEnd,
                         const QColor& selectionColor, const std::shared_ptr<const math::MathFont>& mathFont) {
  QList<QTextLayout::FormatRange> selections;
  int a = 0;
  int b = 0;
  if (p.selectable && selEnd > selStart) {
    a = std::max(selStart, p.globalStart) - p.globalStart;
    b = std::min(selEnd, p.globalStart + int(p.text.size())) - p.globalStart;
  }
  if (b > a) {
    QTextCharFormat f;
    f.setBackground(selectionColor);
    // Formulas are marked over their whole box below, not over the text line.
    int from = a;
    for (const auto& m : p.maths) {
      if (m.end <= from || m.start >= b) continue;
      if (m.start > from) selections.append({from, m.start - from, f});
      from = std::max(from, m.end);
    }
    if (b > from) selections.append({from, b - from, f});
  }
  painter->setPen(p.color);
  p.layout->draw(painter, at, selections);
  if (p.bulletShapeSize > 0 && p.layout->lineCount() > 0) {
    static const QPainterPath bullet = bodyBulletShape();
    const QTextLine line = p.layout->lineAt(0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(at + QPointF(line.x(), line.y() + line.ascent()));
    painter->scale(p.bulletShapeSize, p.bulletShapeSize);
    painter->fillPath(bullet, p.color);
    painter->restore();
  }
  if (p.maths.empty() || !mathFont) return;
  math::PainterMathCanvas canvas(*painter, mathFont);
  for (const auto& m : p.maths) {
    const math::MathBox& box = m.formula->box;
    const QPointF origin = at + m.origin;
    if (b > a && m.start < b && m.end > a) {
      painter->fillRect(QRectF(origin.x(), origin.y() - box.height, box.width, box.height + box.depth), selectionColor);
    }
    math::paintBox(box, canvas, origin);
  }
  canvas.flush();
}

}  // namespace

void MarkdownBodyLayout::paint(QPainter* painter, int selStart, int selEnd, const QColor& selectionColor,
                               const QRectF& focusRect, const QRectF& exposed, bool apart) const {
  const auto shown = [&](const QRectF& r) { return exposed.isEmpty() || r.intersects(exposed); };
  painter->setRenderHint(QPainter::Antialiasing, true);
  const auto drawPiece = [&](const MarkdownTextPiece& p, const QPointF& at) {
    if (apart && p.gammaBlended == 1) return;
    bodyLayoutDrawPiece(painter, p, at, selStart, selEnd, selectionColor, mathFont_);
  };
  for (const auto& d : decorations_) {
    if (d.box < 0 && shown(d.rect.adjusted(-1, -1, 1, 1))) bodyLayoutPaintDecoration(painter, d);
  }
  for (const auto& p : pieces_) {
    if (p.box < 0 && shown(QRectF(p.pos, p.size))) drawPiece(p, p.pos);
  }
  for (std::size_t b = 0; b < boxes_.size(); ++b) {
    const auto& box = boxes_[b];
    if (!shown(box.viewport)) continue;
    painter->save();
    painter->setClipRect(box.viewport, Qt::IntersectClip);
    painter->translate(box.viewport.topLeft() - QPointF(box.x, box.y));
    for (const auto& d : decorations_) {
      if (d.box == int(b)) bodyLayoutPaintDecoration(painter, d);
    }
    // The part of the box's content in view.
    const QRectF inView =
        exposed.isEmpty()
            ? QRectF()
            : exposed.intersected(box.viewport).translated(QPointF(box.x, box.y) - box.viewport.topLeft());
    for (const auto& p : pieces_) {
      if (p.box == int(b) && (inView.isEmpty() || QRectF(p.pos, p.size).intersects(inView))) drawPiece(p, p.pos);
    }
    for (const auto& diagram : diagramBlocks_) {
      if (diagram.box != int(b)) continue;
      painter->save();
      painter->setTransform(diagram.transform, true);
      PainterDiagramCanvas canvas(*painter);
      if (diagram.from) {
        diagram.scene->paintTransition(canvas, *diagram.from, diagram.progress);
      } else if (diagram.picture) {
        // The picture at its scale; one of another scale (zooming, until the
        // right one is painted) stretched to its place.
        const qreal shown = std::abs(diagram.transform.m11());
        painter->setRenderHint(QPainter::SmoothPixmapTransform,
                               std::abs(shown - diagram.picture->scale) > shown * 0.005);
        painter->drawImage(diagram.picture->region, diagram.picture->image);
      } else if (paintsDiagrams_) {
        diagram.scene->paint(canvas);
      } else {
        const QSizeF size = diagram.scene->contentSize();
        painter->fillRect(QRectF(QPointF(), size), withPanelTint(diagram.surface, QColor(128, 128, 128)));
      }
      if (diagram.toolTip) paintDiagramToolTip(canvas, *diagram.toolTip, diagram.scene->contentSize());
      painter->restore();
    }
    painter->restore();
    // Thin bars show that the box scrolls.
    const QColor bar(0, 0, 0, 60);
    if (!box.xBar.isEmpty()) {
      // Fully rounded track and thumb; the thumb fills the track while
      // nothing scrolls.
      const qreal r = box.xBar.height() / 2;
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(0, 0, 0, 20));
      painter->drawRoundedRect(box.xBar, r, r);
      painter->setBrush(bar);
      painter->drawRoundedRect(box.xThumb(), r, r);
    } else if (box.canScrollX()) {
      const qreal ratio = box.viewport.width() / box.content.width();
      const qreal len = std::max<qreal>(box.viewport.width() * ratio, 24);
      const qreal pos = (box.viewport.width() - len) * (box.x / (box.content.width() - box.viewport.width()));
      painter->fillRect(QRectF(box.viewport.left() + pos, box.viewport.bottom() - 4, len, 3), bar);
    }
    if (box.canScrollY()) {
      const qreal ratio = box.viewport.height() / box.content.height();
      const qreal len = std::max<qreal>(box.viewport.height() * ratio, 24);
      const qreal pos = (box.viewport.height() - len) * (box.y / (box.content.height() - box.viewport.height()));
      painter->fillRect(QRectF(box.viewport.right() - 8, box.viewport.top() + pos, 8, len), bar);
    }
  }
  if (!focusRect.isEmpty()) {
    MarkdownDecoration ring;
    ring.kind = MarkdownDecoration::Kind::focusRing;
    ring.rect = focusRect.adjusted(-2, -1, 2, 1);
    ring.color = selectionColor.darker(160);
    ring.radius = 3;
    bodyLayoutPaintDecoration(painter, ring);
  }
}

}  // namespace nolu
