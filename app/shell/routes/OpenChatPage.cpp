#include "shell/routes/OpenChatPage.h"

#include "chat/ChatCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "core/Container.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"
#include "core/routes/ChatRouteTag.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "im/window/MessageWindow.h"

#include <algorithm>

namespace nolu {

QCoro::Task<QVariant> openChatPage(QString sessionId, QString title, QString type,
                                   QList<MentionMember> initialGroupAvatarMembers, QString focusMsgId) {
  const QString sid = sessionId.trimmed();
  RootRouteNavigator* nav = RootRouteNavigator::root();
  if (sid.isEmpty() || !nav) co_return QVariant();
  Container& container = Container::app();
  const bool onChat = nav->currentRoute().startsWith(QLatin1String("/chat"));
  std::optional<QString> currentTag;
  if (!nav->pages().empty()) {
    RoutePage* top = nav->pages().back();
    currentTag = chatControllerTag(top->scope().route());
  }
  if (onChat && currentTag && *currentTag == chatTagFor(sid)) {
    if (ChatCtrl* shown = container.find<ChatCtrl>(*currentTag); shown && !focusMsgId.trimmed().isEmpty())
      shown->focusMessage(focusMsgId.trimmed());
    co_return QVariant();
  }
  // An edited document on the chat shown asks first (before the steps below
  // change anything); the same opening runs again once the user let it go.
  if (nav->holdLeave([=] { openChatPage(sessionId, title, type, initialGroupAvatarMembers, focusMsgId); }))
    co_return QVariant();

  // That chat is open further down the stack: going back to it keeps one
  // page per controller (a second page under the same tag would share it,
  // and the page that goes first would take the list's scrolling with it).
  const QString targetTag = chatTagFor(sid);
  const auto& pages = nav->pages();
  const auto below = std::find_if(pages.begin(), pages.end(), [&](RoutePage* page) {
    return page->path() == QLatin1String("/chat") && page->controllerTag() == targetTag;
  });
  if (below != pages.end()) {
    const int routeId = (*below)->routeId();
    while (nav->top() && nav->top()->routeId() != routeId && nav->pop()) {
    }
    ChatCtrl* ctrl = container.find<ChatCtrl>(targetTag);
    if (ctrl && !ctrl->isClosed()) {
      ctrl->window().enterSession(sid, 0);
      if (!focusMsgId.trimmed().isEmpty()) ctrl->focusMessage(focusMsgId.trimmed());
    }
    co_return QVariant();
  }

  QString leftTag;
  ChatCtrl* left = nullptr;
  if (currentTag && container.isRegistered<ChatCtrl>(*currentTag)) {
    left = container.find<ChatCtrl>(*currentTag);
    leftTag = *currentTag;
  } else if (container.isRegistered<ChatCtrl>()) {
    left = container.find<ChatCtrl>();
  }
  if (left) {
    left->flushChatDraft();
    left->composer().resetTransientState();
    if (!onChat) container.remove<ChatCtrl>(leftTag, true);
  }

  ChatSessionArguments args;
  args.session_id = sid;
  args.title = title;
  args.type = type.trimmed().isEmpty() ? QStringLiteral("private") : type.trimmed();
  for (const MentionMember& m : initialGroupAvatarMembers) {
    if (args.initial_group_avatar_members.size() >= ChatSessionArguments::kMaxAvatarMembers) break;
    if (!m.member_id.trimmed().isEmpty()) args.initial_group_avatar_members.append(m);
  }
  args.focus_msg_id = focusMsgId.trimmed();
  QMap<QString, QString> query;
  const QVariantMap params = args.toParameters();
  for (auto it = params.cbegin(); it != params.cend(); ++it) query.insert(it.key(), it.value().toString());
  auto navigation = nav->navigateToRoute(QStringLiteral("/chat"), args.toArguments(), query);
  if (!navigation) co_return QVariant();
  const QVariant result = co_await std::move(*navigation);

  // Back on the chat below: it is the open session again, at once.
  if (onChat && currentTag) {
    const QString below = currentTag->mid(int(qstrlen("chat:")));
    ChatCtrl* ctrl = Container::app().find<ChatCtrl>(*currentTag);
    if (!below.isEmpty() && ctrl && !ctrl->isClosed()) {
      ctrl->window().enterSession(below, 0);
    }
  }
  co_return result;
}

void openChatFromArguments(const ChatSessionArguments& args) {
  openChatPage(args.session_id, args.title, args.type, args.initial_group_avatar_members, args.focus_msg_id);
}

}  // namespace nolu
