#pragma once

#include "core/platform/WindowControl.h"

#include <QPointer>
#include <QWindow>
#include <memory>
#include <optional>

namespace nolu {

class Clock;
class ScreenInfo;
class Timer;

// Window control over the program's top-level QWindow (the QQuickWindow of
// the root view). The program attaches its window; until then the first
// top-level QQuickWindow of the application is used.
//
// Qt reports moves and resizes continuously while the user drags; moved()
// and resized() are emitted once the window has been still for kSettleMs.
class QtWindowControl : public WindowControl {
  Q_OBJECT
 public:
  static constexpr qint64 kSettleMs = 300;

  explicit QtWindowControl(Clock& clock, ScreenInfo* screens = nullptr, QObject* parent = nullptr);
  ~QtWindowControl() override;

  void attachWindow(QWindow* window);
  QWindow* window() const;

  PlatformResult<> initialize() override;
  QCoro::Task<PlatformResult<>> waitUntilReadyToShow() override;
  bool isFullScreen() const override;
  bool isMaximized() const override;
  bool isMinimized() const override;
  bool isVisible() const override;
  PlatformResult<> leaveFullScreen() override;
  PlatformResult<> unmaximize() override;
  PlatformResult<> restore() override;
  PlatformResult<> setSize(const QSizeF& size) override;
  PlatformResult<> center() override;
  PlatformResult<> setMinimumSize(const QSizeF& size) override;
  PlatformResult<> setTitle(const QString& title) override;
  PlatformResult<QRectF> bounds() const override;
  PlatformResult<> setPosition(const QPointF& topLeft) override;
  PlatformResult<> show() override;
  PlatformResult<> focus() override;
  PlatformResult<> hide() override;
  PlatformResult<> close() override;
  PlatformResult<> destroy() override;
  PlatformResult<> setPreventClose(bool on) override;
  bool isPreventClose() const override { return preventClose_; }

 Q_SIGNALS:
  void windowAttached();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWindow* require(PlatformError* error) const;
  void watch(QWindow* window);

  ScreenInfo* screens_;
  Clock& clock_;
  mutable QPointer<QWindow> window_;
  bool preventClose_ = false;
  bool closing_ = false;  // our own close() passes the guard
  std::unique_ptr<Timer> moveSettle_;
  std::unique_ptr<Timer> resizeSettle_;
  // An outer size asked for before the window manager framed the window:
  // applied again, less the frame, once the frame is known.
  std::optional<QSize> outerPending_;
};

}  // namespace nolu
