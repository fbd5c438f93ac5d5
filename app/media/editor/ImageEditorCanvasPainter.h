#pragma once

#include "media/editor/ImageEditorAnnotation.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

class QPainter;

namespace nolu {

// What one paint of the editor's canvas draws: the picture where it lies on
// the canvas, the annotations, the drag in progress and the crop overlay.
struct ImageEditorCanvasInputs {
  const QImage* image = nullptr;  // the decoded picture (full size)
  // A copy at about the display size, drawn instead when given (a large
  // photo is not resampled from its full size on every drag step).
  const QImage* displayImage = nullptr;
  QSize imageSize;     // W x H
  QRectF displayRect;  // where the whole picture lies, canvas pixels
  QRectF crop;         // image space; the whole picture when none is set
  bool cropMode = false;
  const std::vector<ImageEditorAnnotationPtr>* annotations = nullptr;
  ImageEditorAnnotationPtr preview;                    // the shape being dragged
  const std::vector<QPointF>* strokePoints = nullptr;  // the stroke being drawn
  QRgb colour = 0xFFFF3B30;
  double strokeWidth = 4;  // image pixels
};

class ImageEditorCanvasPainter {
 public:
  static constexpr QRgb kBackground = 0xFF000000;
  static constexpr QRgb kCheckerLight = 0xFF8A8A8A;
  static constexpr QRgb kCheckerDark = 0xFF5E5E5E;
  static constexpr double kCheckerSquare = 12;
  static constexpr QRgb kDim = 0x73000000;  // black at 45 %
  static constexpr double kBorderWidth = 1.5;
  static constexpr double kHandleRadius = 7;

  static void paint(QPainter& painter, QSizeF size, const ImageEditorCanvasInputs& in);
  static void paintCheckerboard(QPainter& painter, const QRectF& rect);
  // Whether the crop differs from the whole picture by more than half a pixel.
  static bool cropIsWholeImage(const QRectF& crop, QSize image);
  static void dimOutsideCrop(QPainter& painter, const QRectF& display, const QRectF& crop);
  static void paintCropBorder(QPainter& painter, const QRectF& crop);
  static void paintCropHandles(QPainter& painter, const QRectF& crop);
};

}  // namespace nolu
