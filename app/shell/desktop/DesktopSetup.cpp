/*
 * Supplies the start-up steps that connect the app to the desktop: window, tray, start at login,
 * updates, push taps, links and push registration. A step factory returns a callable, and the work
 * happens when that is run, so the container must still exist then. Services are mostly looked up
 * at the moment of use, which lets callbacks cope with one that is absent. Some steps do look up
 * others while they run, so order counts: the window step belongs before the tray and push tap
 * steps, and the sign-in service before those that follow it.
 */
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
#include "core/desktop/PushRegistrationService.h"
#include "core/desktop/PushTapHandler.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/AppVersionInfo.h"
#include "core/platform/DeepLinks.h"
#include "core/platform/DesktopNotifications.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/ScreenInfo.h"
#include "core/platform/StartupLauncher.h"
#include "core/platform/Tray.h"
#include "core/platform/Updater.h"
#include "core/platform/WindowControl.h"
#include "core/profile/AppProfile.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/history/MessageHistory.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "sessions/rest/SessionService.h"
#include "settings/notifications/NotificationGate.h"
#include "shell/deeplinks/DeepLinkService.h"
#include "shell/desktop/DesktopMessageNotifier.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/settings/SettingsServices.h"
#include "shell/social/SocialSetup.h"
#include "social/qr/QrServices.h"

#include <QCoreApplication>
#include <QPointer>

namespace nolu {

namespace {

// No value means that nobody is signed in or that there is no sign-in service; a signed-in user's
// nickname is passed on as it is, even when empty.
std::optional<QString> nicknameOf(AuthService* auth) {
  if (!auth || !auth->currentUser()) return std::nullopt;
  return auth->currentUser()->nickname;
}

// Both calls start before either finishes; each logs its own failure.
void syncDesktopTitleWithUser(Container& c, const std::optional<QString>& label) {
  if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->setTitleLabel(label);
  if (DesktopTray* tray = c.find<DesktopTray>()) tray->setTooltipLabel(label);
}

// Window and tray are looked up separately, so one still gets the count when the other was not
// registered.
void showUnreadCount(Container& c, qint64 total) {
  if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->setUnreadCount(total);
  if (DesktopTray* tray = c.find<DesktopTray>()) tray->setUnreadCount(total);
}

}  // namespace

StepFactory desktopWindowStep(Container& c) {
  return [&c]() -> QCoro::Task<StepOutcome> {
    WindowControl* control = Platform::app().get<WindowControl>();
    // Window control and screen information are passed on by reference, so their absence ends the
    // step here.
    if (!control) co_return StepOutcome::failure(QStringLiteral("no window control on this platform"));
    const ScreenInfo* screens = Platform::app().get<ScreenInfo>();
    if (!screens) co_return StepOutcome::failure(QStringLiteral("no screen information on this platform"));
    auto service = std::make_unique<DesktopWindowService>(
        *control, *screens, Platform::app().get<PreferenceStore>(), AppProfile::current(),
        [](std::function<void()> proceed) { return holdLeaveOfShownPage(std::move(proceed)); });
    QPointer<Container> container(&c);
    // The options are applied before the service is registered, so whoever finds it in the
    // container gets a window already set up. On failure the service is dropped with this
    // coroutine.
    const PlatformResult<> applied = co_await service->applyWindowOptions();
    if (!applied) co_return StepOutcome::failure(applied.error().message);
    // The container may have been destroyed during the wait, so it is reached through the guarded
    // pointer from here on and not through `c`.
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
    // The tray's callbacks look the window up on each use, so a menu entry does nothing when there
    // is no window service.
    deps.showWindow = [&c] {
      if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->showWindow();
    };
    deps.quit = [&c] {
      if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->quit();
    };
    deps.checkForUpdates = [&c]() -> std::optional<QCoro::Task<PlatformResult<>>> {
      DesktopAutoUpdaterService* updater = c.find<DesktopAutoUpdaterService>();
      // No value tells the tray that there is no updater at all, as distinct from a check that ran
      // and failed.
      if (!updater) return std::nullopt;
      return updater->checkInteractively();
    };
    deps.errorToast = [](const QString& text) { showToast(text, true); };
    auto service = std::make_unique<DesktopTray>(*tray, AppProfile::current(), std::move(deps));
    // A tray that fails to initialise is neither registered nor reported to the window as shown.
    if (const PlatformResult<> ready = service->init(); !ready) co_return StepOutcome::failure(ready.error().message);
    c.put<DesktopTray>(std::move(service));
    // Looked up once: a window service registered after this step is not told of the tray here.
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
    // Nothing is read back from `init`, so a problem with start at login does not fail this step.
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
    // The signal reports changes only, so the nickname of a user who is already signed in has to
    // be pushed once by hand.
    syncDesktopTitleWithUser(c, nicknameOf(auth));
  }
  if (Messaging* m = messagingOf(c.find<ImService>())) {
    m->sessions.badge().setPlatformAppBadge([&c](qint64 total) { showUnreadCount(c, total); });
    // Same reason as for the nickname: the callback covers later totals, this call the present
    // one. Muted chats are left out of it.
    showUnreadCount(c, m->sessions.totalUnreadUnmuted());
  }
  // Nothing above awaits, so this statement is what makes the function a coroutine.
  co_return;
}

StepFactory desktopAutoUpdaterStep(Container& c) {
  return [&c]() {
    return ensureRegistered<DesktopAutoUpdaterService>(
        c, {[] {
              return std::make_unique<DesktopAutoUpdaterService>(
                  Platform::app().get<Updater>(), DesktopAutoUpdaterService::keyOfThisBuild(),
                  DesktopAutoUpdaterService::feedUrlFor(defaultApiBaseUrl(), QStringLiteral("linux")));
            },
            [](DesktopAutoUpdaterService& service) -> QCoro::Task<StepOutcome> {
              // `init` is awaited but gives the step no verdict, so an update problem does not
              // fail the start.
              co_await service.init();
              // Registered also when the key was refused: checks then say so.
              co_return StepOutcome::success();
            }});
  };
}

StepFactory appUpdateServiceStep(Container& c) {
  return [&c]() {
    return ensureRegistered<AppUpdateService>(c, {[&c] {
                                                    // The updater is passed as a lookup, not as a
                                                    // pointer, so it may be registered after this
                                                    // service.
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

namespace {

// The result can be null, and the callers below test it before use.
Messaging* messagingIn(Container& c) { return messagingOf(c.find<ImService>()); }

// The title falls back from the session's own to the peer's nickname, then to the peer's user
// name. A title of two blanks with the nickname "Ann" gives "Ann"; if the user name is blank as
// well, the title stays blank. Trimming serves the test alone, the text itself is returned
// untrimmed.
PushTapSession tapSessionOf(const SessionModel& s) {
  QString title = s.title;
  if (title.trimmed().isEmpty()) title = s.peer_nickname;
  if (title.trimmed().isEmpty()) title = s.peer_username;
  return {s.session_id, title, s.type.isEmpty() ? QStringLiteral("private") : s.type};
}

// Gives no value when the service is missing, the code is not 0, or the data is absent or no
// object. `c` is used before the wait only, so the container may go away meanwhile.
QCoro::Task<std::optional<PushTapSession>> fetchTapSession(Container& c, QString sessionId) {
  QPointer<SessionService> sessions(c.find<SessionService>());
  if (!sessions) co_return std::nullopt;
  const SessionDetailResult detail = co_await sessions->fetchSessionDetail(sessionId);
  if (detail.code != 0 || !detail.data || !detail.data->is_object()) co_return std::nullopt;
  const Json& data = *detail.data;
  // A missing key or a value that is not a string reads as empty, so a title sent as the number 5
  // becomes no title instead of a failed conversion.
  const auto text = [&](const char* key) {
    return data.contains(key) && data[key].is_string() ? QString::fromStdString(data[key].get<std::string>())
                                                       : QString();
  };
  const QString type = text("type");
  // The id is the one asked for, not one from the reply. Unlike `tapSessionOf` there is no
  // fallback to the peer's names, so the title may be empty.
  co_return PushTapSession{sessionId, text("title"), type.isEmpty() ? QStringLiteral("private") : type};
}

// The chat's latest messages again: what the server has, then the window
// when the chat is still the open one.
QCoro::Task<> forceReloadSession(Container& c, QString sessionId) {
  sessionId = sessionId.trimmed();
  if (sessionId.isEmpty()) co_return;
  Messaging* m = messagingIn(c);
  if (!m) co_return;
  // `m` is a plain pointer and cannot tell whether it is still valid after the wait, so the
  // guarded IM service it came from answers for it.
  QPointer<ImService> im(&m->im);
  co_await m->history.fetchRemoteHistoryWindow(sessionId, 40);
  if (!im) co_return;
  // Compared after the fetch, because the user may have opened another chat in the meantime;
  // loading this one then would fill the window with the wrong messages.
  if (m->window.currentSessionId() == sessionId) co_await m->window.loadInitialMessages(sessionId);
}

// The callbacks fetch their services anew each time and answer neutrally without them: signed out,
// an empty id or route, no session. The handler thus needs no check of its own for a missing
// service.
PushTapHandler::Deps pushTapDeps(Container& c) {
  PushTapHandler::Deps deps{
      .isLoggedIn =
          [&c] {
            AuthService* auth = c.find<AuthService>();
            return auth && auth->isLoggedIn();
          },
      .currentUserId =
          [&c] {
            AuthService* auth = c.find<AuthService>();
            return auth ? auth->currentUserId().value_or(QString()) : QString();
          },
      .navigatorReady = [] { return RootRouteNavigator::root() != nullptr; },
      .currentRoute =
          [] {
            RootRouteNavigator* nav = RootRouteNavigator::root();
            return nav ? nav->currentRoute() : QString();
          },
      .currentSessionId =
          [&c] {
            Messaging* m = messagingIn(c);
            return m ? m->window.currentSessionId() : QString();
          },
      .ensureLinkConnected =
          [&c] {
            // A link that is already up is left alone, so a tap does not interrupt it.
            if (ImService* im = c.find<ImService>(); im && !im->isConnected()) im->reconnectIfConfigured();
          },
      .resetToHome =
          [] {
            if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->resetTo(QStringLiteral("/home"));
          },
      .findSession = [&c](const QString& sessionId) -> std::optional<PushTapSession> {
        Messaging* m = messagingIn(c);
        if (!m) return std::nullopt;
        const std::optional<SessionModel> s = m->sessions.findSession(sessionId);
        if (!s) return std::nullopt;
        return tapSessionOf(*s);
      },
      .fetchSession = [&c](QString sessionId) { return fetchTapSession(c, std::move(sessionId)); },
      .openChat = [](const PushTapSession& s) { openChatPage(s.sessionId, s.title, s.type); },
      .windowHasMessage =
          [&c](const QString& messageId) {
            Messaging* m = messagingIn(c);
            return m && m->window.windowHasMessage(messageId);
          },
      .windowEmpty =
          [&c] {
            Messaging* m = messagingIn(c);
            // Without messaging the window counts as empty, in line with `windowHasMessage`, which
            // then says no.
            return !m || m->window.messageWindow().empty();
          },
      .forceReload = [&c](QString sessionId) { return forceReloadSession(c, std::move(sessionId)); },
  };
  return deps;
}

// Reduces the session to its title for the notifier. No value and an empty title end alike there:
// `notify` falls back to its general title.
QCoro::Task<std::optional<DesktopMessageNotifier::Chat>> fetchNotifiedChat(Container& c, QString sessionId) {
  const std::optional<PushTapSession> s = co_await fetchTapSession(c, std::move(sessionId));
  if (!s) co_return std::nullopt;
  co_return DesktopMessageNotifier::Chat{s->title};
}

// New messages on the desktop while the window is hidden; a tap shows the
// window and opens the chat.
void attachMessageNotifier(Container& c, PushTapHandler& handler) {
  DesktopNotifications* notifications = Platform::app().get<DesktopNotifications>();
  if (!notifications) return;
  // The tap callback may find the handler gone, so it holds it through this guarded pointer.
  QPointer<PushTapHandler> held(&handler);
  // The muted chats and the agent event kinds switched off are not told of.
  NotificationGate* gate = &notificationGate(c);
  DesktopMessageNotifier::Deps deps{
      .changes = LocalDb::app().changes(),
      .notifications = *notifications,
      .wanted = [gate](const QString& sessionId,
                       const QString& eventKey) { return gate->shouldNotify(sessionId, eventKey); },
      .windowShown =
          [&c] {
            DesktopWindowService* window = c.find<DesktopWindowService>();
            // Without a window service the window counts as shown, and `onChange` then returns
            // before telling of anything.
            return !window || window->isWindowShown();
          },
      .currentUserId =
          [&c] {
            AuthService* auth = c.find<AuthService>();
            return auth ? auth->currentUserId().value_or(QString()) : QString();
          },
      .findChat = [&c](const QString& sessionId) -> std::optional<DesktopMessageNotifier::Chat> {
        Messaging* m = messagingIn(c);
        const std::optional<SessionModel> s = m ? m->sessions.findSession(sessionId) : std::nullopt;
        if (!s) return std::nullopt;
        // Uses the same fallback to the peer's names as a tap does, so the notification and the
        // opened chat carry the same title. No value makes `notify` ask the server.
        return DesktopMessageNotifier::Chat{tapSessionOf(*s).title};
      },
      .fetchChat = [&c](QString sessionId) { return fetchNotifiedChat(c, std::move(sessionId)); },
      .preview =
          [](const MessageModel& message) {
            // Other message types give an empty preview, for which the notifier puts its general
            // "new message" text.
            return message.msg_type == 1 ? markdownNotificationText(Translations::app(), message.content) : QString();
          },
      .nowMs = [] { return Clock::app().nowMs(); },
      .tap =
          [&c, held](const PushTap& tap) {
            // The window comes first, so the chat opens in a visible one. Showing it can set off
            // `withdrawAll`, which empties the notifier's map; `tap` survives that because
            // `onAction` passes a copy taken out of the map beforehand.
            if (DesktopWindowService* window = c.find<DesktopWindowService>()) window->showWindow();
            if (held) held->onPushTapped(tap);
          },
  };
  // The handler is the parent and deletes the notifier, so the raw pointer needs no other owner.
  auto* notifier = new DesktopMessageNotifier(std::move(deps), &handler);
  // Looked up once, so the window service has to be registered before this point for its return to
  // clear the notifications.
  if (DesktopWindowService* window = c.find<DesktopWindowService>())
    QObject::connect(window, &DesktopWindowService::windowShown, notifier, &DesktopMessageNotifier::withdrawAll);
}

}  // namespace

StepFactory pushTapStep(Container& c) {
  return [&c]() {
    return ensureRegistered<PushTapHandler>(
        c, {[&c] { return std::make_unique<PushTapHandler>(Clock::app(), pushTapDeps(c)); },
            [&c](PushTapHandler& handler) -> QCoro::Task<StepOutcome> {
              QPointer<PushTapHandler> held(&handler);
              if (auto* channels = Platform::app().get<NativeChannels>()) {
                channels->setMethodCallHandler(
                    QString::fromLatin1(NativeChannels::kPushTap), [held](const QString& method, const QVariant& args) {
                      // The channel may keep this callback longer than the handler lives, hence
                      // the guard. Methods of another name are ignored.
                      if (!held || method != u"onPushTapped") return;
                      const QVariantMap map = args.toMap();
                      // A missing key gives an empty string, because an invalid `QVariant`
                      // converts to one.
                      const auto text = [&](const char* key) {
                        return map.value(QString::fromLatin1(key)).toString().trimmed();
                      };
                      // The fields go by position: session, message, recipient.
                      // `DesktopMessageNotifier` fills its `PushTap` in the same order, so both
                      // ways of tapping reach the handler alike.
                      held->onPushTapped({text("session_id"), text("message_id"), text("recipient_id")});
                    });
              }
              if (AuthService* auth = c.find<AuthService>())
                QObject::connect(auth, &AuthService::isLoggedInChanged, &handler, &PushTapHandler::onLoggedInChanged);
              attachMessageNotifier(c, handler);
              co_return StepOutcome::success();
            }});
  };
}

StepFactory deepLinkStep(Container& c) {
  return [&c]() {
    return ensureRegistered<DeepLinkService>(
        c, {[&c] {
              // A sign-in code can arrive long after this step, so the callback checks that the
              // container still exists and otherwise answers false.
              QPointer<Container> container(&c);
              DeepLinkServiceDeps deps{
                  .handleQrLogin = [container](QString text) -> QCoro::Task<bool> {
                    if (!container) co_return false;
                    co_return co_await handleQrLoginText(*container, std::move(text));
                  },
                  .resolver = shareLinkResolverDepsOf(c),
              };
              // These services are looked up once, at creation. `init` follows the sign-in only if
              // it was given a sign-in service, so one registered later would not open a waiting
              // link.
              return std::make_unique<DeepLinkService>(c.find<AuthService>(), c.find<FriendQrService>(),
                                                       c.find<GroupQrService>(), Platform::app().get<DeepLinks>(),
                                                       std::move(deps));
            },
            [](DeepLinkService& service) -> QCoro::Task<StepOutcome> {
              // Can hold this step for up to 3 s while the desktop is asked for the start link. A
              // timeout or an error is logged inside `init`, and the step still succeeds.
              co_await service.init();
              co_return StepOutcome::success();
            }});
  };
}

StepFactory pushRegistrationStep(Container& c) {
  return [&c]() {
    return ensureRegistered<PushRegistrationService>(
        c, {[] { return std::make_unique<PushRegistrationService>(Clock::app()); },
            [&c](PushRegistrationService& service) -> QCoro::Task<StepOutcome> {
              AuthService* auth = c.find<AuthService>();
              if (auth) {
                auth->attachHttpClient(service.httpClient());
                // The service is the connection's context, so the connection ends with it; `auth`
                // is the sender and therefore exists whenever the lambda runs.
                QObject::connect(auth, &AuthService::isLoggedInChanged, &service,
                                 [&service, auth] { service.onLoggedInChanged(auth->isLoggedIn()); });
              }
              // Connected first, then told the present state, since the signal reports changes
              // only. Without a sign-in service it starts as signed out.
              service.init(Platform::app().get<PreferenceStore>(), auth && auth->isLoggedIn());
              co_return StepOutcome::success();
            }});
  };
}

}  // namespace nolu
