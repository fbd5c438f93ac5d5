/*
 * Joins the friend, group, QR and report features to the rest of the app, with the Container as
 * the shared state. Start-up steps put the services and the chat's friend directory there; route
 * bindings then build a page's controller from what they find and hand it to the route's scope.
 * Controllers reach the app through structs of callbacks, which mostly look up a service when
 * called or hold it by QPointer, so a missing one turns the action into a no-op or an empty
 * answer. The QR pages and the scan flow are coroutines that wait for a dialog's result. The
 * container has to outlive the steps and callbacks that keep a plain reference or pointer to it.
 */
#include "shell/social/SocialSetup.h"

#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "auth/login/QrLoginScanHandler.h"
#include "auth/login/QrLoginService.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatServices.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/menu/ChatMenuActions.h"
#include "conversations/ConversationListController.h"
#include "conversations/PeerChats.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/dialogs/DialogService.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "core/lifecycle/PageController.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/oss/OssService.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/MediaCapture.h"
#include "core/platform/Platform.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/inbound/SessionEvents.h"
#include "im/send/SendRoad.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/favorites/UserSessionFavoriteService.h"
#include "sessions/rest/SessionService.h"
#include "shell/deeplinks/DeepLinkService.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/services/DeferredServices.h"
#include "social/contacts/ContactsController.h"
#include "social/contacts/FriendRequestsController.h"
#include "social/friends/FriendService.h"
#include "social/groups/GroupInfoController.h"
#include "social/groups/GroupInviteController.h"
#include "social/groups/GroupSheets.h"
#include "social/profile/AccountInfoController.h"
#include "social/qr/QrImageFiles.h"
#include "social/qr/QrPageControllers.h"
#include "social/qr/QrScannerController.h"
#include "social/qr/QrServices.h"
#include "social/qr/ShareLinkResolver.h"
#include "social/reports/ReportController.h"
#include "social/reports/ReportService.h"

#include <QPointer>
#include <QUrl>

namespace nolu {
namespace {

// The chat's (and the conversation list's) view of the friend service.
class FriendChatDirectory : public ChatFriendDirectory {
 public:
  // Passes the service's signals on under the directory's own names: a changed friend list becomes
  // friendsChanged, a changed profile version becomes directoryChanged. Listeners connect to the
  // directory and need not know FriendService.
  explicit FriendChatDirectory(FriendService* service) : service_(service) {
    connect(service, &FriendService::friendsChanged, this, &ChatFriendDirectory::friendsChanged);
    connect(service, &FriendService::profileVersionChanged, this, &ChatFriendDirectory::directoryChanged);
  }
  // Builds a fresh copy on each call, so the caller's list does not follow later changes;
  // friendsChanged is the sign to read again. The fields are given by position, so their order
  // here must match the declaration of ChatFriend.
  QList<ChatFriend> friends() const override {
    QList<ChatFriend> out;
    if (!service_) return out;
    out.reserve(service_->friends().size());
    for (const Friend& f : service_->friends())
      out.append({f.userId, f.username, f.nickname, f.remarkName, f.avatarUrl});
    return out;
  }
  // This and the next three lookups turn "unknown user" and "service gone" into the same empty
  // string. A caller can't tell the two apart, nor either of them from a name that is really
  // empty.
  QString displayNameOf(const QString& userId) const override {
    return service_ ? service_->displayNameOf(userId).value_or(QString()) : QString();
  }
  QString usernameOf(const QString& userId) const override {
    return service_ ? service_->userNameOf(userId).value_or(QString()) : QString();
  }
  QString remarkNameOf(const QString& userId) const override {
    return service_ ? service_->remarkNameOf(userId).value_or(QString()) : QString();
  }
  QString avatarUrlOf(const QString& userId) const override {
    return service_ ? service_->avatarUrlOf(userId).value_or(QString()) : QString();
  }
  QCoro::Task<> fetchUserProfile(QString userId) override {
    // The local copy lives in the coroutine's frame. Once the request has started, neither this
    // object nor service_ is read again, so the directory may go while the request is still
    // running.
    QPointer<FriendService> service = service_;
    if (service) co_await service->fetchUserProfile(std::move(userId));
  }
  void loadFriendsIfEmpty() override {
    // An empty list is the only sign that nothing is loaded yet, so for a user without friends
    // each call starts another load.
    if (service_ && service_->friends().isEmpty()) service_->loadFriends();
  }
  QCoro::Task<bool> setFriendPinned(QString userId, bool pinned) override {
    QPointer<FriendService> service = service_;
    // False also stands for "no service", so a caller should not show the pin as changed unless it
    // gets true.
    if (!service) co_return false;
    co_return co_await service->setFriendPinned(std::move(userId), pinned);
  }
  bool isFriend(const QString& userId) const override { return service_ && service_->isFriend(userId); }

 private:
  QPointer<FriendService> service_;
};

// A plain function with exactly these two parameters, so that its address fits the toast slot of
// the deps structs below.
void socialToast(const QString& text, bool error) { showToast(text, error); }

void socialNavigate(const QString& route, const QVariantMap& arguments, const QVariantMap& query) {
  // Without a root navigator the request is dropped, not queued.
  if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->push(route, arguments, query);
}

QCoro::Task<bool> socialConfirmDestructive(QString title, QString message, QString confirmLabel = {}) {
  // The dialog takes the message before the title, the reverse of this function's order. The last
  // argument marks the action as destructive; groupSheetDeps passes its own flag in the same
  // place.
  co_return co_await showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel), true);
}

// The result points into the Messaging object and is not owned by the caller. Null means there is
// no messaging at the moment, which AccountInfoBinding reads as signed out.
SessionList* sessionListOf(Container& c) {
  Messaging* m = messagingOf(c.find<ImService>());
  return m ? &m->sessions : nullptr;
}

// The IM service is looked up when the callback runs, not when it is made, so a controller built
// earlier still finds the current one. The captured pointer is read only before the wait: a lambda
// coroutine's captures live in the closure, not in the coroutine's frame.
std::function<QCoro::Task<>()> forceSessionSyncOf(Container* c) {
  return [c]() -> QCoro::Task<> {
    QPointer<ImService> im(c->find<ImService>());
    if (im) co_await im->syncSessionsFromServer(true);
  };
}

std::function<QCoro::Task<QString>(QString, QString, qint64)> openPrivateChatOf(Container* c) {
  // The texts are taken by value, so they stay in the coroutine's frame while the chat is being
  // opened. The deps are filled before the wait for the same reason: afterwards neither the
  // closure nor the container is needed.
  return [c](QString title, QString peerId, qint64 peerType) -> QCoro::Task<QString> {
    QPointer<ImService> im(c->find<ImService>());
    PeerChatDeps deps{
        .service = c->find<SessionService>(),
        .sessions = sessionListOf(*c),
        .openChat = &openChatFromArguments,
        .refreshSessions =
            [im] {
              // Starts the sync and does not wait for it. It passes false where forceSessionSyncOf
              // passes true and waits for the end.
              if (im) im->syncSessionsFromServer(false);
            },
    };
    co_return co_await openPrivateChatWithPeer(std::move(deps), std::move(title), std::move(peerId), peerType);
  };
}

ContactsController* findContacts(Container& c) { return c.find<ContactsController>(); }

void showContactsDialog(Container& c, const char* file) {
  // The dialog works on the contacts tab's own controller and makes none itself, so without a
  // contacts controller in the container nothing opens.
  ContactsController* controller = findContacts(c);
  if (!controller) return;
  // The file name is relative to the social module: "AddFriendDialog.qml" becomes
  // "qrc:/Nolu/Social/qml/AddFriendDialog.qml".
  const QUrl url(QStringLiteral("qrc:/Nolu/Social/qml/") + QLatin1String(file));
  showRootDialog(url, {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller)}}, true);
}

QrPageDeps qrPageDeps() {
  QrPageDeps deps{
      .toast = &socialToast,
      .copyToClipboard =
          [](const QString& text) {
            // The clipboard is asked for at each copy; on a platform that offers none the text is
            // dropped without a message.
            if (Clipboard* clipboard = Platform::app().get<Clipboard>()) clipboard->setText(text);
          },
      .outputDirectories = &qrOutputDirectories,
  };
  return deps;
}

ShareLinkBases shareLinkBasesOf(Container& c) {
  const QString host = builtInWebShareHost();
  if (!host.isEmpty()) return ShareLinkBases::forOrigin(QStringLiteral("https://") + host);
  AuthService* auth = c.find<AuthService>();
  return ShareLinkBases::forOrigin(auth ? auth->apiBaseUrl() : QString());
}

QVariantMap routeQuery(const BindingScope& scope) {
  // Copies the query into the map type that the controllers' onInit takes. Inserting replaces, so
  // each key ends up with a single value.
  QVariantMap out;
  for (auto it = scope.route().query.begin(); it != scope.route().query.end(); ++it) out.insert(it.key(), it.value());
  return out;
}

// ---------------------------------------------------------------- bindings

class FriendRequestsBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    FriendService* friends = scope.container().find<FriendService>();
    // Without the friend service nothing is exposed, so the page has to cope with a missing
    // friendRequestsController.
    if (!friends) return;
    auto controller =
        std::make_unique<FriendRequestsController>(*friends, Clock::app(), FriendRequestsDeps{&socialToast});
    // The scope takes ownership here and the local pointer is null afterwards. That is why the
    // next line names the controller by its type and comes second.
    scope.now(std::move(controller));
    scope.expose<FriendRequestsController>(QStringLiteral("friendRequestsController"));
  }
};

// "/report": the form over the route's target. The report service is
// registered on first use and stays; the page's controller goes with it.
class ReportBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container* c = &scope.container();
    // The check keeps one service for the whole process: a second visit to the page reuses it. The
    // sign-in is attached to its HTTP client only in this branch, before the service is
    // registered, so no request can go out ahead of that.
    if (!c->isRegistered<ReportService>()) {
      auto service = std::make_unique<ReportService>(Clock::app());
      if (AuthService* auth = c->find<AuthService>()) auth->attachHttpClient(service->httpClient());
      c->put<ReportService>(std::move(service), {QString(), true});
    }
    ReportControllerDeps deps{
        .reports = c->need<ReportService>(),
        .oss = ossService(*c),
        .pickImage = []() -> QCoro::Task<std::optional<QString>> {
          // No file dialogs on this platform answers nullopt, an outcome the callback's type
          // already has for "no image".
          FileDialogs* dialogs = Platform::app().get<FileDialogs>();
          if (!dialogs) co_return std::nullopt;
          co_return co_await dialogs->pickImage(ImagePickSource::Gallery);
        },
        .toast = &socialToast,
        .close =
            [](bool) {
              // The flag handed to close is ignored: the page goes back in either case. canPop
              // keeps the first page from being removed when there is nothing beneath it.
              RootRouteNavigator* nav = RootRouteNavigator::root();
              if (nav && nav->canPop()) nav->pop();
            },
        .nowMs = [] { return Clock::app().nowMs(); },
    };
    // toMap gives an empty map when the route's arguments are no map, so the target is then read
    // from nothing instead of failing here.
    scope.now(std::make_unique<ReportController>(reportTargetFromArguments(scope.route().arguments.toMap()),
                                                 std::move(deps)));
    scope.expose<ReportController>(QStringLiteral("reportController"));
  }
};

// "/group-info": the group's members as this user knows them.
class GroupInfoBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container* c = &scope.container();
    QPointer<SessionService> sessions(c->find<SessionService>());
    QPointer<AuthService> auth(c->find<AuthService>());
    // Reads the signed-in user anew at each call, so the four getters below follow a changed
    // profile. Signed out, they answer from an empty UserProfile.
    auto me = [auth] { return auth && auth->currentUser() ? *auth->currentUser() : UserProfile{}; };
    SessionList* list = sessionListOf(*c);
    GroupInfoDeps deps{
        .fetchDetail = [sessions](QString sid) -> QCoro::Task<SessionDetailResult> {
          // The session service may go while the page is open. The controller then gets a result
          // without a detail and can treat it like any other failed fetch.
          if (!sessions) co_return SessionDetailResult{std::nullopt, 50001, 0, QString(), false};
          co_return co_await sessions->fetchSessionDetail(std::move(sid));
        },
        .friends = c->need<FriendService>(),
        .agents = c->need<ChatAgentDirectory>(),
        .myId = [me] { return me().id; },
        .myNickname = [me] { return me().nickname; },
        .myUsername = [me] { return me().username; },
        .myAvatarUrl = [me] { return me().avatarUrlText(); },
        .sessionTitle =
            [list](const QString& sid) { return list ? list->sessionDisplayTitle(sid, QString()) : QString(); },
        .navigate = &socialNavigate,
    };
    auto controller = std::make_unique<GroupInfoController>(std::move(deps));
    // The controller reads its arguments before the scope gets it, so it is already initialised
    // when the page finds it by name. This also has to come before the move below, which leaves
    // the pointer null.
    controller->onInit(scope.route().arguments.toMap(), routeQuery(scope));
    scope.now(std::move(controller));
    scope.expose<GroupInfoController>(QStringLiteral("groupInfoController"));
  }
};

// "/group-invite": the invite of the route's code.
class GroupInviteBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    GroupInviteDeps deps{
        .openGroupChat =
            [](const QString& sessionId, const QString& title) {
              ChatSessionArguments args;
              args.session_id = sessionId;
              args.title = title;
              // The callback brings only an id and a title, so the kind of chat has to be filled
              // in here.
              args.type = QStringLiteral("group");
              openChatFromArguments(args);
            },
    };
    auto controller =
        std::make_unique<GroupInviteController>(scope.container().find<GroupQrService>(), std::move(deps));
    controller->onInit(scope.route().arguments.toMap(), routeQuery(scope));
    scope.now(std::move(controller));
    scope.expose<GroupInviteController>(QStringLiteral("groupInviteController"));
  }
};

// Builds the profile page's controller. It needs more neighbours than the other bindings:
// messaging, friends, agents, the conversation list and favorites. The needed services are only
// asked for after the check for a session list, so a signed-out user doesn't require them.
class AccountInfoBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    Container* c = &scope.container();
    SessionList* sessions = sessionListOf(*c);
    if (!sessions) return;  // signed out: the page shows its empty state
    QPointer<AuthService> auth(c->find<AuthService>());
    QPointer<ChatAgentDirectory> agents(c->find<ChatAgentDirectory>());
    ChatFriendDirectory* friendDirectory = &c->need<ChatFriendDirectory>();
    ChatAgentDirectory* agentDirectory = &c->need<ChatAgentDirectory>();
    QPointer<ImService> im(c->find<ImService>());
    // The conversation list is registered as a plain QObject under a name, hence the cast. It is
    // looked up at each call, so a list that comes or goes while the profile is open is noticed;
    // null covers both "not registered" and "another type".
    auto listOf = [c]() -> ConversationListController* {
      if (!c->isRegistered<QObject>(QStringLiteral("conversationList"))) return nullptr;
      return qobject_cast<ConversationListController*>(c->find<QObject>(QStringLiteral("conversationList")));
    };
    // Shared by the favoriteIds and setFavorite callbacks below, which keep it alive between them.
    // It gets a function instead of a client, so the session service is looked up when the
    // function is called.
    auto favorites = std::make_shared<UserSessionFavoriteService>([c]() -> HttpClient* {
      SessionService* service = c->find<SessionService>();
      return service ? service->httpClient() : nullptr;
    });
    AccountInfoDeps deps{
        .sessionService = c->need<SessionService>(),
        .friends = c->need<FriendService>(),
        .texts = Translations::app(),
        .currentUserId = [auth] { return auth ? auth->currentUserId().value_or(QString()) : QString(); },
        .openChat = &openChatFromArguments,
        .ownAgents = [agents] { return agents ? agents->ownAgents() : QList<AgentModel>{}; },
        .sharedAgents = [agents] { return agents ? agents->sharedAgents() : QList<AgentModel>{}; },
        .agentsLoaded = [agentService = QPointer<AgentService>(
                             c->find<AgentService>())] { return agentService && agentService->loaded(); },
        .loadAgents = [agents]() -> QCoro::Task<> {
          // The task ends once the load has been asked for and does not wait for the agents. Their
          // arrival is told by the directory's signals, which are connected to onAgentsChanged
          // further down.
          if (agents) agents->loadAgents();
          co_return;
        },
        .openPrivateChatWithPeer = openPrivateChatOf(c),
        .forceSessionSync = forceSessionSyncOf(c),
        .toast = &socialToast,
        .confirmDestructive =
            [](QString title, QString message, QString label) {
              return socialConfirmDestructive(std::move(title), std::move(message), std::move(label));
            },
        .navigate = &socialNavigate,
        .copyToClipboard =
            [](const QString& text) {
              if (Clipboard* clipboard = Platform::app().get<Clipboard>()) clipboard->setText(text);
            },
        .forwardTargets =
            [sessions, friendDirectory, agentDirectory] {
              QList<ProfileForwardTarget> out;
              // The thread list is computed over the current sessions, friends and agents on each
              // call and thrown away afterwards, so the choice of targets is as fresh as the
              // moment the user forwards.
              const ChatThreadsCtrl threads(*sessions, *friendDirectory, *agentDirectory, Translations::app());
              for (const ConversationTargetEntry& e : threads.threadEntries())
                out.append({e.sessionId, e.title, e.isGroup, e.avatarUrl});
              return out;
            },
        .sendChatMessage =
            [im](const QString& sessionId, const QString& text, const Json& extra) {
              Messaging* m = messagingOf(im);
              // The id is checked and sent in trimmed form: " s1 " goes to session "s1", and an id
              // of blanks sends nothing. The caller is not told about a message dropped here.
              if (!m || sessionId.trimmed().isEmpty()) return;
              OutgoingMessage message;
              message.content = text;
              message.sessionId = sessionId.trimmed();
              message.extra = extra;
              // Another session than the one open: stored and sent, not announced.
              message.announce = false;
              m->sendRoad.sendTextMessage(std::move(message));
            },
        .setSessionPinned = [listOf](QString sid, bool pinned) -> QCoro::Task<bool> {
          QPointer<ConversationListController> list(listOf());
          // Pinning goes through the conversation list's controller, the same way as muting below.
          // Without that list the answer is false and nothing changes.
          if (!list) co_return false;
          co_return co_await list->setSessionPinned(std::move(sid), pinned);
        },
        .setSessionMuted = [listOf](QString sid, bool muted) -> QCoro::Task<bool> {
          QPointer<ConversationListController> list(listOf());
          if (!list) co_return false;
          co_return co_await list->setSessionMuted(std::move(sid), muted);
        },
        .favoriteIds = [favorites]() -> QCoro::Task<std::optional<QStringList>> {
          const ApiResult<QStringList> ids = co_await favorites->listIds();
          // Nullopt means the ids could not be read, while an empty list means the user has no
          // favorites. A success without data counts as unread, so it isn't taken for "no
          // favorites".
          if (!ids.ok || !ids.data) co_return std::nullopt;
          co_return *ids.data;
        },
        .setFavorite = [favorites](QString sid, bool favorite) -> QCoro::Task<bool> {
          co_return favorite ? co_await favorites->add(std::move(sid)) : co_await favorites->remove(std::move(sid));
        },
        .favoritesChanged =
            [listOf] {
              // The profile page changes favorites through its own service object, so the
              // conversation list has to be told to read them again.
              if (ConversationListController* list = listOf()) list->refreshFavoriteSessionIds();
            },
        .showRemarkDialog =
            [](QObject* controller, const QString& remark) {
              showAppDialog(QUrl(QStringLiteral("qrc:/Nolu/Social/qml/AccountInfoRemarkDialog.qml")),
                            {{QStringLiteral("controller"), QVariant::fromValue(controller)},
                             {QStringLiteral("remark"), remark}});
            },
    };
    auto controller = std::make_unique<AccountInfoController>(Clock::app(), *sessions, LocalDb::app(), std::move(deps));
    if (agents) {
      // The controller is the receiver, so both connections end with it and need no disconnect.
      // They are made before onInit, so a change that happens during the initialisation is not
      // missed.
      QObject::connect(agents, &ChatAgentDirectory::ownAgentsChanged, controller.get(),
                       &AccountInfoController::onAgentsChanged);
      QObject::connect(agents, &ChatAgentDirectory::sharedAgentsChanged, controller.get(),
                       &AccountInfoController::onAgentsChanged);
    }
    controller->onInit(scope.route().arguments.toMap(), routeQuery(scope));
    scope.now(std::move(controller));
    scope.expose<AccountInfoController>(QStringLiteral("accountInfoController"));
  }
};

// A page over the whole window (the QR pages): its controller lives while
// the page is shown; the page closes with its result (none when left).
QCoro::Task<std::optional<QVariant>> showControllerPage(const char* file, std::unique_ptr<PageController> controller) {
  // Initialised before the dialog is made, so the page's first bindings already see a ready
  // controller.
  controller->onInit();
  QPointer<PageController> held(controller.get());
  AppDialogOptions options;
  options.fullWindow = true;
  QUrl url(QStringLiteral("qrc:/Nolu/Social/qml/") + QLatin1String(file));
  QVariantMap properties;
  // The page gets a plain pointer. Ownership stays with this coroutine's frame, which holds the
  // controller until the dialog has answered.
  properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller.get()));
  const std::optional<QVariant> result = co_await showAppDialog(std::move(url), std::move(properties), options);
  // Runs after the page has answered and before the frame destroys the controller, so the
  // controller can still stop its work while it is whole.
  if (held) held->onClose();
  co_return result;
}

}  // namespace

// ---------------------------------------------------------------- pages

QCoro::Task<> showMyQrPage(Container& c) {
  // The container is used only to build the controller, before the wait, so it need not outlive
  // the open page. The same holds for the group page below.
  co_await showControllerPage("MyQrDialog.qml",
                              std::make_unique<MyQrController>(c.find<FriendQrService>(), Clock::app(), qrPageDeps()));
}

QCoro::Task<> showGroupQrPage(Container& c, QString sessionId, QString groupTitle) {
  co_await showControllerPage("GroupQrDialog.qml",
                              std::make_unique<GroupQrController>(c.find<GroupQrService>(), std::move(sessionId),
                                                                  std::move(groupTitle), Clock::app(), qrPageDeps()));
}

QCoro::Task<QString> showQrScanner() {
  // Frames from a camera arrive with the desktop layer's scanner.
  QrScannerDeps deps{
      .pickImage = []() -> QCoro::Task<std::optional<QString>> {
        FileDialogs* dialogs = Platform::app().get<FileDialogs>();
        if (!dialogs) co_return std::nullopt;
        co_return co_await dialogs->pickImage(ImagePickSource::Gallery);
      },
      .toast = &socialToast,
      .cameraAvailable = false,
  };
  const std::optional<QVariant> text =
      co_await showControllerPage("UserQrScannerView.qml", std::make_unique<QrScannerController>(Clock::app(), deps));
  // A scanner left without a code gives an empty string, which runQrScanFlow takes as the end of
  // the flow.
  co_return text ? text->toString() : QString();
}

// ---------------------------------------------------------------- the chat's group

namespace {

GroupSheetDeps groupSheetDeps() {
  GroupSheetDeps deps{
      .toast = &socialToast,
      .confirm = [](QString title, QString message, QString label, bool destructive) -> QCoro::Task<bool> {
        co_return co_await showConfirmDialog(std::move(message), std::move(title), {}, std::move(label), destructive);
      },
      .leaveChatPage =
          [] {
            RootRouteNavigator* nav = RootRouteNavigator::root();
            if (nav && nav->canPop()) nav->pop();
          },
  };
  return deps;
}

}  // namespace

// The entries belong to a menu and can be called after its chat or the container has gone, so both
// are held by QPointer. A chat that is gone counts no members.
ChatMenuGroupEntries chatMenuGroupEntries(Container& c, ChatCtrl* chatCtrl) {
  QPointer<ChatCtrl> chat(chatCtrl);
  QPointer<Container> container(&c);
  return ChatMenuGroupEntries{
      .memberCount = [chat] { return chat ? chat->groupMemberCount() : 0; },
      .openGroupMembers = [chat] { showGroupMembersSheet(chat, groupSheetDeps()); },
      .promptGroupNickname = [chat] { promptGroupNickname(chat, groupSheetDeps()); },
      .openRuntimeSettings = [chat] { openGroupRuntimeSettings(chat, groupSheetDeps()); },
      .openGroupQr =
          [chat, container] {
            // The page is started and not waited for: a QCoro task runs on after its task object
            // is dropped. The id and the title are copied into it, so the page no longer depends
            // on the chat once it is open.
            if (chat && container) showGroupQrPage(*container, chat->sessionId(), chat->names().sessionTitle());
          },
      .openGroupReport =
          [chat] {
            if (chat) chat->actions().openGroupReport();
          },
      .copyText =
          [chat](const QString& text) {
            if (chat) chat->services().clipboard->setText(text);
          },
  };
}

// ---------------------------------------------------------------- start-up

StepFactory friendServiceStep(Container& c, std::function<void(HttpClient*)> prepareClient) {
  // prepareClient is copied into the step because the step runs later than this call; the
  // container is only referenced.
  return [&c, prepareClient]() {
    return ensureRegistered<FriendService>(
        c, {[] { return std::make_unique<FriendService>(Clock::app(), FriendServiceDeps{&socialToast}); },
            [&c, prepareClient](FriendService& service) -> QCoro::Task<StepOutcome> {
              // The order matters: the caller prepares the client first, then the sign-in is
              // attached to it, and only then does the directory make the service visible to the
              // chat. A reader of the directory therefore meets a service whose client is ready.
              if (prepareClient) prepareClient(service.httpClient());
              if (AuthService* auth = c.find<AuthService>()) auth->attachHttpClient(service.httpClient());
              // A directory already registered is kept, since others may hold a reference to it or
              // be connected to its signals.
              if (!c.isRegistered<ChatFriendDirectory>())
                c.put<ChatFriendDirectory>(std::make_unique<FriendChatDirectory>(&service), {QString(), true});
              co_return StepOutcome::success();
            }});
  };
}

// One step for both QR services. T must be constructible from a Clock and offer httpClient(),
// which gets the sign-in attached before the step reports success.
template <class T>
StepFactory qrServiceStep(Container& c) {
  return [&c]() {
    return ensureRegistered<T>(c, {[] { return std::make_unique<T>(Clock::app()); },
                                   [&c](T& service) -> QCoro::Task<StepOutcome> {
                                     if (AuthService* auth = c.find<AuthService>())
                                       auth->attachHttpClient(service.httpClient());
                                     co_return StepOutcome::success();
                                   }});
  };
}

StepFactory friendQrServiceStep(Container& c) { return qrServiceStep<FriendQrService>(c); }
StepFactory groupQrServiceStep(Container& c) { return qrServiceStep<GroupQrService>(c); }

namespace {

// A free function, so its arguments live in its own frame across the wait.
QCoro::Task<qint64> sessionDetailCode(QPointer<SessionService> sessions, QString sessionId) {
  // Gone only while the program shuts down: nothing is lost.
  if (!sessions) co_return 0;
  // Only the code is passed on. The id is moved away here, so it must not be read after this line.
  const SessionDetailResult detail = co_await sessions->fetchSessionDetail(std::move(sessionId));
  co_return detail.code;
}

}  // namespace

// The services come as references, so they must exist now, but the callbacks hold them by QPointer
// because the IM link may outlive them. A friend event that arrives after its service has gone
// answers false, which means not handled.
SessionEventsDeps sessionEventNeighbours(FriendService& friends, SessionService& sessions) {
  return SessionEventsDeps{
      .friendEvent = [friends = QPointer<FriendService>(&friends)](
                         const Json& event) { return friends && friends->handleFriendEvent(event); },
      .sessionDetailCode = [sessions = QPointer<SessionService>(&sessions)](
                               QString sessionId) { return sessionDetailCode(sessions, std::move(sessionId)); },
  };
}

void followMembershipEvents(ImService& im, SessionService& sessions) {
  // Before anyone reads the group again: a member change makes the detail
  // cached before it stale.
  QObject::connect(&im.features().events, &SessionEvents::membersChanged, &sessions,
                   [&sessions](const QString& sessionId) { sessions.dropCachedDetail(sessionId); });
}

void resetFriendService(Container& c) {
  // The service object stays registered and only its contents go, so the directory over it and the
  // badge's connection remain valid for the next account.
  if (FriendService* friends = c.find<FriendService>()) friends->reset();
}

// Counts at the moment of the call. Before the friend service is registered the badge shows 0.
Callback<int()> homeFriendBadge(Container* c) {
  return [c] {
    FriendService* friends = c->find<FriendService>();
    return friends ? friends->pendingRequestCount() : 0;
  };
}

void followHomeFriendBadge(HomeController& home, Container* c) {
  // The service is looked up once, here, and a later registration is not noticed. The friend
  // service's step therefore has to run first, or the badge won't refresh on new requests.
  if (FriendService* friends = c->find<FriendService>())
    QObject::connect(friends, &FriendService::requestsChanged, &home, &HomeController::refreshBadges);
}

void bindContacts(BindingScope& scope) {
  Container* c = &scope.container();
  // The factory runs when the controller is first asked for, which can be after this function has
  // returned. So it captures the container's pointer and not the scope.
  scope.lazy<ContactsController>([c]() -> std::unique_ptr<ContactsController> {
    FriendService* friends = c->find<FriendService>();
    if (!friends) return nullptr;
    ContactsDeps deps{
        .sessions = neededMessaging(*c).sessions,
        .sessionService = c->need<SessionService>(),
        .openChat = &openChatFromArguments,
        .openPrivateChatWithPeer = openPrivateChatOf(c),
        .forceSessionSync = forceSessionSyncOf(c),
        .toast = &socialToast,
        .confirmDestructive =
            [](QString title, QString message) {
              return socialConfirmDestructive(std::move(title), std::move(message));
            },
        .navigate = &socialNavigate,
        .scanUserQr = [c]() -> QCoro::Task<> { co_await runQrScanFlow(*c); },
        .showAddFriendDialog = [c] { showContactsDialog(*c, "AddFriendDialog.qml"); },
        .showCreateGroupDialog = [c] { showContactsDialog(*c, "CreateGroupDialog.qml"); },
    };
    return std::make_unique<ContactsController>(*friends, Clock::app(), std::move(deps));
  });
  scope.expose<ContactsController>(QStringLiteral("contactsController"));
}

bool runSocialAddMenuAction(Container& c, const QString& action) {
  // Handled ahead of the contacts lookup because scanning needs no contacts controller. True only
  // says that the flow was started; its outcome reaches the user through pages and toasts.
  if (action == QLatin1String("scanUserQr")) {
    runQrScanFlow(c);
    return true;
  }
  ContactsController* contacts = findContacts(c);
  // A known action also answers false while there is no contacts controller, so false means
  // "nothing was done" and not only "unknown action".
  if (!contacts) return false;
  if (action == QLatin1String("addFriend")) {
    contacts->openAddFriendDialog();
    return true;
  }
  if (action == QLatin1String("newGroup")) {
    contacts->openCreateGroupDialog();
    return true;
  }
  return false;
}

QCoro::Task<bool> handleQrLoginText(Container& c, QString text) {
  QrLoginScanHandlerDeps loginDeps{
      .askUser = &showQrLoginConfirmDialog,
      .toast = &socialToast,
  };
  AuthService& auth = c.need<AuthService>();
  // The deferred start registers the service; a scan before it makes it.
  QrLoginService* service = c.find<QrLoginService>();
  if (!service) service = c.put<QrLoginService>(std::make_unique<QrLoginService>(auth, Clock::app()), {{}, true});
  // The handler is a local of this coroutine and holds references to the service and the sign-in.
  // Waiting for handle() here, instead of returning its task, keeps the handler alive until the
  // user has decided and the requests are done.
  QrLoginScanHandler login(*service, auth, loginDeps);
  co_return co_await login.handle(std::move(text));
}

// Sign-in state and bases are read when a link is resolved, not when the resolver is made. A
// resolver kept for the whole process therefore follows later sign-ins and a changed API address.
ShareLinkResolverDeps shareLinkResolverDepsOf(Container& c) {
  QPointer<Container> container(&c);
  QPointer<AuthService> auth(c.find<AuthService>());
  ShareLinkResolverDeps deps{
      .isLoggedIn = [auth] { return auth && auth->isLoggedIn(); },
      .bases = [container] { return container ? shareLinkBasesOf(*container) : ShareLinkBases{}; },
      .navigate = &socialNavigate,
  };
  return deps;
}

std::unique_ptr<ShareLinkResolver> makeShareLinkResolver(Container& c) {
  // The two QR services, unlike the deps, are looked up once, now. A resolver that is to be kept
  // should be made after friendQrServiceStep and groupQrServiceStep have registered them.
  return std::make_unique<ShareLinkResolver>(c.find<FriendQrService>(), c.find<GroupQrService>(),
                                             shareLinkResolverDepsOf(c));
}

QCoro::Task<> runQrScanFlow(Container& c) {
  // The flow waits for the user, possibly for long, and the container may go meanwhile. The
  // reference c is not touched after the first wait; the QPointer is tested again after the
  // scanner and after the sign-in check.
  QPointer<Container> container(&c);
  const QString text = (co_await showQrScanner()).trimmed();
  if (text.isEmpty() || !container) co_return;
  // A sign-in code of another device goes to its confirmation.
  if (co_await handleQrLoginText(*container, text)) co_return;
  if (!container) co_return;
  // The process's link service keeps a link scanned before sign-in until
  // someone signs in.
  ShareLinkResult result;
  if (DeepLinkService* links =
          container->isRegistered<DeepLinkService>() ? container->find<DeepLinkService>() : nullptr) {
    result = co_await links->resolveScannedText(text);
  } else {
    // A resolver for this one scan. It lives in the block until the result is there, since its
    // coroutine works on its members.
    const std::unique_ptr<ShareLinkResolver> resolver = makeShareLinkResolver(*container);
    result = co_await resolver->resolveScannedText(text);
  }
  const QString message = shareLinkResultText(result);
  // An empty message means there is nothing to report, for example no error to show; only then
  // does the flow end without a toast.
  if (!message.isEmpty()) showToast(message, true);
}

// The names are matched exactly, including case. Null tells the caller that the name belongs to
// none of these pages, so a new binding needs a line here as well as its class above.
std::shared_ptr<RouteBinding> makeSocialRouteBinding(const QString& bindingName) {
  if (bindingName == QLatin1String("AccountInfoBinding")) return std::make_shared<AccountInfoBinding>();
  if (bindingName == QLatin1String("FriendRequestsBinding")) return std::make_shared<FriendRequestsBinding>();
  if (bindingName == QLatin1String("ReportBinding")) return std::make_shared<ReportBinding>();
  if (bindingName == QLatin1String("GroupInviteBinding")) return std::make_shared<GroupInviteBinding>();
  if (bindingName == QLatin1String("GroupInfoBinding")) return std::make_shared<GroupInfoBinding>();
  return nullptr;
}

}  // namespace nolu
