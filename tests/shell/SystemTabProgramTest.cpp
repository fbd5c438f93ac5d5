// The system tab from where a user starts, against the development back end
// and the stand-in connector in a sandbox of its own (a private npm prefix,
// a local registry, free ports): the connector installed by the user's
// action at the pinned version, restarted by the watchdog on its back-off
// after a crash, upgraded through the connector to a newer published
// version; a local agent added from its client type's chip, whose chat
// opens and answers; and a program on the connector's port that is not the
// connector never sent a key. The whole program runs on a manual clock that
// the waits move along. With NOLU_SHOTS_DIR set, the frames are saved there.
#include "DevGateway.h"
#include "ProgramAgainstDevServer.h"
#include "SceneWaits.h"
#include "agents/service/AgentService.h"
#include "chat/ChatCtrl.h"
#include "core/Clock.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/window/MessageWindow.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/system/SystemSetup.h"
#include "support/LocalConnectorSandbox.h"
#include "support/RecordingHttpListener.h"
#include "system/connector/SystemTabController.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>

using namespace nolu;
using namespace nolu::test;

namespace {

constexpr int kWaitMs = 60'000;

class SystemTabProgram : public ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    if (!LocalConnectorSandbox::nodeAvailable()) GTEST_SKIP() << "node and npm are needed";
    ProgramAgainstDevServer::SetUp();
    sandbox = std::make_unique<LocalConnectorSandbox>();
    ASSERT_TRUE(sandbox->ok());
    hadWatch = qEnvironmentVariableIsSet("NOLU_CONNECTOR_WATCH");
    qputenv("NOLU_CONNECTOR_WATCH", "1");
    platform.prefs->setInt(QString::fromLatin1(kConnectorHealthPortKey), sandbox->healthPort());
    platform.prefs->setInt(QString::fromLatin1(kConnectorApiPortKey), sandbox->apiPort());
    // Nothing answers there unless a registry is started: version checks end at once.
    platform.prefs->setString(QString::fromLatin1(kConnectorRegistryKey), QStringLiteral("http://127.0.0.1:1/"));
    Translations::app().setLocale(fallbackLocale());
    Clock::setApp(&clock);
  }
  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    Clock::setApp(nullptr);
    Translations::app().setLocale(fallbackLocale());
    if (HasFailure() && sandbox) std::fprintf(stderr, "sandbox kept in %s\n", qPrintable(sandbox->keepFolder()));
    sandbox.reset();
    if (!hadWatch) qunsetenv("NOLU_CONNECTOR_WATCH");
  }

  // Whether the program waits on nothing outside this process: no request
  // to the connector in flight, no command running. The manual clock moves
  // only then, so that a limit of the program (a command's 5 s, a request's
  // time-outs) never passes while the answer is on its way in real time.
  bool quiet() {
    SystemTabController* c = systemTabControllerOf(container);
    return !sandbox->commandRunning() && (c == nullptr || c->loopbackClient().inFlightCount() == 0);
  }
  // Waits in real time while the manual clock moves 50 ms each 10 ms when
  // the program is quiet.
  bool pump(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
      if (elapsed.elapsed() > timeoutMs) return false;
      QTest::qWait(10);
      if (quiet()) clock.advance(50);
    }
    return true;
  }
  // Moves the clock to `target` in one step (the timers due on the way fire
  // in order) once the program is quiet.
  bool jumpTo(qint64 target) {
    if (!settle([&] { return quiet(); })) return false;
    clock.setNow(target);
    return true;
  }
  bool jumpBy(qint64 ms) { return jumpTo(clock.nowMs() + ms); }
  // Waits in real time only, the clock standing.
  static bool settle(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return QTest::qWaitFor(done, timeoutMs);
  }
  QQuickItem* waitFind(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(pump([&] { return (item = findVisible(window, name)) != nullptr; })) << name.toStdString();
    return item;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(pump([&] { return test::waitUntilAtRest(item, 50); }));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  QString textOf(const QString& name) {
    QQuickItem* item = findVisible(window, name);
    return item ? item->property("text").toString() : QString();
  }
  // The status card's value of a row, "" when it has none.
  QString infoValue(const QString& labelKey) {
    QQuickItem* row = findVisible(window, QStringLiteral("connectorInfo_") + i18n(labelKey.toUtf8().constData()));
    return row ? row->property("value").toString() : QString();
  }
  QStringList toastsShown() const { return shownToasts; }
  void followToasts() {
    QObject::connect(ToastService::app(), &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row) shownToasts << ToastService::app()->messageAt(row);
                     });
  }
  SystemTabController& controller() { return *systemTabControllerOf(container); }

  // Signed in from the login page; then the system tab from the rail.
  void openSystemTab(QSize size = {1280, 800}) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    followToasts();
    window->requestActivate();
    ASSERT_TRUE(pump([&] { return container.find<LoginController>() != nullptr; }));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(pump([&] { return currentRoute() == QStringLiteral("/home"); }));
    click(waitFind(QStringLiteral("railItem5")));
    ASSERT_NE(waitFind(QStringLiteral("connectorStatusTab")), nullptr);
  }
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // Dialogs fade in over 150 ms of real time.
    QTest::qWait(400);
    EXPECT_TRUE(waitForFrames(window, 3));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  bool connectorProgramRuns(bool on) {
    const QString program =
        sandbox->path(QStringLiteral("prefix/lib/node_modules/nolu-connector/bin/nolu-connector.js"));
    const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
    return QFile::setPermissions(program, on ? rw | QFile::ExeOwner : rw);
  }

  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  std::unique_ptr<LocalConnectorSandbox> sandbox;
  QQuickWindow* window = nullptr;
  QStringList shownToasts;
  bool hadWatch = false;
};

TEST_F(SystemTabProgram, TheConnectorIsInstalledByTheUserRestartedOnItsBackoffAndUpgradedFromTheStatusTab) {
  if (!LocalConnectorSandbox::registryAvailable()) GTEST_SKIP() << "scripts/fetch-verdaccio fetches the registry";
  ASSERT_TRUE(sandbox->startRegistry());
  ASSERT_TRUE(sandbox->publishConnector(QStringLiteral("1.0.0")));
  platform.prefs->setString(QString::fromLatin1(kConnectorRegistryKey), sandbox->registryUrl());
  openSystemTab();
  ASSERT_FALSE(HasFatalFailure());

  // Nothing is installed on its own: three polls later, the tab still
  // offers the installation.
  EXPECT_EQ(textOf(QStringLiteral("connectorStatusTitle")), i18n("system_status_not_installed"));
  ASSERT_TRUE(jumpBy(30'000));
  ASSERT_NE(waitFind(QStringLiteral("connectorInstallButton")), nullptr);
  EXPECT_FALSE(QFile::exists(sandbox->prefixBin() + QStringLiteral("/nolu-connector")));
  saveShot(QStringLiteral("system-not-installed-1280"));

  // The user's action, after reading what will run.
  click(waitFind(QStringLiteral("connectorInstallButton")));
  QQuickItem* message = waitFind(QStringLiteral("dialogMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->property("text").toString().contains(
      QStringLiteral("npm install -g nolu-connector@1.0.0 --registry ") + sandbox->registryUrl()));
  saveShot(QStringLiteral("system-install-confirm-1280"));
  click(waitFind(QStringLiteral("dialogConfirm")));
  ASSERT_TRUE(pump([&] { return textOf(QStringLiteral("connectorStatusTitle")) == i18n("system_status_running"); }))
      << controller().errorText().toStdString();
  EXPECT_EQ(infoValue(QStringLiteral("system_installed_version")), QStringLiteral("1.0.0"));
  const qint64 firstPid = sandbox->connectorPid();
  ASSERT_GT(firstPid, 0);
  EXPECT_NE(findVisible(window, QStringLiteral("connectorInfo_PID")), nullptr);
  EXPECT_EQ(findVisible(window, QStringLiteral("connectorInfo_PID"))->property("value").toString(),
            QString::number(firstPid));
  EXPECT_EQ(findVisible(window, QStringLiteral("connectorActionsCard")), nullptr) << "nothing to do while it runs";
  saveShot(QStringLiteral("system-running-1280"));

  // A crash, and a restart that fails at first: after each failure the
  // watchdog waits 10 s, then 20 s, and tries at the first poll after that.
  // Nothing is on its way to the connector when it ends: the next poll finds
  // it gone.
  ASSERT_TRUE(settle([&] { return quiet(); }));
  ASSERT_TRUE(connectorProgramRuns(false));
  ASSERT_TRUE(sandbox->killConnector());
  SystemTabController& c = controller();
  ASSERT_TRUE(jumpBy(10'000));  // the next poll finds it gone
  ASSERT_TRUE(settle([&] { return c.consecutiveRestartFailures() == 1; }));
  EXPECT_EQ(textOf(QStringLiteral("connectorStatusTitle")), i18n("system_status_stopped"));
  EXPECT_TRUE(toastsShown().contains(i18n("system_auto_restart_failed")));
  const int attempts = c.restartAttempts();
  const qint64 firstNext = *c.nextRestartAt();
  EXPECT_NEAR(double(firstNext - clock.nowMs()), 10'000, 1'000) << c.errorText().toStdString();
  const QString startError = c.errorText();
  // The polls before that moment try nothing.
  ASSERT_TRUE(jumpTo(firstNext - 1));
  ASSERT_TRUE(settle([&] { return c.errorText() != startError; }));  // a poll found it offline
  EXPECT_EQ(c.restartAttempts(), attempts);
  ASSERT_TRUE(jumpBy(10'000));
  ASSERT_TRUE(settle([&] { return c.consecutiveRestartFailures() == 2; }));
  EXPECT_EQ(c.restartAttempts(), attempts + 1);
  const qint64 secondNext = *c.nextRestartAt();
  EXPECT_NEAR(double(secondNext - clock.nowMs()), 20'000, 1'000);

  ASSERT_TRUE(connectorProgramRuns(true));
  ASSERT_TRUE(jumpTo(secondNext - 1));
  ASSERT_TRUE(settle([&] { return c.errorText() == i18n("system_connection_failed"); }));
  EXPECT_EQ(c.restartAttempts(), attempts + 1) << "within the 20 s";
  ASSERT_TRUE(jumpBy(10'000));
  ASSERT_TRUE(settle([&] { return c.restartAttempts() == attempts + 2 && sandbox->connectorPid() > 0; }));
  ASSERT_TRUE(pump([&] { return c.running(); }));
  EXPECT_NE(sandbox->connectorPid(), firstPid);
  EXPECT_TRUE(pump([&] { return toastsShown().contains(i18n("system_auto_restart_success")); }));
  EXPECT_TRUE(pump([&] { return textOf(QStringLiteral("connectorStatusTitle")) == i18n("system_status_running"); }));

  // A newer release: the connector offers it, the user takes it, and the
  // connector installs it and comes back as the new version.
  ASSERT_TRUE(sandbox->publishConnector(QStringLiteral("1.1.0")));
  click(waitFind(QStringLiteral("connectorRefreshButton")));
  QQuickItem* update = waitFind(QStringLiteral("connectorUpdateButton"));
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->property("text").toString(), i18n("system_update_to").arg(QStringLiteral("1.1.0")));
  EXPECT_EQ(infoValue(QStringLiteral("system_latest_version")), QStringLiteral("1.1.0"));
  saveShot(QStringLiteral("system-update-offered-1280"));
  click(update);
  ASSERT_TRUE(pump([&] { return toastsShown().contains(i18n("system_upgrade_queued_toast")); }));
  EXPECT_NE(waitFind(QStringLiteral("connectorQueuedHint")), nullptr);
  ASSERT_TRUE(pump([&] { return infoValue(QStringLiteral("system_installed_version")) == QStringLiteral("1.1.0"); }))
      << c.errorText().toStdString();
  EXPECT_TRUE(pump([&] { return findVisible(window, QStringLiteral("connectorActionsCard")) == nullptr; }));
  EXPECT_TRUE(c.running());
}

// Types into the chat's composer and sends with Ctrl+Enter, as a user does.
void typeAndSend(QQuickWindow* window, QQuickItem* input, const QString& text) {
  input->forceActiveFocus();
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
}

TEST_F(SystemTabProgram, ALocalAgentAddedFromItsClientChipChatsAndAnswers) {
  ASSERT_TRUE(sandbox->linkConnectorFromSource());
  sandbox->addClientProgram(QStringLiteral("claude"));
  openSystemTab();
  ASSERT_FALSE(HasFatalFailure());
  // Installed and stopped at start-up: it is started.
  ASSERT_TRUE(pump([&] { return textOf(QStringLiteral("connectorStatusTitle")) == i18n("system_status_running"); }));
  QQuickItem* chip = waitFind(QStringLiteral("clientTypeChip_claude"));
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->property("group").toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Claude"));
  EXPECT_EQ(chip->property("group").toMap().value(QStringLiteral("detail")).toString(),
            i18n("system_command_installed_agent_zero"));
  EXPECT_NE(waitFind(QStringLiteral("clientTypeChip_codex")), nullptr) << "every client the probe reports";
  EXPECT_NE(waitFind(QStringLiteral("stripClient_claude")), nullptr) << "the strip above the home tabs";
  saveShot(QStringLiteral("system-agents-1280"));

  click(chip);
  QQuickItem* add = waitFind(QStringLiteral("agentTypeAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(findVisible(window, QStringLiteral("agentTypeInstall")), nullptr) << "its program is installed";
  EXPECT_EQ(textOf(QStringLiteral("agentTypeHint")),
            i18n("system_installed_no_deployed").arg(QStringLiteral("Claude")));
  saveShot(QStringLiteral("system-type-dialog-1280"));
  click(add);
  QQuickItem* field = waitFind(QStringLiteral("addAgentNameField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("claude-1"));
  EXPECT_TRUE(pump([&] { return field->hasActiveFocus(); }));
  click(waitFind(QStringLiteral("addAgentNameCreate")));

  ASSERT_TRUE(pump([&] { return toastsShown().contains(i18n("system_agent_created_starting").arg("claude-1")); }))
      << toastsShown().join(u'|').toStdString();
  ASSERT_TRUE(pump([&] { return currentRoute() == QStringLiteral("/chat"); }))
      << toastsShown().join(u'|').toStdString();
  AgentService* agents = container.find<AgentService>();
  ASSERT_NE(agents, nullptr);
  QString agentId;
  for (const AgentModel& a : agents->agents())
    if (a.agent_name == u"claude-1") agentId = a.id;
  ASSERT_FALSE(agentId.isEmpty()) << "the new agent is in the agents list";
  EXPECT_TRUE(pump([&] { return server->agentApiSocket()->isConnected(agentId); }));
  EXPECT_EQ(controller().deployedAgentsOfType(QStringLiteral("claude")).size(), 1);
  EXPECT_EQ(server->gateway()->providerSwitches(), QStringList{agentId}) << "a claude agent takes the gateway";
  EXPECT_FALSE(toastsShown().contains(i18n("system_gateway_configure_failed")));

  QQuickItem* input = waitFind(QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  ChatCtrl* chat = nullptr;
  ASSERT_TRUE(pump([&] {
    Messaging* m = messagingOf(container.find<ImService>());
    const QString sid = m ? m->window.currentSessionId() : QString();
    if (!sid.isEmpty() && server->messaging()->isMember(sid, agentId))
      chat = container.find<ChatCtrl>(QStringLiteral("chat:") + sid);
    return chat != nullptr;
  }));
  typeAndSend(window, input, QStringLiteral("hello there"));
  EXPECT_TRUE(pump([&] {
    const auto& rows = chat->windowMessages();
    return !rows.empty() && rows.back().sender_id == agentId &&
           rows.back().content.contains(QStringLiteral("You said: hello there"));
  })) << "the agent's answer shows in its chat";
  saveShot(QStringLiteral("system-agent-chat-1280"));
}

TEST_F(SystemTabProgram, AProgramOnTheConnectorsPortsThatIsNotTheConnectorIsNeverSentTheAgentsKey) {
  const QByteArray canned =
      R"({"status":"ok","version":"1.0.0","proof":"00","installed_clients":[{"client_type":"claude","command":"claude","installed":true}]})";
  RecordingHttpListener health(200, canned), api(200, canned);
  ASSERT_TRUE(health.listen(sandbox->healthPort()));
  ASSERT_TRUE(api.listen(sandbox->apiPort()));
  openSystemTab();
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* chip = waitFind(QStringLiteral("clientTypeChip_claude"));
  ASSERT_NE(chip, nullptr);
  click(chip);
  click(waitFind(QStringLiteral("agentTypeAdd")));
  ASSERT_NE(waitFind(QStringLiteral("addAgentNameField")), nullptr);
  click(waitFind(QStringLiteral("addAgentNameCreate")));
  const QString refused = i18n("system_connector_unverified").arg(sandbox->apiPort()).left(20);
  ASSERT_TRUE(pump([&] {
    for (const QString& t : toastsShown())
      if (t.startsWith(refused)) return true;
    return false;
  })) << toastsShown().join(u'|').toStdString();
  QString agentId;
  for (const AgentModel& a : container.find<AgentService>()->agents())
    if (a.agent_name == u"claude-1") agentId = a.id;
  ASSERT_FALSE(agentId.isEmpty()) << "the identity stays on the service";
  const QByteArray key = server->agents()->apiKeyOf(agentId).toUtf8();
  ASSERT_FALSE(key.isEmpty());
  EXPECT_FALSE(api.received(key));
  EXPECT_FALSE(health.received(key));
  for (const auto& r : api.requests()) EXPECT_NE(r.method, QByteArray("POST")) << r.rawPath.toStdString();
  EXPECT_EQ(currentRoute(), QStringLiteral("/home")) << "no chat opens";
}

// The relay of a local agent from the providers tab: the connector (at a
// version that asks for a key first) answers the switch with 409, so the
// credential the gateway issues goes to it; the switch shows on, is turned
// off again by keyboard, and an agent the connector no longer runs is
// refused with a toast.
TEST_F(SystemTabProgram, ALocalAgentsRelayIsSwitchedOnAndOffFromTheProvidersTab) {
  ASSERT_TRUE(sandbox->linkConnectorAt(QStringLiteral("3.16.0")));
  openSystemTab();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(pump([&] { return textOf(QStringLiteral("connectorStatusTitle")) == i18n("system_status_running"); }));
  // alice's local agent, run by the connector.
  const QString agentId = server->agents()->addAgent(server->startUserId(), QStringLiteral("claude-1"), 3, {},
                                                     Json{{"agent_client_type", "claude"}});
  const Json registration{{"name", "claude-1"},
                          {"ws_url", server->agentApiSocket()->url().toStdString()},
                          {"agent_id", agentId.toStdString()},
                          {"api_key", server->agents()->apiKeyOf(agentId).toStdString()},
                          {"client_type", "claude"}};
  std::optional<bool> added;
  [](SystemTabController& c, Json body, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await c.addLocalAgent(std::move(body));
  }(controller(), registration, &added);
  ASSERT_TRUE(pump([&] { return added.has_value(); }));
  ASSERT_TRUE(*added) << controller().errorText().toStdString();

  click(waitFind(QStringLiteral("systemTab_2")));
  QQuickItem* toggle = waitFind(QStringLiteral("gatewayAgentSwitch_claude-1"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->property("checked").toBool());
  EXPECT_EQ(textOf(QStringLiteral("gatewayAgentStatus_claude-1")), i18n("gateway_relay_agent_off"));
  click(toggle);
  ASSERT_TRUE(pump([&] { return toastsShown().contains(i18n("gateway_relay_enabled").arg("claude-1")); }))
      << toastsShown().join(u'|').toStdString();
  ASSERT_EQ(server->gateway()->credentialRequests().size(), 1) << "the key the connector asked for";
  EXPECT_EQ(server->gateway()->credentialRequests()[0]["agent_id"], agentId.toStdString());
  toggle = waitFind(QStringLiteral("gatewayAgentSwitch_claude-1"));
  ASSERT_TRUE(pump([&] { return toggle->property("checked").toBool(); }));
  EXPECT_EQ(textOf(QStringLiteral("gatewayAgentStatus_claude-1")), i18n("gateway_relay_agent_on"));
  saveShot(QStringLiteral("gateway-relay-on-1280"));

  // Off by keyboard.
  toggle->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(pump([&] { return toastsShown().contains(i18n("gateway_relay_disabled_own_account").arg("claude-1")); }))
      << toastsShown().join(u'|').toStdString();
  toggle = waitFind(QStringLiteral("gatewayAgentSwitch_claude-1"));
  ASSERT_TRUE(pump([&] { return !toggle->property("checked").toBool(); }));
  EXPECT_EQ(textOf(QStringLiteral("gatewayAgentStatus_claude-1")), i18n("gateway_relay_agent_off"));

  // The connector no longer runs it: the switch-on is refused and says why.
  std::optional<bool> removed;
  [](SystemTabController& c, QString name, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await c.removeLocalAgent(std::move(name));
  }(controller(), QStringLiteral("claude-1"), &removed);
  ASSERT_TRUE(pump([&] { return removed.has_value(); }));
  toggle = waitFind(QStringLiteral("gatewayAgentSwitch_claude-1"));
  ASSERT_NE(toggle, nullptr);
  click(toggle);
  const QString refused = i18n("gateway_relay_enable_failed_detail").arg(QStringLiteral("HTTP 404"));
  ASSERT_TRUE(pump([&] { return toastsShown().contains(refused); })) << toastsShown().join(u'|').toStdString();
  // A refused switch reloads the rows: read the row that shows now.
  toggle = waitFind(QStringLiteral("gatewayAgentSwitch_claude-1"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->property("checked").toBool()) << "as it was";
  EXPECT_EQ(server->gateway()->credentialRequests().size(), 1);
}

// The status tab and the type dialog, wide and narrow, in English and
// Chinese, by keyboard: every chip and card stays inside the window, the
// chips take Tab and open on Return.
TEST_F(SystemTabProgram, TheStatusTabReadsAtSevenHundredAndNineteenTwentyPixelsInEnglishAndChinese) {
  ASSERT_TRUE(sandbox->linkConnectorFromSource());
  for (const char* program : {"claude", "codex", "gemini"}) sandbox->addClientProgram(QString::fromLatin1(program));
  openSystemTab({1920, 1080});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(pump([&] { return textOf(QStringLiteral("connectorStatusTitle")) == i18n("system_status_running"); }));
  ASSERT_NE(waitFind(QStringLiteral("clientTypeChip_gemini")), nullptr);
  const auto inside = [&](const QString& name) {
    QQuickItem* item = findVisible(window, name);
    if (!item) return false;
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return r.left() >= 0 && r.right() <= window->width() + 0.5;
  };
  for (const char* locale : {"en_US", "zh_CN"}) {
    SCOPED_TRACE(locale);
    Translations::app().setLocale(parseSupportedLocale(QString::fromLatin1(locale)));
    for (const int width : {1920, 700}) {
      window->resize(width, width == 700 ? 900 : 1080);
      ASSERT_TRUE(pump([&] { return inside(QStringLiteral("connectorStatusCard")); })) << width;
      EXPECT_TRUE(inside(QStringLiteral("localAgentsPanel"))) << width;
      EXPECT_TRUE(inside(QStringLiteral("clientTypeChip_kimi"))) << width;
      EXPECT_EQ(textOf(QStringLiteral("connectorStatusTitle")), i18n("system_status_running"));
      saveShot(QStringLiteral("system-status-%1-%2").arg(width).arg(QString::fromLatin1(locale)));
    }
    // The keyboard: a chip takes the focus and Return opens its dialog.
    QQuickItem* chip = waitFind(QStringLiteral("clientTypeChip_codex"));
    ASSERT_NE(chip, nullptr);
    chip->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* add = waitFind(QStringLiteral("agentTypeAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(pump([&] { return add->hasActiveFocus(); })) << "the dialog takes the keyboard";
    saveShot(QStringLiteral("system-type-dialog-700-%1").arg(QString::fromLatin1(locale)));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(pump([&] { return findVisible(window, QStringLiteral("agentTypeDialog")) == nullptr; }));
    window->resize(1920, 1080);
  }
}

}  // namespace
