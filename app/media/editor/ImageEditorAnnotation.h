#pragma once

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

namespace nolu {

// From image pixels (src, image space) onto a destination rectangle (the
// canvas on screen, or the exported image), for one paint pass.
struct ImageEditorViewMapping {
  QRectF src;
  QRectF dst;
  QPointF mapPoint(QPointF p) const;
  // The rect spanned by the mapped corners.
  QRectF mapRect(const QRectF& r) const;
  double meanScale() const;
};

// One mark on the picture, in image pixels (geometry, width, font size), so
// the same list paints on the zoomed canvas and into the export. Immutable.
class ImageEditorAnnotation {
 public:
  enum class Kind { stroke, arrow, ellipse, rectangle, text };
  explicit ImageEditorAnnotation(QRgb colour) : colour_(colour) {}
  virtual ~ImageEditorAnnotation() = default;
  virtual Kind kind() const = 0;
  virtual void paint(QPainter& painter, const ImageEditorViewMapping& m) const = 0;
  QRgb colour() const { return colour_; }

 private:
  QRgb colour_;
};
using ImageEditorAnnotationPtr = std::shared_ptr<const ImageEditorAnnotation>;

// The stroke width on the destination: the image-space width at the mean
// scale, never below one pixel.
double imageEditorStrokeWidth(double width, const ImageEditorViewMapping& m);

class StrokeAnnotation final : public ImageEditorAnnotation {
 public:
  StrokeAnnotation(QRgb colour, std::vector<QPointF> points, double width)
      : ImageEditorAnnotation(colour), points_(std::move(points)), width_(width) {}
  Kind kind() const override { return Kind::stroke; }
  void paint(QPainter& painter, const ImageEditorViewMapping& m) const override;
  // The same drawing for a stroke still being drawn.
  static void paintPoints(QPainter& painter, const ImageEditorViewMapping& m, QRgb colour,
                          const std::vector<QPointF>& points, double width);
  const std::vector<QPointF>& points() const { return points_; }
  double width() const { return width_; }

 private:
  std::vector<QPointF> points_;
  double width_;
};

class ArrowAnnotation final : public ImageEditorAnnotation {
 public:
  static constexpr double kHeadAngle = 0.4487989505128276;  // pi / 7
  ArrowAnnotation(QRgb colour, QPointF start, QPointF end, double width)
      : ImageEditorAnnotation(colour), start_(start), end_(end), width_(width) {}
  Kind kind() const override { return Kind::arrow; }
  void paint(QPainter& painter, const ImageEditorViewMapping& m) const override;
  QPointF start() const { return start_; }
  QPointF end() const { return end_; }
  double width() const { return width_; }

 private:
  QPointF start_;
  QPointF end_;
  double width_;
};

// Ellipses and rectangles: a stroked shape over a rect.
class ShapeAnnotation : public ImageEditorAnnotation {
 public:
  ShapeAnnotation(QRgb colour, QRectF rect, double width) : ImageEditorAnnotation(colour), rect_(rect), width_(width) {}
  QRectF rect() const { return rect_; }
  double width() const { return width_; }

 protected:
  QRectF rect_;
  double width_;
};

class EllipseAnnotation final : public ShapeAnnotation {
 public:
  using ShapeAnnotation::ShapeAnnotation;
  Kind kind() const override { return Kind::ellipse; }
  void paint(QPainter& painter, const ImageEditorViewMapping& m) const override;
};

class RectangleAnnotation final : public ShapeAnnotation {
 public:
  using ShapeAnnotation::ShapeAnnotation;
  Kind kind() const override { return Kind::rectangle; }
  void paint(QPainter& painter, const ImageEditorViewMapping& m) const override;
};

class TextAnnotation final : public ImageEditorAnnotation {
 public:
  static constexpr int kMaxLines = 10;
  TextAnnotation(QRgb colour, QPointF position, QString text, double fontSize)
      : ImageEditorAnnotation(colour), position_(position), text_(std::move(text)), fontSize_(fontSize) {}
  Kind kind() const override { return Kind::text; }
  void paint(QPainter& painter, const ImageEditorViewMapping& m) const override;
  QPointF position() const { return position_; }
  const QString& text() const { return text_; }
  double fontSize() const { return fontSize_; }

 private:
  QPointF position_;
  QString text_;
  double fontSize_;
};

}  // namespace nolu
