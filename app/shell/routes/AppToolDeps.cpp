#include "shell/routes/AppToolDeps.h"

#include "chat/ChatCtrl.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/home/HomeController.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"
#include "core/routes/ChatRouteTag.h"
#include "core/routes/RouteArguments.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/OpenChatPage.h"

namespace nolu {

namespace {

ImService* appToolImService() {
  Container& c = Container::app();
  ImService* im = c.isRegistered<ImService>() ? c.find<ImService>() : nullptr;
  return im && im->isAssembled() ? im : nullptr;
}

}  // namespace

AppToolServerDeps appToolServerDeps() {
  AppToolServerDeps d;
  d.navigateToRoute = [](const QString& route, const QVariantMap& arguments) {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->push(route, arguments);
  };
  d.homeShellRunning = [] { return Container::app().isRegistered<HomeController>(); };
  d.popToHomeRoute = [] {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    if (!nav) return;
    while (nav->canPop() && !AppRoutes::homeRoutes().contains(routePathOf(nav->currentRoute()))) {
      if (!nav->pop()) break;
    }
  };
  d.selectHomeTab = [](int index) {
    Container& c = Container::app();
    if (c.isRegistered<HomeController>()) c.find<HomeController>()->selectTabByIndex(index);
  };
  d.openChatPage = [](const QString& sessionId, const QString& title, const QString& type) {
    openChatPage(sessionId, title, type);
  };
  d.findSession = [](const QString& sessionId) -> std::optional<SessionModel> {
    ImService* im = appToolImService();
    return im ? im->features().sessions.findSession(sessionId) : std::nullopt;
  };
  d.sessionTitle = [](const QString& sessionId) -> QString {
    ImService* im = appToolImService();
    return im ? im->features().sessions.sessionDisplayTitle(sessionId, QString()) : QString();
  };
  d.acceptsToolSession = [](const QString& chatSessionId, const QString& agentId) {
    ImService* im = appToolImService();
    if (!im || !im->openChat().isOpen(chatSessionId)) return false;
    // Only while the user looks at that chat: once they left it (or a tool
    // took them elsewhere) the agent's frames move nothing.
    RootRouteNavigator* nav = RootRouteNavigator::root();
    const QString tag = chatTagFor(chatSessionId.trimmed());
    if (!nav || !nav->top() || nav->top()->controllerTag() != tag) return false;
    Container& c = Container::app();
    if (!c.isRegistered<ChatCtrl>(tag)) return false;
    ChatCtrl* chat = c.find<ChatCtrl>(tag);
    return chat && !chat->isClosed() && chat->sessionAgentIds().contains(agentId.trimmed());
  };
  d.routeIsOpen = [](const QString& route) {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    if (!nav) return false;
    for (const RoutePage* page : nav->pages()) {
      if (routePathOf(page->path()) == route) return true;
    }
    return false;
  };
  d.askUser = [](QString title, QString message, QString confirmLabel) {
    return showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel));
  };
  return d;
}

}  // namespace nolu
