#pragma once

#include "media/editor/ImageEditorState.h"

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QPointer>
#include <QQuickPaintedItem>

namespace nolu {

// The editor's canvas: paints the state (ImageEditorCanvasPainter) and
// turns the pointer into the state's gestures: a press that moves more than
// the slop is a drag (one pointer) or a pinch (two), a press released in
// place is a tap, the wheel zooms. It reports its size as the view size.
class ImageEditorCanvas : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::ImageEditorState* editor READ editor WRITE setEditor NOTIFY editorChanged)

 public:
  static constexpr double kMouseSlop = 2;
  static constexpr double kTouchSlop = 8;

  explicit ImageEditorCanvas(QQuickItem* parent = nullptr);

  ImageEditorState* editor() const { return editor_; }
  void setEditor(ImageEditorState* editor);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void editorChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;
  void touchEvent(QTouchEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void begin(int id, QPointF at);
  void moveTo(QPointF focal, double scale);
  void end(bool tap, QPointF at);

  QPointer<ImageEditorState> editor_;
  QMetaObject::Connection connection_;
  // The press in progress.
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressAt_;
  double slop_ = kMouseSlop;
  // Touch points by id, and the spread when the current set of points began.
  QHash<int, QPointF> touches_;
  double startSpread_ = 0;
  int lastCount_ = 0;
};

}  // namespace nolu
