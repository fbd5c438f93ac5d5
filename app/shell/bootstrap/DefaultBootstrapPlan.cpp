// The plan the program runs: which factory builds each start-up service.
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "auth/AuthStorage.h"
#include "auth/login/QrLoginService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/DiagnosticLog.h"
#include "core/banner_inapp/InAppNotificationService.h"
#include "core/bootstrap/BootstrapPlan.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/HttpClient.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/links/LinkSafety.h"
#include "core/media/MediaCaches.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/oss/OssService.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/ChatSkillUsageService.h"
#include "core/prefs/ChatThinkingCollapseService.h"
#include "core/prefs/ThemePreferenceService.h"
#include "im/store/LocalDb.h"
#include "media/avatar/AvatarCropperService.h"
#include "sessions/rest/SessionService.h"
#include "settings/user/UserSettingsService.h"
#include "shell/agents/AgentSetup.h"
#include "shell/audit/AuditSkillsBindings.h"
#include "shell/bootstrap/AppShell.h"
#include "shell/bootstrap/DeferredStart.h"
#include "shell/bootstrap/FirstRouteGate.h"
#include "shell/calls/CallAssembly.h"
#include "shell/desktop/DesktopSetup.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/im/StoreTroubleNotices.h"
#include "shell/markdown/LocalDbRenderCacheTable.h"
#include "shell/prefs/FeatureFlagSetup.h"
#include "shell/routes/AppToolDeps.h"
#include "shell/routes/TextDocumentRoute.h"
#include "shell/services/DeferredServices.h"
#include "shell/settings/SettingsServices.h"
#include "shell/social/SocialSetup.h"
#include "shell/system/SystemSetup.h"
#include "social/friends/FriendService.h"

#include <QPointer>

namespace nolu {
namespace {

PreferenceStore* preferenceStore() { return Platform::app().get<PreferenceStore>(); }

QString currentPlanRootRoute() {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav ? nav->currentRoute() : QString();
}

// The IM link of the container: the IM service starts after the sign-in
// service (it needs it), so each call finds it; before it is registered
// there is no link to tell, and its start reads what sign-in stored.
class ContainerImLink final : public SignInLink {
 public:
  explicit ContainerImLink(Container& c) : c_(c) {}
  void sendReAuth() override {
    if (ImService* im = c_.find<ImService>()) im->sendReAuth();
  }
  void setWsEndpoint(const QString& url) override {
    if (ImService* im = c_.find<ImService>()) im->setEndpointUrl(url);
  }
  QCoro::Task<> reloadForUser() override {
    if (ImService* im = c_.find<ImService>()) co_await im->reloadForUser();
  }

 private:
  Container& c_;
};

// The per-user services that sign-in and sign-out drive. Each is looked up
// when the hook runs, so a service registered later still takes part.
AuthServiceDeps userServiceDeps(Container& c) {
  return AuthServiceDeps{
      .resetUserServices = [&c]() -> QCoro::Task<> {
        // A call of the user who leaves ends with the sign-out.
        if (CallController* calls = callControllerOf(c)) calls->endForSignOut();
        // Detail caches hold the previous user's sessions.
        if (SessionService* sessions = c.find<SessionService>()) sessions->resetForSignOut();
        if (ImService* im = c.find<ImService>()) co_await im->resetAll();
        if (AgentService* agents = c.find<AgentService>()) agents->reset();
        if (AgentCategoryService* categories = c.find<AgentCategoryService>()) categories->reset();
        resetFriendService(c);
        if (UserSettingsService* settings = c.find<UserSettingsService>()) settings->clearForSignOut();
      },
      .switchUserNamespace = [](std::optional<QString> userId) -> QCoro::Task<> {
        const DbResult<Done> result = co_await LocalDb::app().switchUserNamespace(std::move(userId));
        if (result.failed()) diagnosticLog(QStringLiteral("⚠️ LocalDb namespace switch failed: ") + result.error());
      },
      .link = std::make_shared<ContainerImLink>(c),
      .deviceIdentityId = [] { return deviceIdentityId(preferenceStore()); },
      .currentRoute = &currentPlanRootRoute,
      // The server ended the session (a kick, a refused token): an edited
      // document on the page shown is saved or let go before the page goes.
      .navigateToLogin =
          [] {
            if (!holdEndedLeaveOfShownWork([] { navigateToLogin(); })) navigateToLogin();
          },
      .network = *sharedNetworkAccessManager(),
  };
}

// Chats' pictures and avatars go to the signed-in user's image cache (the
// one the storage page counts and clears), the default one while nobody is.
void followSignedInUserImages(AuthService& auth) {
  MediaCaches::app().setActiveUser([signedIn = QPointer<AuthService>(&auth)] {
    return signedIn ? signedIn->currentUserId().value_or(QString()) : QString();
  });
}

StepFactory authStep(Container& c) {
  return [&c]() {
    return ensureRegistered<AuthService>(c, {[&c] {
                                               auto auth = std::make_unique<AuthService>(
                                                   Clock::app(), Translations::app(),
                                                   AuthStorage::create(Platform::app().get<PreferenceStore>()),
                                                   userServiceDeps(c));
                                               followSignedInUserImages(*auth);
                                               return auth;
                                             },
                                             [](AuthService& auth) -> QCoro::Task<StepOutcome> {
                                               // The sign-in page's first requests (its sign-in
                                               // methods) leave once it shows.
                                               auth.httpClient()->addInterceptor(holdFirstRouteRequests());
                                               co_await auth.init();
                                               co_return StepOutcome::success();
                                             }});
  };
}

// A preference service: built from the store, nothing to await.
template <class T, class Make>
StepFactory preferenceStep(Container& c, Make make) {
  return [&c, make]() { return ensureRegistered<T>(c, {make, {}}); };
}

// The IM service with the session sync attached, over the session and
// friend services its events reach (both registered before it).
std::unique_ptr<ImService> makeImServiceWithSessionSync(Container& c, AuthService* auth) {
  SessionService& sessions = c.need<SessionService>();
  std::unique_ptr<ImService> im = makeImService(
      auth, preferenceStore(), sessions, sessionEventNeighbours(c.need<FriendService>(), sessions), appToolHost());
  followMembershipEvents(*im, sessions);
  followStoreTrouble(c, *im, LocalDb::app());
  return im;
}

StepFactory sessionServiceStep(Container& c, std::function<AuthService*()> auth) {
  return [&c, auth]() {
    return ensureRegistered<SessionService>(c, {[] { return std::make_unique<SessionService>(Clock::app()); },
                                                [auth](SessionService& service) -> QCoro::Task<StepOutcome> {
                                                  AuthService* a = auth();
                                                  service.start(defaultApiBaseUrl(), [a](HttpClient* client) {
                                                    // The home page's first requests leave once it
                                                    // shows; its rows come from the store meanwhile.
                                                    client->addInterceptor(holdRequestsUntilFirstRoute());
                                                    if (a) a->attachHttpClient(client);
                                                  });
                                                  co_return StepOutcome::success();
                                                }});
  };
}

QCoro::Task<LocaleLoad> loadLocaleAndTranslations() {
  LocaleLoad out;
  if (auto saved = loadSavedLocale(preferenceStore())) out.savedLocale = saved->tag();
  // Missing or broken tables only leave their locale without texts. The
  // start loaded en_US and the saved locale; another one chosen later is
  // read when it is chosen (a small table, parsed in a few milliseconds).
  Translations::app().setTables(takeStartedTranslations(),
                                [](const QString& tag) { return loadTranslationTable(tag); });
  co_return out;
}

StepFactory featureFlagStep(Container& c) {
  return preferenceStep<FeatureFlagService>(c, [&c] {
    // The cached flags serve the first route; the fetch (and with it the
    // network stack) waits until that route is on screen.
    return createFeatureFlagService(Clock::app(), c.need<AuthService>(), preferenceStore(), &AppShell::afterFirstRoute);
  });
}

StepFactory themeStep(Container& c) {
  return preferenceStep<ThemePreferenceService>(c, [] {
    auto theme = std::make_unique<ThemePreferenceService>(preferenceStore());
    followThemePreference(*theme);
    return theme;
  });
}

StepFactory chatBackgroundStep(Container& c, std::function<AuthService*()> auth) {
  return preferenceStep<ChatBackgroundService>(c, [auth] {
    return std::make_unique<ChatBackgroundService>(preferenceStore(), [auth] {
      AuthService* a = auth();
      return a ? a->currentUserId().value_or(QString()) : QString();
    });
  });
}

// The databases folder, made (or found) before any service opens a store.
QCoro::Task<StepOutcome> initDatabaseFactoryStep() {
  if (!LocalDb::app().initDatabaseFactory())
    co_return StepOutcome::failure(QStringLiteral("The databases folder could not be made"));
  co_return StepOutcome::success();
}

QCoro::Task<StepOutcome> registerImService(Container& c, std::function<AuthService*()> auth) {
  return ensureRegistered<ImService>(c, {[&c, auth] { return makeImServiceWithSessionSync(c, auth()); },
                                         [auth](ImService& im) -> QCoro::Task<StepOutcome> {
                                           co_await initImService(im, auth());
                                           co_return StepOutcome::success();
                                         }});
}

// The IM service, once the session and friend services are registered
// (their starts are quick: started first, they are done by then).
QCoro::Task<StepOutcome> startImService(Container& c, std::function<AuthService*()> auth, StepFactory sessions,
                                        StepFactory friends) {
  const StepOutcome sessionsStarted = co_await sessions();
  if (!sessionsStarted.ok) co_return sessionsStarted;
  const StepOutcome friendsStarted = co_await friends();
  if (!friendsStarted.ok) co_return friendsStarted;
  // A builder made in this frame would be destroyed twice by GCC 12.
  co_return co_await registerImService(c, std::move(auth));
}

StepFactory imServiceStep(Container& c, std::function<AuthService*()> auth, StepFactory sessions, StepFactory friends) {
  return [&c, auth, sessions, friends]() { return startImService(c, auth, sessions, friends); };
}

StepFactory agentServiceStep(Container& c) {
  return [&c]() {
    return ensureRegistered<AgentService>(c, {[&c] { return makeAgentService(c); },
                                              [&c](AgentService& service) -> QCoro::Task<StepOutcome> {
                                                registerAgentDirectory(c, service);
                                                co_return StepOutcome::success();
                                              }});
  };
}

// Built on the app's clock, nothing to await.
template <class T>
StepFactory plainStep(Container& c) {
  return [&c]() { return ensureRegistered<T>(c, {[] { return std::make_unique<T>(Clock::app()); }, {}}); };
}

StepFactory linkSafetyStep(Container& c) {
  return [&c]() {
    return ensureRegistered<LinkSafetyService>(c, {[] { return std::make_unique<LinkSafetyService>(Clock::app()); },
                                                   [&c](LinkSafetyService& service) -> QCoro::Task<StepOutcome> {
                                                     if (AuthService* auth = c.find<AuthService>())
                                                       auth->attachHttpClient(service.httpClient());
                                                     co_return StepOutcome::success();
                                                   }});
  };
}

}  // namespace

BootstrapPlan defaultBootstrapPlan() {
  Container& c = Container::app();
  // Rendered messages persist in the signed-in user's database.
  installLocalDbRenderCacheTable();
  auto auth = [&c] { return c.find<AuthService>(); };
  const StepFactory sessions = sessionServiceStep(c, auth);
  // The first route's requests leave once it shows.
  const StepFactory friends =
      friendServiceStep(c, [](HttpClient* client) { client->addInterceptor(holdRequestsUntilFirstRoute()); });
  return BootstrapPlan{
      .container = c,
      .clock = Clock::app(),
      .localDb = {QStringLiteral("LocalDb.initDatabaseFactory"), &initDatabaseFactoryStep},
      .auth = {QStringLiteral("AuthService"), authStep(c)},
      // Started together after the auth service, in this order.
      .parallel =
          {
              {QStringLiteral("SessionService"), sessions},
              {QStringLiteral("FriendService"), friends},
              {QStringLiteral("ImService"), imServiceStep(c, auth, sessions, friends)},
              {QStringLiteral("AgentService"), agentServiceStep(c)},
              {QStringLiteral("AgentCategoryService"),
               [&c]() {
                 return ensureRegistered<AgentCategoryService>(c, {[&c] { return makeAgentCategoryService(c); }, {}});
               }},
              {QStringLiteral("FeatureFlagService"), featureFlagStep(c)},
              {QStringLiteral("ThemePreferenceService"), themeStep(c)},
              {QStringLiteral("ChatFontSizeService"),
               preferenceStep<ChatFontSizeService>(
                   c, [] { return std::make_unique<ChatFontSizeService>(preferenceStore()); })},
              {QStringLiteral("ChatBackgroundService"), chatBackgroundStep(c, auth)},
              {QStringLiteral("ChatThinkingCollapseService"),
               preferenceStep<ChatThinkingCollapseService>(
                   c, [] { return std::make_unique<ChatThinkingCollapseService>(preferenceStore()); })},
              {QStringLiteral("ChatSkillUsageService"),
               preferenceStep<ChatSkillUsageService>(
                   c, [] { return std::make_unique<ChatSkillUsageService>(preferenceStore()); })},
          },
      .registerCallController = &registerCallAssembly,
      .desktop =
          {
              {QStringLiteral("DesktopWindowService"), desktopWindowStep(c), true},
              // A desktop without a tray host (or a failing tray) still starts.
              {QStringLiteral("DesktopTray"), desktopTrayStep(c), false},
              {QStringLiteral("LaunchAtStartupService"), launchAtStartupStep(c), false},
              {QStringLiteral("SystemTabController"), systemTabStep(c), true},
          },
      .followSignedInUser = &followSignedInUser,
      .isLoggedIn =
          [](Container& container) {
            AuthService* a = container.find<AuthService>();
            return a && a->isLoggedIn();
          },
      .loadLocale = &loadLocaleAndTranslations,
  };
}

DeferredPlan defaultDeferredPlan() {
  Container& c = Container::app();
  return DeferredPlan{
      // Started together, in this order.
      .group =
          {
              {QStringLiteral("LinkSafetyService"), linkSafetyStep(c)},
              {QStringLiteral("PushRegistrationService"), pushRegistrationStep(c)},
              {QStringLiteral("NetworkReconnectService"), networkReconnectStep(c)},
              {QStringLiteral("FriendQrService"), friendQrServiceStep(c)},
              {QStringLiteral("GroupQrService"), groupQrServiceStep(c)},
              // Whether or not the sign-in page opened in this run: a stored
              // sign-in starts on the home page, and another device's sign-in
              // link or scan still needs the service.
              {QStringLiteral("QrLoginService"),
               [&c]() {
                 return ensureRegistered<QrLoginService>(
                     c, {[&c] { return std::make_unique<QrLoginService>(c.need<AuthService>(), Clock::app()); }, {}});
               }},
              {QStringLiteral("EggMarketService"), eggMarketStep(c)},
              {QStringLiteral("UserSettingsService"), userSettingsStep(c)},
              {QStringLiteral("NotificationPrefsService"), notificationPrefsStep(c)},
              {QStringLiteral("AvatarCropperService"),
               [&c]() {
                 return ensureRegistered<AvatarCropperService>(
                     c, {[] { return std::make_unique<AvatarCropperService>(); }, {}});
               }},
              {QStringLiteral("InAppNotificationService"), plainStep<InAppNotificationService>(c)},
              {QStringLiteral("AppUpdateService"), appUpdateServiceStep(c)},
              {QStringLiteral("DesktopAutoUpdaterService"), desktopAutoUpdaterStep(c)},
          },
      // Then one after the other.
      .sequential =
          {
              {QStringLiteral("DeepLinkService"), deepLinkStep(c)},
              {QStringLiteral("PushTapHandler"), pushTapStep(c)},
              {QStringLiteral("OssService"), ossServiceStep(c)},
          },
  };
}

}  // namespace nolu
