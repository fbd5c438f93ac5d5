#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

class QPainter;

namespace nolu {

// A text of a diagram: its font (no text scaling), colour, and how its lines
// sit in their box across (centred, or from the start edge).
struct DiagramTextStyle {
  QFont font;
  QColor color;
  Qt::Alignment align = Qt::AlignHCenter;
};

// Measures wrapped text the way the canvas draws it: the size of `text` in
// `font` with lines broken at `wrapWidth` (0: no wrapping).
class DiagramTextMeasurer {
 public:
  virtual ~DiagramTextMeasurer() = default;
  virtual QSizeF measure(const QString& text, const QFont& font, qreal wrapWidth) const = 0;
  // The measurer of the toolkit's text layout.
  static const DiagramTextMeasurer& standard();
};

// Where a diagram is drawn: a QPainter, or a recording for tests.
class DiagramCanvas {
 public:
  virtual ~DiagramCanvas() = default;
  virtual void fillPath(const QPainterPath& path, const QColor& color) = 0;
  // `dash`: on/off lengths in pixels; empty draws the line whole.
  virtual void strokePath(const QPainterPath& path, const QColor& color, qreal width,
                          const std::vector<qreal>& dash = {}) = 0;
  // Text centred in `rect` from top to bottom, wrapped at the rectangle's
  // width, its lines aligned as its style says.
  virtual void text(const QRectF& rect, const QString& text, const DiagramTextStyle& style) = 0;
  // The same text turned `degrees` clockwise about the rectangle's centre;
  // `rect` is the unturned one.
  virtual void turnedText(const QRectF& rect, const QString& text, const DiagramTextStyle& style, qreal degrees) {
    (void)degrees;
    this->text(rect, text, style);
  }
};

class RecordingDiagramCanvas : public DiagramCanvas {
 public:
  struct Fill {
    QPainterPath path;
    QColor color;
  };
  struct Stroke {
    QPainterPath path;
    QColor color;
    qreal width = 0;
    std::vector<qreal> dash;
  };
  struct Text {
    QRectF rect;
    QString text;
    DiagramTextStyle style;
    qreal degrees = 0;
  };
  void fillPath(const QPainterPath& path, const QColor& color) override { fills.push_back({path, color}); }
  void strokePath(const QPainterPath& path, const QColor& color, qreal width,
                  const std::vector<qreal>& dash = {}) override {
    strokes.push_back({path, color, width, dash});
  }
  void text(const QRectF& rect, const QString& text, const DiagramTextStyle& style) override {
    texts.push_back({rect, text, style});
  }
  void turnedText(const QRectF& rect, const QString& text, const DiagramTextStyle& style, qreal degrees) override {
    texts.push_back({rect, text, style, degrees});
  }
  std::vector<Fill> fills;
  std::vector<Stroke> strokes;
  std::vector<Text> texts;
};

class PainterDiagramCanvas : public DiagramCanvas {
 public:
  explicit PainterDiagramCanvas(QPainter& painter) : painter_(painter) {}
  void fillPath(const QPainterPath& path, const QColor& color) override;
  void strokePath(const QPainterPath& path, const QColor& color, qreal width,
                  const std::vector<qreal>& dash = {}) override;
  void text(const QRectF& rect, const QString& text, const DiagramTextStyle& style) override;
  void turnedText(const QRectF& rect, const QString& text, const DiagramTextStyle& style, qreal degrees) override;

 private:
  QPainter& painter_;
};

}  // namespace nolu
