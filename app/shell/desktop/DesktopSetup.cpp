#include "shell/desktop/DesktopSetup.h"

#include "auth/AuthRecords.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/desktop/AppUpdateService.h"
#include "core/desktop/DesktopAutoUpdaterService.h"
#include "core/desktop/DesktopTray.h"
#include "core/desktop/DesktopWindowService.h"
#include "core/desktop/LaunchAtStartupService.h"
#include "core/http/ApiClientDefaults.h"
#include "core/platform/AppVersionInfo.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/StartupLauncher.h"
#include "core/platform/Tray.h"
#include "core/platform/Updater.h"
#include "core/platform/WindowControl.h"
#include "core/profile/AppProfile.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"

#include <QCoreApplication>
#include <QPointer>

namespace nolu {

namespace {

std::optional<QString> nicknameOf(AuthService* auth) {
  if (!auth || !auth->currentUser()) return std::nullopt;
  return auth->currentUser()->nickname;
}

// Both calls start before either finishes; each logs its own failure.
void syncDesktopTitleWithUser(Container& c, const std::optional<QString>& label) {
  if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->setTitleLabel(label);
  if (DesktopTray* tray = c.find<DesktopTray>()) tray->setTooltipLabel(label);
}

void showUnreadCount(Container& c, qint64 total) {
  if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->setUnreadCount(total);
  if (DesktopTray* tray = c.find<DesktopTray>()) tray->setUnreadCount(total);
}

}  // namespace

StepFactory desktopWindowStep(Container& c) {
  return [&c]() -> QCoro::Task<StepOutcome> {
    WindowControl* control = Platform::app().get<WindowControl>();
    if (!control) co_return StepOutcome::failure(QStringLiteral("no window control on this platform"));
    auto service =
        std::make_unique<DesktopWindowService>(*control, Platform::app().get<PreferenceStore>(), AppProfile::current());
    QPointer<Container> container(&c);
    const PlatformResult<> applied = co_await service->applyWindowOptions();
    if (!applied) co_return StepOutcome::failure(applied.error().message);
    if (!container) co_return StepOutcome::failure(QStringLiteral("the container is gone"));
    container->put<DesktopWindowService>(std::move(service));
    co_return StepOutcome::success();
  };
}

StepFactory desktopTrayStep(Container& c) {
  return [&c]() -> QCoro::Task<StepOutcome> {
    Tray* tray = Platform::app().get<Tray>();
    if (!tray) co_return StepOutcome::failure(QStringLiteral("no tray on this platform"));
    DesktopTray::Deps deps;
    deps.showWindow = [&c] {
      if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->showWindow();
    };
    deps.quit = [&c] {
      if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->quit();
    };
    deps.checkForUpdates = [&c]() -> std::optional<QCoro::Task<PlatformResult<>>> {
      DesktopAutoUpdaterService* updater = c.find<DesktopAutoUpdaterService>();
      if (!updater) return std::nullopt;
      return updater->checkInteractively();
    };
    deps.errorToast = [](const QString& text) { showToast(text, true); };
    auto service = std::make_unique<DesktopTray>(*tray, AppProfile::current(), std::move(deps));
    if (const PlatformResult<> ready = service->init(); !ready) co_return StepOutcome::failure(ready.error().message);
    c.put<DesktopTray>(std::move(service));
    if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->setTrayShown(true);
    co_return StepOutcome::success();
  };
}

StepFactory launchAtStartupStep(Container& c) {
  return [&c]() -> QCoro::Task<StepOutcome> {
    const AppVersionInfo& version = appVersionInfo();
    auto service = std::make_unique<LaunchAtStartupService>(
        Platform::app().get<StartupLauncher>(),
        LaunchAtStartupService::configFor(version.appName, version.packageName, QCoreApplication::applicationFilePath(),
                                          AppProfile::current()));
    service->init();
    c.put<LaunchAtStartupService>(std::move(service));
    co_return StepOutcome::success();
  };
}

QCoro::Task<> followSignedInUser(Container& c) {
  if (AuthService* auth = c.find<AuthService>()) {
    QPointer<AuthService> held(auth);
    // Never cancelled: it lives as long as the sign-in does, the process.
    QObject::connect(auth, &AuthService::currentUserChanged, auth,
                     [&c, held] { syncDesktopTitleWithUser(c, nicknameOf(held)); });
    syncDesktopTitleWithUser(c, nicknameOf(auth));
  }
  if (Messaging* m = messagingOf(c.find<ImService>())) {
    m->sessions.badge().setPlatformAppBadge([&c](qint64 total) { showUnreadCount(c, total); });
    showUnreadCount(c, m->sessions.totalUnreadUnmuted());
  }
  co_return;
}

StepFactory desktopAutoUpdaterStep(Container& c) {
  return [&c]() {
    return ensureRegistered<DesktopAutoUpdaterService>(
        c, {[] {
              return std::make_unique<DesktopAutoUpdaterService>(
                  Platform::app().get<Updater>(), DesktopAutoUpdaterService::builtInPublicKey(),
                  DesktopAutoUpdaterService::feedUrlFor(defaultApiBaseUrl(), QStringLiteral("linux")));
            },
            [](DesktopAutoUpdaterService& service) -> QCoro::Task<StepOutcome> {
              co_await service.init();
              // Registered also when the key was refused: checks then say so.
              co_return StepOutcome::success();
            }});
  };
}

StepFactory appUpdateServiceStep(Container& c) {
  return [&c]() {
    return ensureRegistered<AppUpdateService>(c, {[&c] {
                                                    return std::make_unique<AppUpdateService>(Clock::app(), [&c] {
                                                      return c.find<DesktopAutoUpdaterService>();
                                                    });
                                                  },
                                                  [&c](AppUpdateService& service) -> QCoro::Task<StepOutcome> {
                                                    if (AuthService* auth = c.find<AuthService>())
                                                      auth->attachHttpClient(service.httpClient());
                                                    co_return StepOutcome::success();
                                                  }});
  };
}

}  // namespace nolu
