#include "core/platform/qt/QtWindowControl.h"

#include "core/Clock.h"
#include "core/platform/ScreenInfo.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QQuickWindow>

namespace nolu {

namespace {
PlatformError noWindow() { return PlatformError::unavailable(QStringLiteral("no window to control")); }

// A frame the window manager drew: no side negative or wider than a title
// bar. While the window is being reparented, X can report margins taken
// from two geometries of different moments (negative, hundreds of pixels);
// taking those would make the window larger than the screen.
bool plausibleFrame(const QMargins& frame) {
  constexpr int kWidest = 200;
  for (int side : {frame.left(), frame.top(), frame.right(), frame.bottom()})
    if (side < 0 || side > kWidest) return false;
  return !frame.isNull();
}
}  // namespace

QtWindowControl::QtWindowControl(Clock& clock, ScreenInfo* screens, QObject* parent)
    : WindowControl(parent), screens_(screens), clock_(clock) {
  moveSettle_ = clock_.createTimer();
  moveSettle_->setSingleShot(true);
  connect(moveSettle_.get(), &Timer::timeout, this, &WindowControl::moved);
  resizeSettle_ = clock_.createTimer();
  resizeSettle_->setSingleShot(true);
  connect(resizeSettle_.get(), &Timer::timeout, this, &WindowControl::resized);
}

QtWindowControl::~QtWindowControl() {
  if (window_) window_->removeEventFilter(this);
}

void QtWindowControl::attachWindow(QWindow* window) {
  if (window_ == window) return;
  if (window_) {
    window_->removeEventFilter(this);
    disconnect(window_, nullptr, this, nullptr);
  }
  window_ = window;
  if (window) {
    watch(window);
    Q_EMIT windowAttached();
  }
}

void QtWindowControl::watch(QWindow* window) {
  window->installEventFilter(this);
  const auto moved = [this] { moveSettle_->start(kSettleMs); };
  const auto resized = [this] { resizeSettle_->start(kSettleMs); };
  connect(window, &QWindow::xChanged, this, moved);
  connect(window, &QWindow::yChanged, this, moved);
  connect(window, &QWindow::widthChanged, this, resized);
  connect(window, &QWindow::heightChanged, this, resized);
}

QWindow* QtWindowControl::window() const {
  if (!window_) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (qobject_cast<QQuickWindow*>(w)) {
        const_cast<QtWindowControl*>(this)->attachWindow(w);
        break;
      }
    }
  }
  return window_;
}

QWindow* QtWindowControl::require(PlatformError* error) const {
  QWindow* w = window();
  if (!w) *error = noWindow();
  return w;
}

PlatformResult<> QtWindowControl::initialize() {
  if (!window()) return noWindow();
  return {};
}

QCoro::Task<PlatformResult<>> QtWindowControl::waitUntilReadyToShow() {
  if (window()) co_return PlatformResult<>{};
  co_await qCoro(this, &QtWindowControl::windowAttached);
  co_return PlatformResult<>{};
}

bool QtWindowControl::isFullScreen() const {
  QWindow* w = window();
  return w && w->windowStates().testFlag(Qt::WindowFullScreen);
}

bool QtWindowControl::isMaximized() const {
  QWindow* w = window();
  return w && w->windowStates().testFlag(Qt::WindowMaximized);
}

bool QtWindowControl::isMinimized() const {
  QWindow* w = window();
  return w && w->windowStates().testFlag(Qt::WindowMinimized);
}

bool QtWindowControl::isVisible() const {
  QWindow* w = window();
  return w && w->isVisible();
}

PlatformResult<> QtWindowControl::leaveFullScreen() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->setWindowStates(w->windowStates() & ~Qt::WindowFullScreen);
  return {};
}

PlatformResult<> QtWindowControl::unmaximize() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->setWindowStates(w->windowStates() & ~Qt::WindowMaximized);
  return {};
}

PlatformResult<> QtWindowControl::restore() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
  return {};
}

PlatformResult<> QtWindowControl::setSize(const QSizeF& size) {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  // The size is the outer size; the frame is known once the platform window
  // exists (on some window managers only after the first show).
  if (!w->handle()) w->create();
  QMargins frame = w->frameMargins();
  if (!plausibleFrame(frame)) frame = {};
  // Not framed yet (an X window manager frames it when it is first
  // mapped): the outer size would become the inner one, and the window
  // would grow by its frame at every start. It is applied again once the
  // frame is known.
  if (frame.isNull() && !w->isExposed())
    outerPending_ = size.toSize();
  else
    outerPending_.reset();
  w->resize(size.toSize() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
  return {};
}

PlatformResult<> QtWindowControl::center() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  std::optional<ScreenDescription> screen = screens_ ? screens_->screenUnderCursor() : std::nullopt;
  QRect area;
  if (screen)
    area = screen->availableGeometry;
  else if (QScreen* s = w->screen())
    area = s->availableGeometry();
  if (area.isEmpty()) return PlatformError::failed(QStringLiteral("no screen to centre on"));
  const QSize frame = w->frameGeometry().size().isEmpty() ? w->size() : w->frameGeometry().size();
  // From the area's edges: QRect::center() lies half a pixel up and left,
  // which puts a window as large as the area one pixel off it.
  w->setFramePosition(
      QPoint(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2));
  return {};
}

PlatformResult<> QtWindowControl::setMinimumSize(const QSizeF& size) {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->setMinimumSize(size.toSize());
  return {};
}

PlatformResult<> QtWindowControl::setTitle(const QString& title) {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->setTitle(title);
  return {};
}

PlatformResult<QRectF> QtWindowControl::bounds() const {
  QWindow* w = window();
  if (!w) return noWindow();
  return QRectF(w->frameGeometry());
}

PlatformResult<> QtWindowControl::setPosition(const QPointF& topLeft) {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->setFramePosition(topLeft.toPoint());
  return {};
}

PlatformResult<> QtWindowControl::show() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  if (w->windowStates().testFlag(Qt::WindowMinimized)) w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  return {};
}

PlatformResult<> QtWindowControl::focus() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->requestActivate();
  return {};
}

PlatformResult<> QtWindowControl::hide() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  w->hide();
  return {};
}

PlatformResult<> QtWindowControl::close() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  closing_ = true;
  w->close();
  closing_ = false;
  return {};
}

PlatformResult<> QtWindowControl::destroy() {
  PlatformError e;
  QWindow* w = require(&e);
  if (!w) return e;
  preventClose_ = false;
  // Closing the last window ends the event loop; the window object itself
  // belongs to the QML engine, which deletes it on the way out. A window
  // hidden in the tray is no longer the last one shown, so the program is
  // asked to end as well.
  closing_ = true;
  w->close();
  closing_ = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  return {};
}

PlatformResult<> QtWindowControl::setPreventClose(bool on) {
  preventClose_ = on;
  return {};
}

bool QtWindowControl::eventFilter(QObject* watched, QEvent* event) {
  if (outerPending_ && watched == window_) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) {
      const QMargins frame = window_->frameMargins();
      if (plausibleFrame(frame)) {
        const QSize outer = *outerPending_;
        outerPending_.reset();
        window_->resize(outer - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
      } else if (type == QEvent::Expose && window_->isExposed()) {
        outerPending_.reset();  // shown without a frame: the size stands
      }
    }
  }
  if (event->type() == QEvent::Close && watched == window_ && preventClose_ && !closing_) {
    event->ignore();
    Q_EMIT closeRequested();
    return true;
  }
  return WindowControl::eventFilter(watched, event);
}

}  // namespace nolu
