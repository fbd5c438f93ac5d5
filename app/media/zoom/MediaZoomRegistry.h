#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <functional>

namespace nolu {

// The zoom state of one zoomable view as its buttons see it: the scale, its
// limits, whether the view is at rest, and the three actions, set while a
// view is registered (it counts as active then). Owned by the view that
// shows the buttons; after dispose() it tells nobody anything.
class MediaZoomRegistry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double scale READ scale NOTIFY changed)
  Q_PROPERTY(double minScale READ minScale NOTIFY changed)
  Q_PROPERTY(double maxScale READ maxScale NOTIFY changed)
  Q_PROPERTY(bool notZoomed READ notZoomed NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY changed)
  Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY changed)
  Q_PROPERTY(bool canReset READ canReset NOTIFY changed)

 public:
  using Action = std::function<void()>;
  explicit MediaZoomRegistry(QObject* parent = nullptr) : QObject(parent) {}

  double scale() const { return scale_; }
  double minScale() const { return minScale_; }
  double maxScale() const { return maxScale_; }
  bool notZoomed() const { return notZoomed_; }
  bool active() const { return bool(zoomIn_); }
  bool disposed() const { return disposed_; }
  bool canZoomIn() const { return active() && scale_ < maxScale_ - 0.001; }
  bool canZoomOut() const { return active() && scale_ > 1.001; }
  bool canReset() const { return !notZoomed_; }

  // Answers whether anything changed (listeners were told then).
  bool update(bool notZoomed, Action reset, Action zoomIn, Action zoomOut, double scale);
  void clear();
  void dispose() { disposed_ = true; }

  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void reset();

 Q_SIGNALS:
  void changed();

 private:
  void notify();
  double scale_ = 1.0;
  double minScale_ = 1.0;
  double maxScale_ = 1.0;
  bool notZoomed_ = true;
  bool disposed_ = false;
  Action reset_;
  Action zoomIn_;
  Action zoomOut_;
};

}  // namespace nolu
