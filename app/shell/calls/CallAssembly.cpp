/*
 * Builds the call subsystem from services the app already has and puts it into the container.
 * `registerCallAssembly` collects the neighbours and logs and stops when the IM service,
 * permissions, channels or toasts are absent; the constructor then ties controller, view and IM
 * link together. From there call packets go from the IM router to the controller, and a ringing
 * call can also reach the desktop through a notifier that the assembly owns. The IM service has to
 * be registered first, while the window service may come later.
 */
#include "shell/calls/CallAssembly.h"

#include "agents/service/AgentService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/desktop/DesktopWindowService.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/DesktopNotifications.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Permissions.h"
#include "core/platform/Platform.h"
#include "core/platform/ScreenWakeLock.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "shell/calls/AgentServiceCallAgents.h"
#include "shell/calls/IncomingCallNotifier.h"

#include <QPointer>

namespace nolu {
namespace {}  // namespace

// The sender holds the IM service through a `QPointer`, so a command sent after that service is
// gone returns false instead of touching freed memory. `isFeatureEnabled` is copied here because
// the body moves the original into the controller.
CallAssembly::CallAssembly(CallAssemblyNeighbours n, CallAudioDevices devices,
                           std::unique_ptr<ScreenWakeLock> ownWakeLock, std::unique_ptr<CallAgents> ownAgents)
    : isFeatureEnabled_(n.isFeatureEnabled),
      ownWakeLock_(std::move(ownWakeLock)),
      ownAgents_(std::move(ownAgents)),
      send_([im = QPointer<ImService>(&n.im)](const Json& packet) { return im && im->sendPacket(packet, true); }),
      link_(n.im),
      rooms_(n.clock, devices) {
  // The controller keeps company with members declared before it, which are therefore built by
  // now. The wake lock is read from the member, since the constructor's parameter has already been
  // moved from.
  controller_ = std::make_unique<CallController>(
      CallControllerNeighbours{n.clock, std::move(n.isFeatureEnabled), n.toasts, n.translations, n.permissions, link_,
                               dialogs_, rooms_, audio_, ownWakeLock_ ? *ownWakeLock_ : n.wakeLock, n.channels});
  CallController* controller = controller_.get();
  // This is an assignment to a single slot: a later one would take the call packets away from this
  // controller.
  n.im.router().fastPath().call = [controller](const QString& cmd, const Json& payload) {
    controller->onCallPacket(cmd, payload);
  };
  QObject::connect(&n.im, &ImService::delegatedCallsSnapshot, controller, &CallController::applyDelegatedSnapshot);
  // The view takes the controller by reference, so it has to be made second.
  view_ = std::make_unique<CallView>(*controller_, dialogs_, ownAgents_ ? *ownAgents_ : n.agents, send_,
                                     std::move(n.openVoiceAgentCreation));
}

// Defined here, where `ScreenWakeLock` is a complete type; the header only declares it, and
// `unique_ptr` needs the full type to delete it. Members go in reverse order: view, then
// controller, then what they were given.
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
  // Checked before the neighbours are filled, because those hold references and cannot express a
  // missing service.
  if (!permissions || !channels || !toasts) {
    diagnosticLog(
        QStringLiteral("❌ CallController not registered: the platform lacks permissions, channels or toasts"));
    return;
  }
  // Optional at run time: a session without a screen saver service.
  std::unique_ptr<ScreenWakeLock> noWakeLock;
  ScreenWakeLock* wakeLock = platform.get<ScreenWakeLock>();
  // `noWakeLock` stays empty when the platform has a wake lock, and the assembly then uses the
  // neighbours' one.
  if (!wakeLock) noWakeLock = std::make_unique<NoScreenWakeLock>();
  // The flag callback copies this guarded pointer, so each flag reads as off once the service is
  // gone.
  QPointer<FeatureFlagService> flags(c.find<FeatureFlagService>());
  FeatureFlagService* flagService = flags.data();
  if (!flags) diagnosticLog(QStringLiteral("⚠️ CallController without feature flags: calls stay off"));
  auto agents = std::make_unique<AgentServiceCallAgents>(c.find<AgentService>());
  CallAssemblyNeighbours neighbours{
      *im,
      Clock::app(),
      [flags](const QString& name) { return flags && flags->isEnabled(name); },
      *toasts,
      Translations::app(),
      *permissions,
      wakeLock ? *wakeLock : *noWakeLock,
      *channels,
      *agents,
      [] {
        if (RootRouteNavigator* nav = RootRouteNavigator::root())
          nav->push(QStringLiteral("/agent/create"), QVariantMap{{QStringLiteral("preset_provider_type"), 4}});
      }};
  // The audio of calls: the system's devices, or with NOLU_CALL_AUDIO=test a
  // test tone and a silent output (machines without a microphone).
  const CallAudioDevices devices = CallAudioDevices::fromSetting(qEnvironmentVariable("NOLU_CALL_AUDIO"));
  // `neighbours` refers to the objects that `noWakeLock` and `agents` own. Moving the two pointers
  // hands over ownership but leaves the objects where they are, so those references stay valid.
  CallAssembly* assembly =
      c.put(std::make_unique<CallAssembly>(std::move(neighbours), devices, std::move(noWakeLock), std::move(agents)),
            Container::Options{QString(), true});
  if (flagService)
    QObject::connect(flagService, &FeatureFlagService::flagsChanged, assembly, &CallAssembly::flagsChanged);
  // A ring while the window is hidden rings on the desktop too.
  if (DesktopNotifications* notifications = platform.get<DesktopNotifications>()) {
    auto* notifier =
        new IncomingCallNotifier({assembly->view(), assembly->dialogs(), *notifications, Translations::app(),
                                  [&c] {
                                    DesktopWindowService* window = c.find<DesktopWindowService>();
                                    // Without a window service the window counts as shown, which
                                    // keeps the notifier quiet.
                                    return !window || window->isWindowShown();
                                  },
                                  [&c] {
                                    if (DesktopWindowService* window = c.find<DesktopWindowService>())
                                      window->showWindow();
                                  }},
                                 assembly);
    // The window service comes later in the start; once it shows the window
    // the incoming view speaks for itself.
    QObject::connect(&c, &Container::changed, notifier, [&c, notifier] {
      DesktopWindowService* window = c.find<DesktopWindowService>();
      // The container can change many times, and the property lets the connection be made once. A
      // change before the window service exists returns here, the first one after it connects, and
      // later ones return again.
      if (!window || notifier->property("followsWindow").toBool()) return;
      notifier->setProperty("followsWindow", true);
      QObject::connect(window, &DesktopWindowService::windowShown, notifier, &IncomingCallNotifier::withdraw);
    });
  }
}

CallAssembly* callAssemblyOf(Container& c) { return c.find<CallAssembly>(); }

CallController* callControllerOf(Container& c) {
  CallAssembly* calls = c.find<CallAssembly>();
  return calls ? &calls->controller() : nullptr;
}

}  // namespace nolu
