/*
 * Connects the agent features with sign-in, messaging, friends and the home tabs. The two service
 * makers build a service and attach its HTTP client to AuthService; registering it is left to the
 * caller, and registerAgentDirectory then gives the chat its view of the agents. The agents tab's
 * controller gets its surroundings as callbacks, among them the private-chat opener and the
 * sharing dialog. Many of these callbacks keep a raw container pointer and look services up when
 * they run, so the container must outlive whatever is made here.
 */
#include "shell/agents/AgentSetup.h"

#include "agent_chat/AgentChat.h"
#include "agents/access/AgentShareController.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "agents/service/AgentSessionTitles.h"
#include "agents/tab/AgentsListController.h"
#include "auth/AuthService.h"
#include "chat/ChatServices.h"
#include "conversations/PeerChats.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/dialogs/TextPrompt.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/routes/OpenChatPage.h"
#include "social/friends/FriendService.h"

#include <QPointer>

namespace nolu {
namespace {

// The sharing dialog of one agent: its controller lives while it is open.
QCoro::Task<> showAgentShareDialog(QPointer<Container> container, AgentModel agent) {
  // Everything wanted from the container is fetched before the first wait, so the container is
  // checked only once.
  AgentService* service = container ? container->find<AgentService>() : nullptr;
  if (!service) co_return;
  QPointer<FriendService> friends(container->find<FriendService>());
  AgentShareDeps deps{
      .service = *service,
      .clock = Clock::app(),
      .texts = Translations::app(),
      .friends = {
          .friends =
              [friends] {
                QList<ShareFriend> out;
                if (!friends) return out;
                for (const Friend& f : friends->friends())
                  out << ShareFriend{f.userId, f.remarkName, f.name(), f.avatarUrl};
                return out;
              },
          .displayNameOf = [friends](const QString& id) -> std::optional<QString> {
            // No friend service and no known name both come back as nullopt, so the dialog needs
            // just one fallback.
            return friends ? friends->displayNameOf(id) : std::nullopt;
          },
          .avatarUrlOf = [friends](const QString& id) -> std::optional<QString> {
            return friends ? friends->avatarUrlOf(id) : std::nullopt;
          },
          .prefetchProfiles = [friends](QStringList ids) -> QCoro::Task<> {
            if (friends) co_await friends->prefetchProfiles(std::move(ids));
          },
      },
      .toast = [](const QString& text, bool error) { showToast(text, error); },
  };
  // The controller belongs to this coroutine's frame, which stays alive until the dialog's task
  // ends.
  auto controller = std::make_unique<AgentShareController>(std::move(deps), agent.id, agent.agent_name);
  // No route scope holds this controller, so its life cycle is run by hand: onInit before the
  // dialog can read it, onClose once the dialog has closed.
  controller->onInit();
  // The dialog gets a plain pointer and does not own the controller.
  QVariantMap properties{{QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller.get())}};
  co_await showAppDialog(QUrl(QStringLiteral("qrc:/Nolu/Agents/qml/AgentShareDialog.qml")), std::move(properties));
  controller->onClose();
}

// What the chat reads of the agent service.
class AgentServiceDirectory : public ChatAgentDirectory {
 public:
  // Passes the service's two change signals on under the directory's names, so the chat can listen
  // without knowing AgentService. The connections end when either object is destroyed.
  explicit AgentServiceDirectory(AgentService& service) : service_(&service) {
    connect(&service, &AgentService::agentsChanged, this, &ChatAgentDirectory::ownAgentsChanged);
    connect(&service, &AgentService::sharedWithMeChanged, this, &ChatAgentDirectory::sharedAgentsChanged);
  }
  QList<AgentModel> ownAgents() const override { return service_ ? service_->agents() : QList<AgentModel>(); }
  QList<AgentModel> sharedAgents() const override { return service_ ? service_->sharedWithMe() : QList<AgentModel>(); }
  // Starts the load without waiting for its task.
  void loadAgents() override {
    if (service_) service_->loadAgents();
  }

 private:
  // The directory sits in the container under its own entry and may outlive the service. The
  // pointer then turns null, the lists come back empty and loading does nothing.
  QPointer<AgentService> service_;
};

// An empty string stands both for no AuthService and for nobody signed in, so callers cannot tell
// the two apart.
QString agentSetupUserId(Container& container) {
  AuthService* auth = container.find<AuthService>();
  return auth ? auth->currentUserId().value_or(QString()) : QString();
}

}  // namespace

std::unique_ptr<AgentService> makeAgentService(Container& container) {
  Container* c = &container;
  // Looked up at each rename: the IM service starts beside this one.
  AgentServiceDeps deps{
      .renameAgentSessions = [c](AgentNames names, AgentNames previous) -> QCoro::Task<> {
        // Without messaging there are no local sessions to retitle, so the callback ends and the
        // rename in the agent service is not held up.
        Messaging* m = messagingOf(c->find<ImService>());
        if (!m) co_return;
        co_await renameAgentSessionsPastSyncs(&m->sessionSync, m->sessions, &LocalDb::app(), std::move(names),
                                              std::move(previous));
      },
  };
  auto service = std::make_unique<AgentService>(Clock::app(), Translations::app(), std::move(deps));
  // Attached before the service is returned, so the client is already tied to the sign-in when the
  // caller gets to use it.
  if (AuthService* auth = container.find<AuthService>()) auth->attachHttpClient(service->httpClient());
  return service;
}

std::unique_ptr<AgentCategoryService> makeAgentCategoryService(Container& container) {
  // The user id is handed over as a callback rather than a value, so the service sees a change of
  // account that comes after its making.
  Container* c = &container;
  AgentCategoryServiceDeps deps{
      .currentUserId = [c] { return agentSetupUserId(*c); },
      .prefs = Maybe<PreferenceStore>::fromPointer(Platform::app().get<PreferenceStore>()),
  };
  auto service = std::make_unique<AgentCategoryService>(Clock::app(), Translations::app(), std::move(deps));
  if (AuthService* auth = container.find<AuthService>()) auth->attachHttpClient(service->httpClient());
  return service;
}

void registerAgentDirectory(Container& container, AgentService& service) {
  // The first directory stays: a second call, even with another service, changes nothing.
  if (container.isRegistered<ChatAgentDirectory>()) return;
  container.put<ChatAgentDirectory>(std::make_unique<AgentServiceDirectory>(service), {QString(), true});
}

// Returns a function that may be called many times. It finds SessionService at each call but holds
// the IM service found here, so the IM service should be registered before the opener is made.
std::function<QCoro::Task<QString>(QString, QString, qint64)> agentPrivateChatOpener(Container& container) {
  Container* c = &container;
  QPointer<ImService> im(container.find<ImService>());
  return [c, im](QString title, QString peerId, qint64 peerType) -> QCoro::Task<QString> {
    // Messaging may be missing at the time of a call; the sessions pointer is then null and the
    // opening still goes ahead.
    Messaging* m = messagingOf(im);
    PeerChatDeps chats{
        .service = c->find<SessionService>(),
        .sessions = m ? &m->sessions : nullptr,
        .openChat = &openChatFromArguments,
        .refreshSessions =
            [im] {
              if (im) im->syncSessionsFromServer(false);
            },
    };
    // The captures are read only while the struct above is built, before the first wait, so the
    // running coroutine no longer needs the function object. The title and peer id are parameters
    // and stay in its frame.
    co_return co_await openPrivateChatWithPeer(std::move(chats), title, peerId, peerType);
  };
}

std::unique_ptr<AgentsListController> makeAgentsListController(Container& container, bool followHomeTab) {
  Container* c = &container;
  // The home's tabs come up even when a service's start failed (the start
  // goes on without a failed service): the tab then stays empty.
  ImService* imService = container.find<ImService>();
  Messaging* m = messagingOf(imService);
  // Tests everything the struct below takes for granted: agentChat is dereferenced for its
  // presence, and the three services are fetched with need.
  if (!m || !m->agentChat || !container.isRegistered<AgentService>() ||
      !container.isRegistered<AgentCategoryService>() || !container.isRegistered<FeatureFlagService>())
    return nullptr;
  QPointer<ImService> im(imService);
  QPointer<FeatureFlagService> flags(&container.need<FeatureFlagService>());
  // There are three cases. The agent pages leave the callback unset; the home route sets it, and
  // it gives the tab's index, or none while no HomeController is registered.
  std::optional<Callback<std::optional<int>()>> currentTab;
  if (followHomeTab) {
    currentTab = [c]() -> std::optional<int> {
      HomeController* home = c->find<HomeController>();
      return home ? std::optional<int>(home->currentTab()) : std::nullopt;
    };
  }
  AgentsListDeps deps{
      .agents = container.need<AgentService>(),
      .categories = container.need<AgentCategoryService>(),
      .clock = Clock::app(),
      .texts = Translations::app(),
      .prefs = Maybe<PreferenceStore>::fromPointer(Platform::app().get<PreferenceStore>()),
      .currentUserId = [c] { return agentSetupUserId(*c); },
      .currentTab = std::move(currentTab),
      .presence = m->agentChat->presence,
      .linkReady = [im] { return im && im->isConnected() && im->isAuthenticated(); },
      .reauthIfLinked =
          [im] {
            if (im) im->sendReAuth();
          },
      .openRoute = [](QString route, QVariantMap arguments, QVariantMap query) -> std::optional<QCoro::Task<QVariant>> {
        // The navigator takes query values as strings, so each QVariant is converted: a value of 2
        // under "tab" becomes "2". A value with no string form becomes an empty string.
        QMap<QString, QString> q;
        for (auto it = query.cbegin(); it != query.cend(); ++it) q.insert(it.key(), it.value().toString());
        return navigateToRoute(route, arguments, q);
      },
      .openPrivateChatWithPeer = agentPrivateChatOpener(container),
      .isFeatureOn = [flags](const QString& flag) { return flags && flags->isEnabled(flag); },
      .toast = [](const QString& text, bool error) { showToast(text, error); },
      .promptText =
          [](QString title, QString hint, QString initial) {
            // The order changes here: the callback takes title, hint, initial, while the dialog
            // takes hint, initial, title. All three are strings, so the compiler would not notice
            // a mix-up.
            return showTextPromptDialog(std::move(hint), std::move(initial), std::move(title));
          },
      .openShareSheet = [c](const AgentModel& agent) { showAgentShareDialog(QPointer<Container>(c), agent); },
      .showTextDialog =
          [](const QString& title, const QString& text) {
            showSizedAppDialog(
                title, QUrl(QStringLiteral("qrc:/Nolu/Agents/qml/AgentIntroductionText.qml")),
                {QVariantMap{{QStringLiteral("text"), Translations::app().text(QStringLiteral("common_confirm"))},
                             {QStringLiteral("value"), true}}},
                AppDialogSize::standard, {{QStringLiteral("text"), text}});
          },
  };
  auto controller = std::make_unique<AgentsListController>(std::move(deps));
  if (followHomeTab) {
    // A missing HomeController does not stop the controller from being made; it just gets no tab
    // changes. As the receiver, the controller takes the connection with it when it is destroyed.
    if (HomeController* home = container.find<HomeController>())
      QObject::connect(home, &HomeController::currentTabChanged, controller.get(),
                       &AgentsListController::onCurrentTabChanged);
  }
  return controller;
}

}  // namespace nolu
