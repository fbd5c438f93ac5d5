/*
 * Finds right-angled ways round boxes for lines between two ends, and places labels on finished
 * lines. The constructor sorts the boxes into a coarse grid, which crosses and routeIn query
 * through obstaclesIn. route calls routeIn with growing windows; routeIn lays grid lines beside
 * the boxes, marks the steps they block and runs an A* search over pairs of node and direction.
 * around keeps a line that is clear and otherwise asks route for another. reserve records drawn
 * lines, so it has to be called between routes for later ones to be priced away from earlier ones.
 */
#include "mermaid/views/DiagramRouter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace nolu {

namespace {

// A bend costs as much as this many pixels of length: routes take a longer
// way round before they take a second turn.
constexpr qreal kBendCost = 36;

// Directions: 0 right, 1 down, 2 left, 3 up.
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

// Opposite directions lie two apart: 3 (up) gives (3 + 2) % 4 = 1 (down).
int reverseOf(int d) { return (d + 2) % 4; }

// The direction of leaving a box by a side (into the box: its reverse).
int outwardOf(unsigned side) {
  // Expects a single side bit; a mix of bits falls to the default and counts as the top.
  switch (side) {
    case kRouteRight:
      return 0;
    case kRouteBottom:
      return 1;
    case kRouteLeft:
      return 2;
    default:
      return 3;
  }
}

QPointF sideMiddle(const QRectF& r, unsigned side) {
  switch (side) {
    case kRouteRight:
      return {r.right(), r.center().y()};
    case kRouteBottom:
      return {r.center().x(), r.bottom()};
    case kRouteLeft:
      return {r.left(), r.center().y()};
    default:
      return {r.center().x(), r.top()};
  }
}

// Unlike QRectF::united, which ignores a null rectangle, this counts a box of no size at its
// position, so an end that is a bare point still widens the result.
QRectF unite(const QRectF& a, const QRectF& b) {
  return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

// Sorted values without repeats (a route's points keep their exact values).
std::vector<qreal> lines(std::vector<qreal> v) {
  std::sort(v.begin(), v.end());
  std::vector<qreal> out;
  for (qreal x : v) {
    // Uses the same tolerance as indexOf, which has to find these values again.
    if (out.empty() || x - out.back() > 1e-6) out.push_back(x);
  }
  return out;
}

int indexOf(const std::vector<qreal>& v, qreal x) {
  // Starting at x - 1e-6 also finds a value that rounding left just below x. The values must be
  // sorted, as lines returns them.
  const auto it = std::lower_bound(v.begin(), v.end(), x - 1e-6);
  if (it == v.end() || std::abs(*it - x) > 1e-6) return -1;
  return int(it - v.begin());
}

// The range of indices whose values lie strictly inside (lo, hi).
std::pair<int, int> inside(const std::vector<qreal>& v, qreal lo, qreal hi) {
  // Values equal to lo or hi are left out: for 0, 10, 20, 30 and the range (10, 30) both indices
  // are 2. When nothing lies between, last is first - 1 and a loop over the range does nothing.
  const int first = int(std::upper_bound(v.begin(), v.end(), lo) - v.begin());
  const int last = int(std::lower_bound(v.begin(), v.end(), hi) - v.begin()) - 1;
  return {first, last};
}

// Drops repeated points and the middle one of three on a sideways or upright line: (0,0), (5,0),
// (9,0), (9,4) becomes (0,0), (9,0), (9,4). In a right-angled route the points left between the
// ends are its bends, which is what routeCost counts.
std::vector<QPointF> withoutStraightPoints(const std::vector<QPointF>& in) {
  std::vector<QPointF> out;
  for (const QPointF& p : in) {
    if (!out.empty() && std::abs(out.back().x() - p.x()) < 0.01 && std::abs(out.back().y() - p.y()) < 0.01) continue;
    if (out.size() >= 2) {
      const QPointF& a = out[out.size() - 2];
      const QPointF& b = out.back();
      const bool sameX = std::abs(a.x() - b.x()) < 0.01 && std::abs(b.x() - p.x()) < 0.01;
      const bool sameY = std::abs(a.y() - b.y()) < 0.01 && std::abs(b.y() - p.y()) < 0.01;
      if (sameX || sameY) {
        out.back() = p;
        continue;
      }
    }
    out.push_back(p);
  }
  return out;
}

unsigned facingSide(unsigned side) {
  switch (side) {
    case kRouteBottom:
      return kRouteTop;
    case kRouteTop:
      return kRouteBottom;
    case kRouteRight:
      return kRouteLeft;
    default:
      return kRouteRight;
  }
}

// Appending b draws a straight segment from the last point of a to the first of b; for around that
// segment is the lane itself.
std::vector<QPointF> joined(std::vector<QPointF> a, const std::vector<QPointF>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return withoutStraightPoints(a);
}

// What a person pays to follow a route: its length and its turns.
qreal routeCost(const std::vector<QPointF>& points) {
  qreal cost = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    cost += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
  // Points between the two ends count as bends: 100 px with two bends cost 100 + 2 * 36 = 172.
  return cost + kBendCost * qreal(points.size() > 2 ? points.size() - 2 : 0);
}

QRectF routeLabelBox(QPointF centre, QSizeF size) {
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// Overlaps are added box by box, so an area shared by two grown boxes counts twice. The sum is a
// penalty for comparing places, not the area covered.
qreal routeLabelOverlap(const QRectF& rect, const std::vector<QRectF>& others, qreal margin) {
  qreal area = 0;
  for (const QRectF& o : others) {
    const QRectF grown = o.adjusted(-margin, -margin, margin, margin);
    const qreal w = std::min(rect.right(), grown.right()) - std::max(rect.left(), grown.left());
    const qreal h = std::min(rect.bottom(), grown.bottom()) - std::max(rect.top(), grown.top());
    if (w > 0 && h > 0) area += w * h;
  }
  return area;
}

QPointF alongPolyline(const std::vector<QPointF>& points, qreal share) {
  qreal total = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    total += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
  // What is left shrinks by a segment's length until it fits inside one. On (0,0), (60,0), (60,40)
  // a share of 0.8 starts at 80, the first segment takes 60, and the result is (60,20).
  qreal left = total * share;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF d = points[i] - points[i - 1];
    const qreal len = std::hypot(d.x(), d.y());
    if (len >= left && len > 0) return points[i - 1] + d * (left / len);
    left -= len;
  }
  // Reached through rounding at the far end, or when the points span no length.
  return points.empty() ? QPointF() : points.back();
}

}  // namespace

std::vector<QPointF> placeDiagramRouteLabels(const std::vector<std::vector<QPointF>>& routes,
                                             const std::vector<QSizeF>& sizes, const std::vector<QRectF>& obstacles,
                                             const std::vector<std::optional<QPointF>>& preferred) {
  std::vector<QPointF> centres;
  std::vector<QRectF> placed;
  // Labels are placed in the order of the routes, and one already placed is not moved to make room
  // for a later one.
  for (std::size_t k = 0; k < routes.size(); ++k) {
    const auto& points = routes[k];
    const QSizeF size = k < sizes.size() ? sizes[k] : QSizeF(0, 0);
    const QPointF middle = alongPolyline(points, 0.5);
    // A centre is pushed even without a label, so that the result keeps one entry per route; an
    // empty label is not added to placed and takes no room.
    if (size.isEmpty()) {
      centres.push_back(middle);
      continue;
    }
    QPointF best = middle;
    qreal bestCost = std::numeric_limits<qreal>::infinity();
    std::vector<QPointF> candidates;
    if (k < preferred.size() && preferred[k]) candidates.push_back(*preferred[k]);
    for (const qreal share : {0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8, 0.12, 0.88})
      candidates.push_back(alongPolyline(points, share));
    for (const QPointF& c : candidates) {
      const QRectF r = routeLabelBox(c, size);
      const QPointF d = c - middle;
      // Overlap is in square pixels and distance weighs 0.01 per pixel: a place 50 px from the
      // middle costs 0.5, less than one square pixel of overlap. When no place is clear, the one
      // with the least cost is kept.
      const qreal cost =
          routeLabelOverlap(r, obstacles, 6) + routeLabelOverlap(r, placed, 3) + 0.01 * std::hypot(d.x(), d.y());
      if (cost < bestCost) {
        bestCost = cost;
        best = c;
      }
      if (cost == 0) break;
    }
    centres.push_back(best);
    placed.push_back(routeLabelBox(best, size));
  }
  return centres;
}

bool diagramSegmentCrossesBox(QPointF a, QPointF b, const QRectF& box, qreal inset) {
  const qreal left = box.left() + inset, right = box.right() - inset;
  const qreal top = box.top() + inset, bottom = box.bottom() - inset;
  // A box no wider or higher than twice the inset has no inside left, so nothing crosses it.
  if (!(left < right && top < bottom)) return false;
  // Liang-Barsky against the open rectangle.
  qreal t0 = 0, t1 = 1;
  const qreal dx = b.x() - a.x(), dy = b.y() - a.y();
  // t0 to t1 is the part of the segment, in shares of its length, inside the sides tested so far.
  // A side being entered (p < 0) raises t0, one being left lowers t1, and the segment misses the
  // box once they pass each other.
  const auto clip = [&](qreal p, qreal q) {
    // Parallel to this side: a segment exactly on it counts as outside.
    if (std::abs(p) < 1e-12) return q > 0;
    const qreal t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!clip(-dx, a.x() - left) || !clip(dx, right - a.x()) || !clip(-dy, a.y() - top) || !clip(dy, bottom - a.y()))
    return false;
  // A segment that merely touches a corner ends with t0 equal to t1 and does not count.
  return t1 - t0 > 1e-9 || (dx == 0 && dy == 0);
}

qreal diagramDistanceToPolyline(QPointF p, const std::vector<QPointF>& points) {
  qreal best = std::numeric_limits<qreal>::infinity();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF a = points[i];
    // The last round treats the last point as a segment of no length, so a single point is
    // measured too; with no points the result stays infinity.
    const QPointF b = i + 1 < points.size() ? points[i + 1] : a;
    const QPointF d = b - a;
    const qreal len2 = d.x() * d.x() + d.y() * d.y();
    // The clamp keeps the nearest point on the segment: from (15,5) to the segment (0,0)-(10,0), t
    // is 1.5 before it and 1 after, so the distance is taken to (10,0).
    const qreal t = len2 > 0 ? std::clamp(((p - a).x() * d.x() + (p - a).y() * d.y()) / len2, 0.0, 1.0) : 0;
    const QPointF q = a + t * d;
    best = std::min(best, std::hypot(p.x() - q.x(), p.y() - q.y()));
  }
  return best;
}

QPointF diagramPolylineMiddle(const std::vector<QPointF>& points, bool* horizontal) {
  // Returns before horizontal is written, so the caller's value stays as it was.
  if (points.empty()) return {};
  qreal total = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    total += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
  qreal left = total / 2;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF d = points[i] - points[i - 1];
    const qreal len = std::hypot(d.x(), d.y());
    if (len >= left && len > 0) {
      if (horizontal) *horizontal = std::abs(d.x()) >= std::abs(d.y());
      return points[i - 1] + d * (left / len);
    }
    left -= len;
  }
  if (horizontal) *horizontal = true;
  return points.back();
}

DiagramRouter::DiagramRouter(std::vector<QRectF> obstacles, qreal clearance)
    : obstacles_(std::move(obstacles)), clearance_(clearance) {
  // Without obstacles the cells stay empty and bounds_ null; obstaclesIn and route test for this
  // before using them.
  if (obstacles_.empty()) return;
  bounds_ = obstacles_.front();
  std::vector<qreal> sides;
  for (const QRectF& r : obstacles_) {
    bounds_ = unite(bounds_, r);
    sides.push_back(std::max(r.width(), r.height()));
  }
  std::nth_element(sides.begin(), sides.begin() + long(sides.size() / 2), sides.end());
  // The median keeps one huge box from making the cells too coarse: longer sides of 80, 120 and
  // 900 give cells of 240.
  cell_ = std::max<qreal>(64, 2 * sides[sides.size() / 2]);
  // The cap bounds the memory. What lies beyond it is clamped into the last column or row, here
  // and in obstaclesIn alike, so a lookup still finds those boxes.
  columns_ = std::clamp(int(std::ceil(bounds_.width() / cell_)) + 1, 1, 512);
  rows_ = std::clamp(int(std::ceil(bounds_.height() / cell_)) + 1, 1, 512);
  cells_.resize(std::size_t(columns_) * std::size_t(rows_));
  for (int i = 0; i < int(obstacles_.size()); ++i) {
    const QRectF& r = obstacles_[std::size_t(i)];
    const int c0 = std::clamp(int((r.left() - bounds_.left()) / cell_), 0, columns_ - 1);
    const int c1 = std::clamp(int((r.right() - bounds_.left()) / cell_), 0, columns_ - 1);
    const int r0 = std::clamp(int((r.top() - bounds_.top()) / cell_), 0, rows_ - 1);
    const int r1 = std::clamp(int((r.bottom() - bounds_.top()) / cell_), 0, rows_ - 1);
    // A box is listed in each cell it covers, so obstaclesIn can meet it several times and needs
    // seen_ to report it once.
    for (int y = r0; y <= r1; ++y) {
      for (int x = c0; x <= c1; ++x) cells_[std::size_t(y) * std::size_t(columns_) + std::size_t(x)].push_back(i);
    }
  }
  seen_.assign(obstacles_.size(), 0);
}

std::vector<int> DiagramRouter::obstaclesIn(const QRectF& area) const {
  std::vector<int> out;
  if (obstacles_.empty() || !area.intersects(bounds_.adjusted(-1, -1, 1, 1))) return out;
  // A new stamp makes the marks in seen_ stale without clearing them. When the counter wraps to 0
  // old marks could match again, so they are cleared and counting restarts at 1. This const method
  // changes both members, so calls on one router must not run at the same time.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  const int c0 = std::clamp(int((area.left() - bounds_.left()) / cell_), 0, columns_ - 1);
  const int c1 = std::clamp(int((area.right() - bounds_.left()) / cell_), 0, columns_ - 1);
  const int r0 = std::clamp(int((area.top() - bounds_.top()) / cell_), 0, rows_ - 1);
  const int r1 = std::clamp(int((area.bottom() - bounds_.top()) / cell_), 0, rows_ - 1);
  for (int y = r0; y <= r1; ++y) {
    for (int x = c0; x <= c1; ++x) {
      for (int i : cells_[std::size_t(y) * std::size_t(columns_) + std::size_t(x)]) {
        if (seen_[std::size_t(i)] == stamp_) continue;
        seen_[std::size_t(i)] = stamp_;
        // intersects is false for a rectangle without width or height, so the corner test catches
        // obstacles that are flat or a point.
        if (obstacles_[std::size_t(i)].intersects(area) || area.contains(obstacles_[std::size_t(i)].topLeft()))
          out.push_back(i);
      }
    }
  }
  return out;
}

bool DiagramRouter::crosses(const std::vector<QPointF>& points, int endA, int endB) const {
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const QPointF a = points[k], b = points[k + 1];
    // Padded because an upright or sideways segment gives a rectangle without area, which
    // intersects would match with nothing.
    const QRectF span = QRectF(a, b).normalized().adjusted(-1, -1, 1, 1);
    for (int i : obstaclesIn(span)) {
      if (i == endA || i == endB) continue;
      if (diagramSegmentCrossesBox(a, b, obstacles_[std::size_t(i)])) return true;
    }
  }
  return false;
}

std::vector<QPointF> DiagramRouter::route(const DiagramRouteEnd& from, const DiagramRouteEnd& to) const {
  const qreal c = clearance_;
  const QRectF ends = unite(from.box, to.box);
  const QRectF all = bounds_.isNull() ? ends : unite(bounds_, ends);
  // With a clearance of 10 the margins are 54, 216 and 864 px, and the last attempt takes in the
  // whole drawing. A small window keeps the search grid small, and the first window that yields a
  // route ends the search.
  qreal grow = 3 * c + 24;
  for (int attempt = 0; attempt < 4; ++attempt) {
    QRectF window = ends.adjusted(-grow, -grow, grow, grow);
    const bool whole = window.contains(all.adjusted(-2 * c, -2 * c, 2 * c, 2 * c)) || attempt == 3;
    // Three clearances beyond the outermost boxes leave room to go right round the drawing.
    if (whole) window = unite(window, all.adjusted(-3 * c, -3 * c, 3 * c, 3 * c));
    auto found = routeIn(window, from, to);
    // Once the window holds the whole drawing a wider one would open no new gap, so an empty
    // result is final.
    if (!found.empty() || whole) return found;
    grow *= 4;
  }
  return {};
}

void DiagramRouter::reserve(const std::vector<QPointF>& points) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF a = points[i - 1], b = points[i];
    // Slanted segments are not recorded, since routeIn prices runs that lie on its upright and
    // sideways grid lines.
    if (std::abs(a.y() - b.y()) < 0.01 && std::abs(a.x() - b.x()) > 0.01)
      used_.push_back({true, a.y(), std::min(a.x(), b.x()), std::max(a.x(), b.x())});
    else if (std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) > 0.01)
      used_.push_back({false, a.x(), std::min(a.y(), b.y()), std::max(a.y(), b.y())});
  }
}

std::vector<QPointF> DiagramRouter::around(std::vector<QPointF> points, const DiagramRouteEnd& from,
                                           const DiagramRouteEnd& to, unsigned exitSide, unsigned laneSide) const {
  if (!crosses(points, from.obstacle, to.obstacle)) return points;
  const bool back = laneSide != 0;
  // An ordinary line keeps its exit side and enters by the facing one. For a back edge this is the
  // rival way without the lane, free to use any side.
  auto round = route({from.box, from.obstacle, back ? kRouteAnySide : exitSide},
                     {to.box, to.obstacle, back ? kRouteAnySide : facingSide(exitSide)});
  // The forced sides may leave no way, so the second try uses the sides the ends themselves allow.
  if (round.empty()) round = route(from, to);
  if (back && points.size() == 4) {
    // points[1] and points[2] are the two ends of the lane. A leg is routed anew if it crosses a
    // box and otherwise stays as laid out.
    std::vector<QPointF> first{points[0], points[1]}, last{points[2], points[3]};
    bool clear = true;
    if (crosses(first, from.obstacle, to.obstacle)) {
      // The lane's end is a bare point and no obstacle, hence -1. Entering by a side means moving
      // against its outward direction: with kRouteLeft this leg reaches the lane moving right, and
      // the last leg leaves it moving left.
      auto leg = route(from, {QRectF(points[1], QSizeF(0, 0)), -1, laneSide});
      clear = clear && !leg.empty();
      if (!leg.empty()) first = std::move(leg);
    }
    if (crosses(last, from.obstacle, to.obstacle)) {
      auto leg = route({QRectF(points[2], QSizeF(0, 0)), -1, laneSide}, to);
      clear = clear && !leg.empty();
      if (!leg.empty()) last = std::move(leg);
    }
    auto laned = joined(std::move(first), last);
    // The lane is what readers expect of a back edge, and keeps it off the
    // routes between the rows: it wins unless it is much the longer way.
    if (clear && (round.empty() || routeCost(laned) <= 2 * routeCost(round))) return laned;
  }
  // With no way found the line stays as it was laid out, so the caller still gets one to draw.
  return round.empty() ? points : round;
}

std::vector<QPointF> DiagramRouter::routeIn(const QRectF& window, const DiagramRouteEnd& from,
                                            const DiagramRouteEnd& to) const {
  const qreal c = clearance_;
  // Boxes just outside the window count too, since their clearance may reach into it.
  std::vector<int> near = obstaclesIn(window.adjusted(-c, -c, c, c));
  // The two ends' own boxes are obstacles too: a route leaves its box once.
  std::vector<QRectF> blocks;
  for (int i : near) blocks.push_back(obstacles_[std::size_t(i)]);
  for (const DiagramRouteEnd* e : {&from, &to}) {
    // An end with an obstacle index came in with near; this adds the boxes of other ends, while a
    // bare point blocks nothing.
    if (e->obstacle < 0 && !e->box.isEmpty()) blocks.push_back(e->box);
  }
  std::vector<qreal> xv{window.left(), window.right()}, yv{window.top(), window.bottom()};
  for (const QRectF& r : blocks) {
    xv.push_back(r.left() - c);
    xv.push_back(r.right() + c);
    yv.push_back(r.top() - c);
    yv.push_back(r.bottom() + c);
  }
  for (const DiagramRouteEnd* e : {&from, &to}) {
    const QRectF& b = e->box;
    // The same shares as in portsOf, which drops a port whose node finds no grid line.
    for (const qreal share : {0.25, 0.5, 0.75}) {
      xv.push_back(b.left() + share * b.width());
      yv.push_back(b.top() + share * b.height());
    }
  }
  // Channel middles: a route between two boxes runs down the middle of the gap.
  {
    auto xs0 = lines(xv), ys0 = lines(yv);
    for (std::size_t i = 1; i < xs0.size(); ++i) {
      // With a clearance of 10, a box ending at x = 100 and one starting at x = 200 give lines at
      // 110 and 190; the gap of 80 is over 30, so a line at 150 is added.
      if (xs0[i] - xs0[i - 1] > 3 * c) xv.push_back((xs0[i] + xs0[i - 1]) / 2);
    }
    for (std::size_t i = 1; i < ys0.size(); ++i) {
      if (ys0[i] - ys0[i - 1] > 3 * c) yv.push_back((ys0[i] + ys0[i - 1]) / 2);
    }
  }
  std::erase_if(xv, [&](qreal x) { return x < window.left() || x > window.right(); });
  std::erase_if(yv, [&](qreal y) { return y < window.top() || y > window.bottom(); });
  const std::vector<qreal> xs = lines(std::move(xv)), ys = lines(std::move(yv));
  const int nx = int(xs.size()), ny = int(ys.size());
  if (nx < 2 || ny < 2) return {};
  // Blocked steps: a sideways step from (i, j) to (i + 1, j), a downward one
  // from (i, j) to (i, j + 1), through the inside of a box grown by the clearance.
  std::vector<char> blockedH(std::size_t(nx) * std::size_t(ny), 0), blockedV(std::size_t(nx) * std::size_t(ny), 0);
  // Nodes are numbered row by row, and a step is stored under its left or upper node.
  const auto at = [&](int i, int j) { return std::size_t(j) * std::size_t(nx) + std::size_t(i); };
  for (const QRectF& r : blocks) {
    // Half a pixel less than the clearance keeps the box's own grid lines outside: a box ending at
    // 100 with a clearance of 10 blocks up to 109.5 and leaves the line at 110 free.
    const QRectF g = r.adjusted(-(c - 0.5), -(c - 0.5), c - 0.5, c - 0.5);
    const auto [jy0, jy1] = inside(ys, g.top(), g.bottom());
    const auto [ix0, ix1] = inside(xs, g.left(), g.right());
    // Steps whose middle lies inside: those between the lines at or inside the sides.
    const int sx0 = std::max(0, ix0 - 1), sx1 = std::min(nx - 2, ix1);
    // When no grid row lies inside the box, inside gives an empty range such as (4, 3), yet sy0
    // and sy1 both become 3, so the one step that spans the box is still tested.
    const int sy0 = std::max(0, jy0 - 1), sy1 = std::min(ny - 2, jy1);
    for (int j = jy0; j <= jy1; ++j) {
      for (int i = sx0; i <= sx1; ++i) {
        const qreal mid = (xs[std::size_t(i)] + xs[std::size_t(i) + 1]) / 2;
        if (mid > g.left() && mid < g.right()) blockedH[at(i, j)] = 1;
      }
    }
    for (int i = ix0; i <= ix1; ++i) {
      for (int j = sy0; j <= sy1; ++j) {
        const qreal mid = (ys[std::size_t(j)] + ys[std::size_t(j) + 1]) / 2;
        if (mid > g.top() && mid < g.bottom()) blockedV[at(i, j)] = 1;
      }
    }
  }
  // Tests ports against the same grown boxes as the steps, so a route does not start or end within
  // another box's clearance.
  const auto nodeFree = [&](QPointF p) {
    for (const QRectF& r : blocks) {
      const QRectF g = r.adjusted(-(c - 0.5), -(c - 0.5), c - 0.5, c - 0.5);
      if (p.x() > g.left() && p.x() < g.right() && p.y() > g.top() && p.y() < g.bottom()) return false;
    }
    return true;
  };

  // Steps along a route already drawn cost this many times their length, and
  // a bend's price more: even a short common stretch reads as one line.
  constexpr qreal kAlongUsed = 4;
  std::vector<char> usedH(std::size_t(nx) * std::size_t(ny), 0), usedV(std::size_t(nx) * std::size_t(ny), 0);
  for (const Run& r : used_) {
    const std::vector<qreal>& on = r.sideways ? ys : xs;
    const std::vector<qreal>& run = r.sideways ? xs : ys;
    const int line = indexOf(on, r.at);
    // A run that is on none of this window's grid lines cannot be followed by a step, so it needs
    // no price here.
    if (line < 0) continue;
    // Every step that runs along the route for more than a pixel.
    const int first = std::max(0, int(std::lower_bound(run.begin(), run.end(), r.from) - run.begin()) - 1);
    const int last = std::min(int(run.size()) - 1, int(std::upper_bound(run.begin(), run.end(), r.to) - run.begin()));
    for (int k = first; k < last; ++k) {
      // Steps across the run are not marked, so crossing it costs nothing extra.
      if (std::min(r.to, run[std::size_t(k) + 1]) - std::max(r.from, run[std::size_t(k)]) > 1)
        (r.sideways ? usedH[at(k, line)] : usedV[at(line, k)]) = 1;
    }
  }
  // The short leg between a box and the grid, along a route already drawn.
  const auto legAlongUsed = [&](QPointF a, QPointF b) {
    // These legs are not grid steps, so they are compared with the recorded runs directly instead
    // of through usedH and usedV.
    const bool sideways = std::abs(a.y() - b.y()) < 0.01;
    const qreal lo = sideways ? std::min(a.x(), b.x()) : std::min(a.y(), b.y());
    const qreal hi = sideways ? std::max(a.x(), b.x()) : std::max(a.y(), b.y());
    for (const Run& r : used_) {
      if (r.sideways != sideways || std::abs(r.at - (sideways ? a.y() : a.x())) > 0.01) continue;
      if (std::min(hi, r.to) - std::max(lo, r.from) > 1) return true;
    }
    return false;
  };

  struct Port {
    int node = -1;
    int dir = 0;    // moving away from the end (start) or towards it (target)
    QPointF onEnd;  // the point on the end's side
    qreal leg = 0;  // from that point to the node, with what an off-middle or shared port costs
  };
  const auto portsOf = [&](const DiagramRouteEnd& e, bool start) {
    std::vector<Port> ports;
    for (unsigned side : {kRouteRight, kRouteBottom, kRouteLeft, kRouteTop}) {
      if (!(e.sides & side)) continue;
      const int out = outwardOf(side);
      const bool point = e.box.isEmpty();
      // Left moving out through the side; entered moving in through it.
      const int dir = start ? out : reverseOf(out);
      for (const qreal share : {0.5, 0.25, 0.75}) {
        if (point && share != 0.5) break;
        QPointF onEnd = point ? e.box.center() : sideMiddle(e.box, side);
        if (!point) {
          if (kDx[out] == 0) {
            onEnd.setX(e.box.left() + share * e.box.width());
          } else {
            onEnd.setY(e.box.top() + share * e.box.height());
          }
        }
        // The node lies one clearance out from the side, where the grid has a line; a bare point
        // is its own node.
        const QPointF node = point ? onEnd : onEnd + c * QPointF(kDx[out], kDy[out]);
        const int i = indexOf(xs, node.x()), j = indexOf(ys, node.y());
        if (i < 0 || j < 0 || !nodeFree(node)) continue;
        // A box standing between the side and the node would not show at the node, so the leg is
        // tested by itself.
        if (!point && crosses({onEnd, node}, from.obstacle, to.obstacle)) continue;
        // With a clearance of 10 a middle port costs 10 and a quarter port 22. A middle leg
        // already in use costs 10 + 30 + 36 = 76, so the next route moves to a quarter port if the
        // rest costs the same.
        qreal leg = point ? 0 : c + (share == 0.5 ? 0 : 12);
        if (!point && legAlongUsed(onEnd, node)) leg += c * (kAlongUsed - 1) + kBendCost;
        ports.push_back({int(at(i, j)), dir, onEnd, leg});
      }
    }
    return ports;
  };
  const auto starts = portsOf(from, true);
  const auto targets = portsOf(to, false);
  if (starts.empty() || targets.empty()) return {};

  // A state is a node with the direction of arrival, node * 4 + dir, because the price of the next
  // step depends on whether it turns.
  const std::size_t states = std::size_t(nx) * std::size_t(ny) * 4;
  std::vector<float> cost(states, std::numeric_limits<float>::infinity());
  std::vector<int> back(states, -1);
  // Sideways plus upright distance to the nearest target, without bends, used lines or port legs.
  // It must not exceed the real remaining cost, or the search could stop before the cheapest
  // route.
  const auto heuristic = [&](int node) {
    const qreal x = xs[std::size_t(node % nx)], y = ys[std::size_t(node / nx)];
    qreal best = std::numeric_limits<qreal>::infinity();
    for (const Port& t : targets) {
      const qreal tx = xs[std::size_t(t.node % nx)], ty = ys[std::size_t(t.node / nx)];
      best = std::min(best, std::abs(tx - x) + std::abs(ty - y));
    }
    return best;
  };
  using Entry = std::pair<float, int>;  // estimate, state
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  for (const Port& s : starts) {
    const int state = s.node * 4 + s.dir;
    if (s.leg < cost[std::size_t(state)]) {
      cost[std::size_t(state)] = float(s.leg);
      open.push({float(s.leg + heuristic(s.node)), state});
    }
  }
  int bestState = -1;
  const Port* bestTarget = nullptr;
  float bestCost = std::numeric_limits<float>::infinity();
  while (!open.empty()) {
    const auto [estimate, state] = open.top();
    open.pop();
    // The lowest estimate comes out first, so nothing still queued can beat the route already
    // found.
    if (estimate >= bestCost) break;
    const float g = cost[std::size_t(state)];
    // An improved state is pushed again while its old entry stays queued; that entry implies a
    // higher cost than the one now stored. The 0.01 absorbs float rounding.
    if (estimate - float(heuristic(state / 4)) > g + 0.01f) continue;  // stale
    const int node = state / 4, dir = state % 4;
    for (const Port& t : targets) {
      // A route may arrive in the port's direction or turn into it for the price of a bend, but
      // not double back.
      if (t.node != node || dir == reverseOf(t.dir)) continue;
      const float total = g + float(t.leg + (dir == t.dir ? 0 : kBendCost));
      if (total < bestCost) {
        bestCost = total;
        bestState = state;
        bestTarget = &t;
      }
    }
    const int i = node % nx, j = node / nx;
    for (int d = 0; d < 4; ++d) {
      if (d == reverseOf(dir)) continue;
      const int ni = i + kDx[d], nj = j + kDy[d];
      if (ni < 0 || nj < 0 || ni >= nx || nj >= ny) continue;
      // Moving left from (3, 2) to (2, 2) reads the step stored at (2, 2), the same one as moving
      // right.
      const std::size_t step = kDy[d] == 0 ? at(std::min(i, ni), j) : at(i, std::min(j, nj));
      if (kDy[d] == 0 ? blockedH[step] : blockedV[step]) continue;
      qreal len =
          std::abs(xs[std::size_t(ni)] - xs[std::size_t(i)]) + std::abs(ys[std::size_t(nj)] - ys[std::size_t(j)]);
      // A used step of 50 px costs 50 * 4 + 36 = 236 instead of 50.
      if (kDy[d] == 0 ? usedH[step] : usedV[step]) len = len * kAlongUsed + kBendCost;
      const float ng = g + float(len + (d == dir ? 0 : kBendCost));
      const int next = int(at(ni, nj)) * 4 + d;
      if (ng + 0.01f < cost[std::size_t(next)]) {
        cost[std::size_t(next)] = ng;
        back[std::size_t(next)] = state;
        open.push({ng + float(heuristic(int(at(ni, nj)))), next});
      }
    }
  }
  if (bestState < 0) return {};
  // Built backwards from the target through back; a state without a predecessor is the start,
  // where the port's point on the box is added.
  std::vector<QPointF> path{bestTarget->onEnd};
  for (int s = bestState; s >= 0; s = back[std::size_t(s)]) {
    const int node = s / 4;
    path.push_back({xs[std::size_t(node % nx)], ys[std::size_t(node / nx)]});
    if (back[std::size_t(s)] < 0) {
      for (const Port& p : starts) {
        if (p.node == node && p.dir == s % 4) {
          path.push_back(p.onEnd);
          break;
        }
      }
    }
  }
  std::reverse(path.begin(), path.end());
  return withoutStraightPoints(path);
}

}  // namespace nolu
