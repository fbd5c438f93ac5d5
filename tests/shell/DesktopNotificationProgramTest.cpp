// New messages on the desktop through the program's own start: with the
// window in the tray, a message raises a notification on a private session
// bus (the Linux implementation against a notification service of the
// test's own), and invoking it opens that chat with the message in view,
// also when the tap came while nobody was signed in.
#include "DevMessaging.h"
#include "PrivateNotificationBus.h"
#include "ProgramAgainstDevServer.h"
#include "auth/AuthService.h"
#include "core/desktop/PushTapHandler.h"
#include "core/home/HomeController.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/Platform.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/window/MessageWindow.h"
#include "shell/desktop/linux/FreedesktopNotifications.h"
#include "support/QuickItems.h"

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

  // The first shown item of that name, on the pages or the layer over them.
  static QQuickItem* shownIn(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    collectVisible(root, name, out);
    return out.isEmpty() ? nullptr : out.last();
  }
  QQuickItem* waitFind(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          item = shownIn(window->contentItem(), name);
          if (!item) item = shownIn(window->property("overlay").value<QQuickItem*>(), name);
          return item != nullptr;
        },
        kNotifyWaitMs))
        << name.toStdString();
    return item;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kNotifyWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  // What the desktop has been asked to show once the program has the
  // message of that text as the last one of its chat (stored and listed).
  qsizetype shownOnceListed(const QString& sessionId, const QString& text) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const auto s = messaging()->sessions.findSession(sessionId);
          return s && s->last_message.contains(text);
        },
        kNotifyWaitMs))
        << text.toStdString();
    EXPECT_TRUE(serverRoundTrip());
    return service->shown.size();
  }

  PrivateNotificationBus bus;
  std::unique_ptr<NotificationServer> service;
  QQuickWindow* window = nullptr;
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
  // Titled by who wrote; the body reads as the chat shows it.
  EXPECT_EQ(service->shown.last().summary, QStringLiteral("Demo Agent"));
  EXPECT_EQ(service->shown.last().body, QStringLiteral("are you there?"));
  const QString laterId = agentWrites(QStringLiteral("write <b> for bold"));
  ASSERT_FALSE(laterId.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 2; }, kNotifyWaitMs));
  EXPECT_EQ(service->shown.last().summary, QStringLiteral("Demo Agent"));
  EXPECT_EQ(service->shown.last().body, QStringLiteral("write <b> for bold"));
  // Someone new writes first: the chat is not stored yet, the title still names them.
  {
    dev::DevMessaging& m = *server->messaging();
    m.registerUser(QStringLiteral("u_bea"), QStringLiteral("bea"), QStringLiteral("Bea"));
    const QString fresh = m.createSession(QStringLiteral("private"), {server->startUserId(), QStringLiteral("u_bea")});
    ASSERT_FALSE(fresh.isEmpty());
    ASSERT_FALSE(m.postMessage(fresh, QStringLiteral("u_bea"), 1, QStringLiteral("hi, it's Bea")).is_null());
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 3; }, kNotifyWaitMs));
    EXPECT_EQ(service->shown.last().summary, QStringLiteral("Bea"));
    EXPECT_EQ(service->shown.last().body, QStringLiteral("hi, it's Bea"));
  }

  service->invoke(uint(2) + 40, QStringLiteral("default"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return chatOpenWith(laterId); }, kNotifyWaitMs)) << currentRoute().toStdString();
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

// An agent event kind switched off on the agent notification page is not
// told of on the desktop; the other kinds are, and approval requests cannot
// be switched off.
TEST_F(DesktopNotificationProgram, AnAgentEventKindSwitchedOffIsNotNotifiedOtherKindsAre) {
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());
  container.find<HomeController>()->onTabTapped(4);
  click(waitFind(QStringLiteral("meEntry_notification")));
  click(waitFind(QStringLiteral("notificationAgentEntry")));
  QQuickItem* completed = waitFind(QStringLiteral("agentNotificationSwitch_task_completed"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return completed->property("checked").toBool(); }, kNotifyWaitMs));
  click(completed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !completed->property("checked").toBool(); }, kNotifyWaitMs));
  QQuickItem* approval = waitFind(QStringLiteral("agentNotificationSwitch_approval_requested"));
  EXPECT_FALSE(approval->property("enabled").toBool());
  EXPECT_TRUE(approval->property("checked").toBool());

  Q_EMIT platform.window->closeRequested();
  ASSERT_FALSE(platform.window->visible);
  // A finished reply is a completed task: switched off.
  ASSERT_FALSE(agentWrites(QStringLiteral("all done")).isEmpty());
  EXPECT_EQ(shownOnceListed(server->messaging()->demoSessionId(), QStringLiteral("all done")), 0);
  // A question is still told of.
  const QByteArray question =
      R"({"request_id":"q-1","questions":[{"header":"Colour","prompt":"Which colour?","options":["Red","Green"]}]})";
  ASSERT_FALSE(agentWrites(QStringLiteral("nolu://card/agent_question?d=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(question)))
                   .isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 1; }, kNotifyWaitMs));
}

// A chat whose notifications are turned off in its menu is not told of on
// the desktop; another chat still is.
TEST_F(DesktopNotificationProgram, AChatMutedInItsMenuIsNotNotifiedAnotherChatIs) {
  dev::DevMessaging& m = *server->messaging();
  window = showProgram({1280, 800});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signIn());
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QList<QQuickItem*> tiles;
        collectVisible(window->contentItem(), QStringLiteral("conversationTile"), tiles);
        for (QQuickItem* t : tiles)
          if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
        return tile != nullptr;
      },
      kNotifyWaitMs));
  click(tile);
  ASSERT_NE(waitFind(QStringLiteral("chatPage")), nullptr);
  click(waitFind(QStringLiteral("chatMenuButton")));
  click(waitFind(QStringLiteral("chatMenuNotifications")));
  QQuickItem* mute = waitFind(QStringLiteral("chatNotificationDisableRow"));
  const QPointer<QQuickItem> muteRow(mute);
  click(mute);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !muteRow || !muteRow->isVisible(); }, kNotifyWaitMs)) << "the sheet closed";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto s = messaging()->sessions.findSession(m.demoSessionId());
        return s && s->is_muted;
      },
      kNotifyWaitMs));
  click(waitFind(QStringLiteral("chatBackButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kNotifyWaitMs));

  Q_EMIT platform.window->closeRequested();
  ASSERT_FALSE(agentWrites(QStringLiteral("you muted me")).isEmpty());
  EXPECT_EQ(shownOnceListed(m.demoSessionId(), QStringLiteral("you muted me")), 0);
  const QString other = m.createSession(QStringLiteral("private"), {server->startUserId(), m.agentUserId()},
                                        QStringLiteral("Another chat"));
  ASSERT_FALSE(other.isEmpty());
  const auto stored = m.postMessage(other, m.agentUserId(), 2, QStringLiteral("over here"));
  ASSERT_FALSE(stored.is_null());
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->shown.size() == 1; }, kNotifyWaitMs));
  EXPECT_EQ(service->shown.last().body, QStringLiteral("over here"));
}
