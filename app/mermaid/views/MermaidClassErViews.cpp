/*
 * Lays out class and entity-relationship diagrams on a grid of at most four columns and paints
 * them. Each constructor places the boxes first, since the search for ways round them needs all of
 * them, then finds detours for relations whose straight line would cross another box. If a detour
 * or label runs past the top or left edge, everything placed so far is shifted together. Relations
 * refer to boxes by name or id, while detours and labels are keyed by the relation's index in the
 * model. The geometry() methods report the same boxes and lines that the layout produced.
 */
#include "mermaid/views/MermaidClassErViews.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/DiagramRouter.h"

#include <functional>

namespace nolu {

namespace {

// Moves the boxes (and everything placed with them) right and down when a
// way round them runs past the drawing's top or left edge; the room it
// takes, which the content grows by.
QPointF roomForDetours(const QHash<int, std::vector<QPointF>>& detours, const std::vector<QRectF>& labels) {
  // Starting from zero means the result can only push right and down, and is null when nothing
  // sticks out. A bend at x = -10 gives -14 with the margin of 4, so a shift of 14.
  qreal left = 0, top = 0;
  for (const auto& d : detours) {
    for (const QPointF& p : d) {
      left = std::min(left, p.x() - 4);
      top = std::min(top, p.y() - 4);
    }
  }
  for (const QRectF& r : labels) {
    left = std::min(left, r.left() - 4);
    top = std::min(top, r.top() - 4);
  }
  return QPointF(-left, -top);
}

// The relations whose straight line between `boxes[from]` and `boxes[to]`
// would run through another box, with their ways round.
QHash<int, std::vector<QPointF>> detoursAround(const std::vector<QRectF>& boxes,
                                               const std::vector<std::pair<int, int>>& ends,
                                               const std::function<std::vector<QPointF>(int, int)>& straight) {
  QHash<int, std::vector<QPointF>> out;
  DiagramRouter router(boxes);
  for (int i = 0; i < int(ends.size()); ++i) {
    const auto [a, b] = ends[std::size_t(i)];
    // Skips relations with an unknown end, marked -1, and those from a box to itself.
    if (a < 0 || b < 0 || a == b) continue;
    // A relation left out of the result keeps its straight line; callers read a missing key that
    // way.
    if (!router.crosses(straight(a, b), a, b)) continue;
    auto way = router.route({boxes[std::size_t(a)], a}, {boxes[std::size_t(b)], b});
    // Has to come before the insert below, which moves the points out of way.
    router.reserve(way);
    // Fewer than two points make no line, so such a relation falls back to the straight one.
    if (way.size() >= 2) out.insert(i, std::move(way));
  }
  return out;
}

void paintBox(DiagramCanvas& canvas, const QRectF& rect, const QColor& fill, const QColor& border) {
  QPainterPath path;
  path.addRoundedRect(rect, 10, 10);
  // Filled before it is stroked, so the fill does not cover the inner half of the border.
  canvas.fillPath(path, fill);
  canvas.strokePath(path, border, 1.2);
}

}  // namespace

MermaidClassDiagramView::MermaidClassDiagramView(std::shared_ptr<const ChatMermaidClassDiagram> diagram,
                                                 const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)),
      look_(look, 0.88),
      measurer_(measurer),
      boxFill_(diagramBoxFillColor(look.surfaceColor)) {
  maxView_ = 420;
  const qreal s = look_.size();
  titleStyle_ = look_.style(s - 1, 700);
  rowStyle_ = look_.style(s - 2);
  // Rows as high as the line height asks, or as the font's lines are when
  // taller: members never overlap.
  rowHeight_ = std::max(std::round((s - 2) * 1.3 * 10) / 10,
                        diagramLineSize(measurer, QStringLiteral("Ag"), rowStyle_.font).height());
  const auto& classes = diagram_->classes;
  const int n = int(classes.size());
  // At least one column even without classes, which keeps the divisions and remainders by columns
  // valid.
  const int columns = std::clamp(n, 1, 4);
  // Rounds up: six classes in four columns need (6 + 3) / 4 = 2 rows.
  const int rows = (n + columns - 1) / std::max(columns, 1);
  std::vector<qreal> widths(static_cast<std::size_t>(n));
  std::vector<qreal> estimates(static_cast<std::size_t>(n));
  std::vector<qreal> columnWidth(std::size_t(columns), 140);
  std::vector<qreal> rowHeight(std::size_t(std::max(rows, 1)), 36);
  for (int i = 0; i < n; ++i) {
    const auto& c = classes[std::size_t(i)];
    qreal w = diagramLineSize(measurer, c.name, titleStyle_.font).width();
    for (const QString& m : c.members) w = std::max(w, diagramLineSize(measurer, m, rowStyle_.font).width());
    // The 28 is the padding of 14 on either side that paint() takes off again.
    widths[std::size_t(i)] = std::max<qreal>(w + 28, 140);
    // A fixed estimate that spaces the grid rows, separate from the measured height the box is
    // drawn with: three members count as 36 + 66 + 12 = 114.
    estimates[std::size_t(i)] = 36 + (c.members.empty() ? 0 : qreal(c.members.size()) * 22 + 12);
    auto& cw = columnWidth[std::size_t(i % columns)];
    cw = std::max(cw, widths[std::size_t(i)]);
    auto& rh = rowHeight[std::size_t(i / columns)];
    rh = std::max(rh, estimates[std::size_t(i)]);
  }
  qreal right = 0;
  qreal bottom = 0;
  for (int i = 0; i < n; ++i) {
    qreal x = 0;
    // A column starts after the widths of those before it, with gaps of 56; rows below do likewise
    // with gaps of 48. The sixth class of six sits in column 1, row 1.
    for (int k = 0; k < i % columns; ++k) x += columnWidth[std::size_t(k)] + 56;
    qreal y = 0;
    for (int k = 0; k < i / columns; ++k) y += rowHeight[std::size_t(k)] + 48;
    const auto& c = classes[std::size_t(i)];
    // The drawn height: the title cell, then the member block.
    const qreal title = 8 + diagramLineSize(measurer, c.name, titleStyle_.font).height() + 8;
    // The separator of 1, 6 above the members, 2 after each row and 6 below. paint() steps through
    // the same numbers, so a change here must be made there too. Three rows of 15.6 take 65.8.
    const qreal members = c.members.empty() ? 0 : 1 + 6 + qreal(c.members.size()) * (rowHeight_ + 2) + 6;
    titleHeights_.push_back(title);
    boxes_.push_back(QRectF(x, y, widths[std::size_t(i)], title + members));
    right = std::max(right, x + widths[std::size_t(i)]);
    bottom = std::max(bottom, y + std::max(estimates[std::size_t(i)], title + members));
    // Keyed by id, so a repeated id leaves the last box as the one its relations attach to. boxOf
    // below resolves duplicates the same way.
    relations_.positions.insert(c.id, QPointF(x, y));
    relations_.sizes.insert(c.id, boxes_.back().size());
  }
  relations_.diagram = diagram_;
  relations_.lineColor = look_.ink;
  size_ = QSizeF(right + 24, bottom + 24);
  QHash<QString, int> boxOf;
  for (int i = 0; i < n; ++i) boxOf.insert(classes[std::size_t(i)].id, i);
  std::vector<std::pair<int, int>> ends;
  // One entry per relation, unknown ids included as -1, so that an index into ends is also an
  // index into the model's relations.
  for (const auto& r : diagram_->relations) ends.push_back({boxOf.value(r.from, -1), boxOf.value(r.to, -1)});
  relations_.detours = detoursAround(boxes_, ends, [&](int a, int b) {
    return mermaidStraightRelation(boxes_[std::size_t(a)], boxes_[std::size_t(b)]);
  });
  const QPointF room = roomForDetours(relations_.detours, {});
  // Boxes, positions and detours must all move by the same amount, or lines would come away from
  // their boxes. Box sizes and title heights do not depend on the place and stay.
  if (!room.isNull()) {
    for (QRectF& b : boxes_) b.translate(room);
    for (auto& p : relations_.positions) p += room;
    for (auto& d : relations_.detours) {
      for (QPointF& p : d) p += room;
    }
    // The card grows by the shift, which keeps the margin of 24 on the right and at the bottom.
    size_ += QSizeF(room.x(), room.y());
  }
}

DiagramGeometry MermaidClassDiagramView::geometry() const {
  DiagramGeometry g;
  QHash<QString, QRectF> boxOf;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    g.boxes.push_back({diagram_->classes[i].id, boxes_[i]});
    boxOf.insert(diagram_->classes[i].id, boxes_[i]);
  }
  for (int i = 0; i < int(diagram_->relations.size()); ++i) {
    const auto& r = diagram_->relations[std::size_t(i)];
    // Relations that name an unknown class are left out, but i still counts them, so it keeps
    // matching the keys of the detours.
    if (!boxOf.contains(r.from) || !boxOf.contains(r.to)) continue;
    g.routes.push_back({r.from, r.to,
                        relations_.detours.value(i, mermaidStraightRelation(boxOf.value(r.from), boxOf.value(r.to))),
                        std::nullopt});
  }
  return g;
}

void MermaidClassDiagramView::paint(DiagramCanvas& canvas) const {
  // Drawn first, so the boxes lie over any part of a line that reaches under them.
  relations_.paint(canvas);
  const QColor separator = withDiagramAlpha(look_.ink, 0.3);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto& c = diagram_->classes[i];
    const QRectF& box = boxes_[i];
    paintBox(canvas, box, boxFill_, look_.ink);
    const qreal title = titleHeights_[i];
    // Takes off the 8 above and below that the constructor put into the title height.
    canvas.text(QRectF(box.left() + 14, box.top() + 8, box.width() - 28, title - 16), c.name, titleStyle_);
    if (c.members.empty()) continue;
    QPainterPath line;
    // A filled strip 1 high instead of a stroked line, matching the 1 counted in the layout.
    line.addRect(QRectF(box.left(), box.top() + title, box.width(), 1));
    canvas.fillPath(line, separator);
    qreal y = box.top() + title + 1 + 6;
    for (const QString& m : c.members) {
      // Start-aligned: the line's own width from the left padding.
      const qreal w = std::min(box.width() - 28, diagramLineSize(measurer_, m, rowStyle_.font).width());
      canvas.text(QRectF(box.left() + 14, y + 1, w, rowHeight_), m, rowStyle_);
      y += rowHeight_ + 2;
    }
  }
}

MermaidErView::MermaidErView(std::shared_ptr<const ChatMermaidErDiagram> diagram, const MermaidBlockLook& look,
                             const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)), look_(look, 0.88), boxFill_(diagramBoxFillColor(look.surfaceColor)) {
  maxView_ = 380;
  const qreal s = look_.size();
  titleStyle_ = look_.style(s - 1, 700);
  const int n = int(diagram_->entities.size());
  const int columns = std::clamp(n, 1, 4);
  qreal right = 0;
  qreal bottom = 0;
  for (int i = 0; i < n; ++i) {
    const auto& e = diagram_->entities[std::size_t(i)];
    const qreal w = std::max<qreal>(diagramLineSize(measurer, e.name, titleStyle_.font).width() + 28, 110);
    // The grid has fixed steps here, unlike the class diagram's: the entity at index 5 goes to
    // column 1, row 1, at (190, 98).
    const QPointF at(qreal(i % columns) * 190, qreal(i / columns) * 98);
    boxes_.push_back(QRectF(at, QSizeF(w, 42)));
    right = std::max(right, at.x() + w);
    bottom = std::max(bottom, at.y() + 42);
    relations_.positions.insert(e.name, at);
    relations_.widths.insert(e.name, w);
  }
  relations_.diagram = diagram_;
  relations_.lineColor = look_.ink;
  relations_.labelStyle = look_.style(s - 2, 400, true);
  relations_.labelBackground = diagramSurfaceColor(look.surfaceColor);
  // Kept as a pointer, so the measurer must outlive the view.
  relations_.measurer = &measurer;
  size_ = QSizeF(right + 24, bottom + 24);

  QHash<QString, int> boxOf;
  for (int i = 0; i < n; ++i) boxOf.insert(diagram_->entities[std::size_t(i)].name, i);
  std::vector<std::pair<int, int>> ends;
  for (const auto& r : diagram_->relations) ends.push_back({boxOf.value(r.from, -1), boxOf.value(r.to, -1)});
  relations_.detours = detoursAround(boxes_, ends, [&](int a, int b) {
    return mermaidStraightRelation(boxes_[std::size_t(a)], boxes_[std::size_t(b)]);
  });
  // Labels: 12 above the middle of a straight line where that is free, else
  // on the line (the way round) where it keeps off the boxes and the others.
  std::vector<std::vector<QPointF>> lines;
  std::vector<QSizeF> sizes;
  std::vector<std::optional<QPointF>> preferred;
  // The model index of each relation that gets a label. lines, sizes and preferred grow in step
  // with it, so entry k of each belongs to relation labelled[k].
  std::vector<int> labelled;
  for (int i = 0; i < int(diagram_->relations.size()); ++i) {
    const auto& r = diagram_->relations[std::size_t(i)];
    const auto [a, b] = ends[std::size_t(i)];
    if (a < 0 || b < 0 || r.label.isEmpty()) continue;
    const QRectF& fa = boxes_[std::size_t(a)];
    const QRectF& fb = boxes_[std::size_t(b)];
    const auto detour = relations_.detours.constFind(i);
    const bool straight = detour == relations_.detours.cend();
    // A relation from an entity to itself has no detour and counts as straight; its line is just
    // the anchor point of its box.
    lines.push_back(straight ? (a == b ? std::vector<QPointF>{mermaidErAnchor(fa)} : mermaidStraightRelation(fa, fb))
                             : *detour);
    const QSizeF ts = diagramLineSize(measurer, r.label, relations_.labelStyle.font);
    // Adds 5 at each side of the text and 3 above and below.
    sizes.push_back(QSizeF(ts.width() + 10, ts.height() + 6));
    // With anchors at (50, 20) and (250, 20) the wanted centre is (150, 8). A detour has no such
    // wish, and its label is placed along the way.
    preferred.push_back(straight
                            ? std::optional<QPointF>((mermaidErAnchor(fa) + mermaidErAnchor(fb)) / 2 - QPointF(0, 12))
                            : std::nullopt);
    labelled.push_back(i);
  }
  const auto centres = placeDiagramRouteLabels(lines, sizes, boxes_, preferred);
  std::vector<QRectF> labelRects;
  for (std::size_t k = 0; k < labelled.size(); ++k) {
    relations_.labelCentres.insert(labelled[k], centres[k]);
    labelRects.push_back(QRectF(centres[k] - QPointF(sizes[k].width(), sizes[k].height()) / 2, sizes[k]));
  }
  // Labels count too, since one raised above a relation in the top row may reach past the upper
  // edge.
  const QPointF room = roomForDetours(relations_.detours, labelRects);
  if (!room.isNull()) {
    for (QRectF& b : boxes_) b.translate(room);
    for (auto& p : relations_.positions) p += room;
    for (auto& d : relations_.detours) {
      for (QPointF& p : d) p += room;
    }
    // The label centres belong to the same layout and move with it; labelRects keep the old
    // coordinates and are not used after this.
    for (auto& c : relations_.labelCentres) c += room;
    size_ += QSizeF(room.x(), room.y());
  }
  // Built only after the shift, from the moved centres, so that geometry() reports labels where
  // they are painted.
  for (std::size_t k = 0; k < labelled.size(); ++k) {
    const QPointF c = relations_.labelCentres.value(labelled[k]);
    labelBoxes_.insert(labelled[k], QRectF(c - QPointF(sizes[k].width(), sizes[k].height()) / 2, sizes[k]));
  }
}

DiagramGeometry MermaidErView::geometry() const {
  DiagramGeometry g;
  QHash<QString, QRectF> boxOf;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    g.boxes.push_back({diagram_->entities[i].name, boxes_[i]});
    boxOf.insert(diagram_->entities[i].name, boxes_[i]);
  }
  for (int i = 0; i < int(diagram_->relations.size()); ++i) {
    const auto& r = diagram_->relations[std::size_t(i)];
    if (!boxOf.contains(r.from) || !boxOf.contains(r.to)) continue;
    const QRectF a = boxOf.value(r.from), b = boxOf.value(r.to);
    // Without a detour the route is the straight line between the two anchors.
    DiagramGeometry::Route route{r.from, r.to, relations_.detours.value(i, {mermaidErAnchor(a), mermaidErAnchor(b)}),
                                 std::nullopt};
    // Relations without a text have no entry, so their route keeps an empty label.
    if (const auto box = labelBoxes_.constFind(i); box != labelBoxes_.cend()) route.label = *box;
    g.routes.push_back(std::move(route));
  }
  return g;
}

void MermaidErView::paint(DiagramCanvas& canvas) const {
  // Relations go first, so the boxes painted after them cover the line ends inside.
  relations_.paint(canvas);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    paintBox(canvas, boxes_[i], boxFill_, look_.ink);
    canvas.text(boxes_[i].adjusted(14, 0, -14, 0), diagram_->entities[i].name, titleStyle_);
  }
}

}  // namespace nolu
