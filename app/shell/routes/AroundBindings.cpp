/*
 * Wires the favourites page, the local search page and the chat menu to the container's services.
 * Each function builds a controller from a set of callbacks, hands it to the binding scope and
 * exposes it under a name for the page. The callbacks mostly hold guarded pointers to the IM
 * service or the chat, so they turn into no-ops or empty answers once those objects are gone. The
 * container is held as a plain pointer and must outlive the controllers.
 */
#include "shell/routes/AroundBindings.h"
#include "shell/im/ImServiceSetup.h"

#include "chat/ChatCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/menu/ChatMenuActions.h"
#include "chat/menu/SessionMuteStore.h"
#include "conversations/ConversationListController.h"
#include "conversations/favorites/FavoritesController.h"
#include "conversations/search/LocalSearchController.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/inbound/SessionEvents.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/favorites/UserSessionFavoriteService.h"
#include "sessions/rest/SessionService.h"
#include "shell/routes/ConversationPeople.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/webhooks/ChatWebhooksDialogs.h"

#include <QPointer>

namespace nolu {
namespace {

// Returns a lookup, not a client: the session service is asked at each call, so its current client
// is used, and null comes back when there is no service.
std::function<HttpClient*()> aroundSessionClient(Container* container) {
  return [container]() -> HttpClient* {
    SessionService* service = container->find<SessionService>();
    return service ? service->httpClient() : nullptr;
  };
}

// The list's marks follow a change, when the list exists.
std::function<void()> aroundRefreshListFavorites(Container* container) {
  return [container] {
    // The list is registered under a name as a plain QObject, hence the cast after the lookup.
    // Without a list there are no marks to refresh and the call does nothing.
    if (!container->isRegistered<QObject>(QStringLiteral("conversationList"))) return;
    if (auto* list =
            qobject_cast<ConversationListController*>(container->find<QObject>(QStringLiteral("conversationList"))))
      list->refreshFavoriteSessionIds();
  };
}

}  // namespace

void FavoritesBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  // Reuses a registered service and runs the factory only when there is none. The controller
  // receives a reference, so the service has to stay for as long as the controller does.
  UserSessionFavoriteService* service = scope.permanentWhenAbsent<UserSessionFavoriteService>(
      [container] { return std::make_unique<UserSessionFavoriteService>(aroundSessionClient(container)); });
  // The guarded pointer becomes null when the IM service is destroyed; findSession then answers
  // nullopt instead of reaching into a dead object.
  QPointer<ImService> im(container->find<ImService>());
  auto controller = std::make_unique<FavoritesController>(FavoritesDeps{
      .service = *service,
      .openChat = &openChatFromArguments,
      .favoritesChanged = aroundRefreshListFavorites(container),
      .findSession = [im](const QString& sessionId) -> std::optional<SessionModel> {
        Messaging* m = messagingOf(im);
        SessionList* list = m ? &m->sessions : nullptr;
        return list ? list->findSession(sessionId) : std::nullopt;
      },
  });
  // Loading is started before the scope takes the controller, because the local pointer is empty
  // after the move.
  controller->load();
  scope.now(std::move(controller));
  scope.expose<FavoritesController>(QStringLiteral("favoritesController"));
}

void LocalSearchBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  // The page's people live as long as its controller (its child).
  std::unique_ptr<LocalSearchPeople> people = makeLocalSearchPeople(*container);
  QPointer<ImService> im(container->find<ImService>());
  // The dependencies take the people by reference while the local pointer still owns them;
  // ownership passes to the controller further down.
  auto controller = std::make_unique<LocalSearchController>(LocalSearchDeps{
      .db = LocalDb::app(),
      .texts = Translations::app(),
      .people = *people,
      .findSession = [im](const QString& sessionId) -> std::optional<SessionModel> {
        Messaging* m = messagingOf(im);
        SessionList* list = m ? &m->sessions : nullptr;
        return list ? list->findSession(sessionId) : std::nullopt;
      },
      .openChat = &openChatFromArguments,
      .openProfile =
          [](const QVariantMap& parameters, const QVariantMap& arguments) {
            if (RootRouteNavigator* nav = RootRouteNavigator::root())
              nav->push(QStringLiteral("/account-info"), arguments, parameters);
          },
  });
  // Moving the unique pointer leaves the people object at the same address, so the reference taken
  // above stays valid. Skipping this step would destroy the people at the end of this function and
  // leave the controller with a dangling reference.
  controller->keepPeople(std::move(people));
  controller->onInit(scope.route().arguments);
  scope.now(std::move(controller));
  scope.expose<LocalSearchController>(QStringLiteral("localSearchController"));
}

// Needs the chat controller of the same tag in the container by the time the menu is first used,
// not when this function runs.
void bindChatMenu(BindingScope& scope, const QString& tag, ChatMenuExtras extras) {
  Container* container = &scope.container();
  // The factory runs after this function has returned, so tag and extras are captured by value.
  scope.lazy<ChatMenuActions>(
      [container, tag, extras]() -> std::unique_ptr<ChatMenuActions> {
        QPointer<ChatCtrl> chat(container->find<ChatCtrl>(tag));
        QPointer<ImService> im(container->find<ImService>());
        // Without a chat or an IM service no menu is made, and the factory answers null.
        if (!chat || !im) return nullptr;
        // The id is copied once and stays fixed for this menu, whereas type, title and role are
        // asked of the chat at each use and fall back to an empty string or 0 once it is gone.
        const QString session = chat->sessionId();
        ChatMenuDeps deps{
            .sessionId = session,
            .actions = std::make_shared<SessionActionsClient>(aroundSessionClient(container)),
            .favorites = std::make_shared<UserSessionFavoriteService>(aroundSessionClient(container)),
            .sessionType = [chat] { return chat ? chat->sessionType() : QString(); },
            .sessionTitle = [chat] { return chat ? chat->names().sessionTitle() : QString(); },
            .myRole = [chat] { return chat ? chat->group().myRole() : 0; },
            .isMuted =
                [im](const QString& sid) {
                  Messaging* m = messagingOf(im);
                  SessionList* list = m ? &m->sessions : nullptr;
                  const auto s = list ? list->findSession(sid) : std::nullopt;
                  // A session the list does not know counts as not muted.
                  return s && s->is_muted;
                },
            .applyMuted = [im](QString sid, bool muted) -> QCoro::Task<> {
              Messaging* m = messagingOf(im);
              SessionList* list = m ? &m->sessions : nullptr;
              // A missing list does not stop this call: the null pointer is passed on along with
              // the database and the current time. The title update below, in contrast, is skipped
              // without a list.
              co_await applySessionMuted(LocalDb::app(), list, sid, muted, Clock::app().nowMs());
            },
            .updateTitle = [im](QString sid, QString title, QString type) -> QCoro::Task<> {
              Messaging* m = messagingOf(im);
              SessionList* list = m ? &m->sessions : nullptr;
              if (list) co_await list->upsertSessionMeta(sid, title, type);
            },
            .forceSessionSync = [im]() -> QCoro::Task<> {
              if (im) co_await im->syncSessionsFromServer(true);
            },
            .afterDissolve = [chat, im]() -> QCoro::Task<> {
              if (!chat) co_return;
              // The flag is set and the member state cleared before the first wait, so whatever
              // runs while the history is being reset already sees both changes.
              chat->lostGroupHandled() = true;
              chat->resetGroupMemberState();
              // The history reset needs the messaging part; without it, only the chat's own state
              // has been changed.
              if (Messaging* m = messagingOf(im)) co_await m->events.resetSessionHistory(chat->sessionId());
            },
            .afterConvert = [chat]() -> QCoro::Task<> {
              if (chat) co_await chat->group().refreshSessionDetail(true);
            },
            .clearHistory = [chat]() -> QCoro::Task<> {
              if (chat) co_await chat->actions().clearSessionHistory();
            },
            .favoritesChanged = aroundRefreshListFavorites(container),
            .toast = [](const QString& text, bool error) { showToast(text, error); },
            .confirm =
                [](QString title, QString message, QString label, bool danger) {
                  // The arguments change places here: the menu passes the title first, the dialog
                  // wants the message first.
                  return showConfirmDialog(std::move(message), std::move(title), {}, std::move(label), danger);
                },
            .goBack =
                [] {
                  RootRouteNavigator* nav = RootRouteNavigator::root();
                  // The check keeps the last page of the stack in place.
                  if (nav && nav->canPop()) nav->pop();
                },
            .manageWebhooks =
                [container, session] {
                  showChatWebhooksDialog(*container, session,
                                         [](const QString& sessionId, const QString& title, const QString& type) {
                                           openChatPage(sessionId, title, type);
                                         });
                },
            .group = extras(*container, chat),
        };
        // The menu owns the dependencies from here on, including the action client and favourite
        // service created just for it, separate from the process's favourite service.
        return std::make_unique<ChatMenuActions>(std::move(deps));
      },
      tag);
  // Exposed with the same tag it was registered under, which keeps the menus of different chats
  // apart.
  scope.expose<ChatMenuActions>(QStringLiteral("chatMenu"), tag);
}

// Matches the exact binding names used in the route table and makes a new object at each call;
// null means that the name is neither of these two.
std::shared_ptr<RouteBinding> makeAroundRouteBinding(const QString& bindingName) {
  if (bindingName == QLatin1String("FavoritesBinding")) return std::make_shared<FavoritesBinding>();
  if (bindingName == QLatin1String("LocalSearchBinding")) return std::make_shared<LocalSearchBinding>();
  return nullptr;
}

}  // namespace nolu
