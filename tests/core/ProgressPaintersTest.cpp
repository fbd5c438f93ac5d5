// The percentage ring and the transparency checkerboard, painted into
// pictures and read back pixel by pixel, and the ring's repaint rule.
#include "QtPrinters.h"
#include "core/paint/ProgressPainters.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace nolu {
namespace {

const QColor kProgress(255, 0, 0);
const QColor kTrack(0, 0, 255);
const QColor kInnerProgress(0, 160, 0);
const QColor kInnerTrack(200, 200, 0);

// Painted 10× larger than the badge, so that each ring is several pixels
// thick and its middle line reads one colour.
constexpr int kScale = 10;

QImage paintRing(double side, const PercentageRing& ring) {
  QImage image(int(side * kScale), int(side * kScale), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(kScale, kScale);
  paintPercentageRing(painter, QSizeF(side, side), ring);
  return image;
}

// The colour at an angle (degrees clockwise from twelve o'clock) on the
// circle of `radius` (badge pixels) round the centre.
QColor at(const QImage& image, double radius, double degrees) {
  const double centre = image.width() / 2.0;
  const double a = degrees * M_PI / 180.0;
  return image.pixelColor(int(centre + radius * kScale * std::sin(a)), int(centre - radius * kScale * std::cos(a)));
}

TEST(PercentageRing, TheArcRunsClockwiseFromTwelveOverTheTrackAndTheInnerRingNeedsAllThreeValues) {
  struct Case {
    const char* label;
    double side;
    PercentageRing ring;
    // Outer ring at 45° and 315°, inner ring at 45° (invalid: transparent).
    QColor outerAt45, outerAt315, innerAt45;
  };
  const Case cases[] = {
      {"0 % shows the track alone", 20, {0, kProgress, kTrack, {}, {}, {}}, kTrack, kTrack, QColor()},
      {"25 % covers the first quarter", 20, {25, kProgress, kTrack, {}, {}, {}}, kProgress, kTrack, QColor()},
      {"100 % is a full circle", 20, {100, kProgress, kTrack, {}, {}, {}}, kProgress, kProgress, QColor()},
      {"the inner ring at 3.75 inside 7.5",
       20,
       {0, kProgress, kTrack, 50, kInnerProgress, kInnerTrack},
       kTrack,
       kTrack,
       kInnerProgress},
      {"an inner percent without its track colour draws no inner ring",
       20,
       {0, kProgress, kTrack, 50, kInnerProgress, std::nullopt},
       kTrack,
       kTrack,
       QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QImage image = paintRing(c.side, c.ring);
    EXPECT_EQ(at(image, 7.5, 45), c.outerAt45);
    EXPECT_EQ(at(image, 7.5, 315), c.outerAt315);
    const QColor inner = at(image, 3.75, 45);
    if (c.innerAt45.isValid()) {
      EXPECT_EQ(inner, c.innerAt45);
      EXPECT_EQ(at(image, 3.75, 270), kInnerTrack);  // past the inner 50 %
    } else {
      EXPECT_EQ(inner.alpha(), 0);
    }
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0);  // the middle stays clear
  }

  // A 12 × 12 badge: r = 3.5, no room for the inner ring (r2 = −0.25).
  const QImage small = paintRing(12, {0, kProgress, kTrack, 50, kInnerProgress, kInnerTrack});
  EXPECT_EQ(at(small, 3.5, 90), kTrack);
  for (int y = 0; y < small.height(); ++y)
    for (int x = 0; x < small.width(); ++x) ASSERT_NE(small.pixelColor(x, y), kInnerTrack) << x << "," << y;
}

TEST(PercentageRing, OnlyAChangedPercentColourOrInnerValueRepaints) {
  PercentageRingPainter ring;
  ring.setPercent(40);
  ring.setProgressColor(kProgress);
  ring.setTrackColor(kTrack);
  const int start = ring.repaintRequests();
  ring.setPercent(40);
  ring.setProperty("strokeWidth", 4.0);  // not compared
  ring.setTrackColor(kTrack);
  EXPECT_EQ(ring.repaintRequests(), start);
  ring.setInnerPercent(QVariant(0.0));  // present differs from absent, 0 included
  EXPECT_EQ(ring.repaintRequests(), start + 1);
  ring.setInnerPercent(QVariant());
  EXPECT_EQ(ring.repaintRequests(), start + 2);
  ring.setPercent(std::nan(""));
  ring.setPercent(std::nan(""));  // not a number always repaints
  EXPECT_EQ(ring.repaintRequests(), start + 4);
  ring.setInnerTrackColor(QVariant::fromValue(kInnerTrack));
  EXPECT_EQ(ring.repaintRequests(), start + 5);
}

TEST(ProgressPercent, IsClampedAndWrittenWholeOrWithOneRoundedDecimal) {
  const struct {
    double percent;
    double clamped;
    const char* text;
  } cases[] = {
      {42, 42, "42"},    {42.26, 42.26, "42.3"}, {42.04, 42.04, "42.0"}, {99.95, 99.95, "100.0"}, {100, 100, "100"},
      {130, 100, "100"}, {-5, 0, "0"},           {0.05, 0.05, "0.1"},    {std::nan(""), 0, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampedProgressPercent(c.percent), c.clamped) << c.percent;
    EXPECT_EQ(progressPercentText(c.percent), QString::fromLatin1(c.text)) << c.percent;
  }
}

TEST(Checkerboard, TwelvePixelCellsLighterAtTheTopLeftCutAtTheEdge) {
  QImage image(30, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  paintTransparencyCheckerboard(painter, QRectF(0, 0, 30, 30));
  painter.end();
  const QColor light(0x8A, 0x8A, 0x8A), dark(0x5E, 0x5E, 0x5E);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      const QColor expected = (row + column) % 2 == 1 ? dark : light;
      EXPECT_EQ(image.pixelColor(column * 12 + 1, row * 12 + 1), expected) << row << "," << column;
    }
  // The last cells are 6 pixels: nothing outside the area is painted.
  EXPECT_EQ(image.pixelColor(29, 29), light);
  QImage wider(40, 30, QImage::Format_RGB32);
  wider.fill(Qt::white);
  QPainter clipped(&wider);
  paintTransparencyCheckerboard(clipped, QRectF(0, 0, 30, 30));
  clipped.end();
  EXPECT_EQ(wider.pixelColor(35, 10), QColor(Qt::white));
}

}  // namespace
}  // namespace nolu
