#pragma once

#include "mermaid/views/MermaidDiagramView.h"

#include <QSizeF>
#include <QTransform>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

// The zoom state of the view a diagram block shows now: its scale, its
// limits and its two step actions. The block owns it; a view borrows it and
// registers while it is shown. Listeners hear of a new registration or a
// moved value; a change raised inside a frame (see FrameScope) reaches them
// when that frame ends, never after release().
class ZoomRegistry {
 public:
  using Action = std::function<void()>;
  using Listener = std::function<void()>;

  qreal scale() const { return scale_; }
  qreal minScale() const { return minScale_; }
  qreal maxScale() const { return maxScale_; }
  bool registered() const { return zoomIn_ && zoomOut_; }
  bool disposed() const { return disposed_; }
  // The step actions; false when no view is registered.
  bool zoomIn() const;
  bool zoomOut() const;

  void update(Action zoomIn, Action zoomOut, qreal scale, qreal maxScale, qreal minScale);
  void clear();
  void release();
  void subscribe(Listener listener);

  // While one lives, notifications wait for its end (the layout and paint
  // of a frame register zoom states).
  class FrameScope {
   public:
    explicit FrameScope(ZoomRegistry& registry);
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

   private:
    ZoomRegistry& registry_;
  };

 private:
  void notifyChanged();
  qreal scale_ = 1.0;
  qreal minScale_ = 1.0;
  qreal maxScale_ = 1.0;
  Action zoomIn_;
  Action zoomOut_;
  bool disposed_ = false;
  int frameDepth_ = 0;
  bool pending_ = false;
  std::vector<Listener> listeners_;
};

// What a zoomable view asks of its viewport.
struct DiagramViewportConfig {
  qreal height = 1;  // the width is all the room there is
  QSizeF contentSize;
  qreal minScale = 1;
  qreal maxScale = 1;
  bool operator==(const DiagramViewportConfig&) const = default;
};

// A fixed-height window onto a diagram laid out at its own size: fitted and
// centred (never enlarged) until the user pans or zooms, zoomed in steps of
// 0.2 about its centre through the registry, panned up to 48 px past each
// edge. The transformation maps content coordinates into the viewport.
class DiagramViewportState {
 public:
  static constexpr qreal kStep = 0.2;
  static constexpr qreal kBoundaryMargin = 48;

  // Starts with the view's settings and registers with `registry` (may be null).
  DiagramViewportState(const DiagramViewportConfig& config, ZoomRegistry* registry);
  ~DiagramViewportState();
  DiagramViewportState(const DiagramViewportState&) = delete;
  DiagramViewportState& operator=(const DiagramViewportState&) = delete;

  // The view was built again: new settings forget the user's pan and zoom.
  void update(const DiagramViewportConfig& config, ZoomRegistry* registry);
  // The layout pass: the available width (infinite: the content's) and the
  // view's height make the viewport; fits again where the rules say.
  void layout(qreal availableWidth);
  void fitToViewport(const QSizeF& viewportSize);
  void zoomBy(qreal delta);
  void setTransform(const QPointF& offset, qreal s);
  void registerZoom();

  // Gestures: a drag moves the content, a pinch or wheel zooms about a
  // point; both stay within the limits and the boundary margin.
  void beginGesture();
  void panBy(const QPointF& delta);
  void zoomAt(const QPointF& point, qreal factor);
  void endGesture();

  const QTransform& transform() const { return transform_; }
  qreal scale() const;
  std::optional<QSizeF> viewportSize() const { return viewportSize_; }
  qreal effectiveMinScale() const { return effectiveMinScale_; }
  bool userAdjusted() const { return userAdjusted_; }
  const DiagramViewportConfig& config() const { return config_; }
  // Called after a step zoom or a gesture changed the picture.
  std::function<void()> onChanged;

 private:
  void clampTranslation();
  DiagramViewportConfig config_;
  ZoomRegistry* registry_ = nullptr;
  QTransform transform_;
  std::optional<QSizeF> viewportSize_;
  std::optional<QSizeF> fittedViewportSize_;
  std::optional<QSizeF> fittedContentSize_;
  qreal effectiveMinScale_ = 1;
  bool userAdjusted_ = false;
};

// The scale of a chart that lays itself out again at each step instead of
// being transformed in a viewport: it starts at the lower limit and steps by
// 0.1 within the limits through the registry.
class ZoomedChartState {
 public:
  static constexpr qreal kStep = 0.1;

  ZoomedChartState(const DiagramZoomLimits& limits, ZoomRegistry* registry);
  ~ZoomedChartState();
  ZoomedChartState(const ZoomedChartState&) = delete;
  ZoomedChartState& operator=(const ZoomedChartState&) = delete;

  // The view was built again (the registry may be another one).
  void update(ZoomRegistry* registry);
  void zoomBy(qreal delta);
  void registerZoom();
  qreal scale() const { return scale_; }
  const DiagramZoomLimits& limits() const { return limits_; }
  // Called last when a step changed the scale: the chart is laid out again.
  std::function<void()> onChanged;

 private:
  DiagramZoomLimits limits_;
  qreal scale_ = 1;
  ZoomRegistry* registry_ = nullptr;
};

}  // namespace nolu
