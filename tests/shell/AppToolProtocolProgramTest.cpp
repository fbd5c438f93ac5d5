// Where a user starts: the program signed in on its login page against the
// development back end, the demo agent's chat open. A real client of the
// tool protocol (the registry's package, fetched into the build folder)
// talks to the app's tool server through the IM link: each of its messages
// travels in an `mcp_frame` of the back end's tool session with the user.
// It completes initialize, lists the tools (each input schema valid JSON
// Schema), gets -32601 for an unknown method, and calls a tool that opens
// the local search page.
#include "DevAgentTools.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "auth/login/LoginController.h"
#include "core/json/Json.h"
#include "core/nav/RoutePage.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/SceneWaits.h"
#include "support/paths/BuildPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

namespace nolu {
namespace {

constexpr int kProtocolWaitMs = 60'000;

class AppToolProtocolProgram : public test::ProgramAgainstDevServer {
 protected:
  QQuickWindow* window = nullptr;
};

TEST_F(AppToolProtocolProgram, AProtocolClientListsAndCallsTheAppsToolsThroughTheImLink) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  const QString sdk = test::mcpSdkDir();
  if (node.isEmpty() ||
      !QFileInfo::exists(sdk + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
    GTEST_SKIP() << "node or the protocol client package (scripts/fetch-mcp-sdk) is missing";

  dev::DevMessaging& m = *server->messaging();
  const QString demo = m.demoSessionId();
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kProtocolWaitMs));

  QString alice;
  for (const QString& member : m.membersOf(demo))
    if (member != m.agentUserId()) alice = member;
  dev::DevAgentTools& tools = m.agentTools();
  const QString toolSession = tools.openToolSession(alice, demo);

  QProcess client;
  client.setProgram(node);
  client.setArguments({test::sourceDir() + QStringLiteral("/tests/shell/mcp/app-tool-client.mjs"), sdk, toolSession});
  client.setProcessChannelMode(QProcess::SeparateChannels);
  Json report;
  QByteArray pending;
  int relayed = 0;
  QObject::connect(&client, &QProcess::readyReadStandardOutput, [&] {
    pending += client.readAllStandardOutput();
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(end);
      pending.remove(0, end + 1);
      const Json message = Json::parse(line.toStdString(), nullptr, false);
      if (message.contains("report")) {
        report = message["report"];
      } else if (message.value("mcp_session_id", std::string()) == toolSession.toStdString()) {
        // The client's message goes to the app as the agent's frame.
        EXPECT_TRUE(tools.sendFrame(toolSession, message["frame"]));
        ++relayed;
      }
    }
  });
  QObject::connect(&tools, &dev::DevAgentTools::frameReceived, &client, [&](const QString& session, const Json& frame) {
    const Json payload = {{"mcp_session_id", session.toStdString()}, {"frame", frame}};
    client.write(QByteArray::fromStdString(payload.dump()) + '\n');
  });
  client.start();
  ASSERT_TRUE(client.waitForStarted(kProtocolWaitMs));
  // The search tool asks the user first; yes.
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = findVisible(window, QStringLiteral("dialogConfirm"))); },
                              kProtocolWaitMs))
      << client.readAllStandardError().toStdString();
  QTest::mouseClick(window, Qt::LeftButton, {},
                    confirm->mapToScene({confirm->width() / 2, confirm->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !report.is_null(); }, kProtocolWaitMs))
      << client.readAllStandardError().toStdString();
  client.waitForFinished(kProtocolWaitMs);

  ASSERT_FALSE(report.contains("failure")) << report["failure"].get<std::string>();
  EXPECT_EQ(report["protocolVersion"], "2024-11-05");
  EXPECT_EQ(report["serverName"], "nolu-app-mcp");
  EXPECT_EQ(report["serverVersion"], "1.0.0");
  EXPECT_EQ(report["tools"], (Json{"nolu_local_search", "nolu_open_chat", "nolu_open_page"}));
  EXPECT_EQ(report["schemaErrors"], Json::array()) << report["schemaErrors"].dump();
  EXPECT_EQ(report["pageSchemaAcceptsMe"], true);
  EXPECT_EQ(report["pageSchemaRefusesUnknown"], true);
  EXPECT_EQ(report["unknownMethodCode"], -32601);
  EXPECT_EQ(report["callIsError"], false);
  // The answer is in the interface language.
  EXPECT_EQ(QString::fromStdString(report["callText"].get<std::string>()),
            Translations::app().text(QStringLiteral("app_tool_result_search")).arg(QStringLiteral("demo  agent ")));
  EXPECT_GE(relayed, 5);  // initialize, initialized, tools/list, ping, tools/call
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/local-search"); }, kProtocolWaitMs));
}

// "use a tool" in the demo agent's chat: the agent's search asks the user
// first, naming the agent; a no keeps the user in the chat and tells the
// agent; a yes opens the search, Back leads to the chat, and once the user
// has left the chat the agent moves nothing.
TEST_F(AppToolProtocolProgram, AToolThatMovesTheUserAsksFirstAndTheChatIsOneBackAway) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  const QString demo = m.demoSessionId();
  window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kProtocolWaitMs));
  QString alice;
  for (const QString& member : m.membersOf(demo))
    if (member != m.agentUserId()) alice = member;
  const auto agentSaid = [&](const QString& text) {
    for (const Json& message : m.messagesOf(demo))
      if (QString::fromStdString(message.value("content", std::string())).contains(text)) return true;
    return false;
  };
  const auto question = [&]() -> QString {
    QQuickItem* message = findVisible(window, QStringLiteral("dialogMessage"));
    return message ? message->property("text").toString() : QString();
  };
  const auto press = [&](const char* name) {
    QQuickItem* button = findVisible(window, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(window, Qt::LeftButton, {},
                      button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
  };

  // A no: the chat stays, the agent hears it.
  m.postMessage(demo, alice, 1, QStringLiteral("please use a tool"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !question().isEmpty(); }, kProtocolWaitMs));
  EXPECT_TRUE(question().contains(QStringLiteral("Demo Agent"))) << question().toStdString();
  EXPECT_TRUE(question().contains(QStringLiteral("demo"))) << question().toStdString();
  if (const QString shots = qEnvironmentVariable("NOLU_TEST_SHOTS"); !shots.isEmpty()) {
    test::waitForFrames(window, 3);
    window->grabWindow().save(shots + QStringLiteral("/tool-question-1280.png"));
  }
  press("dialogCancel");
  const QString declined = Translations::app().text(QStringLiteral("app_tool_error_declined"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return agentSaid(declined); }, kProtocolWaitMs));
  EXPECT_EQ(currentRoute(), QStringLiteral("/chat"));

  // A yes: the search opens over the chat, Back returns to it.
  m.postMessage(demo, alice, 1, QStringLiteral("use a tool again"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !question().isEmpty(); }, kProtocolWaitMs));
  press("dialogConfirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/local-search"); }, kProtocolWaitMs));
  // Away from its chat, the agent's tools move nothing, however often it asks.
  dev::DevAgentTools& tools = m.agentTools();
  const QString toolSession = tools.openToolSession(alice, demo);
  for (int i = 0; i < 20; ++i)
    tools.sendFrame(toolSession, Json{{"jsonrpc", "2.0"},
                                      {"id", 100 + i},
                                      {"method", "tools/call"},
                                      {"params", {{"name", "nolu_open_page"}, {"arguments", {{"page", "about"}}}}}});
  QTest::qWait(300);
  EXPECT_EQ(currentRoute(), QStringLiteral("/local-search"));
  EXPECT_EQ(shell->navigator().pages().size(), 3u) << "home, the chat and the search";
  EXPECT_TRUE(question().isEmpty());
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kProtocolWaitMs));
}

}  // namespace
}  // namespace nolu
