#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace nolu {

// Control of the program's one top-level window: what start-up, bringing the
// window to the front, the desktop window service and the tray need. Sizes
// and positions are the window's outer bounds in logical pixels.
//
// The close guard: while it is on, a close request (the title bar's close
// button, the window manager's close) does not close the window but emits
// closeRequested(); close() and destroy() always close.
class WindowControl : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Finds the window; a failure means there is none to control.
  virtual PlatformResult<> initialize() = 0;
  // Completes when the window exists and may be shown (at once when it does).
  virtual QCoro::Task<PlatformResult<>> waitUntilReadyToShow() = 0;

  virtual bool isFullScreen() const = 0;
  virtual bool isMaximized() const = 0;
  virtual bool isMinimized() const = 0;
  virtual bool isVisible() const = 0;

  virtual PlatformResult<> leaveFullScreen() = 0;
  virtual PlatformResult<> unmaximize() = 0;
  virtual PlatformResult<> restore() = 0;  // from minimised
  virtual PlatformResult<> setSize(const QSizeF& size) = 0;
  // Centres the window in the available area of the screen that holds the
  // mouse pointer (the primary screen when none does).
  virtual PlatformResult<> center() = 0;
  virtual PlatformResult<> setMinimumSize(const QSizeF& size) = 0;
  virtual PlatformResult<> setTitle(const QString& title) = 0;
  virtual PlatformResult<QRectF> bounds() const = 0;
  virtual PlatformResult<> setPosition(const QPointF& topLeft) = 0;
  virtual PlatformResult<> show() = 0;
  virtual PlatformResult<> focus() = 0;
  virtual PlatformResult<> hide() = 0;
  virtual PlatformResult<> close() = 0;
  virtual PlatformResult<> destroy() = 0;
  virtual PlatformResult<> setPreventClose(bool on) = 0;
  virtual bool isPreventClose() const = 0;

 Q_SIGNALS:
  // A close request while the close guard is on.
  void closeRequested();
  // A move or resize that has come to rest.
  void moved();
  void resized();
};

}  // namespace nolu
