/*
 * Wires container services and free functions into the dependency structs of three page
 * controllers: the setup guide, the quick onboarding and the "@" picker. Each builder needs
 * AgentService and returns null without it, so callers must be ready for no controller. The
 * callbacks written here run long after the builder has returned, so those that reach the
 * container or the friend service hold a QPointer and test it at each call. The longest path is
 * the onboarding's send, which creates a session on the server, gives it a local title if it has
 * none, sends the text and hands back the session's id.
 */
#include "shell/agents/AgentGuidePages.h"

#include "agents/introduction/InsertIdPickerController.h"
#include "agents/service/AgentService.h"
#include "agents/setup/AgentSetupGuideController.h"
#include "agents/setup/QuickOnboardController.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Clipboard.h"
#include "core/platform/Platform.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/send/SendRoad.h"
#include "im/sessionlist/SessionList.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/rest/SessionService.h"
#include "shell/agents/AgentEditSetup.h"
#include "shell/agents/AgentSetup.h"
#include "shell/im/ImServiceSetup.h"
#include "social/friends/FriendService.h"

#include <QPointer>

namespace nolu {
namespace {

// Looks the clipboard up at each copy; where the platform provides none, the call does nothing and
// the caller is not told.
void copyText(const QString& text) {
  if (Clipboard* clipboard = Platform::app().get<Clipboard>()) clipboard->setText(text);
}

// A text into the agent's private session (made by the server when needed)
// while the page stays: the session's id, or none when nothing was sent.
QCoro::Task<std::optional<QString>> sendToAgentChat(QPointer<Container> container, QString text, QString agentName,
                                                    QString agentId) {
  // The text, name and id are taken by value, so they live in the coroutine's frame across the
  // waits below.
  if (!container) co_return std::nullopt;
  QPointer<SessionService> service(container->find<SessionService>());
  QPointer<ImService> im(container->find<ImService>());
  if (!service || !im) co_return std::nullopt;
  // The client gets its HttpClient through this callback, so a session service destroyed during a
  // wait gives null instead of a dangling pointer.
  SessionActionsClient actions([service]() -> HttpClient* { return service ? service->httpClient() : nullptr; });
  const QString sessionId = (co_await actions.createSession(agentId.trimmed(), 2)).trimmed();
  if (sessionId.isEmpty()) co_return std::nullopt;
  // Taken only after the server's answer: this raw pointer comes from the IM service, which may
  // have gone during the wait.
  Messaging* m = messagingOf(im);
  if (!m) co_return std::nullopt;
  const QString name = agentName.trimmed();
  // A session that already has a title keeps it. A blank name, such as "  ", trims to empty and
  // skips this step, but the message is still sent.
  if (!name.isEmpty() && !m->sessions.hasSessionTitled(sessionId))
    co_await m->sessions.ensureLocalSession(sessionId, name, QStringLiteral("private"), agentId.trimmed(), 2);
  // Fetched again because the step above may have waited, and the earlier pointer may no longer be
  // valid.
  m = messagingOf(im);
  if (!m) co_return std::nullopt;
  OutgoingMessage message;
  message.content = text;
  message.sessionId = sessionId;
  message.announce = false;  // stored, not announced: the chat is not open
  // A message that went nowhere is not reported as delivered.
  if (!co_await m->sendRoad.sendTextMessage(std::move(message))) co_return std::nullopt;
  co_return sessionId;
}

}  // namespace

std::unique_ptr<AgentSetupGuideController> makeAgentSetupGuideController(Container& container, QVariant arguments) {
  AgentService* service = container.find<AgentService>();
  if (!service) return nullptr;
  AgentSetupGuideDeps deps{
      .service = *service,
      .clock = Clock::app(),
      .texts = Translations::app(),
      .arguments = std::move(arguments),
      .copyToClipboard = &copyText,
      .openPrivateChatWithPeer = agentPrivateChatOpener(container),
      .navigateToRoute = [](QString route, QVariantMap arguments) -> QCoro::Task<> {
        // The page's task is waited for and its result dropped, so this callback ends when the
        // page does, or at once when navigation gives no task.
        std::optional<QCoro::Task<QVariant>> page = navigateToRoute(route, arguments);
        if (page) co_await std::move(*page);
      },
      .closeCurrentPage = &closeAgentPage,
      .toast = [](const QString& text, bool error) { showToast(text, error); },
  };
  return std::make_unique<AgentSetupGuideController>(std::move(deps));
}

std::unique_ptr<QuickOnboardController> makeQuickOnboardController(Container& container) {
  AgentService* service = container.find<AgentService>();
  if (!service) return nullptr;
  QPointer<Container> c(&container);
  QuickOnboardDeps deps{
      .service = *service,
      .clock = Clock::app(),
      .texts = Translations::app(),
      .copyToClipboard = &copyText,
      .sendToAgentChat =
          [c](QString text, QString name, QString id) {
            return sendToAgentChat(c, std::move(text), std::move(name), std::move(id));
          },
      .openPrivateChatWithPeer = agentPrivateChatOpener(container),
      .toast = [](const QString& text, bool error) { showToast(text, error); },
  };
  return std::make_unique<QuickOnboardController>(std::move(deps));
}

std::unique_ptr<InsertIdPickerController> makeInsertIdPickerController(Container& container) {
  AgentService* service = container.find<AgentService>();
  if (!service) return nullptr;
  // Unlike AgentService, the friend service is optional: without it the picker is still made, with
  // an empty friend list.
  QPointer<FriendService> friends(container.find<FriendService>());
  InsertIdPickerDeps deps{
      .service = *service,
      .clock = Clock::app(),
      .texts = Translations::app(),
      .friends =
          [friends] {
            QList<PickerFriend> out;
            if (!friends) return out;
            for (const Friend& f : friends->friends())
              out << PickerFriend{f.userId, f.username, f.nickname, f.remarkName, f.avatarUrl};
            return out;
          },
      .loadFriends =
          [friends] {
            if (friends) friends->loadFriends();
          },
  };
  auto controller = std::make_unique<InsertIdPickerController>(std::move(deps));
  // The controller is the receiver, so Qt drops the connection when either side is destroyed.
  if (friends)
    QObject::connect(friends.data(), &FriendService::friendsChanged, controller.get(),
                     &InsertIdPickerController::listsChanged);
  return controller;
}

}  // namespace nolu
