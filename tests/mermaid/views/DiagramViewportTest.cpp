// The zoom registry and the diagram viewport: fitting and centring, the
// lower limit that keeps the fitted picture reachable, step zoom about the
// centre, refits after width changes, panning within the margin, and the
// registry's change rule with notifications deferred to the end of a frame.
#include "mermaid/views/DiagramViewport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace nolu {
namespace {

// The content point shown at a viewport point.
QPointF contentAt(const DiagramViewportState& state, const QPointF& p) { return state.transform().inverted().map(p); }

TEST(DiagramViewport, FitsAndCentresWithoutEnlarging) {
  struct Case {
    const char* name;
    QSizeF content;
    qreal height;
    qreal width;  // available; infinite: unbounded
    qreal minScale;
    qreal scale;
    QPointF offset;
    qreal effectiveMin;
  } cases[] = {
      {"smaller than the viewport", {200, 100}, 300, 600, 0.8, 1.0, {200, 100}, 0.8},
      {"twice as wide", {1200, 300}, 300, 600, 0.6, 0.5, {0, 75}, 0.5},
      {"taller than the viewport", {400, 720}, 360, 600, 0.8, 0.5, {200, 0}, 0.5},
      {"empty content counts as 1 x 1", {0, 0}, 50, 100, 0.8, 1.0, {49.5, 24.5}, 0.8},
      {"unbounded width takes the content's",
       {500, 200},
       200,
       std::numeric_limits<qreal>::infinity(),
       0.8,
       1.0,
       {0, 0},
       0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiagramViewportState state({c.height, c.content, c.minScale, 2.2}, nullptr);
    state.layout(c.width);
    EXPECT_NEAR(state.scale(), c.scale, 1e-9);
    EXPECT_NEAR(state.transform().dx(), c.offset.x(), 1e-9);
    EXPECT_NEAR(state.transform().dy(), c.offset.y(), 1e-9);
    EXPECT_NEAR(state.effectiveMinScale(), c.effectiveMin, 1e-9);
    EXPECT_FALSE(state.userAdjusted());
  }
}

TEST(DiagramViewport, StepsZoomAboutTheCentreWithinTheLimits) {
  ZoomRegistry registry;
  DiagramViewportState state({300, {1200, 300}, 0.6, 2.2}, &registry);
  // Before the first layout there is nothing to zoom.
  state.zoomBy(0.2);
  EXPECT_DOUBLE_EQ(state.scale(), 1.0);
  state.layout(600);
  EXPECT_DOUBLE_EQ(registry.scale(), 0.5);
  EXPECT_DOUBLE_EQ(registry.minScale(), 0.5);
  EXPECT_DOUBLE_EQ(registry.maxScale(), 2.2);

  // At the fitted (effective lower) limit zooming out does nothing and is no adjustment.
  EXPECT_TRUE(registry.zoomOut());
  EXPECT_DOUBLE_EQ(state.scale(), 0.5);
  EXPECT_FALSE(state.userAdjusted());

  const QPointF centre(300, 150);
  const QPointF underCentre = contentAt(state, centre);
  EXPECT_TRUE(registry.zoomIn());
  EXPECT_NEAR(state.scale(), 0.7, 1e-9);
  EXPECT_NEAR(registry.scale(), 0.7, 1e-9);
  EXPECT_TRUE(state.userAdjusted());
  EXPECT_NEAR(contentAt(state, centre).x(), underCentre.x(), 1e-9);
  EXPECT_NEAR(contentAt(state, centre).y(), underCentre.y(), 1e-9);

  for (int i = 0; i < 10; ++i) registry.zoomIn();
  EXPECT_NEAR(state.scale(), 2.2, 1e-9);
  const QTransform atMax = state.transform();
  registry.zoomIn();
  EXPECT_EQ(state.transform(), atMax);
  for (int i = 0; i < 10; ++i) registry.zoomOut();
  EXPECT_NEAR(state.scale(), 0.5, 1e-9);
}

TEST(DiagramViewport, AWidthChangeRefitsAndAnEqualRebuildKeepsTheUsersZoom) {
  ZoomRegistry registry;
  const DiagramViewportConfig config{300, {1200, 300}, 0.6, 2.2};
  DiagramViewportState state(config, &registry);
  state.layout(600);
  registry.zoomIn();
  registry.zoomIn();
  ASSERT_NEAR(state.scale(), 0.9, 1e-9);

  state.update(config, &registry);  // the same settings
  state.layout(600);
  EXPECT_NEAR(state.scale(), 0.9, 1e-9);
  EXPECT_TRUE(state.userAdjusted());

  state.layout(900);  // the chat got wider
  EXPECT_NEAR(state.scale(), 0.75, 1e-9);
  EXPECT_NEAR(registry.scale(), 0.75, 1e-9);

  registry.zoomIn();
  ASSERT_TRUE(state.userAdjusted());
  state.update({300, {1200, 600}, 0.6, 2.2}, &registry);  // new content forgets the zoom
  EXPECT_FALSE(state.userAdjusted());
  state.layout(900);
  EXPECT_NEAR(state.scale(), 0.5, 1e-9);

  // A new registry: the old one loses the registration.
  ZoomRegistry other;
  state.update({300, {1200, 600}, 0.6, 2.2}, &other);
  EXPECT_FALSE(registry.registered());
  EXPECT_TRUE(other.registered());
}

TEST(DiagramViewport, PanningAndPointZoomStayWithinTheMargin) {
  DiagramViewportState wide({300, {1200, 300}, 0.6, 2.2}, nullptr);
  wide.layout(600);
  wide.beginGesture();
  EXPECT_TRUE(wide.userAdjusted());
  wide.panBy({500, 500});
  // Wider than the viewport: its edge may come 48 px in; lower than it: it
  // may leave by 48 px.
  EXPECT_DOUBLE_EQ(wide.transform().dx(), 48);
  EXPECT_DOUBLE_EQ(wide.transform().dy(), 300 - 150 + 48);
  wide.panBy({-5000, -5000});
  EXPECT_DOUBLE_EQ(wide.transform().dx(), 600 - 600 - 48);
  EXPECT_DOUBLE_EQ(wide.transform().dy(), -48);

  // A zoom about a point keeps that content point under it.
  const QPointF at(120, 90);
  const QPointF before = contentAt(wide, at);
  wide.zoomAt(at, 1.5);
  EXPECT_NEAR(wide.scale(), 0.75, 1e-9);
  EXPECT_NEAR(contentAt(wide, at).x(), before.x(), 1e-9);
  wide.zoomAt(at, 100);
  EXPECT_NEAR(wide.scale(), 2.2, 1e-9);
  wide.zoomAt(at, 0.0001);
  EXPECT_NEAR(wide.scale(), 0.5, 1e-9);

  // A small picture moves within the viewport and the margin.
  DiagramViewportState small({300, {200, 100}, 0.8, 2.2}, nullptr);
  small.layout(600);
  small.panBy({1000, -1000});
  EXPECT_DOUBLE_EQ(small.transform().dx(), 600 - 200 + 48);
  EXPECT_DOUBLE_EQ(small.transform().dy(), -48);
}

TEST(ZoomRegistry, NotifiesNewRegistrationsAndMovedValuesOnlyAndWaitsForTheFrame) {
  ZoomRegistry registry;
  // A new registry: scale and both limits 1, no actions.
  EXPECT_DOUBLE_EQ(registry.scale(), 1.0);
  EXPECT_DOUBLE_EQ(registry.minScale(), 1.0);
  EXPECT_DOUBLE_EQ(registry.maxScale(), 1.0);
  EXPECT_FALSE(registry.registered());
  EXPECT_FALSE(registry.zoomIn());

  int heard = 0;
  registry.subscribe([&] { ++heard; });
  const auto nothing = [] {};
  registry.update(nothing, nothing, 0.8, 2.2, 0.8);
  registry.update(nothing, nothing, 0.8, 2.2, 0.8);
  EXPECT_EQ(heard, 1);
  registry.update(nothing, nothing, 0.8005, 2.2, 0.8);  // below 0.001
  EXPECT_EQ(heard, 1);
  registry.update(nothing, nothing, 0.8, 2.2, 0.7);
  EXPECT_EQ(heard, 2);
  registry.clear();
  EXPECT_EQ(heard, 3);
  registry.clear();  // nothing registered: nothing to say
  EXPECT_EQ(heard, 3);
  EXPECT_DOUBLE_EQ(registry.minScale(), 0.7);  // the values stay
  registry.update(nothing, nothing, 0.8, 2.2, 0.7);
  EXPECT_EQ(heard, 4);

  {
    ZoomRegistry::FrameScope frame(registry);
    registry.update(nothing, nothing, 1.2, 2.2, 0.7);
    registry.update(nothing, nothing, 1.4, 2.2, 0.7);
    EXPECT_EQ(heard, 4);
  }
  EXPECT_EQ(heard, 5);

  {
    ZoomRegistry::FrameScope frame(registry);
    registry.update(nothing, nothing, 1.0, 2.2, 0.7);
    registry.release();
  }
  EXPECT_EQ(heard, 5);
  registry.update(nothing, nothing, 2.0, 2.2, 0.7);
  EXPECT_EQ(heard, 5);
}

TEST(ZoomRegistry, AViewportRegistersWhenItStartsAndLeavesWhenReleased) {
  ZoomRegistry registry;
  {
    // At the identity, with the view's limits, before any layout.
    DiagramViewportState state({360, {900, 900}, 0.8, 2.2}, &registry);
    EXPECT_TRUE(registry.registered());
    EXPECT_DOUBLE_EQ(registry.scale(), 1.0);
    EXPECT_DOUBLE_EQ(registry.minScale(), 0.8);
    EXPECT_DOUBLE_EQ(registry.maxScale(), 2.2);
    EXPECT_DOUBLE_EQ(state.effectiveMinScale(), 0.8);
    EXPECT_TRUE(state.transform().isIdentity());
  }
  EXPECT_FALSE(registry.registered());
  EXPECT_FALSE(registry.zoomIn());
}

}  // namespace
}  // namespace nolu
