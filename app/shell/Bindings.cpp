/*
 * Chooses the binding for a route by name and fills the scopes of the splash and home routes.
 * makeRouteBinding maps a name to a RouteBinding, whose dependencies() then registers controllers:
 * the splash one is built on the spot, while the home ones are handed over as factories for the
 * scope to run later. Controllers reach the services through lambdas over QPointer, so a call made
 * after a service has been destroyed gives a neutral value instead of touching freed memory. The
 * home factories keep the container's plain address, so the container has to outlive what they
 * build.
 */
#include "shell/Bindings.h"

#include "shell/calls/CallAssembly.h"

#include "agents/tab/AgentsListController.h"
#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "auth/login/PhoneBindPrompt.h"
#include "chat/menu/ChatMenuActions.h"
#include "conversations/ConversationListController.h"
#include "conversations/workdir/SessionListPanels.h"
#include "core/Clock.h"
#include "core/dialogs/DialogService.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"
#include "shell/agents/AgentPagesBinding.h"
#include "shell/agents/AgentSetup.h"
#include "shell/audit/AuditSkillsBindings.h"
#include "shell/bootstrap/AppShell.h"
#include "shell/bootstrap/SplashController.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/login/SignInBindings.h"
#include "shell/routes/AroundBindings.h"
#include "shell/routes/ChatBinding.h"
#include "shell/routes/ConversationDrafts.h"
#include "shell/routes/ConversationPeople.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/routes/TextDocumentRoute.h"
#include "shell/settings/SettingsBindings.h"
#include "shell/social/SocialSetup.h"
#include "shell/system/SystemSetup.h"

#include <QPointer>
#include <algorithm>
#include <limits>

namespace nolu {
namespace {
// The profile's settings over the platform's preferences of the moment.
ProfileKeyValueStore appProfileStore() { return ProfileKeyValueStore::create(Platform::app().get<PreferenceStore>()); }

// Looks the navigator up on each call, so its address can be given out as a callback before a
// navigator exists; until then the route reads as an empty string.
QString currentRootRoute() {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  return nav ? nav->currentRoute() : QString();
}

// The home page's side of the conversation list: chats open on the root
// navigator, toasts and confirmations on the program's layers.
class HomeConversationsHost final : public ConversationListHost {
 public:
  // Keeps a reference only, so the container must outlive this host, which the conversation list
  // holds through a shared pointer.
  explicit HomeConversationsHost(Container& container) : container_(container) {}
  void openChat(const ChatSessionArguments& arguments) override { openChatFromArguments(arguments); }
  void showErrorToast(const QString& message) override { showToast(message, true); }
  QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override {
    // showConfirmDialog takes the message before the title, the reverse of this method's own
    // order. Both are strings, so swapping them back would still compile and show them in each
    // other's place.
    return showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel), true);
  }
  QCoro::Task<> openQuickSetup() override {
    // The optional is empty when no page was opened, and then the task ends at once. Otherwise it
    // ends when the page's own task does, and the page's result is dropped.
    std::optional<QCoro::Task<QVariant>> page = navigateToRoute(QStringLiteral("/agent/quick-setup"));
    if (page) co_await std::move(*page);
  }
  bool isConversationsTabActive() const override {
    HomeController* home = container_.find<HomeController>();
    // Tab 0 is the conversations tab. With no home controller in the container the tab counts as
    // active.
    return !home || home->currentTab() == 0;
  }

 private:
  Container& container_;
};

}  // namespace

void SplashBinding::dependencies(BindingScope& scope) {
  SplashControllerDeps c;
  // find may give null here. The three callbacks are then not assigned at all, so they stay as
  // SplashControllerDeps made them.
  if (AuthService* found = scope.container().find<AuthService>()) {
    QPointer<AuthService> auth(found);
    c.isLoggedIn = [auth] { return auth && auth->isLoggedIn(); };
    // A missing service and a missing user id both read as an empty string, so the splash cannot
    // tell them apart by this value.
    c.currentUserId = [auth] { return auth ? auth->currentUserId().value_or(QString()) : QString(); };
    c.setApiBaseUrl = [auth](const QString& url) {
      if (auth) auth->setApiBaseUrl(url);
    };
  }
  if (ImService* found = scope.container().find<ImService>()) {
    QPointer<ImService> im(found);
    c.isImConnected = [im] { return im && im->isConnected(); };
    c.reconnectIm = [im] {
      if (im) im->reconnectIfConfigured();
    };
  }
  c.storedApiEndpoint = [] { return loadStoredApiEndpoint(appProfileStore()).value_or(QString()); };
  // The region crosses to the controller as its name, and the next callback parses such a name
  // back, so regionName and parseRegion have to agree on the spelling.
  c.storedRegionName = [] { return regionName(loadStoredRegion(appProfileStore())); };
  c.apiBaseUrlForRegion = [](const QString& region) { return apiBaseUrlForRegion(parseRegion(region)); };
  c.currentRoute = &currentRootRoute;
  c.navigateToHome = &navigateToHome;
  c.navigateToLogin = &navigateToLogin;
  // The dependencies are moved into the controller here, so every callback has to be set above
  // this line.
  scope.now(std::make_unique<SplashController>(std::move(c), Clock::app()));
}

void HomeBinding::dependencies(BindingScope& scope) {
  // The factories below can run after this method has returned, so they capture the container's
  // address and not the scope reference.
  Container* container = &scope.container();
  scope.lazy<HomeController>([container] {
    // need gives a reference, so the home route counts on both services being registered, whereas
    // the splash uses find and copes without them. The QPointer then covers a service that goes
    // away later.
    QPointer<AuthService> auth(&container->need<AuthService>());
    QPointer<ImService> im(&container->need<ImService>());
    // Designated initialisers must follow the order in which HomeControllerDeps declares its
    // fields, so a new entry cannot simply go at the end.
    HomeControllerDeps c{
        .isLoggedIn = [auth] { return auth && auth->isLoggedIn(); },
        .isImConnected = [im] { return im && im->isConnected(); },
        // The link's socket waits with the first route's requests (after the
        // first frame's TLS warm-up on a signed-in start).
        .reconnectIm =
            [im] {
              // The call may be held back, so the inner lambda carries its own QPointer and tests
              // it when it finally runs, not when the reconnect was asked for.
              AppShell::afterFirstRoute([im] {
                if (im) im->reconnectIfConfigured();
              });
            },
        .announceReconnect =
            [im] {
              if (im) im->announceReconnect();
            },
        .navigateToLogin = [] { navigateToLogin(); },
        .totalUnread =
            [im](bool includeMuted) {
              Messaging* m = messagingOf(im);
              // The total is capped before it is narrowed to int: 3000000000 unread becomes
              // 2147483647, where a bare cast would turn it negative. Without messaging the badge
              // counts 0.
              return m ? int(std::min<qint64>(m->sessions.totalUnread(includeMuted), std::numeric_limits<int>::max()))
                       : 0;
            },
        .pendingFriendRequests = homeFriendBadge(container),
        .currentRoute = &currentRootRoute,
        .promptPhoneBind =
            [auth] {
              if (!auth) return;
              maybePromptPhoneBind(
                  auth, {.prefs = Maybe<PreferenceStore>::fromPointer(Platform::app().get<PreferenceStore>()),
                         .asks = appPhoneBindAsk()});
            },
    };
    auto controller = std::make_unique<HomeController>(std::move(c), Platform::app().get<PreferenceStore>());
    followHomeFriendBadge(*controller, container);
    // The local agents strip shows above the tabs while the connector's
    // controller runs.
    controller->setAgentToolbarAvailable(systemTabControllerOf(*container) != nullptr);
    // The messages tab's badge follows the session list's unread counts.
    if (Messaging* m = messagingOf(container->find<ImService>()))
      QObject::connect(&m->sessions, &SessionList::sessionsChanged, controller.get(), &HomeController::refreshBadges);
    // Keeps the selected tab in step with the current home route.
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) {
      // The navigator can be captured as a plain pointer because it is the signal's sender, so the
      // slot runs only while it exists. The controller is the context object, which ends the
      // connection when it is destroyed.
      QPointer<HomeController> target(controller.get());
      QObject::connect(nav, &RootRouteNavigator::stackChanged, controller.get(), [target, nav] {
        if (target) target->onRouteChanged(nav->currentRoute());
      });
    }
    return controller;
  });
  scope.expose<HomeController>(QStringLiteral("homeController"));
  bindContacts(scope);
  // The settings tab's controller, made when the tab is first shown.
  bindMeTab(scope);
  // The conversation list, found by the conversations page under its tag.
  scope.lazy<QObject>(
      [container]() -> std::unique_ptr<QObject> {
        Messaging* messaging = messagingOf(container->find<ImService>());
        // A null result means that there is no conversation list, so whoever looks it up under the
        // tag has to cope with getting none.
        if (!messaging) return nullptr;
        QPointer<AuthService> auth(container->find<AuthService>());
        // The voice badge: an agent on a call of the row for the user.
        CallAssembly* calls = callAssemblyOf(*container);
        // The findDirectory lambda holds a share of this directory and hands out its raw pointer,
        // which therefore stays valid only as long as that lambda, or another owner, lives.
        std::shared_ptr<ConversationDirectory> people = makeConversationDirectory(*container);
        ConversationListDeps deps{
            .messaging = *messaging,
            .clock = Clock::app(),
            .translations = Translations::app(),
            .db = LocalDb::app(),
            .host = std::make_shared<HomeConversationsHost>(*container),
            .drafts = conversationListDrafts(*container),
            .currentUserId = [auth] { return auth ? auth->currentUserId().value_or(QString()) : QString(); },
            .sessionService = container->need<SessionService>(),
            .findDirectory = [people] { return people.get(); },
            .hasDelegatedCall =
                [held = QPointer<CallAssembly>(calls)](const QString& sessionId) {
                  // The feature is asked about on each call, before the call controller, so
                  // switching it off hides the badge at the next query without any reconnecting.
                  return held && held->isFeatureEnabled(QStringLiteral("voice_call")) &&
                         held->controller().hasDelegatedCall(sessionId);
                },
        };
        // Must be read before the next line moves deps away, as the callback is not to be used
        // after that. Drafts are followed for the user signed in at this moment.
        const QString userId = deps.currentUserId();
        auto list = std::make_unique<ConversationListController>(std::move(deps));
        followConversationDrafts(*list, userId, *container);
        if (calls) {
          // The unique pointer is given away at the end, so the slot captures the raw one. It is
          // also the context object, so no slot runs on a destroyed list.
          ConversationListController* raw = list.get();
          QObject::connect(&calls->controller(), &CallController::delegatedCallsChanged, raw,
                           [raw] { raw->delegatedCallsChanged(); });
        }
        // A row's avatar opens the profile of its peer or group.
        QObject::connect(list.get(), &ConversationListController::profileRequested,
                         [](const QString& route, const QVariantMap& arguments) {
                           // The one map serves as both the arguments and the parameters of the
                           // pushed route; the "/chat" push below builds the two separately.
                           if (RootRouteNavigator* nav = RootRouteNavigator::root())
                             nav->push(route, arguments, arguments);
                         });
        // Registered as a plain QObject for the page: its init runs here,
        // its close with its destructor.
        list->onInit();
        list->refreshList();
        // Converts to a pointer to QObject, whose virtual destructor still destroys the whole
        // controller.
        return list;
      },
      QStringLiteral("conversationList"));
  // The agents tab, following the home's current tab.
  scope.lazy<AgentsListController>([container] { return makeAgentsListController(*container, true); });
  // The agents' work sessions, opened from the conversation list.
  scope.lazy<SessionListPanels>([container]() -> std::unique_ptr<SessionListPanels> {
    Messaging* messaging = messagingOf(container->find<ImService>());
    if (!messaging) return nullptr;
    QPointer<AuthService> auth(container->find<AuthService>());
    return std::make_unique<SessionListPanels>(
        *messaging, [auth] { return auth ? auth->currentUserId().value_or(QString()) : QString(); },
        [](const ChatSessionArguments& args) {
          // Without a root navigator the request to open a chat is dropped silently.
          if (RootRouteNavigator* nav = RootRouteNavigator::root())
            nav->push(QStringLiteral("/chat"), args.toArguments(), args.toParameters());
        });
  });
}

// Compares exact names first, then asks each group's factory in turn. The first non-null answer
// wins, so a name known to two groups goes to the earlier one, and a factory must return null for
// names that are not its own. The caller gets null for an unknown name.
std::shared_ptr<RouteBinding> makeRouteBinding(const QString& bindingName) {
  if (bindingName == QLatin1String("SplashBinding")) return std::make_shared<SplashBinding>();
  if (bindingName == QLatin1String("HomeBinding")) return std::make_shared<HomeBinding>();
  if (bindingName == QLatin1String("ChatBinding")) return std::make_shared<ChatBinding>(&chatMenuGroupEntries);
  if (bindingName == QLatin1String("AgentPagesBinding")) return std::make_shared<AgentPagesBinding>();
  if (auto signIn = makeSignInRouteBinding(bindingName)) return signIn;
  if (auto around = makeAroundRouteBinding(bindingName)) return around;
  if (auto social = makeSocialRouteBinding(bindingName)) return social;
  if (auto settings = makeSettingsRouteBinding(bindingName)) return settings;
  if (auto audit = makeAuditSkillsRouteBinding(bindingName)) return audit;
  if (auto document = makeTextDocumentRouteBinding(bindingName)) return document;
  // The other bindings arrive with their controllers.
  return nullptr;
}

}  // namespace nolu
