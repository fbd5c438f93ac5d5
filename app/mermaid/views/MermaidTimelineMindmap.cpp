/*
 * Holds two separate diagrams that share a helper for rounded boxes. The timeline is laid out in
 * its constructor by running a y position down through title, section bands and period rows, and
 * paint() only fills the stored rectangles. The mindmap is measured recursively into a tree of
 * subtree sizes and child offsets, which the painter walks again from the root to get real
 * positions. Paddings and gaps appear both in the measuring and in the painting code and have to
 * be changed together.
 */
#include "mermaid/views/MermaidTimelineMindmap.h"

#include "mermaid/views/DiagramColors.h"

namespace nolu {

namespace {

const std::array<QColor, 8> kTimelinePalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
    QColor(0x9A, 0x34, 0x12), QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2)};

void roundedBox(DiagramCanvas& canvas, const QRectF& r, qreal radius, const QColor& fill,
                const std::optional<QColor>& border = std::nullopt, qreal width = 1) {
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  canvas.fillPath(p, fill);
  if (border) canvas.strokePath(p, *border, width);
}

}  // namespace

// The double remainder keeps negative indices in range: -1 gives 7, and 9 gives 1.
QColor MermaidTimelineView::sectionColor(int index) { return kTimelinePalette[std::size_t(((index % 8) + 8) % 8)]; }

MermaidTimelineView::MermaidTimelineView(std::shared_ptr<const ChatMermaidTimeline> timeline,
                                         const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : timeline_(std::move(timeline)), look_(look), measurer_(measurer) {
  const qreal s = look_.size();
  const qreal w = look_.width(320);
  titleStyle_ = look_.style(s + 1, 700);
  bandStyle_ = look_.style(s, 700);
  labelStyle_ = look_.style(s - 1, 700);
  eventStyle_ = look_.style(s - 1);
  qreal y = 0;
  if (!timeline_->title.isEmpty()) {
    // The title wraps within 16 at each side, and the rows start 4 below it; without one they
    // start from 0.
    title_ = QRectF(QPointF(16, 14), measurer.measure(timeline_->title, titleStyle_.font, w - 32));
    y = title_.bottom() + 4;
  }
  // Left margin, label column, dot column and a gap add up to 122. The lower bound of 24 on the
  // width keeps the event text, which is 20 narrower, above zero on a very narrow view.
  const qreal eventsLeft = 16 + 88 + 14 + 4;
  const qreal eventsWidth = std::max<qreal>(w - 16 - eventsLeft, 24);
  for (std::size_t j = 0; j < timeline_->sections.size(); ++j) {
    const auto& section = timeline_->sections[j];
    // A section without a name gets no band, but its periods still take the colour of its index.
    if (!section.name.isEmpty()) {
      y += 8;
      const qreal h = measurer.measure(section.name, bandStyle_.font, w - 32).height() + 12;
      bands_.push_back({int(j), QRectF(0, y, w, h)});
      y += h;
    }
    for (std::size_t k = 0; k < section.periods.size(); ++k) {
      const auto& period = section.periods[k];
      Period p;
      p.section = int(j);
      // Points into the timeline, which the view keeps alive through its shared pointer.
      p.period = &period;
      const qreal top = y + 8;
      // Wraps at 72 so that the label with its 8 at each side stays within the 88 of its column.
      const QSizeF ls = measurer.measure(period.label, labelStyle_.font, 88 - 16);
      p.label = QRectF(16, top, std::min<qreal>(ls.width() + 16, 88), ls.height() + 8);
      qreal events = 0;
      for (const QString& e : period.events) {
        const qreal h = measurer.measure(e, eventStyle_.font, eventsWidth - 20).height() + 12;
        p.events.push_back(QRectF(eventsLeft, top + events, eventsWidth, h));
        events += h + 4;
      }
      if (period.events.empty()) events = 4;
      // The row is as high as its tallest part: the label, the dot with its 6 above, or the
      // stacked events. Two events of 28 with 4 after each give 64, which outweighs a label of 24.
      const qreal height = std::max({p.label.height(), qreal(6 + 8), events});
      p.row = QRectF(16, top, w - 32, height);
      p.dot = QRectF(16 + 88 + 3, top + 6, 8, 8);
      // The last period of a section keeps an empty line, so sections are not joined; paint()
      // tests for that. At x = 110 and 2 wide, the line is centred under the dot, which spans 107
      // to 115.
      if (k + 1 < section.periods.size())
        p.line = QRectF(16 + 88 + 6, p.dot.bottom(), 2, top + height - p.dot.bottom());
      periods_.push_back(std::move(p));
      y = top + height;
    }
  }
  size_ = QSizeF(w, y + 8);
}

void MermaidTimelineView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  if (!title_.isEmpty()) canvas.text(title_, timeline_->title, titleStyle_);
  // Texts start at the left of their box: the canvas centres a text in
  // its rectangle, so the rectangle is the text's own width.
  const auto startAligned = [&](const QRectF& box, const QString& text, const QFont& font) {
    return QRectF(box.topLeft(),
                  QSizeF(std::min(box.width(), measurer_.measure(text, font, box.width()).width()), box.height()));
  };
  // Bands and periods carry their section's index, so a band and the rows below it share one
  // colour.
  for (const auto& [index, band] : bands_) {
    const QColor c = sectionColor(index);
    QPainterPath p;
    p.addRect(band);
    canvas.fillPath(p, withDiagramAlpha(c, 0.1));
    const QString& name = timeline_->sections[std::size_t(index)].name;
    canvas.text(startAligned(band.adjusted(16, 6, -16, -6), name, bandStyle_.font), name, {bandStyle_.font, c});
  }
  for (const Period& p : periods_) {
    const QColor c = sectionColor(p.section);
    roundedBox(canvas, p.label, 8, withDiagramAlpha(c, 0.14), withDiagramAlpha(c, 0.5));
    canvas.text(p.label.adjusted(8, 4, -8, -4), p.period->label, {labelStyle_.font, c});
    QPainterPath dot;
    dot.addEllipse(p.dot);
    canvas.fillPath(dot, c);
    if (!p.line.isEmpty()) {
      QPainterPath line;
      line.addRect(p.line);
      canvas.fillPath(line, withDiagramAlpha(c, 0.3));
    }
    // The stored rectangles match the period's events one to one.
    for (std::size_t i = 0; i < p.events.size(); ++i) {
      roundedBox(canvas, p.events[i], 8, withDiagramAlpha(c, 0.06), withDiagramAlpha(c, 0.22));
      const QString& event = p.period->events[i];
      canvas.text(startAligned(p.events[i].adjusted(10, 6, -10, -6), event, eventStyle_.font), event, eventStyle_);
    }
  }
}

const std::array<QColor, 8> mermaidMindmapPalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x7C, 0x3A, 0xED),
    QColor(0x16, 0x65, 0x34), QColor(0xDB, 0x27, 0x77), QColor(0x9A, 0x34, 0x12), QColor(0x08, 0x91, 0xB2)};

// Returns sizes relative to the node itself; real positions come only in paintNode(). The result
// points into the given tree, which must outlive it. The root alone, at depth 0, is measured in
// the root font.
MermaidMindmapLayoutNode layoutMindmapNode(const ChatMermaidMindmapNode& node, const QFont& nodeFont,
                                           const QFont& rootFont, const DiagramTextMeasurer& measurer, int depth) {
  MermaidMindmapLayoutNode out;
  out.node = &node;
  out.depth = depth;
  const QSizeF ts = diagramLineSize(measurer, node.label, depth == 0 ? rootFont : nodeFont);
  out.boxWidth = ts.width() + 28;
  out.boxHeight = ts.height() + 16;
  out.subtreeWidth = out.boxWidth;
  out.subtreeHeight = out.boxHeight;
  // Leaves stop here, which also keeps the size() - 1 below from wrapping round.
  if (node.children.empty()) return out;
  qreal stacked = 0;
  qreal widest = 0;
  for (const auto& c : node.children) {
    out.children.push_back(layoutMindmapNode(c, nodeFont, rootFont, measurer, depth + 1));
    stacked += out.children.back().subtreeHeight;
    widest = std::max(widest, out.children.back().subtreeWidth);
  }
  stacked += 12 * qreal(node.children.size() - 1);
  // The subtree is as high as the taller of box and stack, and the stack is centred in it. Three
  // children of 30 beside a box of 40 stack to 114 with offsets 0, 42 and 84; a single child of 30
  // beside a box of 50 gets offset 10.
  out.subtreeHeight = std::max(out.boxHeight, stacked);
  out.subtreeWidth = 32 + out.boxWidth + widest;
  qreal offset = (out.subtreeHeight - stacked) / 2;
  for (const auto& c : out.children) {
    out.childOffsets.push_back(offset);
    offset += c.subtreeHeight + 12;
  }
  return out;
}

// Without a root nothing is drawn. The surface is judged once here and the answer handed down the
// tree.
void MermaidMindmapPainter::paint(DiagramCanvas& canvas) const {
  if (root) paintNode(canvas, *root, origin, isDarkDiagramSurface(background));
}

// The position is the top left of the node's whole subtree, not of its box.
void MermaidMindmapPainter::paintNode(DiagramCanvas& canvas, const MermaidMindmapLayoutNode& n, QPointF at,
                                      bool dark) const {
  // Colours go by depth and start over at depth 8.
  const QColor c = mermaidMindmapPalette[std::size_t(n.depth % 8)];
  const QRectF box(at.x(), at.y() + (n.subtreeHeight - n.boxHeight) / 2, n.boxWidth, n.boxHeight);
  const qreal radius = n.node->shape == ChatMermaidNodeShape::circle ? std::min(box.width(), box.height()) / 2 : 10;
  roundedBox(canvas, box, radius, withDiagramAlpha(c, dark ? 0.25 : 0.1), withDiagramAlpha(c, dark ? 0.6 : 0.4), 1.3);
  const qreal size = fontSize.value_or(12);
  // Must give the font the root was measured in: the view passes base - 1 as the size, and adding
  // 1 brings back its root font at base.
  const QFont f = n.depth == 0 ? diagramFont(font, size + 1, 700) : font;
  const QColor ink = n.depth == 0 ? (dark ? QColor(Qt::white) : c) : (dark ? withDiagramAlpha(Qt::white, 0.9) : c);
  const QSizeF ts = diagramLineSize(*measurer, n.node->label, f);
  // Half of the 28 and 16 that layoutMindmapNode() added around the text.
  if (!n.node->label.isEmpty()) canvas.text(QRectF(box.topLeft() + QPointF(14, 8), ts), n.node->label, {f, ink});
  const QPointF from(box.right(), box.center().y());
  for (std::size_t j = 0; j < n.children.size(); ++j) {
    const auto& child = n.children[j];
    // The 32 is the gap already counted in subtreeWidth, and the offsets are in the order of the
    // children.
    const QPointF childAt(at.x() + n.boxWidth + 32, at.y() + n.childOffsets[j]);
    const qreal midY = childAt.y() + (child.subtreeHeight - child.boxHeight) / 2 + child.boxHeight / 2;
    QPainterPath connector(from);
    // Both control points lie 16 into the gap, level with their ends, so the curve leaves the
    // parent and meets the child horizontally.
    connector.cubicTo(QPointF(from.x() + 16, from.y()), QPointF(childAt.x() - 16, midY), QPointF(childAt.x(), midY));
    canvas.strokePath(connector, lineColor, 1.5);
    paintNode(canvas, child, childAt, dark);
  }
}

MermaidMindmapView::MermaidMindmapView(std::shared_ptr<const ChatMermaidMindmap> mindmap, const MermaidBlockLook& look,
                                       const DiagramTextMeasurer& measurer)
    : mindmap_(std::move(mindmap)) {
  maxView_ = 420;
  const qreal base = look.size();
  const QFont nodeFont = diagramFont(look.baseFont, base - 1, 600);
  const QFont rootFont = diagramFont(look.baseFont, base, 700);
  // The laid out nodes point into the mindmap, so the view holds on to it as long as the painter.
  painter_.root =
      std::make_shared<const MermaidMindmapLayoutNode>(layoutMindmapNode(mindmap_->root, nodeFont, rootFont, measurer));
  painter_.font = nodeFont;
  painter_.fontSize = base - 1;
  painter_.lineColor = diagramInkColor(look.baseColor, 0.6);
  painter_.background = look.surfaceColor;
  // Kept as a plain pointer and used at each paint, so the measurer has to outlive the view.
  painter_.measurer = &measurer;
  size_ = QSizeF(painter_.root->subtreeWidth + 48, painter_.root->subtreeHeight + 48);
}

}  // namespace nolu
