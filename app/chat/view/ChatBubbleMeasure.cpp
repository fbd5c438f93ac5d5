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
    QTextLayout layout(lines[i].toString(), font);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      layout.endLayout();
      continue;
    }
    line.setLineWidth(1e9);
    const qreal natural = line.naturalTextWidth();
    layout.endLayout();
    if (natural >= width + kMargin) return true;
  }
  return false;
}

}  // namespace nolu
