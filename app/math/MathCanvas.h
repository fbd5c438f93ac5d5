#pragma once

#include "math/MathBox.h"

#include <QPainter>
#include <memory>
#include <vector>

namespace nolu::math {

class MathFont;

// Where a laid-out formula is drawn: a QPainter, or a recording for tests.
class MathCanvas {
 public:
  virtual ~MathCanvas() = default;
  virtual void glyph(const PlacedGlyph& g) = 0;
  virtual void rect(const PlacedRect& r) = 0;
  virtual void text(const PlacedText& t) = 0;
  virtual void line(const PlacedLine& l) = 0;
};

// Sends a box to a canvas with its baseline origin at `origin`.
void paintBox(const MathBox& box, MathCanvas& canvas, QPointF origin);

class RecordingMathCanvas : public MathCanvas {
 public:
  void glyph(const PlacedGlyph& g) override { glyphs.push_back(g); }
  void rect(const PlacedRect& r) override { rects.push_back(r); }
  void text(const PlacedText& t) override { texts.push_back(t); }
  void line(const PlacedLine& l) override { lines.push_back(l); }

  std::vector<PlacedGlyph> glyphs;
  std::vector<PlacedRect> rects;
  std::vector<PlacedText> texts;
  std::vector<PlacedLine> lines;
};

// Draws glyphs with QRawFont/QGlyphRun, one run per size and colour.
class PainterMathCanvas : public MathCanvas {
 public:
  PainterMathCanvas(QPainter& painter, std::shared_ptr<const MathFont> font);
  ~PainterMathCanvas() override;
  void glyph(const PlacedGlyph& g) override;
  void rect(const PlacedRect& r) override;
  void text(const PlacedText& t) override;
  void line(const PlacedLine& l) override;
  void flush();

 private:
  QPainter& painter_;
  std::shared_ptr<const MathFont> font_;
  std::vector<PlacedGlyph> pending_;
};

}  // namespace nolu::math
