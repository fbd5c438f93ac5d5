/*
 * Connects a QML item to the editor state in both directions. Mouse and touch events are reduced
 * to one press, move and end sequence, which becomes a tap or a scale gesture on the state. The
 * state answers with canvasChanged, which schedules a repaint, and paint gathers a snapshot of the
 * state for the painter. Pointer ids are reported to the state as well, because their count
 * decides between a tool drag and a pinch.
 */
#include "media/editor/ImageEditorCanvas.h"

#include "media/editor/ImageEditorCanvasPainter.h"

#include <QPainter>
#include <cmath>

namespace nolu {

ImageEditorCanvas::ImageEditorCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptTouchEvents(true);
  // Opaque painting requires every pixel to be covered, which holds because both paths in paint
  // fill the item with an opaque background first.
  setOpaquePainting(true);
}

void ImageEditorCanvas::setEditor(ImageEditorState* editor) {
  if (editor == editor_) return;
  // The old editor must be disconnected, or its changes would go on repainting this canvas.
  disconnect(connection_);
  editor_ = editor;
  if (editor_) {
    connection_ = connect(editor_, &ImageEditorState::canvasChanged, this, [this] { update(); });
    // The new editor needs the current size at once, since geometryChange only reports later
    // changes.
    editor_->setViewSize(width(), height());
  }
  Q_EMIT editorChanged();
  update();
}

void ImageEditorCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (editor_) editor_->setViewSize(newGeometry.width(), newGeometry.height());
}

void ImageEditorCanvas::paint(QPainter* painter) {
  if (!editor_) {
    painter->fillRect(boundingRect(), QColor::fromRgba(ImageEditorCanvasPainter::kBackground));
    return;
  }
  const ImageEditorState& s = *editor_;
  const ImageEditorAnnotationPtr preview = s.previewShape();
  ImageEditorCanvasInputs in;
  in.image = &s.image();
  in.displayImage = s.drawFullImage() ? nullptr : &s.displayImage();
  in.imageSize = s.image().size();
  in.displayRect = s.displayRect();
  in.crop = s.effectiveCrop();
  in.cropMode = s.cropMode();
  in.annotations = &s.annotations();
  in.preview = preview;
  in.strokePoints = s.strokePoints() ? &*s.strokePoints() : nullptr;
  in.colour = s.colour();
  // The width is set in canvas pixels and the painter expects image pixels. At 4 image pixels per
  // canvas pixel a width of 4 becomes 16, which the mapping scales back to 4.
  in.strokeWidth = s.strokeWidth() * s.imagePerDisplayRatio();
  ImageEditorCanvasPainter::paint(*painter, size(), in);
}

// Every pointer is registered, but only the first one sets the press position that slop is
// measured from.
void ImageEditorCanvas::begin(int id, QPointF at) {
  if (!editor_) return;
  editor_->pointerDown(id);
  if (!pressed_) {
    pressed_ = true;
    dragging_ = false;
    pressAt_ = at;
  }
}

void ImageEditorCanvas::moveTo(QPointF focal, double scale) {
  if (!editor_ || !pressed_) return;
  if (!dragging_) {
    // A second pointer skips the slop test, so a pinch starts at once.
    if (std::hypot(focal.x() - pressAt_.x(), focal.y() - pressAt_.y()) <= slop_ && editor_->activePointerCount() < 2)
      return;
    dragging_ = true;
    // A single-pointer drag starts at the original press, so the distance used up by the slop is
    // not lost from the mark.
    editor_->onScaleStart(editor_->activePointerCount() < 2 ? pressAt_ : focal);
  }
  editor_->onScaleUpdate(focal, scale);
}

// A press that became a drag ends as a drag even if tap is true. Calls without a press in progress
// do nothing.
void ImageEditorCanvas::end(bool tap, QPointF at) {
  if (!editor_ || !pressed_) return;
  pressed_ = false;
  if (dragging_)
    editor_->onScaleEnd();
  else if (tap)
    editor_->onCanvasTapUp(at.x(), at.y());
  dragging_ = false;
}

void ImageEditorCanvas::mousePressEvent(QMouseEvent* event) {
  forceActiveFocus(Qt::MouseFocusReason);
  slop_ = kMouseSlop;
  // The mouse uses the id -1, and release and ungrab must pass the same one.
  begin(-1, event->position());
  event->accept();
}

void ImageEditorCanvas::mouseMoveEvent(QMouseEvent* event) {
  moveTo(event->position(), 1);
  event->accept();
}

void ImageEditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
  end(true, event->position());
  if (editor_) editor_->pointerUp(-1);
  event->accept();
}

// Losing the grab ends a drag but never counts as a tap. After a normal release pressed_ is
// already false, so this has no further effect.
void ImageEditorCanvas::mouseUngrabEvent() {
  end(false, {});
  if (editor_) editor_->pointerUp(-1);
}

void ImageEditorCanvas::touchEvent(QTouchEvent* event) {
  if (!editor_) return;
  slop_ = kTouchSlop;
  for (const QEventPoint& p : event->points()) {
    if (p.state() == QEventPoint::Pressed) {
      touches_.insert(p.id(), p.position());
      begin(p.id(), p.position());
    } else if (p.state() == QEventPoint::Released) {
      touches_.remove(p.id());
      editor_->pointerUp(p.id());
    } else {
      touches_.insert(p.id(), p.position());
    }
  }
  if (touches_.isEmpty()) {
    const QPointF at = event->points().isEmpty() ? pressAt_ : event->points().constFirst().position();
    // A cancelled touch, or several points in the last event, does not count as a tap.
    end(event->type() != QEvent::TouchCancel && event->points().size() <= 1, at);
    for (const QEventPoint& p : event->points()) editor_->pointerUp(p.id());
    lastCount_ = 0;
    event->accept();
    return;
  }
  // The focal point is the mean of the touches and the spread their mean distance from it. Fingers
  // at x = 100 and 300 give 200 and 100; moved to 50 and 350 the spread is 150, a scale of 1.5.
  QPointF focal(0, 0);
  for (const QPointF& p : std::as_const(touches_)) focal += p;
  focal /= touches_.size();
  double spread = 0;
  for (const QPointF& p : std::as_const(touches_)) spread += std::hypot(p.x() - focal.x(), p.y() - focal.y());
  spread /= touches_.size();
  // A finger more or less starts the scale afresh from the new spread.
  if (touches_.size() != lastCount_) {
    lastCount_ = int(touches_.size());
    startSpread_ = spread;
  }
  // One finger, or fingers starting on the same spot, keep a scale of 1 and avoid a division by
  // zero.
  const double scale = startSpread_ > 0 && touches_.size() > 1 ? spread / startSpread_ : 1.0;
  moveTo(focal, scale);
  event->accept();
}

void ImageEditorCanvas::wheelEvent(QWheelEvent* event) {
  if (!editor_) return;
  editor_->onPointerSignal(event->position().x(), event->position().y(), event->angleDelta().x(),
                           event->angleDelta().y());
  event->accept();
}

}  // namespace nolu
