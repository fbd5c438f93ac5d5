// The program's own composition (the bootstrap plan, the services and the
// route bindings the program starts with) against the development back end,
// signed in from the login page. Every route of the table opens once, and
// each page gets every object its binding exposes, built with all of its
// neighbours: a neighbour a screen needs is a reference or a required
// callback, so one left out does not compile and one handed in empty (a
// service the composition did not register, an empty function) ends the
// process where it was handed in, failing this test. Routes added to the
// table are walked too.
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "auth/AuthService.h"
#include "auth/login/LoginController.h"
#include "core/nav/RoutePage.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/routes/AppRoutes.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/SceneWaits.h"

#include <gtest/gtest.h>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <map>

namespace nolu {
namespace {

constexpr int kAssemblyWaitMs = 30'000;

class ProgramAssembly : public test::ProgramAgainstDevServer {
 protected:
  // What a route is opened with: the development back end's demo chat,
  // agent and group; a route not listed opens with no arguments.
  std::map<QString, QVariantMap> argumentsOfRoutes() const {
    const dev::DevMessaging& m = *server->messaging();
    const QString agent = m.agentUserId();
    const QVariantMap agentPage{{QStringLiteral("agent_id"), agent},
                                {QStringLiteral("agent_name"), QStringLiteral("Demo Agent")},
                                {QStringLiteral("provider_type"), 3}};
    ChatSessionArguments chat;
    chat.session_id = m.demoSessionId();
    chat.title = QStringLiteral("Demo Agent");
    return {
        {QStringLiteral("/chat"), chat.toArguments()},
        {QStringLiteral("/account-info"), {{QStringLiteral("session_id"), m.demoSessionId()}}},
        {QStringLiteral("/group-info"), {{QStringLiteral("session_id"), QStringLiteral("5001")}}},
        {QStringLiteral("/group-invite"), {{QStringLiteral("code"), QStringLiteral("nosuchcode")}}},
        {QStringLiteral("/report"),
         {{QStringLiteral("target_type"), QStringLiteral("user")},
          {QStringLiteral("target_user_id"), agent},
          {QStringLiteral("title"), QStringLiteral("Demo Agent")}}},
        {QStringLiteral("/agent/edit"), agentPage},
        {QStringLiteral("/agent/setup"), agentPage},
        {QStringLiteral("/agent/scopes"), agentPage},
        {QStringLiteral("/agent/conn-security"), agentPage},
        {QStringLiteral("/agent/context"), {{QStringLiteral("agent_id"), agent}}},
        {QStringLiteral("/agent/introduction"), agentPage},
    };
  }

  // The page item the root stack shows for the route, once it rests.
  QQuickItem* shownPage(QQuickWindow* window, const RoutePage* page) {
    QQuickItem* stack = findVisible(window, QStringLiteral("rootStack"));
    if (!stack || stack->property("busy").toBool()) return nullptr;
    auto* item = stack->property("currentItem").value<QQuickItem*>();
    const QQmlContext* context = item ? qmlContext(item) : nullptr;
    if (!context || context->baseUrl() != page->pageUrl()) return nullptr;
    return item;
  }
  // Opens the route (home routes, the splash and the login page replace the
  // stack) and checks what its page was given.
  void openOnce(QQuickWindow* window, const RouteEntry& entry, const QVariantMap& arguments) {
    SCOPED_TRACE(entry.name.toStdString());
    RootRouteNavigator& nav = shell->navigator();
    const bool replaces = entry.name == QLatin1String("/") || entry.name == QLatin1String("/login") ||
                          AppRoutes::homeRoutes().contains(entry.name);
    ASSERT_TRUE(replaces ? nav.resetTo(entry.name) : nav.push(entry.name, arguments));
    RoutePage* page = nav.top();
    ASSERT_NE(page, nullptr);
    // The splash hands over to home at once for a signed-in user.
    if (entry.name != QLatin1String("/")) {
      ASSERT_EQ(page->name(), entry.name);
      QQuickItem* item = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (item = shownPage(window, page)) != nullptr; }, kAssemblyWaitMs))
          << "the page was not shown";
      ASSERT_TRUE(test::waitUntilAtRest(item, kAssemblyWaitMs));
      // What the page makes as it shows (a home tab's controllers) is made by now.
      ASSERT_TRUE(test::waitForFrames(window, 3));
      for (const QString& key : page->scope().exposedKeys())
        EXPECT_NE(page->object(key), nullptr) << "the binding exposes no " << key.toStdString();
    }
    if (replaces) {
      if (nav.currentRoute() != QLatin1String("/home")) {
        ASSERT_TRUE(nav.resetTo(QStringLiteral("/home")));
      }
    } else {
      ASSERT_TRUE(nav.pop());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAssemblyWaitMs));
  }
};

TEST_F(ProgramAssembly, EveryRouteOpensWithEveryObjectItsBindingExposesBuiltWithAllItsNeighbours) {
  test::QmlWarningCapture warnings;
  server->messaging()->setDemoAgentEnabled(true);
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kAssemblyWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAssemblyWaitMs))
      << log.lines().join('\n').toStdString();
  // The messaging features are given all they reach (the session sync
  // over the session service among them).
  EXPECT_EQ(missingCollaborators(container.need<ImService>()), QStringList());

  const std::map<QString, QVariantMap> arguments = argumentsOfRoutes();
  int opened = 0;
  for (const RouteEntry& entry : AppRoutes::all()) {
    const auto given = arguments.find(entry.name);
    openOnce(window, entry, given == arguments.end() ? QVariantMap() : given->second);
    if (HasFatalFailure()) return;
    ++opened;
  }
  EXPECT_EQ(opened, int(AppRoutes::all().size()));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The agent side tells the user through the toast layer the program shows:
// a retry the server refuses reaches the screen, not a sink of its own.
TEST_F(ProgramAssembly, ARefusedAgentRetryIsToldOnTheProgramsToastLayer) {
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kAssemblyWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ImService* im = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (im = container.find<ImService>()) != nullptr && im->isAuthenticated(); },
                              kAssemblyWaitMs));
  const QString alice = container.need<AuthService>().currentUserId().value_or(QString());
  ASSERT_FALSE(alice.isEmpty());

  const QString refusal = QStringLiteral("The agent is busy");
  const Json payload{{"msg_id", "m-retry"}, {"code", 4001}, {"msg", refusal.toStdString()}};
  ASSERT_GT(server->imServer()->pushTo(alice, dev::ImSocketServer::frame(QStringLiteral("retry_msg_ack"), 0, payload)),
            0);
  ToastService& toasts = shell->toasts();
  const auto shown = [&] {
    for (int row = 0; row < toasts.count(); ++row)
      if (toasts.messageAt(row) == refusal) return true;
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(shown, kAssemblyWaitMs));
}

}  // namespace
}  // namespace nolu
