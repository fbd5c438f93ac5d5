// New messages on the desktop through the program's own start: with the
// window in the tray, a message raises a notification on a private session
// bus (the Linux implementation against a notification service of the
// test's own), and invoking it opens that chat with the message in view,
// also when the tap came while nobody was signed in.
#include "PrivateNotificationBus.h"
#include "ProgramAgainstDevServer.h"
#include "auth/AuthService.h"
#include "core/desktop/PushTapHandler.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Platform.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/window/MessageWindow.h"
#include "shell/desktop/linux/FreedesktopNotifications.h"

using namespace nolu;
using namespace nolu::test;

namespace {

constexpr int kNotifyWaitMs = 20'000;

class DesktopNotificationProgram : public ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    QString why;
    if (!bus.start(&why)) GTEST_SKIP() << why.toStdString();
    service = bus.serve();
    Platform::app().install<DesktopNotifications>(std::make_unique<FreedesktopNotifications>(
        bus.connect(QStringLiteral("program")), QStringLiteral("Nolu"), QStringLiteral("nolu")));
  }
  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    // The program's own services stay until the fixture ends: permanent ones
    // still close then, through what the platform gives.
    Platform::app().uninstall<DesktopNotifications>();
  }

  bool signIn() {
    if (!QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kNotifyWaitMs)) return false;
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    // Home, the taps' service, and the link up: what arrives from here on is news.
    return QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kNotifyWaitMs) &&
           QTest::qWaitFor([&] { return container.find<PushTapHandler>() != nullptr; }, kNotifyWaitMs) &&
           QTest::qWaitFor([&] { return messaging() && messaging()->im.isAuthenticated(); }, kNotifyWaitMs);
  }
  Messaging* messaging() { return messagingOf(container.find<ImService>()); }
  // The demo agent writes; the id of its message.
  QString agentWrites(const QString& text) {
    dev::DevMessaging& m = *server->messaging();
    const auto stored = m.postMessage(m.demoSessionId(), m.agentUserId(), 2, text);
    if (stored.is_null() || !stored.contains("msg_id")) return QString();
    const auto& id = stored["msg_id"];
    return id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString::number(id.get<qint64>());
  }
  bool chatOpenWith(const QString& messageId) {
    Messaging* m = messaging();
    return currentRoute() == QStringLiteral("/chat") && m &&
           m->window.currentSessionId() == server->messaging()->demoSessionId() &&
           m->window.windowHasMessage(messageId);
  }

  PrivateNotificationBus bus;
  std::unique_ptr<NotificationServer> service;
};

}  // namespace

TEST_F(DesktopNotificationProgram, AMessageWhileInTheTrayRaisesANotificationWhoseTapOpensTheChat) {
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());

  // In front, a message is only counted.
  ASSERT_FALSE(agentWrites(QStringLiteral("seen in the list")).isEmpty());
  ASSERT_TRUE(serverRoundTrip());
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.window->title.startsWith(u"(1)"); }, kNotifyWaitMs));
  EXPECT_TRUE(service->shown.isEmpty());

  Q_EMIT platform.window->closeRequested();
  ASSERT_FALSE(platform.window->visible);
  const QString messageId = agentWrites(QStringLiteral("are you **there**?"));
  ASSERT_FALSE(messageId.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service->shown.isEmpty(); }, kNotifyWaitMs));
  EXPECT_EQ(service->shown.size(), 1);
  EXPECT_FALSE(service->shown.last().summary.isEmpty());
  EXPECT_EQ(service->shown.last().body, QStringLiteral("are you there?"));

  service->invoke(uint(service->shown.size()) + 40, QStringLiteral("default"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return chatOpenWith(messageId); }, kNotifyWaitMs)) << currentRoute().toStdString();
  EXPECT_TRUE(platform.window->visible);
}

TEST_F(DesktopNotificationProgram, ATapWhileSignedOutOpensTheChatAfterTheNextSignIn) {
  QQuickWindow* window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());
  Q_EMIT platform.window->closeRequested();
  const QString messageId = agentWrites(QStringLiteral("hello from the tray"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service->shown.isEmpty(); }, kNotifyWaitMs));

  // Signed out before the tap: it waits.
  bool out = false;
  // As the settings page's sign-out does: the session ends, the sign-in page shows.
  auto signOut = [&]() -> QCoro::Task<> {
    co_await container.find<AuthService>()->logout(false);
    navigateToLogin();
    out = true;
  };
  auto task = signOut();
  ASSERT_TRUE(QTest::qWaitFor([&] { return out; }, kNotifyWaitMs));
  service->invoke(uint(service->shown.size()) + 40, QStringLiteral("default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<PushTapHandler>()->pendingSignedOutTap().has_value(); },
                              kNotifyWaitMs))
      << service->shown.size() << " shown; "
      << log.lines().filter(QStringLiteral("[PushTap]")).join(u'\n').toStdString();
  EXPECT_NE(currentRoute(), QStringLiteral("/chat"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kNotifyWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return chatOpenWith(messageId); }, kNotifyWaitMs))
      << currentRoute().toStdString() << log.lines().filter(QStringLiteral("[PushTap]")).join(u'\n').toStdString();
}
