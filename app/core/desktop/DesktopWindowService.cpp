#include "core/desktop/DesktopWindowService.h"

#include "core/DiagnosticLog.h"
#include "core/desktop/DesktopTitle.h"
#include "core/desktop/WindowPlacement.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/ScreenInfo.h"
#include "core/platform/WindowControl.h"

namespace nolu {

namespace {

// A failing set-up call fails the window's start with its reason.
#define NOLU_WINDOW_STEP(call)            \
  do {                                    \
    const PlatformResult<> step = (call); \
    if (!step) co_return step.error();    \
  } while (false)

}  // namespace

DesktopWindowService::DesktopWindowService(WindowControl& window, const ScreenInfo& screens, PreferenceStore* prefs,
                                           QString profileName, LeaveGuard leaveGuard, QObject* parent)
    : QObject(parent),
      window_(&window),
      screens_(screens),
      prefs_(prefs),
      profile_(std::move(profileName)),
      leaveGuard_(std::move(leaveGuard)) {
  title_ = composeDesktopTitle(std::nullopt, profile_);
}

QCoro::Task<PlatformResult<>> DesktopWindowService::applyWindowOptions() {
  QPointer<WindowControl> window = window_;
  if (!window) co_return PlatformError::unavailable(QStringLiteral("no window control"));
  const bool storeUsable = prefs_ && prefs_->isAvailable();
  closeToTray_ = storeUsable ? prefs_->getBool(QString::fromLatin1(kCloseToTrayKey)).value_or(true) : true;
  const auto stored = [&](const char* key) -> std::optional<double> {
    return storeUsable ? prefs_->getDouble(QString::fromLatin1(key)) : std::nullopt;
  };
  const std::optional<double> x = stored(kXKey), y = stored(kYKey);
  const std::optional<double> width = stored(kWidthKey), height = stored(kHeightKey);
  // A size is used only whole, and never below the minimum the window keeps.
  QSizeF size(kDefaultWidth, kDefaultHeight);
  if (width && height && *width > 0 && *height > 0)
    size = QSizeF(std::max(*width, kMinimumWidth), std::max(*height, kMinimumHeight));
  // All of it on a screen there is now: a screen smaller than the size cuts
  // it, and a place left on a screen since unplugged gives way to centring.
  const std::optional<QPointF> storedAt = x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt;
  const WindowPlacement placed = placeWindow(size, QSizeF(kMinimumWidth, kMinimumHeight), storedAt, !x,
                                             screens_.screens(), screens_.screenUnderCursor());

  const PlatformResult<> ready = co_await window->waitUntilReadyToShow();
  if (!window) co_return PlatformError::unavailable(QStringLiteral("the window is gone"));
  if (!ready) co_return ready.error();
  // The window exists only once the root view has loaded, which the start
  // does alongside: it is set up when it is there.
  NOLU_WINDOW_STEP(window->initialize());
  if (window->isFullScreen()) NOLU_WINDOW_STEP(window->leaveFullScreen());
  if (window->isMaximized()) NOLU_WINDOW_STEP(window->unmaximize());
  if (window->isMinimized()) NOLU_WINDOW_STEP(window->restore());
  NOLU_WINDOW_STEP(window->setSize(placed.size));
  if (placed.centre) NOLU_WINDOW_STEP(window->center());
  NOLU_WINDOW_STEP(window->setMinimumSize(placed.minimumSize));
  NOLU_WINDOW_STEP(window->setTitle(title_));

  // Ready: what went wrong from here on is logged, not fatal.
  connect(window, &WindowControl::closeRequested, this, &DesktopWindowService::onWindowClose, Qt::UniqueConnection);
  connect(window, &WindowControl::moved, this, &DesktopWindowService::saveBounds, Qt::UniqueConnection);
  connect(window, &WindowControl::resized, this, &DesktopWindowService::saveBounds, Qt::UniqueConnection);
  window->setPreventClose(true);
  if (placed.position) {
    if (const PlatformResult<> moved = window->setPosition(*placed.position); !moved)
      diagnosticLog(QStringLiteral("⚠️ Window move failed: ") + moved.error().message);
  }
  if (window->isMinimized()) window->restore();
  window->show();
  window->focus();
  shown_ = true;
  co_return PlatformResult<>{};
}

#undef NOLU_WINDOW_STEP

void DesktopWindowService::setTitleLabel(const std::optional<QString>& label) {
  label_ = label;
  applyTitle();
}

void DesktopWindowService::setUnreadCount(qint64 count) {
  count = std::max<qint64>(0, count);
  if (count == unread_) return;
  unread_ = count;
  applyTitle();
}

void DesktopWindowService::applyTitle() {
  const QString title = composeDesktopTitle(label_, profile_, unread_);
  if (window_) {
    if (const PlatformResult<> set = window_->setTitle(title); !set) {
      diagnosticLog(QStringLiteral("设置窗口标题失败: ") + set.error().message);
      return;
    }
  }
  if (title == title_) return;
  title_ = title;
  Q_EMIT titleChanged(title_);
}

void DesktopWindowService::saveBounds() {
  if (!window_) return;
  const PlatformResult<QRectF> bounds = window_->bounds();
  if (!bounds) {
    diagnosticLog(QStringLiteral("保存窗口位置失败: ") + bounds.error().message);
    return;
  }
  if (!prefs_ || !prefs_->isAvailable()) return;
  const QRectF r = bounds.value();
  const bool saved = prefs_->setDouble(QString::fromLatin1(kXKey), r.x()) &&
                     prefs_->setDouble(QString::fromLatin1(kYKey), r.y()) &&
                     prefs_->setDouble(QString::fromLatin1(kWidthKey), r.width()) &&
                     prefs_->setDouble(QString::fromLatin1(kHeightKey), r.height());
  if (!saved) diagnosticLog(QStringLiteral("保存窗口位置失败: ") + prefs_->unavailableReason());
}

void DesktopWindowService::onWindowClose() {
  saveBounds();
  if (!window_) return;
  if (!closeToTray_ || !trayShown_) {
    QPointer<DesktopWindowService> self(this);
    if (leaveGuard_([self] {
          if (self) self->onWindowClose();
        }))
      return;
    window_->setPreventClose(false);
    window_->close();
    return;
  }
  window_->hide();
  Q_EMIT hiddenToTray();
}

void DesktopWindowService::showWindow() {
  if (!window_) return;
  if (window_->isMinimized()) window_->restore();
  window_->show();
  window_->focus();
  Q_EMIT windowShown();
}

void DesktopWindowService::quit() {
  QPointer<DesktopWindowService> self(this);
  if (leaveGuard_([self] {
        if (self) self->quit();
      })) {
    // Asked from the tray, the window may be hidden there.
    showWindow();
    return;
  }
  saveBounds();
  if (!window_) return;
  window_->setPreventClose(false);
  window_->destroy();
}

bool DesktopWindowService::isWindowShown() const { return window_ && window_->isVisible() && !window_->isMinimized(); }

}  // namespace nolu
