/*
 * Draws the relation lines of class and ER diagrams over boxes whose places are already known.
 * Both paint methods walk the relations by index, look the two ends up by name and skip a relation
 * when either end has no position. The index also picks a stored detour with at least two points;
 * otherwise the line runs straight between the boxes. Marks are built from a unit vector along the
 * leg they sit on, so they turn with the line.
 */
#include "mermaid/views/MermaidRelationPainters.h"

#include "mermaid/views/MermaidChartKit.h"

#include <cmath>

namespace nolu {

namespace {

constexpr qreal kLineWidth = 1.6;

std::optional<QPointF> unit(QPointF from, QPointF to) {
  const QPointF d = to - from;
  const qreal len = std::hypot(d.x(), d.y());
  // Coinciding points have no direction, and the negated test stops a NaN length as well; callers
  // then leave the mark out.
  if (!(len > 1e-9)) return std::nullopt;
  return d / len;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath p;
  bool first = true;
  for (const QPointF& q : points) {
    if (first)
      p.moveTo(q);
    else
      p.lineTo(q);
    first = false;
  }
  p.closeSubpath();
  return p;
}

QPainterPath segment(QPointF a, QPointF b) {
  QPainterPath p(a);
  p.lineTo(b);
  return p;
}

}  // namespace

QPointF mermaidBoxExit(const QRectF& box, QPointF target) {
  const QPointF c = box.center();
  const QPointF d = target - c;
  if (std::abs(d.x()) < 1e-9 && std::abs(d.y()) < 1e-9) return c;
  // The nearest side the ray meets.
  qreal t = std::numeric_limits<qreal>::infinity();
  // Each axis gives the multiple of d at which the ray reaches that pair of sides; the smaller
  // comes first. For a 100 by 40 box and d = (100, 50), the values are 0.5 and 0.4, so the ray
  // leaves through the bottom at c + (40, 20).
  if (std::abs(d.x()) > 1e-9) t = std::min(t, box.width() / 2 / std::abs(d.x()));
  if (std::abs(d.y()) > 1e-9) t = std::min(t, box.height() / 2 / std::abs(d.y()));
  return c + d * t;
}

std::vector<QPointF> mermaidStraightRelation(const QRectF& from, const QRectF& to) {
  return {mermaidBoxExit(from, to.center()), mermaidBoxExit(to, from.center())};
}

QPointF mermaidErAnchor(const QRectF& box) { return QPointF(box.center().x(), box.top() + kMermaidErBoxHeight / 2); }

void MermaidClassRelationPainter::paint(DiagramCanvas& canvas) const {
  if (!diagram) return;
  using T = ChatMermaidClassRelationType;
  for (int i = 0; i < int(diagram->relations.size()); ++i) {
    const auto& r = diagram->relations[std::size_t(i)];
    const auto from = positions.constFind(r.from);
    const auto to = positions.constFind(r.to);
    if (from == positions.cend() || to == positions.cend()) continue;
    const QRectF fromBox(*from, sizes.value(r.from));
    const QRectF toBox(*to, sizes.value(r.to));
    const auto detour = detours.constFind(i);
    // The two-point minimum matters below, where line[1] and line[size - 2] are read.
    const std::vector<QPointF> line =
        detour != detours.cend() && detour->size() >= 2 ? *detour : mermaidStraightRelation(fromBox, toBox);
    const bool dashed = r.type == T::dependency || r.type == T::realization;
    QPainterPath path(line.front());
    for (std::size_t k = 1; k < line.size(); ++k) path.lineTo(line[k]);
    canvas.strokePath(path, lineColor, kLineWidth, dashed ? std::vector<qreal>{6, 4} : std::vector<qreal>{});
    // The mark sits where the arrow points: the `to` class, or the `from`
    // class of an arrow written pointing left.
    const QPointF tip = r.markAtFrom ? line.front() : line.back();
    const auto u = unit(r.markAtFrom ? line[1] : line[line.size() - 2], tip);
    if (!u) continue;
    // Points 6 and 12 back from the tip, and 6 to the side. With the tip at (100, 50) on a line
    // coming from the left, the diamond is (100, 50), (94, 56), (88, 50), (94, 44).
    const QPointF m6 = tip - 6 * *u;
    const QPointF m12 = tip - 12 * *u;
    const QPointF n = 6 * QPointF(-u->y(), u->x());
    switch (r.type) {
      case T::composition:
        canvas.fillPath(polygon({tip, m6 + n, m12, m6 - n}), lineColor);
        break;
      case T::aggregation: {
        const QPainterPath diamond = polygon({tip, m6 + n, m12, m6 - n});
        // The white fill hides the end of the line stroked earlier, which would otherwise show
        // inside the mark.
        canvas.fillPath(diamond, Qt::white);
        canvas.strokePath(diamond, lineColor, kLineWidth);
        break;
      }
      case T::association:
      case T::dependency:
        canvas.fillPath(polygon({tip, m12 + n, m12 - n}), lineColor);
        break;
      // Realization lands here too, along with whatever type the cases above leave over.
      default: {
        const QPainterPath triangle = polygon({tip, m12 + n, m12 - n});
        canvas.fillPath(triangle, Qt::white);
        canvas.strokePath(triangle, lineColor, kLineWidth);
        break;
      }
    }
  }
}

void MermaidErRelationPainter::paint(DiagramCanvas& canvas) const {
  if (!diagram) return;
  using C = ChatMermaidErCardinality;
  const auto anchor = [&](const QString& name, QPointF at) {
    // 21 is half of kMermaidErBoxHeight, so this is the centre of the boxes built below; the
    // default width must stay equal to theirs as well.
    return QPointF(at.x() + widths.value(name, 110) / 2, at.y() + 21);
  };
  const auto mark = [&](QPointF p, QPointF q, C cardinality) {
    const auto u = unit(p, q);
    if (!u) return;
    const QPointF n(-u->y(), u->x());
    const QPointF base = p + 20 * *u;
    const auto at = [&](qreal k) { return p + k * *u; };
    const auto bar = [&](qreal k) { canvas.strokePath(segment(at(k) + 6 * n, at(k) - 6 * n), lineColor, kLineWidth); };
    const auto ring = [&](qreal k) {
      QPainterPath c;
      c.addEllipse(at(k), 4, 4);
      canvas.strokePath(c, lineColor, 1.4);
    };
    // Two toes spread from the line at k back toward p, ending 7 to either side at distance 20.
    // The line itself is the middle toe.
    const auto foot = [&](qreal k) {
      canvas.strokePath(segment(at(k), base + 7 * n), lineColor, kLineWidth);
      canvas.strokePath(segment(at(k), base - 7 * n), lineColor, kLineWidth);
    };
    switch (cardinality) {
      case C::exactlyOne:
        bar(17);
        bar(23);
        break;
      case C::zeroOrOne:
        ring(16);
        bar(24);
        break;
      case C::oneOrMore:
        bar(16);
        foot(26);
        break;
      // The ring covers 11 to 19 and so stays clear of the toes, which end at 20.
      case C::zeroOrMore:
        ring(15);
        foot(25);
        break;
    }
  };
  for (int i = 0; i < int(diagram->relations.size()); ++i) {
    const auto& r = diagram->relations[std::size_t(i)];
    const auto from = positions.constFind(r.from);
    const auto to = positions.constFind(r.to);
    if (from == positions.cend() || to == positions.cend()) continue;
    const QPointF a = anchor(r.from, *from);
    const QPointF b = anchor(r.to, *to);
    const auto detour = detours.constFind(i);
    if (detour != detours.cend() && detour->size() >= 2) {
      // Round other boxes: the marks look along the first and last legs.
      QPainterPath path(detour->front());
      for (std::size_t k = 1; k < detour->size(); ++k) path.lineTo((*detour)[k]);
      canvas.strokePath(path, lineColor, kLineWidth);
      mark(detour->front(), (*detour)[1], r.fromCardinality);
      mark(detour->back(), (*detour)[detour->size() - 2], r.toCardinality);
    } else {
      canvas.strokePath(segment(a, b), lineColor, kLineWidth);
      // The boxes cover their middles: the marks start where the line leaves
      // each box, so they show.
      const QRectF fromBox(*from, QSizeF(widths.value(r.from, 110), kMermaidErBoxHeight));
      const QRectF toBox(*to, QSizeF(widths.value(r.to, 110), kMermaidErBoxHeight));
      // Without a detour, a relation of an entity with itself has a == b; mark then finds no
      // direction and adds nothing.
      const QPointF aEdge = a == b ? a : mermaidBoxExit(fromBox, b);
      const QPointF bEdge = a == b ? b : mermaidBoxExit(toBox, a);
      mark(aEdge, b, r.fromCardinality);
      mark(bEdge, a, r.toCardinality);
    }
    if (r.label.isEmpty()) continue;
    const QSizeF ts = diagramLineSize(*measurer, r.label, labelStyle.font);
    // Without a stored centre the label goes by the straight line between the anchors, even when
    // the line drawn is a detour.
    const QPointF centre = labelCentres.value(i, (a + b) / 2 - QPointF(0, 12));
    const QRectF box(centre - QPointF(ts.width() + 10, ts.height() + 6) / 2, QSizeF(ts.width() + 10, ts.height() + 6));
    QPainterPath back;
    back.addRoundedRect(box, 4, 4);
    canvas.fillPath(back, labelBackground);
    canvas.text(QRectF(box.topLeft() + QPointF(5, 3), ts), r.label, labelStyle);
  }
}

}  // namespace nolu
