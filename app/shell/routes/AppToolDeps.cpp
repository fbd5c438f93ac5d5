/*
 * Lets the tool server read and steer the running app through one stateless host object. Every
 * call looks up the navigator, home controller or IM service afresh, and a missing one makes the
 * call do nothing or answer false, empty or nullopt. acceptsToolSession is the strictest query,
 * since it ties a session to the chat on top of the navigator.
 */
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

// Gives the IM service only once it is assembled; a registered but unassembled one counts as
// absent, so callers can use its features after a single null check.
ImService* appToolImService() {
  Container& c = Container::app();
  ImService* im = c.isRegistered<ImService>() ? c.find<ImService>() : nullptr;
  return im && im->isAssembled() ? im : nullptr;
}

}  // namespace

namespace {

// Looks each neighbour up in the app's container or the root navigator
// when a tool uses it: the tool server outlives any one sign-in's pages.
class ProgramAppToolHost final : public AppToolHost {
 public:
  void navigateToRoute(const QString& route, const QVariantMap& arguments) override {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->push(route, arguments);
  }
  bool homeShellRunning() const override { return Container::app().isRegistered<HomeController>(); }
  void popToHomeRoute() override {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    if (!nav) return;
    // Stops at the first home route from the top: with /home, /settings, /settings/about it pops
    // twice. Without a home route it ends when nothing more can be popped, and a refused pop
    // breaks the loop, which could otherwise spin forever.
    while (nav->canPop() && !AppRoutes::homeRoutes().contains(routePathOf(nav->currentRoute()))) {
      if (!nav->pop()) break;
    }
  }
  void selectHomeTab(int index) override {
    Container& c = Container::app();
    if (c.isRegistered<HomeController>()) c.find<HomeController>()->selectTabByIndex(index);
  }
  void openChatPage(const QString& sessionId, const QString& title, const QString& type) override {
    // The namespace is needed: unqualified, the name would find this method and call itself
    // without end.
    nolu::openChatPage(sessionId, title, type);
  }
  std::optional<SessionModel> findSession(const QString& sessionId) const override {
    ImService* im = appToolImService();
    return im ? im->features().sessions.findSession(sessionId) : std::nullopt;
  }
  QString sessionTitle(const QString& sessionId) const override {
    ImService* im = appToolImService();
    return im ? im->features().sessions.sessionDisplayTitle(sessionId, QString()) : QString();
  }
  bool acceptsToolSession(const QString& chatSessionId, const QString& agentId) const override {
    ImService* im = appToolImService();
    if (!im || !im->openChat().isOpen(chatSessionId)) return false;
    // Only while the user looks at that chat: once they left it (or a tool
    // took them elsewhere) the agent's frames move nothing.
    RootRouteNavigator* nav = RootRouteNavigator::root();
    const QString tag = chatTagFor(chatSessionId.trimmed());
    // The tag is built from the session id, so comparing it with the top page's tag proves that
    // this very chat is in front, not merely somewhere in the stack.
    if (!nav || !nav->top() || nav->top()->controllerTag() != tag) return false;
    Container& c = Container::app();
    if (!c.isRegistered<ChatCtrl>(tag)) return false;
    ChatCtrl* chat = c.find<ChatCtrl>(tag);
    // The last test is about the agent: the chat must still be live and list this agent among its
    // own.
    return chat && !chat->isClosed() && chat->sessionAgentIds().contains(agentId.trimmed());
  }
  bool routeIsOpen(const QString& route) const override {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    if (!nav) return false;
    // Covered pages count too. Only the page's side is reduced to its path, so the argument must
    // already be a bare path.
    for (const RoutePage* page : nav->pages()) {
      if (routePathOf(page->path()) == route) return true;
    }
    return false;
  }
  QCoro::Task<bool> askUser(QString title, QString message, QString confirmLabel) override {
    return showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel));
  }
};

}  // namespace

AppToolHost& appToolHost() {
  static ProgramAppToolHost host;
  return host;
}

}  // namespace nolu
