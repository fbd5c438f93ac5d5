/*
 * Draws a packet's bit fields as rows of tinted boxes and computes how many rows a packet needs.
 * paint() cuts each field at the row ends and hands the label and bit numbers of each piece to
 * cellText(), which fits them to their boxes. The row count and the drawing share the limit
 * kMermaidPacketMaxRows, so neither goes beyond it.
 */
#include "mermaid/views/MermaidPacketPainter.h"

#include "mermaid/views/DiagramColors.h"
#include "mermaid/views/MermaidChartKit.h"

namespace nolu {

const std::array<QColor, 8> mermaidPacketPalette = {
    QColor(0x1D, 0x4E, 0xD8), QColor(0x0F, 0x76, 0x6E), QColor(0xB4, 0x53, 0x09), QColor(0x7C, 0x3A, 0xED),
    QColor(0x16, 0x65, 0x34), QColor(0xDB, 0x27, 0x77), QColor(0x9A, 0x34, 0x12), QColor(0x08, 0x91, 0xB2)};

qint64 mermaidPacketRows(const ChatMermaidPacketDiagram& diagram) {
  // A row length of zero or less would break the division below; paint() draws nothing for it.
  if (diagram.bitsPerRow <= 0) return 1;
  // Starting at 0 gives one row to a packet without fields. With 32 bits per row, an end of 63
  // gives 2 rows and 64 gives 3.
  qint64 maxEnd = 0;
  for (const auto& f : diagram.fields) maxEnd = std::max(maxEnd, f.end);
  // ceil((maxEnd + 1) / B) without the + 1 that overflows at the largest bit.
  return std::clamp<qint64>(maxEnd / diagram.bitsPerRow + 1, 1, kMermaidPacketMaxRows);
}

namespace {

enum class Place { start, centre, end };

// One line cut to the box with an ellipsis, placed in it.
void cellText(DiagramCanvas& canvas, const DiagramTextMeasurer& m, const QString& text, const QRectF& box,
              const DiagramTextStyle& style, Place place) {
  // The negated comparisons also turn away a NaN size, which a plain <= 0 would let through.
  if (!(box.width() > 0) || !(box.height() > 0) || text.isEmpty()) return;
  const QString shown = elideDiagramLine(m, text, style.font, box.width());
  if (shown.isEmpty()) return;
  QSizeF ts = diagramLineSize(m, shown, style.font);
  ts.setWidth(std::min(ts.width(), box.width()));
  const qreal x = place == Place::centre ? box.left() + (box.width() - ts.width()) / 2
                  : place == Place::end  ? box.right() - ts.width()
                                         : box.left();
  const qreal y = place == Place::centre ? box.top() + (box.height() - ts.height()) / 2 : box.top();
  canvas.text(QRectF(QPointF(x, y), ts), shown, style);
}

}  // namespace

void MermaidPacketPainter::paint(DiagramCanvas& canvas, QSizeF size) const {
  if (!model) return;
  const qint64 b = model->bitsPerRow;
  if (b <= 0) return;
  const qreal w = size.width() / qreal(b);
  // The rows the canvas holds, never more than a packet may show.
  const qint64 rows = std::min<qint64>(qint64(size.height() / kMermaidPacketRowHeight), kMermaidPacketMaxRows);
  if (rows <= 0) return;
  const qint64 lastDrawn = b * rows - 1;
  const qreal s = styleSize.value_or(13);
  DiagramTextStyle bits{diagramFont(style.font, s - 5), withDiagramAlpha(style.color, 0.6)};
  for (const auto& field : model->fields) {
    const QColor c = mermaidPacketPalette[std::size_t(((field.order % 8) + 8) % 8)];
    DiagramTextStyle label{diagramFont(style.font, s - 3, 600), c};
    const qint64 end = std::min(field.end, lastDrawn);
    // Each pass draws one row's piece. With 32 bits per row, a field from 24 to 39 gives 24 to 31
    // in the first row, then 32 to 39 in the second. A field whose start lies past its end draws
    // nothing.
    for (qint64 d = std::max<qint64>(field.start, 0); d <= end;) {
      const qint64 r = d / b;
      const qint64 segEnd = std::min(b * (r + 1) - 1, field.end);
      const qreal left = qreal(d - b * r) * w;
      const qreal right = left + qreal(std::min(segEnd, end) - d + 1) * w;
      // The 12 above the box hold the bit numbers; with the box's 30 they fill the row height of
      // 42.
      const qreal top = qreal(r) * kMermaidPacketRowHeight + 12;
      const QRectF box(left, top, right - left, 30);
      QPainterPath path;
      path.addRect(box);
      canvas.fillPath(path, withDiagramAlpha(c, 0.18));
      canvas.strokePath(path, withDiagramAlpha(c, 0.7), 1.0);
      cellText(canvas, *measurer, field.label, box.adjusted(3, 3, -3, -3), label, Place::centre);
      cellText(canvas, *measurer, QString::number(d), QRectF(left + 1, top - 12, 2 * w, 12), bits, Place::start);
      // Only the field's last piece gets a closing number, and a piece of one bit doesn't repeat
      // its own.
      if (segEnd == field.end && d != segEnd) {
        cellText(canvas, *measurer, QString::number(segEnd), QRectF(right - 2 * w - 1, top - 12, 2 * w, 12), bits,
                 Place::end);
      }
      d = segEnd + 1;
    }
  }
}

// Models are compared by pointer, so an equal packet in a new object also counts as a change.
bool MermaidPacketPainter::repaints(const MermaidPacketPainter& old) const {
  return model != old.model || style.font != old.style.font || style.color != old.style.color ||
         styleSize != old.styleSize;
}

}  // namespace nolu
