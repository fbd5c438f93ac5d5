#include "shell/calls/CallAssembly.h"

#include "core/Clock.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Permissions.h"
#include "core/platform/Platform.h"
#include "core/platform/ScreenWakeLock.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "shell/desktop/linux/ScreenSaverWakeLock.h"

#include <QPointer>

namespace nolu {
namespace {

// The incoming call view comes with the call screens; until then a ring says
// so rather than passing unseen.
class CallScreensNotYet final : public CallScreens {
 public:
  void showIncomingCall() override { showToast(i18n("conversations_not_available_yet")); }
  void closeOpenDialog() override {}
};

}  // namespace

CallAssembly::CallAssembly(CallAssemblyNeighbours n, CallAudioDevices devices, std::unique_ptr<CallScreens> screens,
                           std::unique_ptr<ScreenWakeLock> ownWakeLock)
    : screens_(std::move(screens)), ownWakeLock_(std::move(ownWakeLock)), link_(n.im), rooms_(n.clock, devices) {
  Q_ASSERT(screens_);
  controller_ = std::make_unique<CallController>(
      CallControllerNeighbours{n.clock, std::move(n.isFeatureEnabled), n.toasts, n.translations, n.permissions, link_,
                               *screens_, rooms_, audio_, ownWakeLock_ ? *ownWakeLock_ : n.wakeLock, n.channels});
  CallController* controller = controller_.get();
  n.im.router().fastPath().call = [controller](const QString& cmd, const Json& payload) {
    controller->onCallPacket(cmd, payload);
  };
  QObject::connect(&n.im, &ImService::delegatedCallsSnapshot, controller, &CallController::applyDelegatedSnapshot);
}

CallAssembly::~CallAssembly() = default;

void registerCallAssembly(Container& c) {
  if (c.find<CallAssembly>()) return;
  ImService* im = c.find<ImService>();
  if (!im) {
    diagnosticLog(QStringLiteral("❌ CallController not registered: no IM service to call over"));
    return;
  }
  Platform& platform = Platform::app();
  Permissions* permissions = platform.get<Permissions>();
  NativeChannels* channels = platform.get<NativeChannels>();
  ToastService* toasts = ToastService::app();
  if (!permissions || !channels || !toasts) {
    diagnosticLog(
        QStringLiteral("❌ CallController not registered: the platform lacks permissions, channels or toasts"));
    return;
  }
  // Optional at run time: a session without a screen saver service.
  std::unique_ptr<ScreenWakeLock> noWakeLock;
  ScreenWakeLock* wakeLock = platform.get<ScreenWakeLock>();
  if (!wakeLock) noWakeLock = std::make_unique<NoScreenWakeLock>();
  QPointer<FeatureFlagService> flags(c.find<FeatureFlagService>());
  if (!flags) diagnosticLog(QStringLiteral("⚠️ CallController without feature flags: calls stay off"));
  CallAssemblyNeighbours neighbours{*im,
                                    Clock::app(),
                                    [flags](const QString& name) { return flags && flags->isEnabled(name); },
                                    *toasts,
                                    Translations::app(),
                                    *permissions,
                                    wakeLock ? *wakeLock : *noWakeLock,
                                    *channels};
  // The audio of calls: the system's devices, or with NOLU_CALL_AUDIO=test a
  // test tone and a silent output (machines without a microphone).
  const CallAudioDevices devices = CallAudioDevices::fromSetting(qEnvironmentVariable("NOLU_CALL_AUDIO"));
  c.put(std::make_unique<CallAssembly>(std::move(neighbours), devices, std::make_unique<CallScreensNotYet>(),
                                       std::move(noWakeLock)),
        Container::Options{QString(), true});
}

CallController* callControllerOf(Container& c) {
  CallAssembly* calls = c.find<CallAssembly>();
  return calls ? &calls->controller() : nullptr;
}

}  // namespace nolu
