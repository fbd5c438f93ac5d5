// The program gives a closed chat's free heap back to the system once the
// user leaves it, not while it is open.
#include "ProgramAgainstDevServer.h"

namespace nolu::test {
namespace {

class HeapReleaseProgram : public ProgramAgainstDevServer {};

TEST_F(HeapReleaseProgram, LeavingAChatReleasesFreeHeapOnceAfterItsPageCloses) {
  dev::DevMessaging& m = *server->messaging();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString team = m.createSession(QStringLiteral("group"), {server->startUserId(), bob}, QStringLiteral("Team"));
  ASSERT_FALSE(team.isEmpty());
  for (int i = 1; i <= 5; ++i)
    m.postMessage(team, bob, 1, QStringLiteral("| a | b |\n|---|---|\n| %1 | `code` |").arg(i));
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Team"), 30'000));
  EXPECT_FALSE(shell->heapRelease().pending());
  EXPECT_EQ(shell->heapRelease().releases(), 0);

  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, 10'000));
  EXPECT_TRUE(shell->heapRelease().pending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shell->heapRelease().releases() == 1; }, 10'000));
  EXPECT_FALSE(shell->heapRelease().pending());
}

}  // namespace
}  // namespace nolu::test
