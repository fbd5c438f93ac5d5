#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

namespace nolu::math {

// Coordinates: x to the right from the box's left edge, y down from its
// baseline (as QPainter draws), in pixels.
struct PlacedGlyph {
  unsigned glyph = 0;
  QPointF origin;   // the glyph's baseline origin
  double size = 0;  // pixel size of the math font
  QColor color;
};
struct PlacedRect {
  QRectF rect;
  QColor color;
};
struct PlacedText {
  QString text;
  QPointF origin;
  QFont font;
  QColor color;
};
struct PlacedLine {
  QLineF line;
  double width = 0;
  QColor color;
};

// A laid-out piece of a formula: its extent and what to draw.
struct MathBox {
  double width = 0;
  double height = 0;  // above the baseline
  double depth = 0;   // below the baseline
  double italic = 0;  // italic correction of a single glyph
  std::vector<PlacedGlyph> glyphs;
  std::vector<PlacedRect> rects;
  std::vector<PlacedText> texts;
  std::vector<PlacedLine> lines;

  // Draws other with its baseline origin at (dx, dy) of this box; extents
  // are the caller's business.
  void place(const MathBox& other, double dx, double dy) {
    for (PlacedGlyph g : other.glyphs) {
      g.origin += QPointF(dx, dy);
      glyphs.push_back(g);
    }
    for (PlacedRect r : other.rects) {
      r.rect.translate(dx, dy);
      rects.push_back(r);
    }
    for (PlacedText t : other.texts) {
      t.origin += QPointF(dx, dy);
      texts.push_back(t);
    }
    for (PlacedLine l : other.lines) {
      l.line.translate(dx, dy);
      lines.push_back(l);
    }
  }
  size_t itemCount() const { return glyphs.size() + rects.size() + texts.size() + lines.size(); }
};

}  // namespace nolu::math
