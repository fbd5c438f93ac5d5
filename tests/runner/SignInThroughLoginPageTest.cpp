// The program's own assembly (bootstrap plan, services, root view, route
// bindings), started with no stored session against the development back end:
// a user signs in on the login page and the IM link comes up where the
// sign-in answer says it lives, and a message pushed afterwards is stored
// exactly once. The only difference from the built program is where the
// built-in endpoints point: at this back end, whose REST port answers 404 on
// "/ws", as the build's built-in endpoint did.
#include "DevMessaging.h"
#include "DevServer.h"
#include "auth/AuthService.h"
#include "auth/Regions.h"
#include "auth/login/LoginController.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/bootstrap/AppShell.h"
#include "social/profile/AccountInfoController.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kLoginWaitMs = 20'000;

class SignInThroughLoginPageTest : public test::ProgramAgainstDevServer {
 protected:
  // How many stored messages hold `content` (-1 while no user store is open).
  int storedCopies(const QString& content) {
    const DbResult<int> count = QCoro::waitFor(db->withDatabase<int>([content](SqliteDatabase& database) {
      SqliteStatement s = database.prepare(std::string("SELECT COUNT(*) FROM messages WHERE content = ?"));
      s.bind(1, content);
      return s.step() ? int(s.columnInt64(0)) : 0;
    }));
    return count.hasValue() ? count.value() : -1;
  }
};

TEST_F(SignInThroughLoginPageTest, SigningInOnTheLoginPageBringsTheLinkUpAndStoresAPushedMessageOnce) {
  QQuickWindow* window = showProgram();
  ASSERT_NE(window, nullptr);

  // No stored session: the program opens the login page, whose controller
  // the page has built through the route's binding.
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kLoginWaitMs))
      << log.lines().join('\n').toStdString();
  EXPECT_EQ(shell->navigator().currentRoute(), QStringLiteral("/login"));
  auto* auth = container.find<AuthService>();
  auto* im = container.find<ImService>();
  ASSERT_NE(auth, nullptr);
  ASSERT_NE(im, nullptr);
  EXPECT_FALSE(auth->isLoggedIn());

  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth->isLoggedIn(); }, kLoginWaitMs))
      << log.lines().join('\n').toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return shell->navigator().currentRoute() == QStringLiteral("/home"); }, kLoginWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->isConnected() && im->isAuthenticated(); }, kLoginWaitMs))
      << "endpoint " << im->endpointUrl().toStdString() << "\n"
      << log.lines().join('\n').toStdString();
  EXPECT_EQ(im->endpointUrl(), server->imUrl());
  EXPECT_EQ(server->imServer()->authenticatedCount(), 1);

  const QString text = QStringLiteral("hello after signing in on the page");
  ASSERT_FALSE(server->messaging()
                   ->postMessage(server->messaging()->demoSessionId(), server->messaging()->agentUserId(), 2, text)
                   .is_null());
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedCopies(text) == 1; }, kLoginWaitMs))
      << "copies " << storedCopies(text);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server->imServer()->receivedOf(QStringLiteral("push_ack")).isEmpty(); },
                              kLoginWaitMs));
  EXPECT_EQ(storedCopies(text), 1);
}

// After signing in, the peer page of a conversation opens from its route: the
// route's binding builds the controller over the signed-in user's session
// list and store, and the page shows the peer and searches the stored
// conversations with them.
TEST_F(SignInThroughLoginPageTest, ThePeerPageOfAConversationShowsThePeerAndSearchesItsHistory) {
  QQuickWindow* window = showProgram();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kLoginWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  auto* im = container.find<ImService>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->isConnected() && im->isAuthenticated(); }, kLoginWaitMs));
  const QString demo = server->messaging()->demoSessionId();
  ASSERT_TRUE(QTest::qWaitFor([&] { return im->features().sessions.findSession(demo).has_value(); }, kLoginWaitMs))
      << log.lines().join('\n').toStdString();

  ASSERT_TRUE(
      shell->navigator().push(QStringLiteral("/account-info"), QVariantMap{{QStringLiteral("session_id"), demo}}));
  QQuickItem* page = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (page = test::findItem(window->contentItem(), QStringLiteral("accountInfoPage"))); }, kLoginWaitMs))
      << shell->navigator().currentRoute().toStdString() << " " << shell->navigator().stackPages().size();
  auto* controller = container.find<AccountInfoController>();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->sessionId(), demo);
  EXPECT_EQ(controller->peerId(), server->messaging()->agentUserId());
  auto* name = test::findItem(page, QStringLiteral("accountInfoName"));
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(name->property("text").toString().isEmpty());

  // Typing in the search field finds the stored conversation with the peer.
  const SessionModel session = *im->features().sessions.findSession(demo);
  const QString word = session.title.isEmpty() ? session.peer_nickname : session.title;
  ASSERT_FALSE(word.isEmpty());
  auto* search = test::findItem(page, QStringLiteral("accountInfoHistorySearch"));
  ASSERT_NE(search, nullptr);
  search->forceActiveFocus();
  for (const QChar c : word.left(3)) QTest::keyClick(window, c.toLatin1());
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller->historyResults().size() == 1; }, kLoginWaitMs));

  // Leaving the page releases its controller.
  ASSERT_TRUE(shell->navigator().pop());
  EXPECT_TRUE(QTest::qWaitFor([&] { return container.find<AccountInfoController>() == nullptr; }, kLoginWaitMs));
}

}  // namespace
}  // namespace nolu
