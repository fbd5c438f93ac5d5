#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace nolu {

// The sides a route may leave or enter a box by (bits, any mix).
enum DiagramRouteSide : unsigned {
  kRouteRight = 1,
  kRouteBottom = 2,
  kRouteLeft = 4,
  kRouteTop = 8,
  kRouteAnySide = 15,
};

// One end of a route: a box (left or entered in the middle of a side) or a
// point (a box of no size, left or entered moving away from or towards the
// sides named). `obstacle` is the end's index among the router's obstacles,
// -1 when it is none of them.
struct DiagramRouteEnd {
  QRectF box;
  int obstacle = -1;
  unsigned sides = kRouteAnySide;
};

// Orthogonal routes that keep `clearance` away from every box but their own
// two ends: the cheapest path (length, a price per bend, more for running
// along a route already drawn) over the lines along the boxes' sides, from
// the middle of a side (or a quarter along it), searched in a window around
// the two ends that widens until a path is found. Drawings keep a route that crosses nothing as
// it is laid out and ask for one of these only where it crosses a box.
class DiagramRouter {
 public:
  explicit DiagramRouter(std::vector<QRectF> obstacles, qreal clearance = 10);

  const std::vector<QRectF>& obstacles() const { return obstacles_; }
  // Whether a segment of `points` runs through an obstacle (the inside of its
  // box less 1 px on every side) other than `endA` and `endB`.
  bool crosses(const std::vector<QPointF>& points, int endA = -1, int endB = -1) const;
  // The route from `from` to `to`, first and last points on their ends; empty
  // when the ends are inside obstacles and no route leaves them.
  std::vector<QPointF> route(const DiagramRouteEnd& from, const DiagramRouteEnd& to) const;
  // `points` as a drawing laid them out, or where they run through another
  // box, a way round: leaving `from` by `exitSide` and entering `to` by the
  // side facing it. A back edge (`laneSide` set) runs out to a lane and back
  // in four points; it keeps its lane, its two legs going round what is in
  // their way (entering and leaving the lane by `laneSide`), unless a way
  // without the lane is cheaper.
  std::vector<QPointF> around(std::vector<QPointF> points, const DiagramRouteEnd& from, const DiagramRouteEnd& to,
                              unsigned exitSide, unsigned laneSide = 0) const;
  // A route drawn: later routes pay more for running along its lines (they
  // may cross it), so that two lines do not read as one.
  void reserve(const std::vector<QPointF>& points);

 private:
  std::vector<int> obstaclesIn(const QRectF& area) const;
  std::vector<QPointF> routeIn(const QRectF& window, const DiagramRouteEnd& from, const DiagramRouteEnd& to) const;

  std::vector<QRectF> obstacles_;
  qreal clearance_;
  struct Run {
    bool sideways;
    qreal at;  // y of a sideways run, x of an upright one
    qreal from, to;
  };
  std::vector<Run> used_;
  QRectF bounds_;
  // Obstacles by cell of a coarse grid over `bounds_`.
  qreal cell_ = 128;
  int columns_ = 1;
  int rows_ = 1;
  std::vector<std::vector<int>> cells_;
  mutable std::vector<unsigned> seen_;
  mutable unsigned stamp_ = 0;
};

// Label centres on their routes (halfway along first, then further out on
// both sides), each label keeping off `obstacles` (by 6) and the labels
// placed before it (by 3) where its route leaves room. Routes without a
// label (size 0 x 0) get their middle. A label with a `preferred` place
// tries that first.
std::vector<QPointF> placeDiagramRouteLabels(const std::vector<std::vector<QPointF>>& routes,
                                             const std::vector<QSizeF>& sizes, const std::vector<QRectF>& obstacles,
                                             const std::vector<std::optional<QPointF>>& preferred = {});

// Whether the segment from `a` to `b` meets the inside of `box` shrunk by
// `inset` on every side.
bool diagramSegmentCrossesBox(QPointF a, QPointF b, const QRectF& box, qreal inset = 1);

// The shortest distance from `p` to the polyline.
qreal diagramDistanceToPolyline(QPointF p, const std::vector<QPointF>& points);

// The point halfway along the polyline, and the direction of the segment it
// lies on (true: that segment runs sideways).
QPointF diagramPolylineMiddle(const std::vector<QPointF>& points, bool* horizontal = nullptr);

}  // namespace nolu
