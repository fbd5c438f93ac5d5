#pragma once

#include "media/zoom/MediaZoomRegistry.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <optional>

namespace nolu {

// The zoom and pan of one zoomable picture (MediaZoomViewer.qml draws the
// child through translateX/Y and scale): the picture fills the viewport at
// scale 1 and zooms from 1 to 6 around a focal point (the point under it
// stays put), pans only while zoomed and no further than 128 px of its own
// beyond an edge. The wheel zooms by 1.0018 per unit (up zooms in), a double
// tap zooms to 2.5 or back, a tap on the unzoomed picture dismisses it, and
// on a touch screen a one-finger swipe down of more than 120 px does too.
// Every change is mirrored into the registry the buttons read.
class MediaZoomState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::MediaZoomRegistry* registry READ registry WRITE setRegistry NOTIFY registryChanged)
  Q_PROPERTY(double viewportWidth READ viewportWidth WRITE setViewportWidth NOTIFY transformChanged)
  Q_PROPERTY(double viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY transformChanged)
  Q_PROPERTY(double scale READ scale NOTIFY transformChanged)
  Q_PROPERTY(double translateX READ translateX NOTIFY transformChanged)
  Q_PROPERTY(double translateY READ translateY NOTIFY transformChanged)
  Q_PROPERTY(bool zoomed READ isZoomed NOTIFY transformChanged)
  // How long a tap waits for a second one (the platform's double-click time).
  Q_PROPERTY(int doubleTapInterval READ doubleTapInterval CONSTANT)

 public:
  static constexpr double kMinScale = 1.0;
  static constexpr double kMaxScale = 6.0;
  static constexpr double kDoubleTapScale = 2.5;
  static constexpr double kBoundaryMargin = 128;
  static constexpr double kWheelBase = 1.0018;
  static constexpr double kSwipeDismissDistance = 120;

  explicit MediaZoomState(QObject* parent = nullptr);
  ~MediaZoomState() override;

  MediaZoomRegistry* registry() const { return registry_; }
  void setRegistry(MediaZoomRegistry* registry);
  double viewportWidth() const { return vw_; }
  double viewportHeight() const { return vh_; }
  void setViewportWidth(double w);
  void setViewportHeight(double h);
  double scale() const { return s_; }
  double translateX() const { return tx_; }
  double translateY() const { return ty_; }
  bool isZoomed() const;
  static int doubleTapInterval();

  Q_INVOKABLE void zoomAround(double fx, double fy, double targetScale);
  Q_INVOKABLE void resetTransform();
  // The registry's buttons: around the viewport's centre, x1.6 and x0.625.
  Q_INVOKABLE void zoomInStep();
  Q_INVOKABLE void zoomOutStep();
  // A wheel turn (angle deltas as Qt reports them: up is positive) at a
  // point of the viewer; a point outside it counts as the centre.
  Q_INVOKABLE void wheel(double angleDeltaX, double angleDeltaY, double px, double py);
  Q_INVOKABLE void doubleTapDown(double x, double y);
  Q_INVOKABLE void doubleTap();
  // Answers whether it asked to be dismissed.
  Q_INVOKABLE bool singleTap();
  // Drags and pinches: a pan only moves a zoomed picture; a pinch zooms by
  // `factor` around its centre. interactionEnded() puts a picture that is
  // back at scale 1 but still offset to rest.
  Q_INVOKABLE void panBy(double dx, double dy);
  Q_INVOKABLE void pinchBy(double factor, double cx, double cy);
  Q_INVOKABLE void interactionEnded();
  // Pointers for the swipe-down gesture.
  Q_INVOKABLE void pointerDown(bool touch, double x, double y);
  Q_INVOKABLE void pointerMoved();
  Q_INVOKABLE bool pointerUp(double x, double y);
  Q_INVOKABLE void pointerCancelled();

 Q_SIGNALS:
  void registryChanged();
  void transformChanged();
  void dismissRequested();

 private:
  void setTransform(double s, double tx, double ty);
  void clampTranslation(double s, double& tx, double& ty) const;
  void syncZoomRegistration();

  QPointer<MediaZoomRegistry> registry_;
  double vw_ = 0;
  double vh_ = 0;
  double s_ = 1;
  double tx_ = 0;
  double ty_ = 0;
  int pointersDown_ = 0;
  bool swipeCandidate_ = false;
  std::optional<QPointF> swipeStart_;
  std::optional<QPointF> doubleTapAt_;
};

}  // namespace nolu
