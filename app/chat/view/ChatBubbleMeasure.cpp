#include "chat/view/ChatBubbleMeasure.h"

#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownBodyLayout.h"

#include <QFont>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace nolu {

namespace {

// Lines tried, longest first, and the margin by which one must pass the
// width (a text item's own layout may round its width differently).
constexpr int kLinesTried = 3;
constexpr qreal kMargin = 2.0;

// The width of `line` laid out as one line, as the text item lays out its
// lines (design metrics).
qreal naturalWidth(QStringView line, const QFont& font, const QTextOption& option) {
  QTextLayout layout(line.toString(), font);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  layout.beginLayout();
  QTextLine laid = layout.createLine();
  qreal natural = 0;
  if (laid.isValid()) {
    laid.setLineWidth(1e9);
    natural = laid.naturalTextWidth();
  }
  layout.endLayout();
  return natural;
}

// The start of a long line that should already pass `width`: its words up to
// a space past half again the characters an average of half an em each
// would need. Its width is no more than the line's (glyphs do not join or
// kern across a space); the whole line when it is not much longer.
QStringView lineHead(QStringView line, qreal pixelSize, qreal width) {
  const qsizetype enough = qsizetype(std::ceil(1.5 * width / (0.5 * pixelSize)));
  if (line.size() <= enough + enough / 4) return line;
  const qsizetype space = line.indexOf(u' ', enough);
  return space > 0 ? line.left(space) : line;
}

bool plainLine(QStringView line) {
  return std::none_of(line.begin(), line.end(), [](QChar c) {
    return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c.unicode() == 0x85;
  });
}

// What the body sets a line in from its edge by, and what sets it larger
// than its plain measure, as the body lays them out (with room to spare:
// too much only lays the body out wider, and it narrows to its lines).
constexpr qreal kItemInset = kMarkdownMarkerGap + 10;  // the gap after a marker and a nested list's indent
constexpr qreal kTaskBox = kMarkdownCheckboxSize;      // a task's box
constexpr qreal kTaskInset = kMarkdownCheckboxSize + kMarkdownMarkerGap;  // and its gap
constexpr qreal kNestedItemInset = 36;  // a marker, its gap and the indent, per two spaces before it
constexpr qreal kMarkerEm = 0.65;       // a marker's character at most, in ems

bool isBlank(QStringView s) { return s.trimmed().isEmpty(); }

// A line of one repeated character (a setext underline, a fence).
bool isRunOf(QStringView s, QChar c) {
  const QStringView t = s.trimmed();
  return !t.isEmpty() && std::all_of(t.begin(), t.end(), [c](QChar x) { return x == c; });
}

// The list marker at the start of `s` and its length with the blank after
// it (0: none).
qsizetype listMarkerLength(QStringView s) {
  qsizetype i = 0;
  if (!s.isEmpty() && (s[0] == u'-' || s[0] == u'*' || s[0] == u'+')) {
    i = 1;
  } else {
    while (i < s.size() && i < 9 && s[i].isDigit()) ++i;
    if (i == 0 || i >= s.size() || (s[i] != u'.' && s[i] != u')')) return 0;
    ++i;
  }
  if (i < s.size() && s[i] != u' ' && s[i] != u'\t') return 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  return i;
}

// One source line: what it shows once its quote and list markers are taken
// off, and how far the body sets it in.
struct StyledLine {
  QStringView content;
  qreal inset = 0;
};

StyledLine takeContainers(QStringView line, const ChatMarkdownStyleSheet& sheet) {
  const qreal pixelSize = sheet.bulletStyle.size.value_or(14);
  StyledLine out;
  for (;;) {
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ') ++spaces;
    QStringView rest = line.mid(spaces);
    if (rest.startsWith(u'>')) {
      out.inset += kMarkdownQuoteBarWidth + sheet.quotePadding;
      line = rest.mid(rest.startsWith(u"> ") ? 2 : 1);
      continue;
    }
    // A thematic break ("- - -", "***") is no list item.
    if (!rest.isEmpty() && (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'_') &&
        isRunOf(rest.toString().remove(u' '), rest[0]))
      break;
    if (const qsizetype marker = listMarkerLength(rest)) {
      const QStringView shown = rest[0].isDigit() ? rest.left(marker).trimmed() : QStringView(u"•");
      // A list takes at least a task's box beside its items (see kItemInset).
      out.inset += std::max(kMarkerEm * pixelSize * qreal(shown.size()), kTaskBox) + kItemInset +
                   kNestedItemInset * qreal(spaces / 2);
      line = rest.mid(marker);
      if (line.startsWith(u"[ ]") || line.startsWith(u"[x]") || line.startsWith(u"[X]")) {
        out.inset += kTaskInset;
        line = line.mid(3).trimmed();
      }
      continue;
    }
    line = rest;
    break;
  }
  out.content = line;
  return out;
}

// The level of an ATX heading and its text (0: none).
int atxLevel(QStringView& content) {
  int level = 0;
  while (level < content.size() && level < 7 && content[level] == u'#') ++level;
  if (level == 0 || level > 6 || (level < content.size() && content[level] != u' ' && content[level] != u'\t'))
    return 0;
  content = content.mid(level).trimmed();
  return level;
}

// `text` unwrapped with its runs in the styles they may show in, the fonts
// being those the body sets them in (made only for runs the line has): code
// spans in the code font, text between `**` or `__` in bold, formulas
// between `$` a little larger than their source in the block's font.
// Markers are kept (they only add width).
qreal styledWidth(QStringView text, const MarkdownTextStyle& block, const ChatMarkdownStyleSheet& sheet) {
  QList<QTextLayout::FormatRange> formats;
  std::vector<std::pair<qsizetype, qsizetype>> maths;
  auto add = [&](qsizetype from, qsizetype to, const MarkdownTextStyle& style) {
    if (to <= from) return;
    QTextCharFormat f;
    f.setFont(style.font());
    formats.append({int(from), int(to - from), f});
  };
  MarkdownTextStyle bold = block;
  bold.weight = std::max(block.weight.value_or(400), 700);
  bool strong = false;
  qsizetype runStart = 0;
  auto closeRun = [&](qsizetype at) {
    if (strong) add(runStart, at, bold);
    runStart = at;
  };
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    if (c == u'\\') {
      i += 2;
    } else if (c == u'`') {
      qsizetype ticks = 0;
      while (i + ticks < text.size() && text[i + ticks] == u'`') ++ticks;
      const qsizetype close = text.indexOf(QString(ticks, u'`'), i + ticks);
      if (close < 0) {
        i += ticks;
        continue;
      }
      closeRun(i);
      add(i, close + ticks, (strong ? bold : block).merged(sheet.inlineCodeStyle));
      i = runStart = close + ticks;
    } else if (c == u'$') {
      const qsizetype close = text.indexOf(u'$', i + 1);
      if (close < 0) {
        ++i;
        continue;
      }
      maths.emplace_back(i, close + 1);
      i = close + 1;
    } else if ((c == u'*' || c == u'_') && i + 1 < text.size() && text[i + 1] == c) {
      closeRun(i);
      strong = !strong;
      i += 2;
    } else {
      ++i;
    }
  }
  closeRun(text.size());
  QTextLayout layout(text.toString(), block.font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setFormats(formats);
  layout.setCacheEnabled(false);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  qreal natural = 0;
  if (line.isValid()) {
    line.setLineWidth(1e9);
    natural = line.naturalTextWidth();
    for (const auto& [from, to] : maths)
      natural += (kMarkdownInlineMathScale - 1) * std::abs(line.cursorToX(int(to)) - line.cursorToX(int(from)));
  }
  layout.endLayout();
  return natural;
}

// A table row's cells side by side, each in the header's bold with its
// padding (0: no table row).
qreal tableRowWidth(QStringView content, const ChatMarkdownStyleSheet& sheet) {
  const QFont cellFont = sheet.tableHeaderStyle.font();
  if (!content.contains(u'|')) return 0;
  QStringView row = content.trimmed();
  if (row.startsWith(u'|')) row = row.mid(1);
  if (row.endsWith(u'|')) row = row.chopped(1);
  const QFontMetricsF metrics(cellFont);
  qreal width = 2;
  for (QStringView cell : row.split(u'|'))
    width += metrics.horizontalAdvance(cell.trimmed().toString()) + 2 * sheet.tableCellPaddingH + 1;
  return width;
}

bool hasInlineStyle(QStringView s) {
  return s.contains(u"**") || s.contains(u"__") || s.contains(u'`') || s.contains(u'$') || s.contains(u'|');
}

}  // namespace

qreal styledLinesReach(const QString& text, qreal scale) {
  if (!(scale > 0)) return 0;
  const ChatMarkdownStyleSheet sheet = ChatMarkdownStyleSheet::make(QColor(), QColor(), QColor(), scale);
  const QList<QStringView> lines = QStringView(text).split(u'\n');
  qreal reach = 0;
  QChar fence;  // the fence character of the code block the lines are in
  bool displayMath = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QStringView line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    if (isBlank(line)) continue;
    const StyledLine styled = takeContainers(line, sheet);
    QStringView content = styled.content;
    const QStringView trimmed = content.trimmed();
    if (!fence.isNull()) {
      if (trimmed.startsWith(QString(3, fence))) fence = QChar();
      continue;
    }
    if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
      fence = trimmed[0];
      continue;
    }
    if (trimmed.startsWith(u"$$")) {
      // A formula on its own lines, or on this one alone.
      if (!(trimmed.size() > 2 && trimmed.endsWith(u"$$"))) displayMath = !displayMath;
      continue;
    }
    if (displayMath) continue;
    int level = atxLevel(content);
    // A setext heading: its text over a line of `=` (level 1) or `-`.
    if (level == 0 && i + 1 < lines.size()) {
      const QStringView next = takeContainers(lines[i + 1], sheet).content;
      level = isRunOf(next, u'=') ? 1 : isRunOf(next, u'-') ? 2 : 0;
    }
    if (level == 0 && styled.inset == 0 && !hasInlineStyle(content)) continue;
    const MarkdownTextStyle& block = level > 0 ? sheet.headingStyle(level) : sheet.baseStyle;
    qreal width = styledWidth(content, block, sheet);
    if (level == 0 && content.contains(u'|')) width = std::max(width, tableRowWidth(content, sheet));
    // A quote or list is drawn as one only with room for its content beside
    // its bar or marker; with less it shows as plain text.
    if (styled.inset > 0) width = std::max(width, kMarkdownMinNestedWidth);
    reach = std::max(reach, styled.inset + width);
  }
  return reach > 0 ? std::ceil(reach) + kMargin : 0;
}

bool plainLineSurelyReaches(const QString& text, qreal pixelSize, qreal width) {
  // A fractional size is rounded by the text item: not guessed here.
  if (!(width > 0) || !(pixelSize >= 1) || pixelSize != std::floor(pixelSize)) return false;
  std::vector<QStringView> lines;
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (!line.isEmpty() && plainLine(line)) lines.push_back(line);
  }
  const std::size_t tried = std::min<std::size_t>(kLinesTried, lines.size());
  std::partial_sort(lines.begin(), lines.begin() + std::ptrdiff_t(tried), lines.end(),
                    [](QStringView a, QStringView b) { return a.size() > b.size(); });
  QFont font;
  font.setPixelSize(int(pixelSize));
  // Laid out as the text item lays out its lines (design metrics).
  QTextOption option;
  option.setUseDesignMetrics(true);
  option.setWrapMode(QTextOption::NoWrap);
  for (std::size_t i = 0; i < tried; ++i) {
    // A long line is first tried by its head, which is cheaper to lay out;
    // it must pass by twice the margin (a glyph may kern with a space).
    const QStringView head = lineHead(lines[i], pixelSize, width + 2 * kMargin);
    if (head.size() < lines[i].size() && naturalWidth(head, font, option) >= width + 2 * kMargin) return true;
    if (naturalWidth(lines[i], font, option) >= width + kMargin) return true;
  }
  return false;
}

}  // namespace nolu
