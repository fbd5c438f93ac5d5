// The zoom of the full-window pictures: focal zoom, the wheel, double taps,
// the dismissing tap and swipe, the pan limits, and the registry the zoom
// buttons read.
#include "media/zoom/MediaZoomRegistry.h"
#include "media/zoom/MediaZoomState.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <cmath>

namespace nolu {
namespace {

struct ZoomFixture {
  MediaZoomRegistry registry;
  MediaZoomState zoom;
  ZoomFixture() {
    zoom.setViewportWidth(800);
    zoom.setViewportHeight(600);
    zoom.setRegistry(&registry);
  }
  // Where a picture point shows on screen.
  QPointF shown(QPointF p) const {
    return {p.x() * zoom.scale() + zoom.translateX(), p.y() * zoom.scale() + zoom.translateY()};
  }
};

TEST(MediaZoom, ZoomAroundKeepsThePointUnderTheFocusAndClampsToOneToSix) {
  ZoomFixture f;
  f.zoom.zoomAround(200, 150, 2);
  EXPECT_DOUBLE_EQ(f.zoom.scale(), 2);
  const QPointF under = f.shown(QPointF(200, 150));
  EXPECT_NEAR(under.x(), 200, 1e-9);
  EXPECT_NEAR(under.y(), 150, 1e-9);
  f.zoom.zoomAround(400, 300, 50);
  EXPECT_DOUBLE_EQ(f.zoom.scale(), 6);
  f.zoom.zoomAround(400, 300, 0.2);
  EXPECT_DOUBLE_EQ(f.zoom.scale(), 1);
  EXPECT_FALSE(f.zoom.isZoomed());
  EXPECT_DOUBLE_EQ(f.zoom.translateX(), 0);
}

TEST(MediaZoom, TheWheelZoomsInWhenTurnedUpAndNeverBelowOne) {
  ZoomFixture f;
  // 100 units down from scale 1 asks for 1.0018^-100: clamped to 1, nothing happens.
  QSignalSpy changed(&f.zoom, &MediaZoomState::transformChanged);
  f.zoom.wheel(0, -100, 400, 300);
  EXPECT_EQ(changed.count(), 0);
  f.zoom.wheel(0, 120, 400, 300);
  EXPECT_NEAR(f.zoom.scale(), std::pow(1.0018, 120), 1e-9);
  // A horizontal turn counts when there is no vertical one; a point outside is the centre.
  f.zoom.wheel(120, 0, -5, -5);
  EXPECT_NEAR(f.zoom.scale(), std::pow(1.0018, 240), 1e-9);
}

TEST(MediaZoom, DoubleTapZoomsToTwoAndAHalfAtThePointAndBack) {
  ZoomFixture f;
  f.zoom.doubleTapDown(100, 100);
  f.zoom.doubleTap();
  EXPECT_DOUBLE_EQ(f.zoom.scale(), 2.5);
  EXPECT_NEAR(f.shown(QPointF(100, 100)).x(), 100, 1e-9);
  f.zoom.doubleTap();
  EXPECT_FALSE(f.zoom.isZoomed());
}

TEST(MediaZoom, ATapDismissesOnlyTheUnzoomedPicture) {
  ZoomFixture f;
  QSignalSpy dismissed(&f.zoom, &MediaZoomState::dismissRequested);
  f.zoom.zoomInStep();
  EXPECT_FALSE(f.zoom.singleTap());
  f.zoom.resetTransform();
  EXPECT_TRUE(f.zoom.singleTap());
  EXPECT_EQ(dismissed.count(), 1);
}

TEST(MediaZoom, OnlyAOneFingerSwipeDownOfMoreThan120Dismisses) {
  struct Case {
    const char* what;
    bool touch;
    int fingers;
    QPointF end;
    bool dismisses;
  };
  const Case cases[] = {
      {"a long swipe down", true, 1, {410, 430}, true},        {"a short swipe", true, 1, {400, 410}, false},
      {"more sideways than down", true, 1, {600, 430}, false}, {"two fingers, however far", true, 2, {400, 600}, false},
      {"a mouse drag", false, 1, {400, 600}, false},
  };
  for (const Case& c : cases) {
    ZoomFixture f;
    QSignalSpy dismissed(&f.zoom, &MediaZoomState::dismissRequested);
    for (int i = 0; i < c.fingers; ++i) f.zoom.pointerDown(c.touch, 400, 300);
    f.zoom.pointerMoved();
    for (int i = c.fingers; i > 0; --i) f.zoom.pointerUp(c.end.x(), c.end.y());
    EXPECT_EQ(dismissed.count(), c.dismisses ? 1 : 0) << c.what;
  }
}

TEST(MediaZoom, PanningMovesOnlyAZoomedPictureAndStopsAtTheMargin) {
  ZoomFixture f;
  f.zoom.panBy(50, 50);
  EXPECT_FALSE(f.zoom.isZoomed());
  f.zoom.zoomAround(400, 300, 2);
  f.zoom.panBy(10'000, 10'000);
  // The viewport stays inside the picture grown by 128 of its own pixels.
  EXPECT_DOUBLE_EQ(f.zoom.translateX(), 2 * 128);
  EXPECT_DOUBLE_EQ(f.zoom.translateY(), 2 * 128);
  f.zoom.panBy(-100'000, -100'000);
  EXPECT_DOUBLE_EQ(f.zoom.translateX(), 800 - 2 * (800 + 128));
  EXPECT_DOUBLE_EQ(f.zoom.translateY(), 600 - 2 * (600 + 128));
}

TEST(MediaZoom, AnInteractionEndingAtScaleOneWithAnOffsetComesToRest) {
  ZoomFixture f;
  f.zoom.zoomAround(0, 0, 1.0005);  // below the tolerance: no change
  EXPECT_FALSE(f.zoom.isZoomed());
  f.zoom.zoomAround(700, 500, 2);
  f.zoom.pinchBy(0.5005, 100, 100);  // back to about 1, still offset
  f.zoom.interactionEnded();
  EXPECT_FALSE(f.zoom.isZoomed());
}

TEST(MediaZoom, TheButtonsStartWithOnlyZoomInAndFollowTheScale) {
  ZoomFixture f;
  EXPECT_TRUE(f.registry.active());
  EXPECT_TRUE(f.registry.canZoomIn());
  EXPECT_FALSE(f.registry.canZoomOut());
  EXPECT_FALSE(f.registry.canReset());
  f.registry.zoomIn();
  EXPECT_DOUBLE_EQ(f.zoom.scale(), 1.6);
  EXPECT_TRUE(f.registry.canZoomIn());
  EXPECT_TRUE(f.registry.canZoomOut());
  EXPECT_TRUE(f.registry.canReset());
  // From 4, zoom in asks for 6.4: clamped to 6, after which it is off.
  f.zoom.zoomAround(400, 300, 4);
  f.registry.zoomIn();
  EXPECT_DOUBLE_EQ(f.zoom.scale(), 6);
  EXPECT_FALSE(f.registry.canZoomIn());
  f.registry.reset();
  EXPECT_FALSE(f.registry.canReset());
  EXPECT_FALSE(f.registry.canZoomOut());
}

TEST(MediaZoom, ARegistryTellsOfChangesOnlyAndNothingOnceDisposed) {
  ZoomFixture f;
  QSignalSpy changed(&f.registry, &MediaZoomRegistry::changed);
  f.zoom.zoomAround(400, 300, 1.6);
  EXPECT_EQ(changed.count(), 1);
  // The same state again is no change.
  EXPECT_FALSE(f.registry.update(
      false, {}, [] {}, {}, 1.6));
  f.registry.dispose();
  f.zoom.resetTransform();
  EXPECT_EQ(changed.count(), 1);
}

TEST(MediaZoom, AViewGivenAnotherRegistryClearsTheOld) {
  ZoomFixture f;
  MediaZoomRegistry other;
  f.zoom.setRegistry(&other);
  EXPECT_FALSE(f.registry.active());
  EXPECT_TRUE(other.active());
}

}  // namespace
}  // namespace nolu
