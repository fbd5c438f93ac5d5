/*
 * Shifts a laid-out box to its place on the target and draws it through a canvas. On a painter
 * canvas, rectangles, texts and lines are drawn at once, while glyphs wait in pending_ until
 * flush() draws them grouped by size and colour. The destructor flushes too, so the painter has to
 * stay usable until the canvas is gone.
 */
#include "math/MathCanvas.h"

#include "math/MathFont.h"

#include <QGlyphRun>
#include <algorithm>

namespace nolu::math {

// Works on copies of the items, so one box can be painted again at another origin.
void paintBox(const MathBox& box, MathCanvas& canvas, QPointF origin) {
  for (PlacedRect r : box.rects) {
    r.rect.translate(origin);
    canvas.rect(r);
  }
  for (PlacedGlyph g : box.glyphs) {
    g.origin += origin;
    canvas.glyph(g);
  }
  for (PlacedText t : box.texts) {
    t.origin += origin;
    canvas.text(t);
  }
  for (PlacedLine l : box.lines) {
    l.line.translate(origin);
    canvas.line(l);
  }
}

PainterMathCanvas::PainterMathCanvas(QPainter& painter, std::shared_ptr<const MathFont> font)
    : painter_(painter), font_(std::move(font)) {}

PainterMathCanvas::~PainterMathCanvas() { flush(); }

void PainterMathCanvas::glyph(const PlacedGlyph& g) { pending_.push_back(g); }

void PainterMathCanvas::rect(const PlacedRect& r) { painter_.fillRect(r.rect, r.color); }

void PainterMathCanvas::text(const PlacedText& t) {
  painter_.save();
  painter_.setFont(t.font);
  painter_.setPen(t.color);
  painter_.drawText(t.origin, t.text);
  painter_.restore();
}

void PainterMathCanvas::line(const PlacedLine& l) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setPen(QPen(l.color, l.width, Qt::SolidLine, Qt::FlatCap));
  painter_.drawLine(l.line);
  painter_.restore();
}

void PainterMathCanvas::flush() {
  // Without a font the queue is left as it is and nothing is drawn.
  if (pending_.empty() || !font_) return;
  // Sorting makes glyphs of equal size and colour neighbours, so the loop below finds a whole run
  // by scanning from i to j.
  std::stable_sort(pending_.begin(), pending_.end(), [](const PlacedGlyph& a, const PlacedGlyph& b) {
    if (a.size != b.size) return a.size < b.size;
    return a.color.rgba() < b.color.rgba();
  });
  size_t i = 0;
  while (i < pending_.size()) {
    size_t j = i;
    QList<quint32> indexes;
    QList<QPointF> positions;
    while (j < pending_.size() && pending_[j].size == pending_[i].size &&
           pending_[j].color.rgba() == pending_[i].color.rgba()) {
      indexes.append(pending_[j].glyph);
      positions.append(pending_[j].origin);
      ++j;
    }
    QGlyphRun run;
    run.setRawFont(font_->rawFont(pending_[i].size));
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter_.setPen(pending_[i].color);
    // The positions already hold the full offset, hence the zero origin.
    painter_.drawGlyphRun(QPointF(0, 0), run);
    i = j;
  }
  pending_.clear();
}

}  // namespace nolu::math
