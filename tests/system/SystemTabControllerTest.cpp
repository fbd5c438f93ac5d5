// The connector controller against the stand-in connector (tools/connector)
// run by node in a sandbox of its own, on a manual clock: start and health,
// the watchdog's back-off, a start that never returns, the agent API with
// the development back end's agent socket, what goes to a program that is
// not the connector, and the installation from a local registry.
#include "DevServer.h"
#include "ManualClockRuns.h"
#include "QtPrinters.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "support/LocalConnectorSandbox.h"
#include "support/RecordingHttpListener.h"
#include "support/paths/BuildPaths.h"
#include "system/connector/SystemTabController.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

class ConnectorControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from this function alone, so a derived SetUp runs on and has to ask
    // IsSkipped() itself.
    if (!LocalConnectorSandbox::nodeAvailable()) GTEST_SKIP() << "node and npm are needed";
    ASSERT_TRUE(sandbox.ok());
    toasts.attachHost();
    // Texts are copied as rows are inserted, because moving the clock removes toasts from the
    // model before a test could read them.
    QObject::connect(&toasts, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      for (int row = first; row <= last; ++row) shownToasts << toasts.messageAt(row);
    });
  }

  ConnectorSettings settings() const {
    ConnectorSettings s;
    s.healthPort = sandbox.healthPort();
    s.apiPort = sandbox.apiPort();
    s.pinnedVersion = QStringLiteral("1.0.0");
    s.tokenPath = sandbox.tokenPath();
    // Nothing answers here: the version check gives up at once.
    s.registryUrl = QStringLiteral("http://127.0.0.1:1/");
    // Nothing watches in the background; where the watchdog needs a poll, the test calls
    // refreshHealth() itself at a clock time it knows.
    s.watch = false;
    return s;
  }
  // The fixture holds one controller at a time: a second call destroys the first one, and
  // references to it must not be used any more.
  SystemTabController& makeController(ConnectorSettings s) {
    controller = std::make_unique<SystemTabController>(SystemTabNeighbours{clock, texts, toasts}, std::move(s));
    return *controller;
  }
  SystemTabController& makeController() { return makeController(settings()); }

  // The connector's program on PATH: a wrapper that counts its runs, fails
  // while the file "fail-start" exists and otherwise runs the stand-in.
  void installWrapper(const QString& extraEnvironment = {}) {
    const QString wrapper = sandbox.prefixBin() + QStringLiteral("/nolu-connector");
    QFile file(wrapper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The run is counted before the refusal is checked, so refused starts count as well. The four
    // texts are filled in by a single arg() call, which leaves a percent sign inside a path alone;
    // chained calls could replace it. With exec, node takes the shell's place instead of running
    // as its child.
    file.write(QStringLiteral("#!/bin/sh\n"
                              "echo run >> '%1'\n"
                              "if [ -e '%2' ]; then echo 'start refused' >&2; exit 3; fi\n"
                              "%3 exec node '%4/tools/connector/bin/nolu-connector.js' \"$@\"\n")
                   .arg(sandbox.path(QStringLiteral("runs")), sandbox.path(QStringLiteral("fail-start")),
                        extraEnvironment, sourceDir())
                   .toUtf8());
    // Closing flushes the script and must come before it is run: Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  int runs() const {
    QFile file(sandbox.path(QStringLiteral("runs")));
    // Before the first run the file does not exist, which counts as zero runs.
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
  }
  // The mere existence of the file is the switch. The wrapper looks for it on every run, so a
  // change takes effect without installing the wrapper again.
  void failStarts(bool fail) {
    QFile file(sandbox.path(QStringLiteral("fail-start")));
    if (fail)
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    else
      file.remove();
  }

  // The default of 1500 steps allows about 30 s of real waiting, during which the clock moves 150
  // s.
  bool advanceUntil(const std::function<bool()>& done, int maxSteps = 1500) {
    // The namespace has to be named, since the plain name would find this member function again.
    return test::advanceUntil(clock, done, maxSteps);
  }
  // An empty result means the task did not finish in time, apart from a task that finished with
  // false. Callers therefore compare with std::optional<bool>(true) or (false).
  template <class T>
  std::optional<T> run(QCoro::Task<T> task) {
    return test::runOnClock(clock, std::move(task));
  }
  void run(QCoro::Task<> task) { test::runOnClock(clock, std::move(task)); }
  // Asks the process directly, past the controller and in real time, so it can contradict what the
  // controller believes. A refused connection has no status code, which reads as 0 and gives
  // false.
  bool healthAnswers() {
    QNetworkAccessManager network;
    // The reply is declared after its network manager and so is deleted before it.
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/healthz").arg(sandbox.healthPort())))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5'000)) return false;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
  }
  // Every toast shown so far (each leaves after 3 s).
  QStringList toastTexts() const { return shownToasts; }

  LocalConnectorSandbox sandbox;
  ManualClock clock;
  Translations texts;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  ToastService toasts{clock, frames};
  QStringList shownToasts;
  // Declared last and destroyed first, while the clock, texts and toasts it refers to still exist.
  std::unique_ptr<SystemTabController> controller;
};

TEST_F(ConnectorControl, TwoStartsAtOnceRunOneStartCommandAndTheHealthFollows) {
  SystemTabController& c = makeController();
  run(c.locateConnectorBinary());
  EXPECT_FALSE(c.installed());
  installWrapper();
  // The first search found nothing, and that result is not kept: a program added later is found by
  // searching again.
  run(c.locateConnectorBinary());
  ASSERT_TRUE(c.installed());

  std::optional<bool> first, second;
  // The controller and the result pointer are parameters, not captures, because a coroutine keeps
  // parameters in its own frame while captures stay in the lambda object.
  auto start = [](SystemTabController& c, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await c.startConnector();
  };
  start(c, &first);
  // QCoro tasks begin running when called, so this second start comes in while the first is still
  // waiting for its command.
  start(c, &second);
  ASSERT_TRUE(advanceUntil([&] { return first && second; }));
  EXPECT_TRUE(*first);
  EXPECT_TRUE(*second);
  EXPECT_EQ(runs(), 1) << "one start command for both callers";
  EXPECT_TRUE(c.running());
  EXPECT_EQ(c.installedVersion(), QStringLiteral("1.0.0"));
  EXPECT_EQ(c.pid(), sandbox.connectorPid());
  EXPECT_TRUE(c.errorText().isEmpty());
}

TEST_F(ConnectorControl, TheWatchdogRestartsACrashedConnectorOnItsBackoffAndSaysSoOnce) {
  installWrapper();
  SystemTabController& c = makeController();
  run(c.locateConnectorBinary());
  ASSERT_EQ(run(c.startConnector()), std::optional<bool>(true));

  // Set before the kill, so the watchdog's first restart already meets the refusal.
  failStarts(true);
  ASSERT_TRUE(sandbox.killConnector());
  run(c.refreshHealth());
  // The poll may return before the restart it set off has ended, so the failure count is waited
  // for separately.
  ASSERT_TRUE(advanceUntil([&] { return c.consecutiveRestartFailures() == 1; }));
  EXPECT_FALSE(c.running());
  // What the start command wrote to its error output becomes the error text.
  EXPECT_EQ(c.errorText(), QStringLiteral("start refused"));
  // This fixture loads no translation tables, so texts appear as their keys.
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("system_auto_restart_failed")});
  const qint64 firstFailure = clock.nowMs();
  // The first failure sets a wait of 10 s. The 500 ms of tolerance cover the clock's 100 ms steps
  // between the failure and this reading.
  EXPECT_NEAR(double(*c.nextRestartAt() - firstFailure), 10'000, 500);

  // A failed poll before the back-off has passed tries nothing.
  const int attempts = c.restartAttempts();
  run(c.refreshHealth());
  EXPECT_EQ(c.restartAttempts(), attempts);
  // The clock is set to the exact due time, which is enough for the next poll to try again.
  clock.setNow(*c.nextRestartAt());
  run(c.refreshHealth());
  ASSERT_TRUE(advanceUntil([&] { return c.consecutiveRestartFailures() == 2; }));
  // The wait has doubled from 10 s to 20 s, counted from the second failure.
  EXPECT_NEAR(double(*c.nextRestartAt() - clock.nowMs()), 20'000, 500);
  EXPECT_EQ(toastTexts().size(), 1) << "the failure is told once";

  failStarts(false);
  clock.advance(10'000);
  run(c.refreshHealth());
  // The one extra attempt is the second failure above. Ten seconds into its wait a start would
  // succeed, yet the poll must not try it.
  EXPECT_EQ(c.restartAttempts(), attempts + 1) << "still within the 20 s";
  clock.setNow(*c.nextRestartAt());
  run(c.refreshHealth());
  ASSERT_TRUE(advanceUntil([&] { return c.running(); }));
  // A success clears both the count and the due time, so no old wait is left over.
  EXPECT_EQ(c.consecutiveRestartFailures(), 0);
  EXPECT_FALSE(c.nextRestartAt().has_value());
  EXPECT_TRUE(toastTexts().contains(QStringLiteral("system_auto_restart_success")));
}

TEST_F(ConnectorControl, AStartThatStaysInTheForegroundIsEndedAtItsLimitAndLeavesNothingRunning) {
  installWrapper(QStringLiteral("NOLU_CONNECTOR_FOREGROUND_START=1"));
  SystemTabController& c = makeController();
  run(c.locateConnectorBinary());
  std::optional<bool> started;
  auto start = [](SystemTabController& c, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await c.startConnector();
  };
  // The task is not given to run(), which would move the clock while waiting and could reach the
  // limit before the server is up. The real-time wait below leaves the clock where it is.
  start(c, &started);
  // The foreground server comes up...
  ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.connectorPid() > 0 && healthAnswers(); }, 10'000));
  // ...and at the 5 s limit the command goes with everything it started.
  clock.advance(5'000);
  ASSERT_TRUE(advanceUntil([&] { return started.has_value(); }));
  // The server was answering health requests, yet the start counts as failed because its command
  // never returned.
  EXPECT_FALSE(*started);
  EXPECT_FALSE(c.errorText().isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return sandbox.connectorPid() == 0; }, 5'000)) << "no connector left running";
  EXPECT_FALSE(healthAnswers());
}

// ---------------------------------------------------------------- agent API

class ConnectorAgentApi : public ConnectorControl {
 protected:
  void SetUp() override {
    ConnectorControl::SetUp();
    // Without this check a skipped test would still start the server, since the base's skip ends
    // just the base's function.
    if (IsSkipped()) return;
    ASSERT_TRUE(server.start());
    // Keeps the demo agent out, so that the chat below is answered by the agent under test.
    server.messaging()->setDemoAgentEnabled(false);
  }
  QString agentOnServer(const QString& name) {
    const QString id = server.agents()->addAgent(server.startUserId(), name, 3);
    return id;
  }
  // The key must belong to the given agent id, and the server must already be running, because the
  // socket address is taken from it.
  Json registration(const QString& name, const QString& agentId) {
    return Json{{"name", name.toStdString()},
                {"ws_url", server.agentApiSocket()->url().toStdString()},
                {"agent_id", agentId.toStdString()},
                {"api_key", server.agents()->apiKeyOf(agentId).toStdString()},
                {"client_type", "claude"}};
  }

  dev::DevServer server;
};

TEST_F(ConnectorAgentApi, AnAddedAgentConnectsToTheServiceAnswersItsChatAndIsProbedRestartedAndRemoved) {
  installWrapper();
  // The client program has to exist before the probe, which is what reports it as installed.
  sandbox.addClientProgram(QStringLiteral("claude"));
  SystemTabController& c = makeController();
  run(c.locateConnectorBinary());
  ASSERT_EQ(run(c.startConnector()), std::optional<bool>(true));
  run(c.probeAgents(true));
  ASSERT_TRUE(c.installedClientOfType(QStringLiteral("claude")).has_value());
  EXPECT_TRUE(c.installedClientOfType(QStringLiteral("claude"))->installed);
  // A known type has an entry even when its program is absent; the flag tells the two apart.
  EXPECT_FALSE(c.installedClientOfType(QStringLiteral("codex"))->installed);

  const QString id = agentOnServer(QStringLiteral("claude-1"));
  ASSERT_EQ(run(c.addLocalAgent(registration(QStringLiteral("claude-1"), id))), std::optional<bool>(true));
  ASSERT_EQ(c.connectorAgents().size(), 1) << "the health after the add lists it";
  // A successful add means the connector accepted the agent. Its connection to the server is made
  // afterwards and is waited for in real time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.agentApiSocket()->isConnected(id); }, 10'000));
  EXPECT_TRUE(server.agents()->agentRecord(id).value("online", false));

  const QString session = server.messaging()->createSession(QStringLiteral("private"), {server.startUserId(), id});
  server.messaging()->postMessage(session, server.startUserId(), 1, QStringLiteral("hello"));
  // The user's own message is the first of the session, so a second one means the agent has
  // answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.messaging()->messagesOf(session).size() >= 2; }, 10'000));
  const Json reply = server.messaging()->messagesOf(session).last();
  EXPECT_EQ(reply.value("sender_id", ""), id.toStdString());
  EXPECT_NE(reply.value("content", "").find("You said: hello"), std::string::npos);

  run(c.probeAgents(true));
  ASSERT_EQ(c.probedAgentsOfType(QStringLiteral("claude")).size(), 1);
  EXPECT_EQ(c.probedAgentsOfType(QStringLiteral("claude"))[0].status, QStringLiteral("healthy"));
  EXPECT_EQ(c.deployedAgentsOfType(QStringLiteral("claude")).size(), 1);
  EXPECT_EQ(run(c.restartLocalAgent(QStringLiteral("claude-1"))), std::optional<bool>(true));
  // A name the connector does not know gives false, not a success without effect.
  EXPECT_EQ(run(c.restartLocalAgent(QStringLiteral("nobody"))), std::optional<bool>(false));
  EXPECT_EQ(run(c.addLocalAgent(registration(QStringLiteral("claude-1"), id))), std::optional<bool>(false))
      << "the name is taken";
  EXPECT_TRUE(c.errorText().contains(QStringLiteral("claude-1"))) << c.errorText().toStdString();

  EXPECT_EQ(run(c.removeLocalAgent(QStringLiteral("claude-1"))), std::optional<bool>(true));
  EXPECT_TRUE(c.connectorAgents().isEmpty());
  EXPECT_EQ(run(c.removeLocalAgent(QStringLiteral("claude-1"))), std::optional<bool>(false));
  // The connection closes some time after the removal has been confirmed, so this is waited for
  // too.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server.agentApiSocket()->isConnected(id); }, 10'000));

  EXPECT_EQ(run(c.requestCliInstall(QStringLiteral("codex"))), std::optional<bool>(true));
  // The earlier probe still reports this client as absent; a new one is needed after the
  // installation.
  run(c.probeAgents(true));
  EXPECT_TRUE(c.installedClientOfType(QStringLiteral("codex"))->installed);
  EXPECT_EQ(run(c.requestCliInstall(QStringLiteral("nothing"))), std::optional<bool>(false));
  EXPECT_EQ(c.errorText(), QStringLiteral("4001")) << "an error object with only a code";
}

TEST_F(ConnectorAgentApi, AKeyGoesOnlyToAConnectorThatProvesItHoldsTheTokenOfItsPrivateFile) {
  const QString id = agentOnServer(QStringLiteral("claude-1"));
  const QByteArray key = server.agents()->apiKeyOf(id).toUtf8();
  ASSERT_FALSE(key.isEmpty());

  // Another program took the agent API port; a token file exists.
  {
    QFile token(sandbox.tokenPath());
    ASSERT_TRUE(token.open(QIODevice::WriteOnly));
    token.write(QByteArray(64, 'a'));
    token.close();
    // With owner-only rights the token file passes the controller's file check, so the call gets
    // as far as asking the listener for its proof.
    token.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  // The listener replies with status 200 but a proof that does not match, so a check of the status
  // alone would take it for the connector.
  RecordingHttpListener other(200, R"({"proof":"0000"})");
  ASSERT_TRUE(other.listen(sandbox.apiPort()));
  SystemTabController& c = makeController();
  EXPECT_EQ(run(c.addLocalAgent(registration(QStringLiteral("claude-1"), id))), std::optional<bool>(false));
  EXPECT_FALSE(other.received(key)) << "the key never reached it";
  // The one request is the identity challenge. The registration, which would carry the key, is
  // held back until the answer has been checked.
  ASSERT_EQ(other.requests().size(), 1);
  EXPECT_TRUE(other.requests()[0].rawPath.startsWith("/api/identity?challenge="));
  EXPECT_TRUE(c.errorText().startsWith(QStringLiteral("system_connector_unverified"))) << c.errorText().toStdString();

  // A token file others may read is not the connector's proof either.
  QFile::setPermissions(sandbox.tokenPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  // The count of requests stays at one: the file's rights are checked first, so not even a
  // challenge goes out.
  EXPECT_EQ(run(c.addLocalAgent(registration(QStringLiteral("claude-1"), id))), std::optional<bool>(false));
  EXPECT_EQ(other.requests().size(), 1) << "nothing is sent without a trusted token";
}

TEST_F(ConnectorAgentApi, AgentNamesArePercentEncodedIntoOnePathSegment) {
  // Removing and restarting send no key and are not preceded by a challenge: the recorded requests
  // are the calls themselves.
  RecordingHttpListener other(204, "");
  ASSERT_TRUE(other.listen(sandbox.apiPort()));
  SystemTabController& c = makeController();
  run(c.removeLocalAgent(QStringLiteral("a/b c?x#y")));
  // The percent signs are encoded in turn, giving %252E%252E. A receiver that decodes once gets
  // the literal name back and not two dots.
  run(c.restartLocalAgent(QStringLiteral("%2E%2E")));
  // Names that would be dot segments or nothing are not sent at all.
  for (const char* name : {"..", ".", "  "}) {
    EXPECT_EQ(run(c.removeLocalAgent(QString::fromLatin1(name))), std::optional<bool>(false)) << name;
    EXPECT_EQ(run(c.restartLocalAgent(QString::fromLatin1(name))), std::optional<bool>(false)) << name;
  }
  // Two requests for two valid names: the six calls in the loop, three names with two calls each,
  // sent nothing.
  ASSERT_EQ(other.requests().size(), 2);
  EXPECT_EQ(other.requests()[0].rawPath, QByteArray("/api/agents/a%2Fb%20c%3Fx%23y"));
  EXPECT_EQ(other.requests()[1].rawPath, QByteArray("/api/agents/%252E%252E/restart"));
}

// ---------------------------------------------------------------- installation

TEST_F(ConnectorControl, InstallsOnlyAnExactVersionFromTheRegistryAndSaysWhyAMissingOneFails) {
  if (!LocalConnectorSandbox::registryAvailable()) GTEST_SKIP() << "scripts/fetch-verdaccio fetches the registry";
  ASSERT_TRUE(sandbox.startRegistry());
  ConnectorSettings s = settings();
  s.registryUrl = sandbox.registryUrl();
  {
    // This controller serves the failed attempt alone. The scope ends its reference before
    // makeController() below replaces the object.
    SystemTabController& c = makeController(s);
    EXPECT_EQ(c.installCommandLine(),
              QStringLiteral("npm install -g nolu-connector@1.0.0 --registry ") + s.registryUrl);
    EXPECT_EQ(run(c.installConnector()), std::optional<bool>(false)) << "nothing published yet";
    EXPECT_EQ(c.errorText(), QStringLiteral("system_package_not_found"));
    EXPECT_FALSE(c.installed());
  }
  ASSERT_TRUE(sandbox.publishConnector(QStringLiteral("1.0.0")));
  // The newer version is published before the install, so that picking the latest instead of the
  // pinned one would show.
  ASSERT_TRUE(sandbox.publishConnector(QStringLiteral("1.1.0")));
  SystemTabController& c = makeController(s);
  EXPECT_EQ(run(c.installConnector()), std::optional<bool>(true));
  EXPECT_TRUE(c.installed());
  QProcess version;
  // The installed program is asked for its version directly, so the result does not rest on what
  // the controller reports.
  version.start(sandbox.prefixBin() + QStringLiteral("/nolu-connector"), {QStringLiteral("--version")});
  ASSERT_TRUE(version.waitForFinished(10'000));
  EXPECT_EQ(version.readAllStandardOutput().trimmed(), QByteArray("1.0.0")) << "the pinned version, not the latest";
  run(c.refreshLatestVersion());
  EXPECT_EQ(c.latestVersion(), QStringLiteral("1.1.0")) << "the registry's latest, while nothing runs";
  // A newer version in the registry is not enough to offer an update: there must also be an
  // installed version to compare it with.
  EXPECT_FALSE(c.isUpdateAvailable()) << "not running, and no version of its own";
}

}  // namespace
