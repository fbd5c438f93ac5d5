/*
 * Turns a parsed sequence diagram into a scene: the constructor derives colours and text styles
 * from the look, runs the layout once and widens it, and paint() then draws from that stored
 * layout. Layout rows hold only an index into the diagram's items, so both belong together for the
 * life of the view. Painting goes from back to front: group frames, participant boxes, lifelines,
 * then the rows with their pills, arrows and notes. Text is measured again while painting, with
 * the same fonts and measurer the layout had, so the drawn boxes agree with the space kept for
 * them.
 */
#include "mermaid/views/MermaidSequenceView.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidChartKit.h"
#include "mermaid/views/MermaidFlowPainters.h"

#include <QLineF>
#include <cmath>

namespace nolu {

namespace {

// Notes keep these colours on every surface: dark text on a light fill, independent of the
// palette's ink.
const QColor kNoteFill = withDiagramAlpha(QColor(0xFD, 0xE6, 0x8A), 0.92);
const QColor kNoteBorder(0xCA, 0x8A, 0x04);
const QColor kNoteText(0x3F, 0x2A, 0x00);

// Cuts the radius to half the shorter side, so a caller can pass 999 to get round ends: a 120 x 20
// pill takes min(999, 60, 10) = 10.
QPainterPath sequenceRoundRect(const QRectF& r, qreal radius) {
  QPainterPath path;
  const qreal rr = std::min({radius, r.width() / 2, r.height() / 2});
  path.addRoundedRect(r, rr, rr);
  return path;
}

QPainterPath sequenceLine(const QPointF& a, const QPointF& b) {
  QPainterPath path(a);
  path.lineTo(b);
  return path;
}

}  // namespace

// An empty label still gives the keyword and its space; a value outside the enumerators falls
// through to the bare label.
QString sequenceGroupTitle(ChatMermaidSequenceGroupKind kind, const QString& label) {
  switch (kind) {
    case ChatMermaidSequenceGroupKind::loop:
      return QStringLiteral("loop ") + label;
    case ChatMermaidSequenceGroupKind::alt:
      return QStringLiteral("alt ") + label;
    case ChatMermaidSequenceGroupKind::opt:
      return QStringLiteral("opt ") + label;
    case ChatMermaidSequenceGroupKind::par:
      return QStringLiteral("par ") + label;
    case ChatMermaidSequenceGroupKind::critical:
      return QStringLiteral("critical ") + label;
    case ChatMermaidSequenceGroupKind::breakBlock:
      return QStringLiteral("break ") + label;
  }
  return label;
}

// Line and pill border are derived from the ink, so the ink is settled first and is white when the
// look names none. The surface is a white wash, faint (0.08) on a dark background and nearly solid
// (0.92) on a light one.
SequencePalette SequencePalette::make(const std::optional<QColor>& ink, const QColor& background) {
  SequencePalette p;
  const bool dark = isDarkDiagramSurface(background);
  p.ink = ink.value_or(QColor(Qt::white));
  p.line = withDiagramAlpha(p.ink, 0.88);
  p.surface = withDiagramAlpha(Qt::white, dark ? 0.08 : 0.92);
  p.pillFill = withDiagramAlpha(diagramSurfaceColor(background), 0.94);
  p.pillBorder = withDiagramAlpha(p.ink, 0.22);
  return p;
}

// The measurer is kept by reference and must outlive the view, since painting measures text too.
// The palette comes before the styles because they copy its ink; changing the palette later leaves
// the text colours as they were.
MermaidSequenceView::MermaidSequenceView(std::shared_ptr<const ChatMermaidSequenceDiagram> diagram,
                                         const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : diagram_(std::move(diagram)), measurer_(measurer) {
  palette = SequencePalette::make(look.baseColor, look.surfaceColor);
  const qreal s = look.size();
  participantStyle = {diagramFont(look.baseFont, s - 2, 700), palette.ink};
  messageStyle = {diagramFont(look.baseFont, s - 2, 400), palette.ink};
  noteStyle = {diagramFont(look.baseFont, s - 1, 400), kNoteText};
  groupLabelStyle = {diagramFont(look.baseFont, s - 1, 700), palette.ink};
  // The layout is computed only here, from these four fonts. A style whose font is changed
  // afterwards would be painted into boxes sized for the old one.
  layout_ = layoutSequenceDiagram(
      *diagram_, {participantStyle.font, messageStyle.font, noteStyle.font, groupLabelStyle.font}, measurer_);
  // A self message's loop and its label reach right of the last lifeline:
  // the drawing is as wide as they need (their pills were cut at its edge).
  qreal right = layout_.size.width();
  for (const auto& row : layout_.rows) {
    if (row.kind != SequenceRow::Kind::message) continue;
    const auto* message = std::get_if<ChatMermaidSequenceMessage>(&diagram_->items[row.item]);
    if (!message) continue;
    // Must stay the same formula as in paintMessage(), or the reserved width no longer fits the
    // pill. A text 100 wide gives a pill of 116, one of 40 is raised to 72 and one of 300 is held
    // at 220; half of that and a margin of 8 are kept right of the anchor.
    const qreal pill = std::clamp<qreal>(measurer_.measure(message->text, messageStyle.font, 0).width() + 16, 72, 220);
    right = std::max(right, row.labelAnchor.x() + pill / 2 + 8);
    // A self message reaches 56 right of its lifeline and 8 more per selfIndex, as paintMessage()
    // draws it: index 2 needs 56 + 16 + 8 = 80 with the margin.
    if (row.start == row.end || message->from == message->to)
      right = std::max(right, row.start.x() + 56 + 8.0 * row.selfIndex + 8);
  }
  layout_.size.setWidth(right);
}

void MermaidSequenceView::paintPill(DiagramCanvas& canvas, const QRectF& rect, const QString& text,
                                    const DiagramTextStyle& style) const {
  const QPainterPath pill = sequenceRoundRect(rect, 999);
  canvas.fillPath(pill, palette.pillFill);
  canvas.strokePath(pill, palette.pillBorder, 1.0);
  // The text is fitted to what is left after 8 at each side, on at most 4 lines. Its rectangle
  // takes the fitted height, so it starts at the top of the inset rather than floating in the
  // middle of it.
  const QRectF box = rect.adjusted(8, 3, -8, -3);
  const DiagramTextBlock shown = fitDiagramText(text, style.font, box.width(), 4, measurer_);
  canvas.text(QRectF(box.topLeft(), QSizeF(box.width(), shown.size.height())), shown.text, style);
}

void MermaidSequenceView::paintNote(DiagramCanvas& canvas, const QRectF& r, const QString& text) const {
  // Starts 12 in from the top left corner and ends 12 below it, so closing the path draws the
  // slanted cut there. The top right corner is cut by 10 for the fold.
  QPainterPath outline(QPointF(r.left() + 12, r.top()));
  outline.lineTo(r.right() - 10, r.top());
  outline.lineTo(r.right(), r.top() + 10);
  outline.lineTo(r.right(), r.bottom());
  outline.lineTo(r.left(), r.bottom());
  outline.lineTo(r.left(), r.top() + 12);
  outline.closeSubpath();
  canvas.fillPath(outline, kNoteFill);
  canvas.strokePath(outline, kNoteBorder, 1.0);
  // Only the two inner sides of the fold are stroked; its slanted side is already part of the
  // outline.
  QPainterPath fold(QPointF(r.right() - 10, r.top()));
  fold.lineTo(r.right() - 10, r.top() + 10);
  fold.lineTo(r.right(), r.top() + 10);
  canvas.strokePath(fold, kNoteBorder, 1.0);
  const QRectF box = r.adjusted(10, 8, -10, -8);
  const DiagramTextBlock shown = fitDiagramText(text, noteStyle.font, box.width(), 4, measurer_);
  canvas.text(QRectF(box.topLeft(), QSizeF(box.width(), shown.size.height())), shown.text, noteStyle);
}

void MermaidSequenceView::paintMessage(DiagramCanvas& canvas, const SequenceRow& row,
                                       const ChatMermaidSequenceMessage& message) const {
  const bool dashed = message.style == ChatMermaidSequenceMessageStyle::dashedArrow ||
                      message.style == ChatMermaidSequenceMessageStyle::dashedLine;
  const qreal width = dashed ? 1.6 : 1.8;
  // The pill is centred on the anchor with the width the constructor reserved for it, and is 22
  // high.
  const qreal pillWidth =
      std::clamp<qreal>(measurer_.measure(message.text, messageStyle.font, 0).width() + 16, 72, 220);
  paintPill(canvas, QRectF(row.labelAnchor.x() - pillWidth / 2, row.labelAnchor.y() - 11, pillWidth, 22), message.text,
            messageStyle);
  const qreal y = row.top + row.height / 2;
  QPainterPath path;
  QPointF from;
  QPointF to;
  // A self message runs right, down 16 and back, stopping 10 short of the lifeline. With x0 = 100
  // and selfIndex 1 it turns at 164 and ends at 110. From and to hold the last stretch only, so
  // that the head points left.
  if (message.from == message.to) {
    const qreal x0 = row.start.x();
    const qreal x1 = x0 + 56 + 8.0 * row.selfIndex;
    path.moveTo(x0, y);
    path.lineTo(x1, y);
    path.lineTo(x1, y + 16);
    path.lineTo(x0 + 10, y + 16);
    from = QPointF(x1, y + 16);
    to = QPointF(x0 + 10, y + 16);
  } else {
    path = sequenceLine(QPointF(row.start.x(), y), QPointF(row.end.x(), y));
    // The line runs at the row's middle while the head takes the layout's own points, so the two
    // meet only if row.end lies at that height.
    from = row.start;
    to = row.end;
  }
  canvas.strokePath(path, palette.line, width, dashed ? std::vector<qreal>{7, 5} : std::vector<qreal>{});
  if (const QPainterPath head = mermaidArrowheadPath(from, to, 8, 4.5); !head.isEmpty())
    canvas.fillPath(head, palette.line);
}

void MermaidSequenceView::paint(DiagramCanvas& canvas) const {
  // Frames come first so that everything else lies on top of them. Deeper groups are fainter:
  // depth 0 has 0.18 for the fill and 0.32 for the border, and from depth 4 on both stay at their
  // floors of 0.06 and 0.16.
  for (const auto& g : layout_.groups) {
    const QColor fill = withDiagramAlpha(palette.surface, std::max(0.18 - 0.03 * g.depth, 0.06));
    const QColor border = withDiagramAlpha(palette.line, std::max(0.32 - 0.04 * g.depth, 0.16));
    const QPainterPath frame = sequenceRoundRect(g.rect, 12);
    canvas.fillPath(frame, fill);
    canvas.strokePath(frame, border, 1.0);
    paintPill(canvas, QRectF(g.rect.left() + 10, g.rect.top() + 6, 220, 20), sequenceGroupTitle(g.kind, g.label),
              groupLabelStyle);
    for (const auto& d : g.dividers) {
      canvas.strokePath(sequenceLine(QPointF(g.rect.left() + 8, d.y), QPointF(g.rect.right() - 8, d.y)),
                        withDiagramAlpha(palette.line, 0.28), 1.0, {6, 6});
      // The divider's pill is 20 high and starts 10 above the line, so it sits centred on it and
      // covers part of the dashes.
      paintPill(canvas, QRectF(g.rect.left() + 18, d.y - 10, 120, 20), d.label, groupLabelStyle);
    }
  }
  for (const auto& b : layout_.participants) {
    const QPainterPath box = sequenceRoundRect(b.rect, 12);
    canvas.fillPath(box, palette.surface);
    canvas.strokePath(box, palette.line, 1.2);
    const QRectF inset = b.rect.adjusted(10, 6, -10, -6);
    const DiagramTextBlock name =
        fitDiagramText(b.participant->label, participantStyle.font, inset.width(), 2, measurer_);
    // Centres the name in the box's height; the lower bound of 0 makes a name taller than the
    // inset start at its top instead of above it.
    canvas.text(QRectF(inset.left(), inset.top() + std::max<qreal>(0, (inset.height() - name.size.height()) / 2),
                       inset.width(), name.size.height()),
                name.text, participantStyle);
  }
  // All lifelines share one top and bottom from the layout; without any height between them none
  // is drawn.
  if (layout_.lifelineBottom > layout_.lifelineTop) {
    for (const auto& b : layout_.participants) {
      const qreal x = b.rect.center().x();
      canvas.strokePath(sequenceLine(QPointF(x, layout_.lifelineTop), QPointF(x, layout_.lifelineBottom)),
                        withDiagramAlpha(palette.line, 0.38), 1.0, {6, 6});
    }
  }
  // Rows of other kinds draw nothing here, as the group frames and dividers are already painted.
  // The row's kind must match the type its item holds: std::get throws on a mismatch, where the
  // constructor skips such a row.
  for (const auto& row : layout_.rows) {
    const auto& item = diagram_->items[row.item];
    if (row.kind == SequenceRow::Kind::message) {
      paintMessage(canvas, row, std::get<ChatMermaidSequenceMessage>(item));
    } else if (row.kind == SequenceRow::Kind::note) {
      paintNote(canvas, row.noteRect, std::get<ChatMermaidSequenceNote>(item).text);
    }
  }
}

}  // namespace nolu
