#pragma once

// Pixels of a row in a rounded card, as a screenshot shows them: where the
// card rounds a corner the page shows through, where it is square the row's
// fill does, and the card's side border stays drawn beside the row.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace nolu::test {

// How far a colour is from another, channel by channel.
inline int colourDistance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

struct CardRowColours {
  QColor page;
  QColor fill;
  QColor border;
};

// What differs from a row filled (hovered) at `row` (in the image's pixels),
// rounded at the ends given: empty when all is as it should be.
inline QStringList cardRowFaults(const QImage& shot, QRect row, bool roundTop, bool roundBottom,
                                 const CardRowColours& c, int tolerance = 2) {
  QStringList faults;
  const auto expect = [&](QPoint at, QColor wanted, const char* what) {
    const QColor seen = shot.pixelColor(at);
    if (colourDistance(seen, wanted) > tolerance)
      faults << QStringLiteral("%1 at %2,%3: %4, not %5")
                    .arg(QString::fromLatin1(what))
                    .arg(at.x())
                    .arg(at.y())
                    .arg(seen.name(), wanted.name());
  };
  const int left = row.left();
  const int right = row.right();
  expect({left + 1, row.top() + 1}, roundTop ? c.page : c.fill, "top left corner");
  expect({right - 1, row.top() + 1}, roundTop ? c.page : c.fill, "top right corner");
  expect({left + 1, row.bottom() - 1}, roundBottom ? c.page : c.fill, "bottom left corner");
  expect({right - 1, row.bottom() - 1}, roundBottom ? c.page : c.fill, "bottom right corner");
  const int middle = row.center().y();
  expect({left, middle}, c.border, "left border");
  expect({right, middle}, c.border, "right border");
  return faults;
}

}  // namespace nolu::test
