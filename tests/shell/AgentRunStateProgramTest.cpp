// Where a user starts: the program signed in on its login page against the
// development back end. In the demo agent's chat a long answer shows the
// agent working in the header and in the activity line under the newest
// message, both clearing when the answer is complete and the header then
// telling the agent is online; a link dropped mid-answer is followed, after
// the new sign-in on the link, by the client asking for the run's state again,
// which the header shows until the answer completes. The header's words
// follow the language.
#include "DevAgentLiveState.h"
#include "DevDemoAgent.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "core/nav/RoutePage.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/agents/AgentOutputStates.h"
#include "im/send/SendRoad.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kAgentRunWaitMs = 30'000;

class AgentRunStateProgram : public test::ProgramAgainstDevServer {
 protected:
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  QList<QQuickItem*> find(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  QString headerSubtitle() const {
    const auto items = find(QStringLiteral("chatHeaderSubtitle"));
    return items.isEmpty() ? QString() : items.first()->property("text").toString();
  }
  // The text of the pill under the newest message; "" when none shows.
  QString activityLine() const {
    const auto items = find(QStringLiteral("session_activity_indicator"));
    if (items.isEmpty()) return QString();
    for (QQuickItem* child : items.first()->childItems()) {
      const QVariant text = child->property("text");
      if (text.isValid()) return text.toString();
    }
    return QString();
  }
  bool waitForHeader(const QString& text) {
    return QTest::qWaitFor([&] { return headerSubtitle() == text; }, kAgentRunWaitMs);
  }
  QStringList outputGetsFor(const QString& sessionId) const {
    QStringList out;
    for (const QByteArray& frame : server->imServer()->receivedOf(QStringLiteral("agent_output_get"))) {
      const Json f = Json::parse(frame.toStdString());
      if (f["payload"].value("session_id", std::string()) == sessionId.toStdString()) out << sessionId;
    }
    return out;
  }

  void signInAndOpenDemoChat() {
    window = showProgram({1280, 720});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kAgentRunWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kAgentRunWaitMs));
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QQuickItem* t : find(QStringLiteral("conversationTile")))
            if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
          return tile != nullptr;
        },
        kAgentRunWaitMs));
    ASSERT_TRUE(test::waitUntilAtRest(tile, kAgentRunWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapToScene({tile->width() / 2, tile->height() / 2}).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatPage")).isEmpty(); }, kAgentRunWaitMs));
  }

  void ask(const QString& text) {
    auto* im = container.find<ImService>();
    ASSERT_NE(im, nullptr);
    QCoro::waitFor(im->features().sendRoad.sendTextMessage({.content = text, .sessionId = demoSession}));
  }

  QQuickWindow* window = nullptr;
  QString demoSession;
};

TEST_F(AgentRunStateProgram, TheHeaderAndActivityLineFollowTheAgentsRunAndComeBackAfterALostLink) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  // About five seconds of answer: time to watch it and to lose the link.
  m.setAgentDelays(100, 400);
  demoSession = m.demoSessionId();
  ASSERT_FALSE(demoSession.isEmpty());
  m.postMessage(demoSession, m.agentUserId(), 2, QStringLiteral("Hi! Ask me for something long."));
  ASSERT_NO_FATAL_FAILURE(signInAndOpenDemoChat());
  const QString working = Translations::app().text(QStringLiteral("chat_agent_state_working"));
  const QString online = Translations::app().text(QStringLiteral("chat_agent_state_online"));
  ASSERT_FALSE(working.isEmpty());

  // The agent is online before anything is asked.
  EXPECT_TRUE(waitForHeader(online)) << headerSubtitle().toStdString();

  ask(QStringLiteral("tell me something long"));
  ASSERT_TRUE(waitForHeader(working)) << headerSubtitle().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return activityLine() == QStringLiteral("Demo Agent"); }, kAgentRunWaitMs))
      << activityLine().toStdString();
  // In Chinese too.
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  EXPECT_TRUE(waitForHeader(QStringLiteral("正在处理…"))) << headerSubtitle().toStdString();
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));

  // Complete: the run state and the activity line clear.
  EXPECT_TRUE(waitForHeader(online)) << headerSubtitle().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return activityLine().isEmpty(); }, kAgentRunWaitMs))
      << activityLine().toStdString();
  auto* im = container.find<ImService>();
  ASSERT_NE(im, nullptr);
  EXPECT_FALSE(im->features().outputs.contains(demoSession));

  // Mid-answer the link drops and stays down until the answer is over: the
  // run's end never reaches the client, which still shows the agent working.
  // Once the link signs in again the client asks for the run's state, and the
  // header clears long before a forgotten state would expire.
  ask(QStringLiteral("one more long one"));
  ASSERT_TRUE(waitForHeader(working)) << headerSubtitle().toStdString();
  dev::ImSocketServer& link = *server->imServer();
  link.setRefuseConnections(true);
  link.dropConnections();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !im->isConnected(); }, kAgentRunWaitMs));
  link.clearReceived();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.liveState().isRunning(demoSession); }, kAgentRunWaitMs));
  EXPECT_EQ(headerSubtitle(), working);
  link.setRefuseConnections(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !outputGetsFor(demoSession).isEmpty(); }, kAgentRunWaitMs));
  EXPECT_TRUE(waitForHeader(online)) << headerSubtitle().toStdString();
  EXPECT_FALSE(im->features().outputs.contains(demoSession));
  EXPECT_TRUE(activityLine().isEmpty()) << activityLine().toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
