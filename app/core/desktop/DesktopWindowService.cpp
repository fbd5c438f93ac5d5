#include "core/desktop/DesktopWindowService.h"

#include "core/DiagnosticLog.h"
#include "core/desktop/DesktopTitle.h"
#include "core/desktop/WindowPlacement.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/ScreenInfo.h"
#include "core/platform/WindowControl.h"

#include <functional>

namespace nolu {

namespace {

// A failing set-up call fails the window's start with its reason.
#define NOLU_WINDOW_STEP(call)            \
  do {                                    \
    const PlatformResult<> step = (call); \
    if (!step) return step;               \
  } while (false)

// Where the window opens: the stored bounds (prefs: a usable store, or none),
// all of it on a screen there is now. A size is used only whole, and never
// below the minimum the window keeps; a screen smaller than the size cuts it,
// and a place left on a screen since unplugged gives way to centring.
WindowPlacement storedPlacement(PreferenceStore* prefs, const ScreenInfo& screens) {
  const auto stored = [&](const char* key) -> std::optional<double> {
    return prefs ? prefs->getDouble(QString::fromLatin1(key)) : std::nullopt;
  };
  using S = DesktopWindowService;
  const std::optional<double> x = stored(S::kXKey), y = stored(S::kYKey);
  const std::optional<double> width = stored(S::kWidthKey), height = stored(S::kHeightKey);
  QSizeF size(S::kDefaultWidth, S::kDefaultHeight);
  if (width && height && *width > 0 && *height > 0)
    size = QSizeF(std::max(*width, S::kMinimumWidth), std::max(*height, S::kMinimumHeight));
  const std::optional<QPointF> storedAt = x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt;
  return placeWindow(size, QSizeF(S::kMinimumWidth, S::kMinimumHeight), storedAt, !x, screens.screens(),
                     screens.screenUnderCursor());
}

// Out of full screen, maximised and minimised states, then at the
// placement's size, centred when it says so, never below its minimum.
PlatformResult<> fitWindow(WindowControl& window, const WindowPlacement& placed) {
  // The window exists only once the root view has loaded, which the start
  // does alongside: it is set up when it is there.
  NOLU_WINDOW_STEP(window.initialize());
  if (window.isFullScreen()) NOLU_WINDOW_STEP(window.leaveFullScreen());
  if (window.isMaximized()) NOLU_WINDOW_STEP(window.unmaximize());
  if (window.isMinimized()) NOLU_WINDOW_STEP(window.restore());
  NOLU_WINDOW_STEP(window.setSize(placed.size));
  if (placed.centre) NOLU_WINDOW_STEP(window.center());
  NOLU_WINDOW_STEP(window.setMinimumSize(placed.minimumSize));
  return {};
}

#undef NOLU_WINDOW_STEP

// Waits for the window and fits it; `setUp` then takes it over (a failure of
// either fails the start with its reason). From there on what goes wrong is
// logged, not fatal: it moves to the placement's corner and shows.
QCoro::Task<PlatformResult<>> placeAndShow(QPointer<WindowControl> window, WindowPlacement placed,
                                           std::function<PlatformResult<>(WindowControl&)> setUp) {
  if (!window) co_return PlatformError::unavailable(QStringLiteral("no window control"));
  const PlatformResult<> ready = co_await window->waitUntilReadyToShow();
  if (!window) co_return PlatformError::unavailable(QStringLiteral("the window is gone"));
  if (!ready) co_return ready.error();
  if (const PlatformResult<> fitted = fitWindow(*window, placed); !fitted) co_return fitted.error();
  if (const PlatformResult<> taken = setUp(*window); !taken) co_return taken.error();
  if (placed.position) {
    if (const PlatformResult<> moved = window->setPosition(*placed.position); !moved)
      diagnosticLog(QStringLiteral("⚠️ Window move failed: ") + moved.error().message);
  }
  if (window->isMinimized()) window->restore();
  window->show();
  window->focus();
  co_return PlatformResult<>{};
}

PreferenceStore* usable(PreferenceStore* prefs) { return prefs && prefs->isAvailable() ? prefs : nullptr; }

}  // namespace

QCoro::Task<PlatformResult<>> showPlacedWindow(WindowControl& window, const ScreenInfo& screens,
                                               PreferenceStore* prefs) {
  return placeAndShow(&window, storedPlacement(usable(prefs), screens),
                      [](WindowControl&) { return PlatformResult<>{}; });
}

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
  PreferenceStore* store = usable(prefs_);
  closeToTray_ = store ? store->getBool(QString::fromLatin1(kCloseToTrayKey)).value_or(true) : true;
  const PlatformResult<> shown = co_await placeAndShow(
      window_, storedPlacement(store, screens_), [this](WindowControl& window) -> PlatformResult<> {
        if (const PlatformResult<> titled = window.setTitle(title_); !titled) return titled;
        // Ready: what went wrong from here on is logged, not fatal.
        connect(&window, &WindowControl::closeRequested, this, &DesktopWindowService::onWindowClose,
                Qt::UniqueConnection);
        connect(&window, &WindowControl::moved, this, &DesktopWindowService::saveBounds, Qt::UniqueConnection);
        connect(&window, &WindowControl::resized, this, &DesktopWindowService::saveBounds, Qt::UniqueConnection);
        window.setPreventClose(true);
        return {};
      });
  if (shown) shown_ = true;
  co_return shown;
}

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
