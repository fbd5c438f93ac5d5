#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <array>
#include <optional>

namespace nolu {

// One text style of the markdown renderers. Unset members inherit from the
// style a span sits in (see merged()).
struct MarkdownTextStyle {
  std::optional<QColor> color;
  std::optional<QColor> background;
  std::optional<qreal> size;
  std::optional<int> weight;
  std::optional<qreal> lineHeight;
  std::optional<bool> monospace;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strike;

  // This style with every member that `over` sets replaced by `over`'s.
  MarkdownTextStyle merged(const MarkdownTextStyle& over) const;
  friend bool operator==(const MarkdownTextStyle&, const MarkdownTextStyle&) = default;
  QFont font() const;
};

// The styles every markdown renderer shares, made from the body's text
// colour, the theme and the chat font scale.
struct ChatMarkdownStyleSheet {
  MarkdownTextStyle baseStyle;
  std::array<MarkdownTextStyle, 6> headingStyles;  // levels 1 … 6
  MarkdownTextStyle linkStyle;
  MarkdownTextStyle inlineCodeStyle;
  MarkdownTextStyle codeStyle;
  MarkdownTextStyle codeLanguageStyle;
  MarkdownTextStyle codeFallbackStyle;
  QColor codeBackground;
  QColor codeBorderColor;
  qreal codeRadius = 10;
  qreal codePadding = 12;
  QColor tableBorderColor;
  QColor tableHeaderBackground;
  qreal tableCellPaddingH = 12;
  qreal tableCellPaddingV = 10;
  MarkdownTextStyle tableHeaderStyle;
  MarkdownTextStyle tableBodyStyle;
  QColor quoteBorderColor;
  qreal quotePadding = 12;
  MarkdownTextStyle bulletStyle;
  MarkdownTextStyle footnoteStyle;
  MarkdownTextStyle inlineMathStyle;
  MarkdownTextStyle blockMathStyle;
  QColor dividerColor;

  // The heading style of a level; levels past 6 take level 6, below 1 level 1.
  const MarkdownTextStyle& headingStyle(int level) const;

  static ChatMarkdownStyleSheet make(const QColor& textColor, const QColor& accent, const QColor& headerBackground,
                                     qreal fontScale);
};

// The highlighter's class names to colours ("a11y-light").
const QHash<QString, QColor>& codeHighlightTheme();

}  // namespace nolu
