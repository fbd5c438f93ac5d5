/*
 * Computes where the boxes, arrows and labels of a state diagram go, without drawing anything.
 * Boxes are sized from their text, placed by the layered graph layout and lined up in columns;
 * each transition then gets a first route, which the router may bend round other boxes. Labels are
 * placed together once all routes are known, and at the end the whole drawing is moved to lie
 * inside its padding. Right and bottom grow along the way, and upward lanes start from the current
 * right edge, so the order of the transitions affects the result.
 */
#include "mermaid/views/MermaidStateLayout.h"

#include "mermaid/views/DiagramRouter.h"
#include "mermaid/views/DiagramText.h"
#include "mermaid/views/LayeredGraphLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace nolu {

namespace {

constexpr qreal kPad = 20;

// Leaves 6 between the line and the label's near edge: a label 40 wide beside x = 100 is centred
// at 126 and starts at 106.
QPointF rightOf(const QSizeF& label, qreal x, qreal y) { return QPointF(x + label.width() / 2 + 6, y); }
QPointF above(const QSizeF& label, qreal x, qreal y) { return QPointF(x, y - label.height() / 2 - 6); }

QRectF labelRect(const ChatMermaidStateRoute& r) {
  return QRectF(r.labelCentre - QPointF(r.labelSize.width(), r.labelSize.height()) / 2, r.labelSize);
}

}  // namespace

QString stateNodeLabel(const ChatMermaidStateNode& state) { return state.label.isEmpty() ? state.id : state.label; }

// The markers have fixed sizes; a text of 60 x 16 would need 84 x 36 and is raised to the minimum
// of 90 x 44.
QSizeF stateNodeSize(const ChatMermaidStateNode& state, const QFont& font, const DiagramTextMeasurer& measurer) {
  switch (state.kind) {
    case ChatMermaidStateNodeKind::end:
      return {24, 24};
    case ChatMermaidStateNodeKind::start:
      return {18, 18};
    case ChatMermaidStateNodeKind::regular:
      break;
  }
  const QSizeF text = fitDiagramText(stateNodeLabel(state), font, 200, 3, measurer).size;
  return {std::clamp<qreal>(text.width() + 24, 90, 220), std::clamp<qreal>(text.height() + 20, 44, 132)};
}

// Works on indices sorted by left edge, so the result keeps the order of the input and only x
// changes. Callers rely on that to match boxes with states by position.
std::vector<QRectF> alignStateColumns(const std::vector<QRectF>& rects) {
  std::vector<std::size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rects[a].left() < rects[b].left(); });
  std::vector<QRectF> out = rects;
  std::size_t i = 0;
  while (i < order.size()) {
    // Each box is compared with its neighbour in the sorted order, not with the first of the
    // column, so lefts of 100, 101 and 102 form one column although its ends are 2 apart.
    std::size_t j = i + 1;
    while (j < order.size() && std::abs(rects[order[j]].left() - rects[order[j - 1]].left()) <= 1) ++j;
    qreal meanLeft = 0;
    qreal widest = 0;
    for (std::size_t k = i; k < j; ++k) {
      meanLeft += rects[order[k]].left();
      widest = std::max(widest, rects[order[k]].width());
    }
    meanLeft /= qreal(j - i);
    for (std::size_t k = i; k < j; ++k) {
      QRectF& r = out[order[k]];
      // The widest box starts at the mean left and the others are centred on it: with a mean of
      // 101 and a widest of 120, a box 90 wide starts at 116.
      r.moveLeft(meanLeft + (widest - r.width()) / 2);
    }
    i = j;
  }
  return out;
}

// Gives the plain route, unaware of other boxes. The lane and contentRight matter only for a route
// going up.
ChatMermaidStateRoute routeStateTransition(int lane, const QSizeF& labelSize, const QRectF& source,
                                           const QRectF& target, qreal contentRight,
                                           const ChatMermaidStateTransition& transition) {
  // The route points at the caller's transition, so the diagram must outlive the layout.
  ChatMermaidStateRoute r{&transition, {}, {}, labelSize};
  const qreal sx = source.center().x();
  const qreal sy = source.center().y();
  const qreal tx = target.center().x();
  const qreal ty = target.center().y();
  // Centres up to 12 apart count as one row and are joined sideways further down.
  if (std::abs(sy - ty) > 12) {
    if (ty >= sy) {
      const QPointF start(sx, source.bottom());
      const QPointF end(tx, target.top());
      // The bend lies halfway between the facing edges: a source ending at 100 and a target
      // starting at 142 turn at 121. Centres within 1 of each other need no bend.
      const qreal m = (source.bottom() + target.top()) / 2;
      if (std::abs(sx - tx) > 1) {
        r.points = {start, {sx, m}, {tx, m}, end};
        r.labelCentre = above(labelSize, (sx + tx) / 2, m);
      } else {
        r.points = {start, end};
        r.labelCentre = rightOf(labelSize, sx, m);
      }
    } else {
      // Each lane lies 30 beyond the one before: 44 right of the content for lane 0, 104 for lane
      // 2. The route leaves and enters by the right sides.
      const qreal x = contentRight + 44 + 30.0 * lane;
      r.points = {{source.right(), sy}, {x, sy}, {x, ty}, {target.right(), ty}};
      r.labelCentre = rightOf(labelSize, x, (sy + ty) / 2);
    }
    return r;
  }
  // Leaves and enters by the sides that face each other, whichever box is on the left.
  const QPointF start = sx > tx ? QPointF(source.left(), sy) : QPointF(source.right(), sy);
  const QPointF end = sx > tx ? QPointF(target.right(), ty) : QPointF(target.left(), ty);
  const qreal c = (start.x() + end.x()) / 2;
  if (std::abs(sy - ty) > 1) {
    r.points = {start, {c, sy}, {c, ty}, end};
    r.labelCentre = rightOf(labelSize, c, (sy + ty) / 2);
  } else {
    r.points = {start, end};
    r.labelCentre = above(labelSize, c, sy);
  }
  return r;
}

ChatMermaidStateRoute routeStateSelfLoop(const QSizeF& labelSize, const QRectF& box, int loopIndex,
                                         const ChatMermaidStateTransition& transition) {
  // Every further loop of a state goes 12 wider and 10 higher, so they nest instead of covering
  // each other. With a right edge of 200 and a top of 50, loop 1 turns at x = 254 and y = 14. They
  // all share the start on the right side and the end on the top.
  const qreal x1 = box.right() + 42 + 12.0 * loopIndex;
  const qreal y1 = box.top() - 26 - 10.0 * loopIndex;
  const qreal x2 = box.center().x() + std::min<qreal>(box.width() / 3, 14);
  const qreal y = box.center().y() - 4;
  ChatMermaidStateRoute r{&transition, {{box.right(), y}, {x1, y}, {x1, y1}, {x2, y1}, {x2, box.top()}}, {}, labelSize};
  r.labelCentre = above(labelSize, (x1 + x2) / 2, y1);
  return r;
}

ChatMermaidStateLayout layoutStateDiagram(const ChatMermaidStateDiagram& diagram, const QFont& labelFont,
                                          const QFont& nodeFont, const DiagramTextMeasurer& measurer) {
  ChatMermaidStateLayout out;
  QHash<QString, int> index;
  LayeredGraph graph;
  for (const auto& s : diagram.states) {
    // The index is the state's position in the diagram and in graph.sizes alike. For a repeated id
    // the last one wins, here as in the hashes below.
    index.insert(s.id, int(graph.sizes.size()));
    graph.sizes.push_back(stateNodeSize(s, nodeFont, measurer));
  }
  for (const auto& t : diagram.transitions) {
    const auto from = index.constFind(t.from);
    const auto to = index.constFind(t.to);
    // Transitions with an unknown end are left out, and self transitions have no say in the
    // levels.
    if (from != index.constEnd() && to != index.constEnd() && *from != *to) graph.edges.push_back({*from, *to});
  }
  LayeredLayoutSettings settings;
  settings.orientation = 1;
  settings.nodeSeparation = 92;
  settings.levelSeparation = 42;
  settings.iterations = 10;
  settings.shift = QPointF(kPad, kPad);
  const std::vector<QPointF> at = layOutLayeredGraph(graph, settings);
  std::vector<QRectF> rects;
  // Needs one position per size, in the same order, taken as the box's top left corner.
  for (std::size_t i = 0; i < graph.sizes.size(); ++i) rects.emplace_back(at[i], graph.sizes[i]);
  rects = alignStateColumns(rects);
  qreal right = 0;
  qreal bottom = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    out.rects.insert(diagram.states[i].id, rects[i]);
    right = std::max(right, rects[i].right());
    bottom = std::max(bottom, rects[i].bottom());
  }

  // Counts upward transitions over the whole diagram, while loops are counted per state, each
  // starting from the 0 that QHash creates for a new key.
  int lane = 0;
  QHash<QString, int> loops;
  QHash<QString, int> obstacleOf;
  for (std::size_t i = 0; i < rects.size(); ++i) obstacleOf.insert(diagram.states[i].id, int(i));
  DiagramRouter router(rects);
  for (const auto& t : diagram.transitions) {
    const auto from = out.rects.constFind(t.from);
    const auto to = out.rects.constFind(t.to);
    if (from == out.rects.constEnd() || to == out.rects.constEnd()) continue;
    // Adds room for the chip around the text. A size of 0 x 0 stands for no label in all later
    // steps and in the painting.
    const QSizeF labelSize =
        t.label && !t.label->isEmpty() ? measurer.measure(*t.label, labelFont, 220) + QSizeF(10, 6) : QSizeF(0, 0);
    ChatMermaidStateRoute route;
    if (t.from == t.to) {
      route = routeStateSelfLoop(labelSize, *from, loops[t.from]++, t);
    } else {
      // Any target with a higher centre takes a lane number, even one within 12 that is then
      // joined sideways.
      const bool up = to->center().y() < from->center().y();
      const int taken = up ? lane++ : 0;
      route = routeStateTransition(taken, labelSize, *from, *to, right, t);
      // Where the route would run through another state it goes round; one
      // going up keeps its lane right of the drawing where that is cheaper.
      const bool laned = up && std::abs(from->center().y() - to->center().y()) > 12;
      route.points = router.around(std::move(route.points), {*from, obstacleOf.value(t.from)},
                                   {*to, obstacleOf.value(t.to)}, kRouteBottom, laned ? unsigned(kRouteLeft) : 0u);
    }
    // Reserved only now that the points are final, so the router knows this route when it handles
    // the next transition.
    router.reserve(route.points);
    // Labels sit on their routes, halfway along where nothing is in the way.
    route.labelCentre = diagramPolylineMiddle(route.points);
    // Later upward lanes start from this grown right edge, not from the boxes alone.
    for (const QPointF& p : route.points) {
      right = std::max(right, p.x() + 20);
      bottom = std::max(bottom, p.y() + 20);
    }
    if (!route.labelSize.isEmpty()) {
      right = std::max(right, route.labelCentre.x() + route.labelSize.width() + 20);
      bottom = std::max(bottom, route.labelCentre.y() + route.labelSize.height() + 20);
    }
    out.routes.push_back(std::move(route));
  }
  {
    // Lines, sizes and routes share one index, so unlabelled routes are passed along too. The
    // centres that come back replace the halfway points set above.
    std::vector<std::vector<QPointF>> lines;
    std::vector<QSizeF> sizes;
    for (const auto& r : out.routes) {
      lines.push_back(r.points);
      sizes.push_back(r.labelSize);
    }
    const auto centres = placeDiagramRouteLabels(lines, sizes, rects);
    for (std::size_t i = 0; i < out.routes.size(); ++i) {
      auto& r = out.routes[i];
      r.labelCentre = centres[i];
      if (r.labelSize.isEmpty()) continue;
      right = std::max(right, r.labelCentre.x() + r.labelSize.width() / 2 + 20);
      bottom = std::max(bottom, r.labelCentre.y() + r.labelSize.height() / 2 + 20);
    }
  }

  // Loops rise above the top boxes and labels may reach past the left: the
  // drawing moves so that they stay inside its padding.
  qreal top = kPad;
  // Starting at the padding means the shift is never negative. A first loop on a box at y = 20
  // rises to -6, so everything moves down by 26 and the loop's top lands at 20.
  qreal left = kPad;
  for (const auto& r : out.routes) {
    for (const QPointF& p : r.points) {
      top = std::min(top, p.y());
      left = std::min(left, p.x());
    }
    if (!r.labelSize.isEmpty()) {
      top = std::min(top, labelRect(r).top());
      left = std::min(left, labelRect(r).left());
    }
  }
  const QPointF shift(kPad - left, kPad - top);
  if (!shift.isNull()) {
    // Boxes, points and label centres must all move by the same amount, or the arrows come off
    // their boxes.
    for (auto& r : out.rects) r.translate(shift);
    for (auto& r : out.routes) {
      for (QPointF& p : r.points) p += shift;
      r.labelCentre += shift;
    }
  }
  out.size = QSizeF(right + shift.x() + kPad, bottom + shift.y() + kPad);
  return out;
}

}  // namespace nolu
