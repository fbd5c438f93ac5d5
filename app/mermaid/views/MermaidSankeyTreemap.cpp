/*
 * Lays out and paints sankey diagrams and treemaps, each inside a card. For a sankey, links are
 * resolved to node indices, nodes get columns, one scale is chosen for all bars, and ribbons, bars
 * and names are painted in that order. For a treemap, a recursive drawer splits a rectangle among
 * sibling nodes and goes down into each tile large enough to hold children. The views fix the
 * plot's size and place, paint the card first and then run the painter on a shifted canvas, so
 * painters work in coordinates that start at zero.
 */
#include "mermaid/views/MermaidSankeyTreemap.h"

#include "mermaid/views/DiagramColors.h"

#include <QHash>
#include <QLocale>
#include <cmath>
#include <limits>

namespace nolu {

const std::array<QColor, 10> mermaidSankeyPalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
    QColor(0x9A, 0x34, 0x12), QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2),
    QColor(0x4D, 0x7C, 0x0F), QColor(0xDC, 0x26, 0x26)};

const std::array<QColor, 8> mermaidTreemapPalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
    QColor(0x9A, 0x34, 0x12), QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2)};

namespace {

struct SankeyIndex {
  QHash<QString, int> byName;
  std::vector<double> out, in;
  std::vector<std::vector<int>> successors;
};

SankeyIndex indexSankey(const ChatMermaidSankeyDiagram& m) {
  SankeyIndex x;
  const int n = int(m.nodes.size());
  // Insert replaces an earlier entry, so of two nodes sharing a name the later one receives the
  // links.
  for (int i = 0; i < n; ++i) x.byName.insert(m.nodes[std::size_t(i)].name, i);
  x.out.assign(std::size_t(n), 0);
  x.in.assign(std::size_t(n), 0);
  x.successors.resize(std::size_t(n));
  for (const auto& l : m.links) {
    const auto s = x.byName.constFind(l.source);
    const auto t = x.byName.constFind(l.target);
    // A link with an unknown end counts on neither side. The painter skips the same links, so the
    // ribbons it draws match these sums.
    if (s == x.byName.cend() || t == x.byName.cend()) continue;
    x.out[std::size_t(*s)] += l.value;
    x.in[std::size_t(*t)] += l.value;
    x.successors[std::size_t(*s)].push_back(*t);
  }
  return x;
}

// Moves each target at least one column right of its source, pass after pass, until nothing
// changes. Without cycles a node thus lands at the length of the longest chain leading to it: with
// links A to B, B to C and A to C, C gets column 2.
std::vector<int> sankeyColumns(const SankeyIndex& x) {
  const std::size_t n = x.successors.size();
  std::vector<int> column(n, 0);
  // Without a cycle n passes are enough, as no chain has more than n - 1 links. Two nodes linked
  // both ways keep pushing each other and stop at columns 4 and 3, leaving 0 to 2 empty.
  for (std::size_t pass = 0; pass < n; ++pass) {
    bool changed = false;
    for (std::size_t l = 0; l < n; ++l) {
      for (int d : x.successors[l]) {
        if (column[std::size_t(d)] < column[l] + 1) {
          column[std::size_t(d)] = column[l] + 1;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  return column;
}

}  // namespace

std::vector<int> MermaidSankeyPainter::columns(const ChatMermaidSankeyDiagram& model) {
  return sankeyColumns(indexSankey(model));
}

void MermaidSankeyPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  if (!model || model->nodes.empty() || model->links.empty()) return;
  const qreal w = size.width();
  const qreal h = size.height();
  const SankeyIndex x = indexSankey(*model);
  const std::vector<int> column = sankeyColumns(x);
  const std::size_t n = column.size();
  const int maxColumn = *std::max_element(column.begin(), column.end());
  std::vector<double> value(n);
  // A bar is as tall as the larger of its two flows: with 10 in and 6 out, the outgoing ribbons
  // take the upper 6 of 10.
  for (std::size_t i = 0; i < n; ++i) value[i] = std::max(x.out[i], x.in[i]);
  std::vector<std::vector<std::size_t>> byColumn(std::size_t(maxColumn) + 1);
  for (std::size_t i = 0; i < n; ++i) byColumn[std::size_t(column[i])].push_back(i);
  std::size_t densest = 1;
  double heaviest = 0;
  for (const auto& c : byColumn) {
    densest = std::max(densest, c.size());
    double sum = 0;
    for (std::size_t i : c) sum += value[i];
    heaviest = std::max(heaviest, sum);
  }
  if (!(heaviest > 0)) return;
  // The last bar, 12 wide, ends at the right edge: a width of 320 and a maxColumn of 2 give 154,
  // so bars start at 0, 154 and 308.
  const qreal step = maxColumn > 0 ? (w - 12) / maxColumn : 0;
  // The biggest gap count and the biggest sum may come from different columns; using both keeps
  // each column within h while the gaps leave room. With h = 260, densest 3 and heaviest 61, the
  // scale is 244 / 61 = 4.
  const qreal scale = (h - qreal(densest - 1) * 8) / heaviest;
  std::vector<QRectF> bar(n);
  for (std::size_t c = 0; c < byColumn.size(); ++c) {
    // A cycle can leave a column empty, and size() - 1 would then wrap around to a huge unsigned
    // value.
    qreal total = qreal(byColumn[c].empty() ? 0 : byColumn[c].size() - 1) * 8;
    for (std::size_t i : byColumn[c]) total += value[i] * scale;
    qreal y = (h - total) / 2;
    for (std::size_t i : byColumn[c]) {
      bar[i] = QRectF(qreal(c) * step, y, 12, value[i] * scale);
      y += value[i] * scale + 8;
    }
  }
  const auto colour = [](std::size_t i) { return mermaidSankeyPalette[i % mermaidSankeyPalette.size()]; };
  // The next free height on the right and left edge of each bar, so ribbons stack in link order.
  // At scale 2, links of 5 and 3 leaving a bar with its top at 10 take 10 to 20 and 20 to 26.
  std::vector<qreal> outAt(n), inAt(n);
  for (std::size_t i = 0; i < n; ++i) outAt[i] = inAt[i] = bar[i].top();
  for (const auto& l : model->links) {
    const auto si = x.byName.constFind(l.source);
    const auto ti = x.byName.constFind(l.target);
    if (si == x.byName.cend() || ti == x.byName.cend()) continue;
    const std::size_t s = std::size_t(*si);
    const std::size_t t = std::size_t(*ti);
    const qreal th = l.value * scale;
    const qreal x0 = bar[s].right();
    const qreal x1 = bar[t].left();
    const qreal mid = (x0 + x1) / 2;
    const qreal y0 = outAt[s];
    const qreal y1 = inAt[t];
    outAt[s] += th;
    inAt[t] += th;
    QPainterPath ribbon(QPointF(x0, y0));
    // Control points halfway across, level with their ends, make the ribbon leave and arrive
    // horizontally; the second curve runs back with the same bend, th lower.
    ribbon.cubicTo(QPointF(mid, y0), QPointF(mid, y1), QPointF(x1, y1));
    ribbon.lineTo(x1, y1 + th);
    ribbon.cubicTo(QPointF(mid, y1 + th), QPointF(mid, y0 + th), QPointF(x0, y0 + th));
    ribbon.closeSubpath();
    canvas.fillPath(ribbon, withDiagramAlpha(colour(s), 0.32));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!(bar[i].height() > 0)) continue;
    QPainterPath p;
    p.addRoundedRect(bar[i], 2, 2);
    canvas.fillPath(p, colour(i));
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The last column touches the right edge, so its names go to the left of the bars.
    const bool left = column[i] == maxColumn;
    const qreal available = left ? bar[i].left() : w - bar[i].right();
    // The upper bound is raised to 24 as well, since std::clamp requires it not to be below the
    // lower one.
    const qreal width = std::clamp<qreal>(available - 6, 24, std::max<qreal>(w, 24));
    const QString name = elideDiagramLine(*measurer, model->nodes[i].name, labelStyle.font, width);
    if (name.isEmpty()) continue;
    const QSizeF ts = diagramLineSize(*measurer, name, labelStyle.font);
    const qreal top = bar[i].center().y() - ts.height() / 2;
    const qreal lx = left ? bar[i].left() - 4 - ts.width() : bar[i].right() + 4;
    canvas.text(QRectF(QPointF(lx, top), ts), name, labelStyle);
  }
}

QString formatTreemapValue(double value) {
  // The limit lies just under the largest qint64, about 9.22e18; beyond it llround's result could
  // not be held.
  if (std::isfinite(value) && value == std::round(value) && std::abs(value) < 9.2e18)
    return QString::number(qint64(std::llround(value)));
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {

struct TreemapItem {
  const ChatMermaidTreemapNode* node;
  QColor colour;
};

class TreemapDrawer {
 public:
  TreemapDrawer(DiagramCanvas& canvas, const DiagramTextMeasurer& m, QFont title, QFont leaf)
      : canvas_(canvas), m_(m), title_(std::move(title)), leaf_(std::move(leaf)) {}

  void level(std::vector<TreemapItem> items, const QRectF& rect) {
    // Items without a positive value would get no area, and worst would rate their row as
    // infinite; the negated test drops NaN too, which would also upset the sort.
    std::erase_if(items, [](const TreemapItem& i) { return !(i.node->value > 0); });
    std::stable_sort(items.begin(), items.end(),
                     [](const TreemapItem& a, const TreemapItem& b) { return a.node->value > b.node->value; });
    if (items.empty() || !(rect.width() > 1 && rect.height() > 1)) return;
    squarify(items, rect);
  }

 private:
  // Rates a row by its most stretched tile, where 1 is a square and larger is worse. Two areas of
  // 8 along a side of 4 make tiles of 4 by 2, which gives 256 / (16 * 8) = 2.
  static qreal worst(const std::vector<TreemapItem>& row, qreal side, qreal scale) {
    if (row.empty()) return std::numeric_limits<qreal>::infinity();
    qreal s = 0;
    qreal amax = 0;
    qreal amin = std::numeric_limits<qreal>::infinity();
    for (const auto& i : row) {
      const qreal a = i.node->value * scale;
      s += a;
      amax = std::max(amax, a);
      amin = std::min(amin, a);
    }
    if (!(s > 0) || !(amin > 0)) return std::numeric_limits<qreal>::infinity();
    return std::max(amax * side * side / (s * s), s * s / (side * side * amin));
  }

  void squarify(const std::vector<TreemapItem>& items, const QRectF& r) {
    double total = 0;
    for (const auto& i : items) total += i.node->value;
    if (!(total > 0)) return;
    const qreal scale = r.width() * r.height() / total;
    std::vector<TreemapItem> row;
    QRectF current = r;
    for (std::size_t k = 0; k < items.size();) {
      const qreal side = std::min(current.width(), current.height());
      std::vector<TreemapItem> with = row;
      with.push_back(items[k]);
      // When the next item would make the row worse, the row is placed and the same item is tried
      // again in the remaining space; the emptied row accepts it, so the loop ends. In a 10 by 5
      // rectangle with areas 20, 20 and 10, the first rates 1.25 alone and 3.2 with the second, so
      // it gets a 4 by 5 tile to itself.
      if (!row.empty() && worst(with, side, scale) > worst(row, side, scale)) {
        current = placeRow(row, current, scale);
        row.clear();
        continue;
      }
      row = std::move(with);
      ++k;
    }
    if (!row.empty()) placeRow(row, current, scale);
  }

  QRectF placeRow(const std::vector<TreemapItem>& row, const QRectF& r, qreal scale) {
    qreal area = 0;
    for (const auto& i : row) area += i.node->value * scale;
    if (!(area > 0)) return r;
    // The strip lies along the shorter side, the one squarify rated the row by; the rest of the
    // rectangle is returned for the next row.
    if (r.width() >= r.height()) {
      const qreal t = area / r.height();
      qreal y = r.top();
      for (const auto& i : row) {
        const qreal h = i.node->value * scale / t;
        placed(i, QRectF(r.left(), y, t, h));
        y += h;
      }
      return QRectF(QPointF(r.left() + t, r.top()), r.bottomRight());
    }
    const qreal t = area / r.width();
    qreal x = r.left();
    for (const auto& i : row) {
      const qreal w = i.node->value * scale / t;
      placed(i, QRectF(x, r.top(), w, t));
      x += w;
    }
    return QRectF(QPointF(r.left(), r.top() + t), r.bottomRight());
  }

  void placed(const TreemapItem& item, const QRectF& rect) {
    draw(item, rect);
    if (item.node->leaf || !(rect.width() > 28 && rect.height() > 30)) return;
    std::vector<TreemapItem> children;
    for (const auto& c : item.node->children) children.push_back({&c, item.colour});
    // The children start 16 down, just below the name, which draw places 1 down and caps at 15.
    level(std::move(children), QRectF(QPointF(rect.left() + 2, rect.top() + 16), rect.bottomRight() - QPointF(2, 2)));
  }

  void draw(const TreemapItem& item, const QRectF& r) {
    if (!(r.width() > 0 && r.height() > 0)) return;
    QPainterPath p;
    p.addRect(r);
    const QColor c = item.colour;
    if (item.node->leaf) {
      canvas_.fillPath(p, withDiagramAlpha(c, 0.55));
      canvas_.strokePath(p, withDiagramAlpha(Qt::white, 0.8), 1.0);
      if (r.width() > 30 && r.height() > 18) {
        const QRectF box = r.adjusted(3, 3, -3, -3);
        // Cut to the tile: as many of the lines as it holds.
        const QString text = elideDiagramBoxText(
            m_, item.node->name + QLatin1Char('\n') + formatTreemapValue(item.node->value), leaf_, box.size(), 3);
        const QSizeF ts = m_.measure(text, leaf_, box.width());
        const qreal top = std::max(box.top(), box.top() + (box.height() - ts.height()) / 2);
        canvas_.text(QRectF(box.left(), top, box.width(), ts.height()), text, {leaf_, Qt::white});
      }
      return;
    }
    canvas_.fillPath(p, withDiagramAlpha(c, 0.08));
    canvas_.strokePath(p, withDiagramAlpha(c, 0.55), 1.0);
    if (r.width() > 24 && r.height() > 16) {
      const QString name = elideDiagramLine(m_, item.node->name, title_, r.width() - 8);
      if (!name.isEmpty()) {
        const QSizeF ts = diagramLineSize(m_, name, title_);
        canvas_.text(QRectF(QPointF(r.left() + 4, r.top() + 1), QSizeF(ts.width(), std::min<qreal>(ts.height(), 15))),
                     name, {title_, c});
      }
    }
  }

  DiagramCanvas& canvas_;
  const DiagramTextMeasurer& m_;
  QFont title_;
  QFont leaf_;
};

}  // namespace

void MermaidTreemapPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  if (!model) return;
  const qreal s = fontSize.value_or(13);
  TreemapDrawer drawer(canvas, *measurer, diagramFont(font, s - 3, 700), diagramFont(font, s - 3, 600));
  std::vector<TreemapItem> roots;
  for (std::size_t j = 0; j < model->roots.size(); ++j)
    roots.push_back({&model->roots[j], mermaidTreemapPalette[j % mermaidTreemapPalette.size()]});
  drawer.level(std::move(roots), QRectF(QPointF(), size));
}

MermaidSankeyView::MermaidSankeyView(std::shared_ptr<const ChatMermaidSankeyDiagram> model,
                                     const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : look_(look) {
  const qreal w = look_.width(320 + 24);
  plot_ = QRectF((w - 320) / 2, 12, 320, 260);
  size_ = QSizeF(w, 260 + 24);
  painter_.model = std::move(model);
  painter_.labelStyle = look_.style(look_.size() - 3, 600);
  // Kept as a pointer, so the measurer must outlive the view.
  painter_.measurer = &measurer;
}

void MermaidSankeyView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  TranslatedDiagramCanvas at(canvas, plot_.topLeft());
  painter_.paint(at, plot_.size());
}

MermaidTreemapView::MermaidTreemapView(std::shared_ptr<const ChatMermaidTreemap> model, const MermaidBlockLook& look,
                                       const DiagramTextMeasurer& measurer)
    : look_(look) {
  const qreal w = look_.width(320 + 24);
  plot_ = QRectF((w - 320) / 2, 12, 320, 220);
  size_ = QSizeF(w, 220 + 24);
  painter_.model = std::move(model);
  painter_.font = look.baseFont;
  painter_.fontSize = look.baseSize;
  painter_.measurer = &measurer;
}

void MermaidTreemapView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  TranslatedDiagramCanvas at(canvas, plot_.topLeft());
  painter_.paint(at, plot_.size());
}

}  // namespace nolu
