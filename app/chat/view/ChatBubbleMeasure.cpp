#include "chat/view/ChatBubbleMeasure.h"

#include <QFont>
#include <QStringView>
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

}  // namespace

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
