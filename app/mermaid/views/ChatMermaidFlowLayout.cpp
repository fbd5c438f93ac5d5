/*
 * Turns a flowchart model into drawable geometry: node boxes, subgraph frames, edge polylines and
 * label centres on one padded canvas. The layout method drives it: it sizes the nodes, builds a
 * graph for the layered layout, refines the boxes it gets back, then makes frames, routes and
 * labels in that order, since each stage reads the one before. The refinement steps take a box map
 * and return a changed copy with its boxes in the same order, because nodes and bend points are
 * later found by position. Routes are made in chart order and each is reserved in the shared
 * router before the next.
 */
#include "mermaid/views/ChatMermaidFlowLayout.h"

#include "mermaid/views/DiagramRouter.h"
#include "mermaid/views/LayeredGraphLayout.h"

#include <QLineF>

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace nolu {

// Looks an id up through a hash that is made on demand, and returns boxes.size() when the id has
// no box. The boxes can be pushed, resized or renamed directly, so a changed count or a name that
// no longer fits triggers a rebuild. Const lookups write the index too, so threads must not share
// one map unguarded.
std::size_t FlowBoxMap::positionOf(const QString& id) const {
  const auto rebuild = [&] {
    index_.clear();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      // The first box of an id wins. Bend points all carry the empty id, so only the first of them
      // is indexed and the rest are reached by position.
      if (!index_.contains(boxes[i].first)) index_.insert(boxes[i].first, i);
    }
    indexed_ = boxes.size();
  };
  if (indexed_ != boxes.size()) rebuild();
  std::size_t i = index_.value(id, boxes.size());
  if (i < boxes.size() && boxes[i].first == id) return i;
  // Ids changed in place since the index was made: make it again once.
  if (i < boxes.size()) {
    rebuild();
    i = index_.value(id, boxes.size());
  }
  return i;
}

// The pointer leads into the boxes vector and is valid only until that vector grows or shrinks.
// Null means no box has this id.
const QRectF* FlowBoxMap::find(const QString& id) const {
  const std::size_t i = positionOf(id);
  return i < boxes.size() ? &boxes[i].second : nullptr;
}

QRectF* FlowBoxMap::find(const QString& id) {
  const std::size_t i = positionOf(id);
  return i < boxes.size() ? &boxes[i].second : nullptr;
}

namespace {

using D = ChatMermaidFlowDirection;
using Shape = ChatMermaidNodeShape;

bool vertical(D d) { return d == D::topDown || d == D::bottomTop; }
qreal cx(const QRectF& r) { return (r.left() + r.right()) / 2; }
qreal cy(const QRectF& r) { return (r.top() + r.bottom()) / 2; }

qreal horizontalPadding(Shape s) {
  switch (s) {
    case Shape::rounded:
    case Shape::stadium:
      return 12;
    case Shape::diamond:
      return 14;
    default:
      return 10;
  }
}

// Groups boxes (already sorted) whose ranges on one axis overlap the last
// box put into the group, within a tolerance of 1. With `across` a box never
// joins a group that holds a box overlapping it on the other axis: a column
// never takes two boxes of one row, whose order it would undo.
std::vector<std::vector<std::size_t>> groupBy(const std::vector<std::size_t>& order, const FlowBoxMap& m, bool columns,
                                              bool across = false) {
  std::vector<std::vector<std::size_t>> groups;
  const auto meetAcross = [&](const QRectF& a, const QRectF& b) {
    return columns ? std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) >= 0
                   : std::min(a.right(), b.right()) - std::max(a.left(), b.left()) >= 0;
  };
  for (std::size_t i : order) {
    const QRectF& r = m.boxes[i].second;
    if (!groups.empty()) {
      // Only the last box of the group is compared, so groups can chain: ranges 0-10, 9-20 and
      // 19-30 form one group though the first and third do not meet.
      const QRectF& last = m.boxes[groups.back().back()].second;
      const qreal overlap = columns ? std::min(r.right(), last.right()) - std::max(r.left(), last.left())
                                    : std::min(r.bottom(), last.bottom()) - std::max(r.top(), last.top());
      const bool clash = across && std::any_of(groups.back().begin(), groups.back().end(),
                                               [&](std::size_t j) { return meetAcross(m.boxes[j].second, r); });
      if (overlap >= -1 && !clash) {
        groups.back().push_back(i);
        continue;
      }
    }
    groups.push_back({i});
  }
  return groups;
}

std::vector<std::size_t> indices(const FlowBoxMap& m) {
  std::vector<std::size_t> order(m.boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

// One pair pass over rectangles: moves the later-in-order mover of each
// overlapping pair apart by the overlap + 28; whether anything moved.
bool separatePair(QRectF a, QRectF b, QPointF& moveA, QPointF& moveB) {
  const qreal ox = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  const qreal oy = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  moveA = moveB = QPointF();
  if (ox <= 0 || oy <= 0) return false;
  // The pair parts along the axis where it overlaps less, which is the shorter move. Boxes that
  // overlap by 40 across and 10 down part by 38 downwards, leaving 28 between their edges. With
  // equal centres the second box moves.
  if (ox > oy) {
    const QPointF step(0, oy + 28);
    (cy(a) > cy(b) ? moveA : moveB) = step;
  } else {
    const QPointF step(ox + 28, 0);
    (cx(a) > cx(b) ? moveA : moveB) = step;
  }
  return true;
}

QRectF unite(const std::vector<QRectF>& rects) {
  // Done by hand rather than with QRectF::united, which leaves out null rectangles: route points
  // come here as rectangles of no size and must still widen the bounds. An empty list gives a null
  // rectangle.
  QRectF u;
  bool first = true;
  for (const QRectF& r : rects) {
    if (first) {
      u = r;
      first = false;
    } else {
      u.setLeft(std::min(u.left(), r.left()));
      u.setTop(std::min(u.top(), r.top()));
      u.setRight(std::max(u.right(), r.right()));
      u.setBottom(std::max(u.bottom(), r.bottom()));
    }
  }
  return u;
}

// Member sets with boxes (empty ones absent), in subgraph order.
std::vector<std::pair<QString, QSet<QString>>> memberSets(const ChatMermaidFlowchart& chart, const FlowBoxMap& m) {
  std::vector<std::pair<QString, QSet<QString>>> sets;
  for (const auto& s : chart.subgraphs) {
    QSet<QString> members;
    for (const QString& id : s.nodeIds) {
      if (m.find(id)) members.insert(id);
    }
    if (!members.isEmpty()) sets.push_back({s.id, members});
  }
  return sets;
}

// The parent is the smallest strictly larger member set that contains all of this one: with A{1},
// B{1,2} and C{1,2,3}, A goes under B and B under C. Two subgraphs with the same members are
// siblings. A subgraph without a parent has no entry.
QHash<QString, QString> subgraphParents(const std::vector<std::pair<QString, QSet<QString>>>& sets) {
  QHash<QString, QString> parents;
  for (const auto& [id, members] : sets) {
    const std::pair<QString, QSet<QString>>* best = nullptr;
    for (const auto& other : sets) {
      if (other.first == id || other.second.size() <= members.size() || !other.second.contains(members)) continue;
      if (!best || other.second.size() < best->second.size()) best = &other;
    }
    if (best) parents.insert(id, best->first);
  }
  return parents;
}

}  // namespace

// Relies on the order of the direction enumerators: reordering them changes the orientation that
// the layered layout receives.
int ChatMermaidFlowLayout::flowDirectionToLayoutOrientation(ChatMermaidFlowDirection direction) {
  return int(direction) + 1;
}

// Measures the label within the width limit, adds the padding (16 in height, twice the shape's own
// in width), then grows the box so that the text fits inside the outline. An empty label still
// gets the minimum box.
QSizeF ChatMermaidFlowLayout::mermaidNodeBoxSize(const ChatMermaidNode& node, const QFont& font,
                                                 const DiagramTextMeasurer& m) const {
  const QSizeF text = node.label.isEmpty() ? QSizeF() : m.measure(node.label, font, nodeLabelWidthLimit);
  const qreal h = horizontalPadding(node.shape);
  const qreal w0 = text.width() + 2 * h;
  const qreal h0 = text.height() + 16;
  qreal width = w0, height = h0;
  switch (node.shape) {
    case Shape::rectangle:
      break;
    case Shape::rounded:
    case Shape::stadium:
    case Shape::cylindrical:
      width = w0 + 8;
      if (node.shape == Shape::cylindrical) height = h0 + 8;
      break;
    case Shape::diamond:
      // A diamond twice as wide and high as the padded text just holds it, as the text's corners
      // touch the sides. The 2.8 keeps it at least 1.4 times as wide as high: text of 40 by 36
      // gives 100.8 by 72.
      width = std::max(2 * w0, 2.8 * h0);
      height = 2 * h0;
      break;
    case Shape::circle:
      // The diagonal of the padded text is the smallest diameter that encloses it; 4 is added for
      // clearance.
      width = height = std::sqrt(w0 * w0 + h0 * h0) + 4;
      break;
    case Shape::subroutine:
      width = w0 + 10;
      break;
    case Shape::hexagon:
      width = std::max(1.5 * w0, 1.5 * h0);
      height = 1.25 * h0;
      break;
  }
  width = std::max<qreal>(width, 76);
  height = std::max<qreal>(height, 46);
  // The minimum width or the shape's extra may give the label more room than it was measured with,
  // so it is measured again at the width it really gets. The height can only grow here. The three
  // shapes left out take their height from their outline, and their usable width is not the width
  // less the padding.
  if (node.shape != Shape::diamond && node.shape != Shape::circle && node.shape != Shape::hexagon &&
      !node.label.isEmpty()) {
    const QSizeF again = m.measure(node.label, font, std::max<qreal>(width - 2 * h, 1));
    height = std::max(height, again.height() + 16);
  }
  return QSizeF(width, height);
}

// Gives boxes that stand in one column (one row in horizontal flows) a common centre, the mean of
// theirs: centres 100 and 106 both become 103. Grouping and means read the input and only the copy
// is moved, so one group's move cannot affect another's.
FlowBoxMap ChatMermaidFlowLayout::alignLayerCentres(ChatMermaidFlowDirection d, const FlowBoxMap& in) {
  FlowBoxMap out = in;
  const bool v = vertical(d);
  auto order = indices(in);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return v ? cx(in.boxes[a].second) < cx(in.boxes[b].second) : cy(in.boxes[a].second) < cy(in.boxes[b].second);
  });
  for (const auto& g : groupBy(order, in, v, true)) {
    qreal sum = 0;
    for (std::size_t i : g) sum += v ? cx(in.boxes[i].second) : cy(in.boxes[i].second);
    const qreal mean = sum / qreal(g.size());
    for (std::size_t i : g) {
      QRectF& r = out.boxes[i].second;
      if (v) {
        r.moveLeft(mean - r.width() / 2);
      } else {
        r.moveTop(mean - r.height() / 2);
      }
    }
  }
  return out;
}

// Pushes the boxes of one row (one column in horizontal flows) apart until at least 28 lies
// between neighbours. It only moves boxes right or down, so their order stays as it was.
FlowBoxMap ChatMermaidFlowLayout::spreadWithinLayers(ChatMermaidFlowDirection d, const FlowBoxMap& in) {
  FlowBoxMap out = in;
  const bool v = vertical(d);
  auto order = indices(in);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const QRectF &ra = in.boxes[a].second, &rb = in.boxes[b].second;
    if (v) return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    return ra.left() != rb.left() ? ra.left() < rb.left() : ra.top() < rb.top();
  });
  for (auto g : groupBy(order, in, !v)) {
    std::stable_sort(g.begin(), g.end(), [&](std::size_t a, std::size_t b) {
      return v ? in.boxes[a].second.left() < in.boxes[b].second.left()
               : in.boxes[a].second.top() < in.boxes[b].second.top();
    });
    for (std::size_t k = 1; k < g.size(); ++k) {
      // The neighbour is read from the copy, so pushes carry on along the row: boxes at 0-100,
      // 90-190 and 200-300 end at 0-100, 128-228 and 256-356.
      const QRectF& before = out.boxes[g[k - 1]].second;
      QRectF& r = out.boxes[g[k]].second;
      if (v && r.left() < before.right() + 28) r.moveLeft(before.right() + 28);
      if (!v && r.top() < before.bottom() + 28) r.moveTop(before.bottom() + 28);
    }
  }
  return out;
}

// Parts overlapping boxes pair by pair. Moving one box may push it onto another, so the pass
// repeats until nothing moves, at most 16 times.
FlowBoxMap ChatMermaidFlowLayout::resolveNodeOverlaps(const FlowBoxMap& in) {
  FlowBoxMap out = in;
  if (out.boxes.size() < 2) return out;
  for (int round = 0; round < 16; ++round) {
    // Boxes of no size (the points long edges pass through) overlap nothing.
    auto order = indices(out);
    std::erase_if(order, [&](std::size_t i) { return out.boxes[i].second.isEmpty(); });
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const QRectF &ra = out.boxes[a].second, &rb = out.boxes[b].second;
      return cx(ra) != cx(rb) ? cx(ra) < cx(rb) : cy(ra) < cy(rb);
    });
    bool moved = false;
    // In centre order, a later box whose centre lies a widest box's width
    // further right cannot overlap (the rest of the round lies further still).
    qreal widest = 0;
    for (std::size_t i : order) widest = std::max(widest, out.boxes[i].second.width());
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        // Both boxes are read afresh for each pair, since an earlier pair of the same round may
        // have moved either of them.
        QRectF& a = out.boxes[order[i]].second;
        QRectF& b = out.boxes[order[j]].second;
        if (cx(b) - cx(a) > widest) break;
        QPointF ma, mb;
        if (!separatePair(a, b, ma, mb)) continue;
        a.translate(ma);
        b.translate(mb);
        moved = true;
      }
    }
    // A round that moved nothing has found no overlapping pair, so further rounds would change
    // nothing.
    if (!moved) break;
  }
  return out;
}

// Shortens empty strips across the flow to 72 without changing the order of the boxes. In a
// vertical flow, boxes at 0-100 and 300-400 have a gap of 200, so the second moves left by 128 to
// 172-272. Gaps along the flow are left alone.
FlowBoxMap ChatMermaidFlowLayout::compactCrossAxisGaps(ChatMermaidFlowDirection d, const FlowBoxMap& in) {
  FlowBoxMap out = in;
  if (in.boxes.size() < 2) return out;
  const bool v = vertical(d);
  auto nearEdge = [&](const QRectF& r) { return v ? r.left() : r.top(); };
  auto farEdge = [&](const QRectF& r) { return v ? r.right() : r.bottom(); };
  auto order = indices(in);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return nearEdge(in.boxes[a].second) < nearEdge(in.boxes[b].second);
  });
  std::vector<qreal> shift(in.boxes.size(), 0);
  qreal farthest = farEdge(in.boxes[order.front()].second);
  qreal excess = 0;
  for (std::size_t k = 1; k < order.size(); ++k) {
    const QRectF& r = in.boxes[order[k]].second;
    const qreal gap = nearEdge(r) - farthest;
    if (gap > 72) excess += gap - 72;
    // The excess adds up over the sweep, so a box moves by all the strips cut before it and the
    // distances behind a cut stay the same.
    shift[order[k]] = excess;
    // The farthest edge so far counts, not the previous box's: a wide box may reach past several
    // narrower ones, and the space beside them is then no gap.
    farthest = std::max(farthest, farEdge(r));
  }
  if (excess == 0) return out;
  for (std::size_t i = 0; i < out.boxes.size(); ++i) {
    out.boxes[i].second.translate(v ? QPointF(-shift[i], 0) : QPointF(0, -shift[i]));
  }
  return out;
}

// Tells how many levels are nested below each subgraph, counted by depth: a subgraph of depth 0
// that holds ones of depth 1 and 2 gets 2, and one that holds none gets 0. The frame insets grow
// with this level, so that an outer frame encloses the inner ones.
QHash<QString, int> ChatMermaidFlowLayout::subgraphNestingLevels(const ChatMermaidFlowchart& chart) {
  QHash<QString, int> levels;
  for (const auto& r : chart.subgraphs) {
    const QSet<QString> outer(r.nodeIds.begin(), r.nodeIds.end());
    int deepest = -1;
    for (const auto& s : chart.subgraphs) {
      // Empty subgraphs are passed over because all_of is true for an empty list, which would put
      // them inside every other subgraph.
      if (&s == &r || s.depth <= r.depth || s.nodeIds.empty()) continue;
      const bool inside =
          std::all_of(s.nodeIds.begin(), s.nodeIds.end(), [&](const QString& id) { return outer.contains(id); });
      if (inside) deepest = std::max(deepest, s.depth);
    }
    levels.insert(r.id, deepest < 0 ? 0 : deepest - r.depth);
  }
  return levels;
}

// One band height serves the whole chart: the tallest title plus 6, at least 20, and 18 more. A
// tallest title of 30 gives 54, and a chart without subgraphs 38. The same value must go to each
// step that computes frames.
qreal ChatMermaidFlowLayout::subgraphTitleBand(const ChatMermaidFlowchart& chart, const Styles& s,
                                               const DiagramTextMeasurer& m) const {
  qreal band = 20;
  for (const auto& sub : chart.subgraphs) {
    const QSizeF size = m.measure(sub.title, s.subgraphTitle, subgraphTitleWidthLimit);
    band = std::max(band, std::max<qreal>(20, size.height() + 6));
  }
  return band + 18;
}

// Moves whole subgraphs of the same parent apart until their frames no longer overlap. Moving a
// subgraph moves all its member boxes, nested ones included, so the layout within it is kept. Only
// member boxes move, so boxes outside any subgraph and bend points stay.
FlowBoxMap ChatMermaidFlowLayout::separateSiblingSubgraphs(const ChatMermaidFlowchart& chart, const FlowBoxMap& in,
                                                           qreal titleBand) {
  FlowBoxMap out = in;
  const auto levels = subgraphNestingLevels(chart);
  const auto sets = memberSets(chart, in);
  const auto parents = subgraphParents(sets);
  auto depthOf = [&](const QString& id) {
    int depth = 0;
    // The bound ends the walk even if the ids should lead back to themselves.
    for (QString p = parents.value(id); !p.isEmpty() && depth < 1000; p = parents.value(p)) ++depth;
    return depth;
  };
  // Children by parent ("" is the top level), parents deepest first.
  QHash<QString, std::vector<std::size_t>> children;
  std::vector<QString> parentOrder;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const QString p = parents.value(sets[i].first);
    if (!children.contains(p)) parentOrder.push_back(p);
    children[p].push_back(i);
  }
  // Deepest parents come first and the top level last, so the inner subgraphs have settled before
  // the frames around them are measured.
  std::stable_sort(parentOrder.begin(), parentOrder.end(), [&](const QString& a, const QString& b) {
    return (a.isEmpty() ? 0 : depthOf(a) + 1) > (b.isEmpty() ? 0 : depthOf(b) + 1);
  });
  // Computes the frame from the boxes as they stand now. At level 1 with a band of 38 the sides
  // get 34 and the top 72. The same insets are used in keepOutsidersOutOfFrames and
  // buildSubgraphFrames and for the gaps in layout, so they must change together.
  auto frameOf = [&](std::size_t i) {
    std::vector<QRectF> rects;
    // The lookup cannot be null: memberSets keeps only ids that have a box, and the copy holds the
    // same boxes.
    for (const QString& id : sets[i].second) rects.push_back(*out.find(id));
    const int level = levels.value(sets[i].first);
    const qreal side = level * 16 + 18;
    QRectF u = unite(rects);
    return u.adjusted(-side, -(level * titleBand + 34), side, side);
  };
  for (const QString& parent : parentOrder) {
    const auto& kids = children[parent];
    if (kids.size() < 2) continue;
    for (int round = 0; round < 16; ++round) {
      std::vector<std::pair<std::size_t, QRectF>> frames;
      for (std::size_t k : kids) frames.push_back({k, frameOf(k)});
      std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) {
        return cx(a.second) != cx(b.second) ? cx(a.second) < cx(b.second) : cy(a.second) < cy(b.second);
      });
      bool moved = false;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = i + 1; j < frames.size(); ++j) {
          const auto& a = sets[frames[i].first].second;
          const auto& b = sets[frames[j].first].second;
          // Subgraphs that share a node cannot be parted, since moving one would drag the shared
          // box of the other along.
          if (a.intersects(b)) continue;
          QPointF ma, mb;
          if (!separatePair(frames[i].second, frames[j].second, ma, mb)) continue;
          for (const QString& id : a) out.find(id)->translate(ma);
          for (const QString& id : b) out.find(id)->translate(mb);
          // Later pairs of this round compare these frames, so both are measured again after the
          // move.
          frames[i].second = frameOf(frames[i].first);
          frames[j].second = frameOf(frames[j].first);
          moved = true;
        }
      }
      if (!moved) break;
    }
  }
  return out;
}

// Moves boxes that lie in the frame of a subgraph they do not belong to out of it, across the
// flow. Each round makes one move and then resolves the overlaps it caused; after 8 rounds it
// stops with what it has.
FlowBoxMap ChatMermaidFlowLayout::keepOutsidersOutOfFrames(const ChatMermaidFlowchart& chart, const FlowBoxMap& in,
                                                           qreal titleBand) {
  FlowBoxMap out = in;
  const auto levels = subgraphNestingLevels(chart);
  const auto sets = memberSets(chart, in);
  if (sets.empty()) return out;
  const bool v = vertical(chart.direction);
  const auto frameOf = [&](const std::pair<QString, QSet<QString>>& set) {
    std::vector<QRectF> rects;
    for (const QString& id : set.second) rects.push_back(*out.find(id));
    const int level = levels.value(set.first);
    const qreal side = level * 16 + 18;
    return unite(rects).adjusted(-side, -(level * titleBand + 34), side, side);
  };
  for (int round = 0; round < 8; ++round) {
    bool moved = false;
    for (const auto& set : sets) {
      const QRectF frame = frameOf(set);
      // The scan ends at the first move, because the frame above was measured before it and may be
      // out of date.
      for (std::size_t i = 0; i < out.boxes.size() && !moved; ++i) {
        const QString& id = out.boxes[i].first;
        const QRectF& box = out.boxes[i].second;
        if (set.second.contains(id) || !frame.intersects(box)) continue;
        // The box goes with the largest group of its own that shares nothing
        // with this one (a sibling subgraph moves whole), else alone.
        const std::pair<QString, QSet<QString>>* unit = nullptr;
        for (const auto& other : sets) {
          if (&other == &set || !other.second.contains(id) || other.second.intersects(set.second)) continue;
          if (!unit || other.second.size() > unit->second.size()) unit = &other;
        }
        const QRectF moving = unit ? frameOf(*unit) : box;
        // Across the flow, to the nearer side, 28 clear of the frame.
        const qreal before = v ? frame.left() - 28 - moving.right() : frame.top() - 28 - moving.bottom();
        const qreal after = v ? frame.right() + 28 - moving.left() : frame.bottom() + 28 - moving.top();
        const qreal shift = std::abs(before) < std::abs(after) ? before : after;
        const QPointF step = v ? QPointF(shift, 0) : QPointF(0, shift);
        if (unit) {
          for (const QString& member : unit->second) out.find(member)->translate(step);
        } else {
          out.boxes[i].second.translate(step);
        }
        moved = true;
      }
      if (moved) break;
    }
    if (!moved) break;
    out = resolveNodeOverlaps(out);
  }
  return out;
}

std::vector<ChatMermaidSubgraphFrame> ChatMermaidFlowLayout::buildSubgraphFrames(const ChatMermaidFlowchart& chart,
                                                                                 const FlowBoxMap& boxes,
                                                                                 const Styles& s,
                                                                                 const DiagramTextMeasurer& m,
                                                                                 qreal titleBand) const {
  const auto levels = subgraphNestingLevels(chart);
  std::vector<ChatMermaidSubgraphFrame> frames;
  for (const auto& sub : chart.subgraphs) {
    std::vector<QRectF> rects;
    for (const QString& id : sub.nodeIds) {
      if (const QRectF* r = boxes.find(id)) rects.push_back(*r);
    }
    // A subgraph with no placed node gets no frame, and edges that name it then find no end to
    // route to.
    if (rects.empty()) continue;
    const int level = levels.value(sub.id);
    const qreal side = level * 16 + 18;
    const QRectF bounds = unite(rects);
    const QRectF frame = bounds.adjusted(-side, -(level * titleBand + 34), side, side);
    const QSizeF text = m.measure(sub.title, s.subgraphTitle, subgraphTitleWidthLimit);
    // The title stands 14 in and 10 down from the frame's corner, in the room the top inset keeps.
    // Its width stops at 298, and its height is at least 20.
    const QRectF title(frame.left() + 14, frame.top() + 10, std::min<qreal>(text.width() + 14, 298),
                       std::max<qreal>(text.height() + 6, 20));
    frames.push_back({sub, frame, title});
  }
  return frames;  // the model's subgraphs are in declaration order
}

// An edge runs back when its target's centre lies against the flow from its source's. Equal
// centres count as forward, so two boxes side by side in one layer get no lane.
bool ChatMermaidFlowLayout::isBackEdge(ChatMermaidFlowDirection d, const QRectF& from, const QRectF& to) {
  switch (d) {
    case D::topDown:
      return cy(to) < cy(from);
    case D::bottomTop:
      return cy(to) > cy(from);
    case D::leftRight:
      return cx(to) < cx(from);
    case D::rightLeft:
      return cx(to) > cx(from);
  }
  return false;
}

// Gives back edges lanes so that those running beside each other do not share one. Spans along the
// flow are taken by their lower end, and each gets the first lane whose last span ended at least
// 24 before: 0-100, 50-200 and 130-300 get lanes 0, 1 and 0. The result is indexed like the
// chart's edges, and the others keep 0.
std::vector<int> ChatMermaidFlowLayout::assignBackEdgeLanes(const QHash<QString, QRectF>& routing,
                                                            const ChatMermaidFlowchart& chart) {
  std::vector<int> lanes(chart.edges.size(), 0);
  struct Span {
    qreal lo, hi;
    std::size_t edge;
  };
  std::vector<Span> spans;
  const bool v = vertical(chart.direction);
  for (std::size_t i = 0; i < chart.edges.size(); ++i) {
    const auto& e = chart.edges[i];
    if (e.from == e.to || !routing.contains(e.from) || !routing.contains(e.to)) continue;
    const QRectF f = routing.value(e.from), t = routing.value(e.to);
    if (!isBackEdge(chart.direction, f, t)) continue;
    const qreal a = v ? cy(f) : cx(f), b = v ? cy(t) : cx(t);
    spans.push_back({std::min(a, b), std::max(a, b), i});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
  std::vector<qreal> ends;
  for (const Span& s : spans) {
    std::size_t lane = 0;
    while (lane < ends.size() && ends[lane] + 24 > s.lo) ++lane;
    if (lane == ends.size()) {
      ends.push_back(s.hi);
    } else {
      ends[lane] = s.hi;
    }
    lanes[s.edge] = int(lane);
  }
  return lanes;
}

namespace {

// Leaves a box moving along the flow and enters the next facing it.
unsigned flowExitSide(D d) {
  switch (d) {
    case D::topDown:
      return kRouteBottom;
    case D::bottomTop:
      return kRouteTop;
    case D::leftRight:
      return kRouteRight;
    case D::rightLeft:
      return kRouteLeft;
  }
  return kRouteBottom;
}

// Where a route would run through a box that is not one of its ends, it
// goes round; a back edge's lane runs right of the drawing in vertical flows
// and below it in horizontal ones.
std::vector<QPointF> keepClear(const DiagramRouter& router, std::vector<QPointF> points, D d, bool back,
                               const DiagramRouteEnd& from, const DiagramRouteEnd& to) {
  return router.around(std::move(points), from, to, flowExitSide(d),
                       back ? unsigned(vertical(d) ? kRouteLeft : kRouteTop) : 0u);
}

// A loop on the right of its box, else on the left, above or below, where
// it runs through no other box.
std::vector<QPointF> selfLoop(const DiagramRouter& router, const QRectF& f, int obstacle) {
  const qreal r = f.right(), l = f.left(), y = cy(f), x = cx(f), t = f.top(), b = f.bottom();
  const std::vector<std::vector<QPointF>> loops{{{r, y - 8}, {r + 30, y - 8}, {r + 30, y + 8}, {r, y + 8}},
                                                {{l, y - 8}, {l - 30, y - 8}, {l - 30, y + 8}, {l, y + 8}},
                                                {{x - 8, t}, {x - 8, t - 30}, {x + 8, t - 30}, {x + 8, t}},
                                                {{x - 8, b}, {x - 8, b + 30}, {x + 8, b + 30}, {x + 8, b}}};
  // The order is the preference. When all four loops run through something, the one on the right
  // is used after all.
  for (const auto& loop : loops) {
    if (!router.crosses(loop, obstacle)) return loop;
  }
  return loops.front();
}

// Draws the first version of a route from the two end boxes and the drawing's outer edges alone,
// without regard to boxes between. The layout method may replace its points. A back edge gets
// exactly four points here, two on its ends and two on its lane, and later steps rely on that.
ChatMermaidEdgeRoute routeEdge(const ChatMermaidEdge& e, D d, const QRectF& F, const QRectF& T, int lane, QSizeF size,
                               qreal maxRight, qreal maxBottom) {
  ChatMermaidEdgeRoute r{e, {}, {}, size};
  const bool back = ChatMermaidFlowLayout::isBackEdge(d, F, T);
  if (vertical(d)) {
    const bool downward = d == D::topDown;
    if (back) {
      // Lanes lie 34 apart outside the drawing: with a right edge of 400, lane 1 runs at 480.
      const qreal x = maxRight + 46 + lane * 34;
      r.points = {{F.right(), cy(F)}, {x, cy(F)}, {x, cy(T)}, {T.right(), cy(T)}};
      return r;
    }
    const QPointF start(cx(F), downward ? F.bottom() : F.top());
    const QPointF end(cx(T), downward ? T.top() : T.bottom());
    const qreal midY = (start.y() + end.y()) / 2;
    // Centres at most 1 apart are joined by a straight line, as a bend that small would look like
    // a flaw. Otherwise the edge crosses over halfway between the two sides.
    if (std::abs(cx(F) - cx(T)) > 1) {
      r.points = {start, {cx(F), midY}, {cx(T), midY}, end};
    } else {
      r.points = {start, end};
    }
    return r;
  }
  const bool forward = d == D::leftRight;
  if (back) {
    const qreal y = maxBottom + 38 + lane * 30;
    r.points = {{cx(F), F.bottom()}, {cx(F), y}, {cx(T), y}, {cx(T), T.bottom()}};
    return r;
  }
  const QPointF start(forward ? F.right() : F.left(), cy(F));
  const QPointF end(forward ? T.left() : T.right(), cy(T));
  const qreal midX = (start.x() + end.x()) / 2;
  if (std::abs(cy(F) - cy(T)) > 1) {
    r.points = {start, {midX, cy(F)}, {midX, cy(T)}, end};
  } else {
    r.points = {start, end};
  }
  return r;
}

QRectF labelRect(QPointF centre, QSizeF size) {
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

}  // namespace

// Adds up the area the rectangle shares with each of the others, grown by the margin; where others
// overlap each other, the area counts for each. A rectangle at 0-20 beside one at 22-40, both 10
// high at the same level, shares nothing, but with a margin of 4 shares 2 by 10, so 20.
qreal ChatMermaidFlowLayout::labelOverlapArea(const QRectF& rect, const std::vector<QRectF>& others, qreal margin) {
  qreal area = 0;
  for (const QRectF& o : others) {
    const QRectF grown = o.adjusted(-margin, -margin, margin, margin);
    const qreal w = std::min(rect.right(), grown.right()) - std::max(rect.left(), grown.left());
    const qreal h = std::min(rect.bottom(), grown.bottom()) - std::max(rect.top(), grown.top());
    if (w > 0 && h > 0) area += w * h;
  }
  return area;
}

std::vector<ChatMermaidEdgeRoute> ChatMermaidFlowLayout::placeEdgeLabels(std::vector<ChatMermaidEdgeRoute> routes,
                                                                         const std::vector<QRectF>& obstacles) {
  // The lists run in step with the routes. An unlabelled route keeps its place with an empty size,
  // so that each centre goes back to its own route. All labels are placed in one call.
  std::vector<std::vector<QPointF>> lines;
  std::vector<QSizeF> sizes;
  for (const auto& r : routes) {
    lines.push_back(r.points);
    sizes.push_back(r.labelSize);
  }
  const auto centres = placeDiagramRouteLabels(lines, sizes, obstacles);
  for (std::size_t i = 0; i < routes.size(); ++i) routes[i].labelCentre = centres[i];
  return routes;
}

// Shifts everything by one vector so that the drawing starts at the padding, and works out the
// canvas size. Bounds cover boxes, frames, titles, route points and labels, since a lane or a loop
// may reach beyond the boxes. With nothing to draw the canvas is 80 by 40, the padding alone.
ChatMermaidFlowLayoutResult ChatMermaidFlowLayout::normalizeToPadding(std::vector<ChatMermaidEdgeRoute> routes,
                                                                      FlowBoxMap boxes,
                                                                      std::vector<ChatMermaidSubgraphFrame> frames) {
  std::vector<QRectF> all;
  for (const auto& [id, r] : boxes.boxes) all.push_back(r);
  for (const auto& f : frames) {
    all.push_back(f.frame);
    all.push_back(f.title);
  }
  for (const auto& r : routes) {
    for (const QPointF& p : r.points) all.push_back(QRectF(p, QSizeF(0, 0)));
    if (!r.labelSize.isEmpty()) all.push_back(labelRect(r.labelCentre, r.labelSize));
  }
  ChatMermaidFlowLayoutResult result;
  if (all.empty()) {
    result.size = QSizeF(80, 40);
  } else {
    const QRectF grown = unite(all).adjusted(-2, -2, 2, 2);
    // With a leftmost point of -10 the grown bounds start at -12 and the shift is 52, which puts
    // that point at 42: 40 of padding and the 2 of margin.
    const QPointF move(40 - grown.left(), 20 - grown.top());
    for (auto& [id, r] : boxes.boxes) r.translate(move);
    for (auto& f : frames) {
      f.frame.translate(move);
      f.title.translate(move);
    }
    for (auto& r : routes) {
      for (QPointF& p : r.points) p += move;
      r.labelCentre += move;
    }
    result.size = QSizeF(grown.width() + 80, grown.height() + 40);
  }
  result.nodeBoxes = std::move(boxes);
  result.frames = std::move(frames);
  result.edgeRoutes = std::move(routes);
  return result;
}

ChatMermaidFlowLayoutResult ChatMermaidFlowLayout::layout(const ChatMermaidFlowchart& chart, const Styles& styles,
                                                          const DiagramTextMeasurer& m) const {
  // 1-2: the layout graph, model nodes first, anchors after.
  LayeredGraph graph;
  QHash<QString, int> index;
  // Model nodes take the first positions in chart order and anchors come after them. Reading the
  // positions back, and the layers later, relies on this numbering.
  for (const auto& node : chart.nodes) {
    index.insert(node.id, int(graph.sizes.size()));
    graph.sizes.push_back(mermaidNodeBoxSize(node, styles.nodeLabel, m));
  }
  QHash<QString, std::vector<QString>> members;
  for (const auto& s : chart.subgraphs) {
    std::vector<QString> ids;
    for (const QString& id : s.nodeIds) {
      if (index.contains(id)) ids.push_back(id);
    }
    members.insert(s.id, ids);
  }
  // A node id stands for itself and a subgraph id for its placed members; an unknown id gives
  // none. The node wins when both have the same id.
  auto endMembers = [&](const QString& id) -> std::vector<QString> {
    if (index.contains(id)) return {id};
    return members.value(id);
  };
  QHash<QString, QSet<QString>> adjacency;
  QHash<QPair<QString, QString>, std::size_t> added;
  // Keeps the edges, their gaps and the position map in step. The positions stored here also find
  // an edge's bend points after the layout.
  auto addEdge = [&](const QString& a, const QString& b) {
    added.insert({a, b}, graph.edges.size());
    graph.edges.push_back({index.value(a), index.value(b)});
    graph.gaps.push_back(0);
    adjacency[a].insert(b);
  };
  // A labelled edge asks for room for its label in the gap below its source:
  // its height in vertical flows, its width in horizontal ones, and 6 each side.
  const bool verticalFlow = vertical(chart.direction);
  auto labelRoom = [&](const ChatMermaidEdge& e) -> qreal {
    if (!e.label || e.label->isEmpty()) return 0;
    // The 10 and 6 are the label's margins and must match the label sizes worked out for the
    // routes below, or the room kept would not fit the label.
    const QSizeF size = m.measure(*e.label, styles.edgeLabel, edgeLabelWidthLimit) + QSizeF(10, 6);
    return (verticalFlow ? size.height() : size.width()) + 12;
  };
  // First pass: edges with a node at one end or both. An end that is a subgraph is replaced by
  // each of its members, so a node linked to a subgraph of three gives three layout edges.
  for (const auto& e : chart.edges) {
    if (e.from == e.to || !(index.contains(e.from) || index.contains(e.to))) continue;
    const qreal room = labelRoom(e);
    for (const QString& a : endMembers(e.from)) {
      for (const QString& b : endMembers(e.to)) {
        if (a == b) continue;
        // Each pair of nodes gets one layout edge, whichever way the first chart edge ran. With A
        // to B and then B to A, the second finds the first, adds no cycle, and only widens its gap
        // if its label needs more room.
        auto it = added.constFind({a, b});
        if (it == added.cend()) it = added.constFind({b, a});
        if (it == added.cend()) {
          addEdge(a, b);
          it = added.constFind({a, b});
        }
        graph.gaps[*it] = std::max(graph.gaps[*it], room);
      }
    }
  }
  // Second pass: edges between two subgraphs. They go through an anchor on each side, so 3 members
  // linked to 4 take 8 layout edges instead of 12. This pass comes second so that its test for
  // cycles sees the edges between nodes.
  for (const auto& e : chart.edges) {
    if (e.from == e.to || index.contains(e.from) || index.contains(e.to)) continue;
    const auto from = endMembers(e.from);
    const auto to = endMembers(e.to);
    if (from.empty() || to.empty()) continue;
    const QSet<QString> fromSet(from.begin(), from.end());
    // Subgraphs that share a member, such as one inside the other, cannot be put one after the
    // other, so the edge does not influence the layout. It is still routed below between the two
    // frames.
    if (std::any_of(to.begin(), to.end(), [&](const QString& id) { return fromSet.contains(id); })) continue;
    // Would it close a cycle? A walk from the target's members.
    QSet<QString> seen;
    // The walk follows the layout edges added so far, anchors included. If it reaches a source
    // member, the source already lies after the target, and the edge is left out of the layout
    // graph. The seen set ends the walk where the graph already has cycles.
    std::vector<QString> stack(to.begin(), to.end());
    bool cycle = false;
    while (!stack.empty() && !cycle) {
      const QString v = stack.back();
      stack.pop_back();
      if (seen.contains(v)) continue;
      seen.insert(v);
      if (fromSet.contains(v)) cycle = true;
      for (const QString& next : adjacency.value(v)) stack.push_back(next);
    }
    if (cycle) continue;
    auto anchor = [&](const char* word, const QString& id) {
      // The NUL characters keep an anchor's name apart from ordinary ids. Each subgraph has at
      // most one anchor for leaving and one for entering, shared by all its edges.
      const QString name = QChar(0) + QLatin1String(word) + QChar(0) + id;
      if (!index.contains(name)) {
        index.insert(name, int(graph.sizes.size()));
        graph.sizes.push_back(QSizeF(1, 1));
      }
      return name;
    };
    const QString out = anchor("group-out", e.from);
    const QString in = anchor("group-in", e.to);
    auto addOnce = [&](const QString& a, const QString& b) {
      if (!added.contains({a, b})) addEdge(a, b);
    };
    const qreal room = labelRoom(e);
    // The edge between the anchors is added first when there is a label, so that the last gap is
    // its own and can take the room. The addOnce below then finds it and adds no second one.
    if (room > 0 && !added.contains({out, in})) {
      addEdge(out, in);
      graph.gaps.back() = room;
    }
    for (const QString& a : from) addOnce(a, out);
    addOnce(out, in);
    for (const QString& b : to) addOnce(in, b);
  }

  // Frames take room between the layers their members' edges cross: an edge
  // leaving subgraphs needs the bottom (or far side) inset of the outermost
  // one below its source, one entering subgraphs the top (or near side)
  // inset of the outermost one above its target, and a little between.
  const qreal band = subgraphTitleBand(chart, styles, m);
  {
    const auto levels = subgraphNestingLevels(chart);
    QHash<QString, QSet<QString>> inside;  // node id -> the subgraphs holding it
    for (const auto& sub : chart.subgraphs) {
      for (const QString& id : sub.nodeIds) inside[id].insert(sub.id);
    }
    // Made only now that no more edges are added, so that it has one entry per layout edge.
    graph.gapsBefore.assign(graph.edges.size(), 0);
    QHash<int, QString> idOf;
    for (const auto& node : chart.nodes) idOf.insert(index.value(node.id), node.id);
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
      const auto [a, b] = graph.edges[e];
      // Edges to or from anchors are passed over: only model nodes have an entry here.
      if (!idOf.contains(a) || !idOf.contains(b)) continue;
      // Looked up, not inserted: a reference into the hash would not outlive
      // the insert of the other end's entry.
      const QSet<QString> from = inside.value(idOf.value(a));
      const QSet<QString> to = inside.value(idOf.value(b));
      qreal leave = 0, enter = 0;
      // A subgraph that holds both ends has its frame around the whole edge, so it takes no room
      // in the gap; only frames the edge crosses count.
      for (const QString& s : from) {
        if (!to.contains(s)) leave = std::max(leave, levels.value(s) * 16.0 + 18);
      }
      for (const QString& s : to) {
        if (from.contains(s)) continue;
        enter = std::max(enter, verticalFlow ? levels.value(s) * band + 34 : levels.value(s) * 16.0 + 18);
      }
      // A label (its room is in `gaps` already) stands outside the frames.
      const qreal label = graph.gaps[e];
      // An unlabelled edge from one innermost subgraph to another in a vertical flow has a leave
      // of 18 and an enter of 34, so the gap gets 32 and the gap before the target 66.
      if (leave > 0) graph.gaps[e] = label + leave + 14;
      if (enter > 0) graph.gapsBefore[e] = enter + 14 + label + leave;
    }
  }

  // 3-4: the layered layout; model nodes read back.
  LayeredLayoutSettings settings;
  settings.orientation = flowDirectionToLayoutOrientation(chart.direction);
  settings.nodeSeparation = nodeSeparation;
  settings.levelSeparation = levelSeparation;
  settings.shift = QPointF(padLeft, padTop);
  LayeredLayoutDetail detail;
  const auto positions = layOutLayeredGraph(graph, settings, &detail);
  FlowBoxMap boxes;
  // Only as many positions are read as there are model nodes, which drops the anchors: they have
  // shaped the layout and are not drawn.
  for (std::size_t i = 0; i < chart.nodes.size(); ++i) {
    boxes.boxes.push_back({chart.nodes[i].id, QRectF(positions[i], graph.sizes[i])});
  }
  // The points long edges pass through between layers go through the
  // refinement with the boxes (as boxes of no size, named by nothing), so
  // that they keep their places between them.
  const std::size_t realCount = boxes.boxes.size();
  // Holds where each layout edge's bend points begin in the box list. An edge without bends has
  // the same start as the next.
  std::vector<std::size_t> chainStart(graph.edges.size(), 0);
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    chainStart[e] = boxes.boxes.size();
    for (const QPointF& p : detail.bends[e]) boxes.boxes.push_back({QString(), QRectF(p, QSizeF(0, 0))});
  }

  // 5: refinement.
  const D d = chart.direction;
  // Alignment can bring the boxes of a row closer together, so spreading follows it, and what
  // still overlaps is resolved last.
  boxes = resolveNodeOverlaps(spreadWithinLayers(d, alignLayerCentres(d, boxes)));
  boxes = resolveNodeOverlaps(separateSiblingSubgraphs(chart, boxes, band));
  // Closing wide gaps may bring frames near each other again, so the siblings are separated a
  // second time.
  boxes = resolveNodeOverlaps(separateSiblingSubgraphs(chart, compactCrossAxisGaps(d, boxes), band));
  boxes = keepOutsidersOutOfFrames(chart, boxes, band);
  std::vector<QPointF> bendPoints;
  // The bend points come back in the order they were pushed, since no refinement step reorders
  // boxes. They must be taken out before the resize, which leaves only real nodes for the frames
  // and routes.
  for (std::size_t i = realCount; i < boxes.boxes.size(); ++i) bendPoints.push_back(boxes.boxes[i].second.topLeft());
  boxes.boxes.resize(realCount);

  // The band each layer's boxes take along the flow, to run routes through
  // the gaps between them.
  const bool forwardAxis = d == D::topDown || d == D::leftRight;
  // These three let the routing below serve all four directions with one set of code, in terms of
  // the flow and the axis across it. Putting a point's two parts back together with the last one
  // gives the same point.
  const auto along = [&](QPointF p) { return vertical(d) ? p.y() : p.x(); };
  const auto across = [&](QPointF p) { return vertical(d) ? p.x() : p.y(); };
  const auto at = [&](qreal crossing, qreal flow) {
    return vertical(d) ? QPointF(crossing, flow) : QPointF(flow, crossing);
  };
  int layerCount = 0;
  for (std::size_t i = 0; i < realCount; ++i) layerCount = std::max(layerCount, detail.layers[i] + 1);
  std::vector<qreal> bandLow(std::size_t(layerCount), std::numeric_limits<qreal>::infinity());
  std::vector<qreal> bandHigh(std::size_t(layerCount), -std::numeric_limits<qreal>::infinity());
  for (std::size_t i = 0; i < realCount; ++i) {
    const QRectF& r = boxes.boxes[i].second;
    const std::size_t k = std::size_t(detail.layers[i]);
    bandLow[k] = std::min(bandLow[k], along(r.topLeft()));
    bandHigh[k] = std::max(bandHigh[k], along(r.bottomRight()));
  }
  // The middle of the gap after layer k (towards layer k + 1), when the two
  // bands do not overlap.
  const auto gapAfter = [&](int k) -> std::optional<qreal> {
    if (k < 0 || k + 1 >= layerCount) return std::nullopt;
    // In a reversed flow the next layer lies at smaller coordinates, so the near edges swap roles.
    // With bands 0-50 and 90-140 in a forward flow the middle is 70.
    const qreal a = forwardAxis ? bandHigh[std::size_t(k)] : bandLow[std::size_t(k)];
    const qreal b = forwardAxis ? bandLow[std::size_t(k) + 1] : bandHigh[std::size_t(k) + 1];
    if (forwardAxis ? b <= a : b >= a) return std::nullopt;
    return (a + b) / 2;
  };
  // A forward edge between two boxes: out of the source's side facing the
  // flow, across each gap in its middle, through the layers between at the
  // points kept for it, into the target's facing side.
  const auto throughLayers = [&](std::size_t from, std::size_t to,
                                 const std::vector<QPointF>& bends) -> std::vector<QPointF> {
    const int lf = detail.layers[from], lt = detail.layers[to];
    // One bend is needed for each layer passed over: from layer 1 to layer 4 there must be two. An
    // empty result, here or where a gap is missing, tells the caller to keep the simple route.
    if (lt - lf != int(bends.size()) + 1) return {};
    const QRectF F = boxes.boxes[from].second, T = boxes.boxes[to].second;
    const auto facing = [&](const QRectF& r, bool out) {
      // Leaving along a forward flow and entering against a reversed one both use the side with
      // the larger coordinate: the bottom in vertical flows, the right in horizontal ones.
      const bool high = forwardAxis == out;
      if (vertical(d)) return QPointF(cx(r), high ? r.bottom() : r.top());
      return QPointF(high ? r.right() : r.left(), cy(r));
    };
    const QPointF start = facing(F, true), end = facing(T, false);
    std::vector<QPointF> pts{start};
    qreal current = across(start);
    // In each gap the route goes on to the middle, then sideways to the next bend's line, or to
    // the target's in the last gap. Sideways moves thus stay between the layers' bands, and a next
    // point already in line adds no corner.
    for (int k = lf; k < lt; ++k) {
      const auto g = gapAfter(k);
      if (!g) return {};
      const qreal next = k + 1 < lt ? across(bends[std::size_t(k - lf)]) : across(end);
      pts.push_back(at(current, *g));
      if (std::abs(next - current) > 0.01) pts.push_back(at(next, *g));
      current = next;
    }
    pts.push_back(end);
    std::vector<QPointF> out;
    // Drops middle points of straight runs: (0,0), (0,10), (0,20) becomes (0,0), (0,20). The
    // number of points is tested further down, so needless ones would change what happens to the
    // route.
    for (const QPointF& p : pts) {
      if (out.size() >= 2) {
        const QPointF a = out[out.size() - 2], b = out.back();
        if ((std::abs(a.x() - b.x()) < 0.01 && std::abs(b.x() - p.x()) < 0.01) ||
            (std::abs(a.y() - b.y()) < 0.01 && std::abs(b.y() - p.y()) < 0.01)) {
          out.back() = p;
          continue;
        }
      }
      out.push_back(p);
    }
    return out;
  };
  QHash<QString, std::size_t> nodeIndex;
  for (std::size_t i = 0; i < realCount; ++i) nodeIndex.insert(boxes.boxes[i].first, i);

  // 6-7: routing boxes and the largest edges.
  QHash<QString, QRectF> routing;
  qreal maxRight = 0, maxBottom = 0;
  for (const auto& [id, r] : boxes.boxes) {
    routing.insert(id, r);
    maxRight = std::max(maxRight, r.right());
    maxBottom = std::max(maxBottom, r.bottom());
  }
  auto frames = buildSubgraphFrames(chart, boxes, styles, m, band);
  for (const auto& f : frames) {
    // Frames are added after the nodes, so when a subgraph and a node have the same id, routes end
    // at the frame. Widening the outer edges here as well keeps the back edges' lanes outside the
    // frames.
    routing.insert(f.subgraph.id, f.frame);
    maxRight = std::max(maxRight, f.frame.right());
    maxBottom = std::max(maxBottom, f.frame.bottom());
  }

  // 8: lanes, routes and label sizes; routes go round the boxes in their way.
  std::vector<QRectF> nodeRects;
  QHash<QString, int> obstacleOf;
  for (const auto& [id, r] : boxes.boxes) {
    // The obstacle number is the box's position in the list the router gets, so both are filled in
    // the same loop.
    obstacleOf.insert(id, int(nodeRects.size()));
    nodeRects.push_back(r);
  }
  DiagramRouter router(std::move(nodeRects));
  // An end that names a subgraph is its frame, not a box among the obstacles.
  QSet<QString> framed;
  for (const auto& fr : frames) framed.insert(fr.subgraph.id);
  const auto endOf = [&](const QString& id) {
    return DiagramRouteEnd{routing.value(id), framed.contains(id) ? -1 : obstacleOf.value(id, -1), kRouteAnySide};
  };
  const auto lanes = assignBackEdgeLanes(routing, chart);
  // Edges that run the same way between the same two ends: each its own
  // rung of a ladder across the gap between them, its label on its rung.
  QHash<QPair<QString, QString>, std::vector<std::size_t>> parallel;
  for (std::size_t i = 0; i < chart.edges.size(); ++i) {
    const auto& e = chart.edges[i];
    if (e.from == e.to || !routing.contains(e.from) || !routing.contains(e.to)) continue;
    // Back edges stay out of the groups: their lanes already keep them apart.
    if (isBackEdge(d, routing.value(e.from), routing.value(e.to))) continue;
    parallel[{e.from, e.to}].push_back(i);
  }
  const auto labelSizeOf = [&](const ChatMermaidEdge& e) {
    return e.label && !e.label->isEmpty() ? m.measure(*e.label, styles.edgeLabel, edgeLabelWidthLimit) + QSizeF(10, 6)
                                          : QSizeF(0, 0);
  };
  std::vector<ChatMermaidEdgeRoute> routes;
  for (std::size_t i = 0; i < chart.edges.size(); ++i) {
    const auto& e = chart.edges[i];
    // An edge with an undrawn end gets no route, so routes and chart edges may differ in number;
    // lanes and groups go by the chart's index.
    if (!routing.contains(e.from) || !routing.contains(e.to)) continue;
    const QSizeF size = e.label && !e.label->isEmpty()
                            ? m.measure(*e.label, styles.edgeLabel, edgeLabelWidthLimit) + QSizeF(10, 6)
                            : QSizeF(0, 0);
    const QRectF f = routing.value(e.from);
    if (e.from == e.to) {
      routes.push_back({e, selfLoop(router, f, endOf(e.from).obstacle), {}, size});
      router.reserve(routes.back().points);
      continue;
    }
    const QRectF t = routing.value(e.to);
    ChatMermaidEdgeRoute route = routeEdge(e, d, f, t, lanes[i], size, maxRight, maxBottom);
    const bool nodes =
        !framed.contains(e.from) && !framed.contains(e.to) && nodeIndex.contains(e.from) && nodeIndex.contains(e.to);
    if (nodes && !isBackEdge(d, f, t)) {
      const std::size_t a = nodeIndex.value(e.from), b = nodeIndex.value(e.to);
      // The layout graph may hold this pair the other way round, from an earlier edge. Its bends
      // then run from target to source and are reversed before use.
      auto it = added.constFind({e.from, e.to});
      const bool same = it != added.cend();
      if (!same) it = added.constFind({e.to, e.from});
      if (it != added.cend()) {
        const std::size_t gi = *it;
        // The starts were counted in the full box list, where the real nodes come first, so their
        // number is taken off: with 5 nodes a start of 7 means the third bend point.
        std::vector<QPointF> bends(bendPoints.begin() + long(chainStart[gi] - realCount),
                                   bendPoints.begin() + long(chainStart[gi] - realCount + detail.bends[gi].size()));
        if (!same) std::reverse(bends.begin(), bends.end());
        auto through = throughLayers(a, b, bends);
        if (!through.empty()) route.points = std::move(through);
      }
    } else if (nodes && route.points.size() == 4) {
      // A back edge whose legs to and from its lane would cross its rows:
      // those legs run in the gaps beside the two boxes' layers instead,
      // leaving and entering the boxes by their sides along the flow.
      const std::size_t a = nodeIndex.value(e.from), b = nodeIndex.value(e.to);
      const int lf = detail.layers[a], lt = detail.layers[b];
      const qreal outside = 14;
      // Beside an outermost layer there is no gap to run in, so the leg goes 14 outside that
      // layer's band instead. The same holds for the gap before the target's layer.
      const qreal out =
          gapAfter(lf).value_or(forwardAxis ? bandHigh[std::size_t(lf)] + outside : bandLow[std::size_t(lf)] - outside);
      const qreal in = gapAfter(lt - 1).value_or(forwardAxis ? bandLow[std::size_t(lt)] - outside
                                                             : bandHigh[std::size_t(lt)] + outside);
      // The second point of a back edge's route lies on its lane in both orientations, so its
      // position across the flow is the lane's.
      const qreal lane = across(route.points[1]);
      std::vector<QPointF> first{route.points[0], route.points[1]}, last{route.points[2], route.points[3]};
      // The two legs are tested and replaced separately. Either form ends on the lane, so joining
      // them always leaves the lane as the stretch between.
      if (router.crosses(first, endOf(e.from).obstacle, endOf(e.to).obstacle)) {
        const QPointF start = vertical(d) ? QPointF(cx(f), forwardAxis ? f.bottom() : f.top())
                                          : QPointF(forwardAxis ? f.right() : f.left(), cy(f));
        first = {start, at(across(start), out), at(lane, out)};
      }
      if (router.crosses(last, endOf(e.from).obstacle, endOf(e.to).obstacle)) {
        const QPointF end = vertical(d) ? QPointF(cx(t), forwardAxis ? t.top() : t.bottom())
                                        : QPointF(forwardAxis ? t.left() : t.right(), cy(t));
        last = {at(lane, in), at(across(end), in), end};
      }
      first.insert(first.end(), last.begin(), last.end());
      route.points = std::move(first);
    }
    // (Only between neighbouring layers: a longer one keeps its way through
    // the layers, where a rung would cross their boxes.)
    const bool neighbours = route.points.size() <= 4;
    if (const auto group = parallel.constFind({e.from, e.to});
        neighbours && group != parallel.cend() && group->size() > 1) {
      // Rungs are spaced by the widest label of the group (the highest in horizontal flows) plus
      // 8, and by at least 12, so that labels on neighbouring rungs stay clear of each other.
      qreal pitch = 12;
      for (std::size_t j : *group) {
        const QSizeF s = labelSizeOf(chart.edges[j]);
        if (!s.isEmpty()) pitch = std::max(pitch, (vertical(d) ? s.width() : s.height()) + 8);
      }
      const std::size_t k = std::size_t(std::find(group->begin(), group->end(), i) - group->begin());
      // Centres the group on the middle between the two ends. With a pitch of 58, three edges lie
      // at -58, 0 and 58, and two at -29 and 29.
      const qreal offset = (qreal(k) - qreal(group->size() - 1) / 2) * pitch;
      const QPointF a = route.points.front(), b = route.points.back();
      if (vertical(d)) {
        // Every edge of the group leaves and enters with the same stub of 8 along the flow, and
        // goes to its own rung between the stubs. The sign follows the direction, so the stubs
        // point away from the boxes.
        const qreal step = d == D::topDown ? 8 : -8;
        const qreal x = (a.x() + b.x()) / 2 + offset;
        route.points = {a, {a.x(), a.y() + step}, {x, a.y() + step}, {x, b.y() - step}, {b.x(), b.y() - step}, b};
      } else {
        const qreal step = d == D::leftRight ? 8 : -8;
        const qreal y = (a.y() + b.y()) / 2 + offset;
        route.points = {a, {a.x() + step, a.y()}, {a.x() + step, y}, {b.x() - step, y}, {b.x() - step, b.y()}, b};
      }
    }
    // This comes after the other changes to the points, since a rung or a lane may itself have
    // been moved into a box. The finished route is then reserved before the next edge is routed.
    route.points = keepClear(router, std::move(route.points), d, isBackEdge(d, f, t), endOf(e.from), endOf(e.to));
    router.reserve(route.points);
    routes.push_back(std::move(route));
  }

  // 9-10: labels against boxes and frames, then the padding.
  // Labels sit on their routes: they keep off the boxes and the frames'
  // titles (not off the frames, which routes inside them cross).
  std::vector<QRectF> obstacles;
  for (const auto& [id, r] : boxes.boxes) obstacles.push_back(r);
  for (const auto& f : frames) obstacles.push_back(f.title);
  // Labels wait until all routes are final, as placing them needs every line. The shift to the
  // padding comes last because it moves all parts together and the label centres must already be
  // set.
  routes = placeEdgeLabels(std::move(routes), obstacles);
  return normalizeToPadding(std::move(routes), std::move(boxes), std::move(frames));
}

}  // namespace nolu
