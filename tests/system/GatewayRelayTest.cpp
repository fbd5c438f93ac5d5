// The relay of a local agent's model calls through the AI gateway, from the
// gateway page's agent switches: against the stand-in connector (tools/
// connector, run by node in a sandbox) at a version that takes the switch
// request and at an older one that takes only a credential, and against a
// program on the connector's port whose every reply is chosen by the test,
// with the development back end as the gateway.
#include "DevGateway.h"
#include "DevServer.h"
#include "ManualClockRuns.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/http/HttpClient.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "support/LocalConnectorSandbox.h"
#include "support/RecordingHttpListener.h"
#include "support/paths/BuildPaths.h"
#include "support/platform/FakeDesktopServices.h"
#include "system/connector/SystemTabController.h"
#include "system/gateway/GatewayApi.h"
#include "system/views/GatewayRelayPageState.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

TEST(RelayRules, TheConnectorsVersionPicksTheRoadAndTheAgentListNamesTheAgents) {
  const std::pair<const char*, bool> versions[] = {
      {"3.16.0", true},         {"v3.16.0", true}, {"3.16.1", true}, {"4.0.0", true},    {"3.15.9", false},
      {"3.16.0-beta.1", false}, {"", false},       {"none", false},  {"2.99.99", false},
  };
  for (const auto& [version, supported] : versions)
    EXPECT_EQ(relaySwitchSupported(QString::fromLatin1(version)), supported) << version;
  for (const char* type : {"qwen", "opencode", "pellisk", "gantrel", "pi", "hermes"})
    EXPECT_TRUE(relayNeedsModelChoice(QString::fromLatin1(type))) << type;
  for (const char* type : {"claude", "codex", "Qwen", ""})
    EXPECT_FALSE(relayNeedsModelChoice(QString::fromLatin1(type))) << type;

  EXPECT_FALSE(connectorNamesFrom(std::nullopt).has_value());
  const QList<Json> agents{Json{{"agentId", "a1"}, {"name", "one"}}, Json{{"agentId", ""}, {"name", "blank"}},
                           Json{{"name", "no id"}}, Json{{"agentId", "a2"}, {"name", "two"}},
                           Json{{"agentId", "a1"}, {"name", "one again"}}};
  const QMap<QString, QString> expected{{"a1", "one again"}, {"a2", "two"}};
  EXPECT_EQ(connectorNamesFrom(agents), expected) << "empty ids skipped, a later id wins";
}

// The gateway of the development back end for its start user, and a page
// over it and a connector controller on the sandbox's ports.
class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dev::DevServer::Settings s;
    s.userName = QStringLiteral("alice");
    s.password = QStringLiteral("alice pass");
    server = std::make_unique<dev::DevServer>(s);
    ASSERT_TRUE(server->start());
    server->messaging()->setDemoAgentEnabled(false);
    const Json grant = Json::parse(server->issueSessionFor(QStringLiteral("alice")).toStdString());
    const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
    HttpClientOptions options;
    options.baseUrl = server->baseUrl();
    client = std::make_unique<HttpClient>(options, nullptr, &Clock::app());
    HttpInterceptor bearer;
    bearer.onRequest = [token](HttpRequest r) -> QCoro::Task<InterceptorVerdict> {
      r.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
      co_return InterceptorVerdict::next(std::move(r));
    };
    client->addInterceptor(std::move(bearer));
    api = std::make_unique<GatewayApi>(*client);
    texts.setTables(loadTranslations());
    texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
    toasts.attachHost();
    QObject::connect(&toasts, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      for (int row = first; row <= last; ++row) shown << toasts.messageAt(row);
    });
  }

  void makePage(quint16 healthPort, quint16 apiPort, const QString& tokenPath = {}) {
    ConnectorSettings c;
    c.healthPort = healthPort;
    c.apiPort = apiPort;
    c.tokenPath = tokenPath;
    c.pinnedVersion = QStringLiteral("1.0.0");
    c.registryUrl = QStringLiteral("http://127.0.0.1:1/");
    c.watch = false;
    connector = std::make_unique<SystemTabController>(SystemTabNeighbours{clock, texts, toasts}, c);
    page = std::make_unique<GatewayRelayPageState>(
        GatewayPageNeighbours{*api, *connector, urls, toasts, texts, DialogService::instance()});
  }
  QString localAgent(const QString& name, const char* clientType = "claude") {
    return server->agents()->addAgent(userId, name, 3, {}, Json{{"agent_client_type", clientType}});
  }

  bool advanceUntil(const std::function<bool()>& done, int maxSteps = 1500) {
    return test::advanceUntil(clock, done, maxSteps);
  }
  template <class T>
  std::optional<T> run(QCoro::Task<T> task) {
    return test::runOnClock(clock, std::move(task));
  }
  void run(QCoro::Task<> task) { test::runOnClock(clock, std::move(task)); }
  // The agent's row on the page (empty when it shows none).
  QVariantMap row(const QString& agentId) const {
    for (const QVariant& r : page->agentRows())
      if (r.toMap().value("agentId") == agentId) return r.toMap();
    return {};
  }
  // Switches and waits for the operation's one toast and the row at rest.
  QString toggle(const QString& agentId, bool on) {
    const qsizetype before = shown.size();
    page->toggleRelay(agentId, on);
    if (!advanceUntil(
            [&] { return shown.size() > before && !row(agentId).value("busy").toBool() && !page->loading(); }))
      return QStringLiteral("(no toast)");
    EXPECT_EQ(shown.size(), before + 1) << shown.join(u'|').toStdString();
    return shown.last();
  }
  QString t(const char* key) const { return texts.text(QString::fromLatin1(key)); }

  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  Translations texts;
  ToastService toasts{clock, frames};
  QStringList shown;
  FakeUrlLauncher urls;
  std::unique_ptr<dev::DevServer> server;
  std::unique_ptr<HttpClient> client;
  std::unique_ptr<GatewayApi> api;
  QString userId;
  std::unique_ptr<SystemTabController> connector;
  std::unique_ptr<GatewayRelayPageState> page;
};

// ---------------------------------------------------------------- the stand-in

class RelayAgainstConnector : public RelayFixture {
 protected:
  void SetUp() override {
    if (!LocalConnectorSandbox::nodeAvailable()) GTEST_SKIP() << "node and npm are needed";
    RelayFixture::SetUp();
    ASSERT_TRUE(sandbox.ok());
  }
  // The stand-in at `version`, started, with a local agent added to it.
  void startWith(const QString& version, const QString& agentId, const QString& name) {
    ASSERT_TRUE(sandbox.linkConnectorAt(version));
    makePage(sandbox.healthPort(), sandbox.apiPort(), sandbox.tokenPath());
    run(connector->locateConnectorBinary());
    ASSERT_EQ(run(connector->startConnector()), std::optional<bool>(true));
    ASSERT_EQ(connector->installedVersion(), version);
    const Json registration{{"name", name.toStdString()},
                            {"ws_url", server->agentApiSocket()->url().toStdString()},
                            {"agent_id", agentId.toStdString()},
                            {"api_key", server->agents()->apiKeyOf(agentId).toStdString()},
                            {"client_type", "claude"}};
    ASSERT_EQ(run(connector->addLocalAgent(registration)), std::optional<bool>(true));
  }
  void TearDown() override {
    if (sandbox.connectorPid() > 0) sandbox.killConnector();
  }

  LocalConnectorSandbox sandbox;
};

TEST_F(RelayAgainstConnector, ANewerConnectorAsksForAKeyOnceAnOlderOneGetsACredentialEachTime) {
  for (const auto& [version, switchRoad] : {std::pair{"3.16.0", true}, std::pair{"3.15.9", false}}) {
    SCOPED_TRACE(version);
    const QString name = QStringLiteral("claude-") + QString::fromLatin1(version);
    const QString id = localAgent(name);
    // Gateway agents the connector does not run are not listed.
    const QString elsewhere = localAgent(QStringLiteral("elsewhere-") + QString::fromLatin1(version));
    startWith(QString::fromLatin1(version), id, name);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(connector->connectorSupportsRelaySwitch(), switchRoad);
    run(page->refreshNow());
    ASSERT_FALSE(row(id).isEmpty());
    EXPECT_TRUE(row(elsewhere).isEmpty());
    EXPECT_FALSE(row(id).value("on").toBool());
    EXPECT_EQ(row(id).value("status"), t("gateway_relay_agent_off"));
    const qsizetype credentials = server->gateway()->credentialRequests().size();

    // On: the newer connector answers 409 (no key yet), so both end with a
    // credential from the gateway pushed to the connector; a claude agent
    // names no model.
    EXPECT_EQ(toggle(id, true), t("gateway_relay_enabled").arg(name));
    ASSERT_EQ(server->gateway()->credentialRequests().size(), credentials + 1);
    EXPECT_EQ(server->gateway()->credentialRequests().back()["body"], Json::object());
    EXPECT_TRUE(row(id).value("on").toBool()) << "the connector's set says so after the reload";
    EXPECT_EQ(row(id).value("status"), t("gateway_relay_agent_on"));
    EXPECT_EQ(run(connector->fetchRelayEnabledAgentNames()), std::optional(QStringList{name}));

    EXPECT_EQ(toggle(id, false), t("gateway_relay_disabled_own_account").arg(name));
    EXPECT_FALSE(row(id).value("on").toBool());
    EXPECT_EQ(run(connector->fetchRelayEnabledAgentNames()), std::optional(QStringList{}));

    // On again: the newer connector holds the credential and takes the
    // switch alone; the older one gets a credential again.
    EXPECT_EQ(toggle(id, true), t("gateway_relay_enabled").arg(name));
    EXPECT_EQ(server->gateway()->credentialRequests().size(), credentials + (switchRoad ? 1 : 2));
    EXPECT_TRUE(row(id).value("on").toBool());

    run(connector->removeLocalAgent(name));
    sandbox.killConnector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.connectorPid() == 0; }, 10'000));
    QFile::remove(sandbox.prefixBin() + QStringLiteral("/nolu-connector"));
  }
}

TEST_F(RelayAgainstConnector, AnAgentGoneFromTheConnectorOrAStoppedConnectorEndInOneToastEach) {
  const QString id = localAgent(QStringLiteral("claude-1"));
  startWith(QStringLiteral("3.16.0"), id, QStringLiteral("claude-1"));
  ASSERT_FALSE(HasFatalFailure());
  run(page->refreshNow());
  ASSERT_FALSE(row(id).isEmpty());

  // Removed from the connector behind the page's back: refused.
  ASSERT_EQ(run(connector->removeLocalAgent(QStringLiteral("claude-1"))), std::optional<bool>(true));
  EXPECT_EQ(toggle(id, true), t("gateway_relay_enable_failed_detail").arg(QStringLiteral("HTTP 404")));
  EXPECT_FALSE(row(id).value("on").toBool()) << "as it was";

  // The connector stopped: switching off finds nobody.
  ASSERT_TRUE(sandbox.killConnector());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.connectorPid() == 0; }, 10'000));
  EXPECT_EQ(toggle(id, false), t("gateway_relay_connector_offline"));

  // Reloaded: every agent offline, not filtered, and a switch says why.
  run(page->loadAgentsNow());
  ASSERT_FALSE(row(id).isEmpty()) << "the gateway's agents are not filtered by a connector that did not answer";
  EXPECT_TRUE(row(id).value("offline").toBool());
  EXPECT_EQ(row(id).value("status"), t("gateway_relay_agent_offline"));
  const qsizetype before = shown.size();
  page->toggleRelay(id, true);
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_EQ(shown.last(), t("gateway_relay_agent_not_local"));
}

// ---------------------------------------------------------------- every reply

// A program on the connector's ports that reports version 3.16.0, lists the
// agent and answers the relay requests as each case says.
class RelayReplies : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    ASSERT_TRUE(listener.listen(0));
    agentId = localAgent(QStringLiteral("claude-1"));
    listener.answer("/healthz", 200, R"({"status":"ok","version":"3.16.0","uptime":1,"pid":1,"agents":[]})");
    listener.answer("/api/agents", 200, QByteArray(R"([{"name":"claude-1","agentId":")") + agentId.toUtf8() + R"("}])");
    listener.answer("/api/proxy", 200, R"({"relayAgents":[]})");
    makePage(listener.port(), listener.port());
    run(connector->refreshHealth());
    ASSERT_TRUE(connector->connectorSupportsRelaySwitch());
    run(page->refreshNow());
    ASSERT_FALSE(row(agentId).isEmpty());
  }

  RecordingHttpListener listener;
  QString agentId;
};

TEST_F(RelayReplies, EveryReplyOfTheConnectorEndsInItsToast) {
  const struct {
    bool on;
    int status;
    const char* body;
    QString toast;
  } cases[] = {
      {true, 200, "{}", t("gateway_relay_enabled").arg("claude-1")},
      {true, 200, R"({"busy":true})", t("gateway_relay_enabled_busy").arg("claude-1")},
      {true, 409, R"({"code":"RELAY_TOGGLE_CANCELLED"})", t("gateway_relay_toggle_cancelled")},
      {true, 503, R"({"code":"RELAY_WS_OFFLINE"})", t("gateway_relay_ws_offline")},
      {true, 504, R"({"code":"RELAY_CREDENTIAL_TIMEOUT"})", t("gateway_relay_credential_timeout")},
      {true, 400, R"({"code":"RELAY_UNSUPPORTED"})", t("gateway_relay_server_unsupported")},
      {true, 502, R"({"code":"RELAY_CREDENTIAL_FAILED","error":"wallet empty"})",
       t("gateway_relay_enable_failed_detail").arg("wallet empty")},
      {true, 503, R"({"code":"OTHER"})", t("gateway_relay_enable_failed_detail").arg("HTTP 503")},
      {true, 500, "not json", t("gateway_relay_enable_failed_detail").arg("HTTP 500")},
      // 409 asks for a key: a credential from the gateway, refused to a
      // program that cannot prove it is the connector.
      {true, 409, R"({"code":"RELAY_KEY_REQUIRED"})", t("gateway_relay_enable_apply_failed")},
      {false, 200, "{}", t("gateway_relay_disabled_own_account").arg("claude-1")},
      {false, 200, R"({"busy":true})", t("gateway_relay_disabled_busy").arg("claude-1")},
      {false, 409, R"({"code":"RELAY_TOGGLE_CANCELLED"})", t("gateway_relay_disable_failed")},
      {false, 500, "{}", t("gateway_relay_disable_failed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    listener.answer("/api/proxy/agents/", c.status, c.body);
    EXPECT_EQ(toggle(agentId, c.on), c.toast);
  }
  // What went: the switch to the agent's name, `enabled` alone (a claude
  // agent names no model), and never the virtual key.
  QList<QByteArray> bodies;
  for (const auto& r : listener.requests())
    if (r.method == "PUT") {
      EXPECT_EQ(r.rawPath, QByteArray("/api/proxy/agents/claude-1/enabled"));
      bodies << r.body;
    }
  ASSERT_EQ(bodies.size(), int(std::size(cases)));
  EXPECT_EQ(Json::parse(bodies.front().toStdString()), Json({{"enabled", true}}));
  EXPECT_EQ(Json::parse(bodies.back().toStdString()), Json({{"enabled", false}}));
  ASSERT_FALSE(server->gateway()->virtualKeyOf(agentId).isEmpty()) << "the gateway issued one";
  EXPECT_FALSE(listener.received(server->gateway()->virtualKeyOf(agentId).toUtf8()));

  // The gateway refusing the credential: its reason.
  listener.answer("/api/proxy/agents/", 409, R"({"code":"RELAY_KEY_REQUIRED"})");
  server->gateway()->failNext(QStringLiteral("/gateway/agents/") + agentId + QStringLiteral("/relay-credential"), 200,
                              1, QStringLiteral("wallet empty"));
  EXPECT_EQ(toggle(agentId, true), t("gateway_relay_enable_failed_detail").arg("wallet empty"));
}

TEST_F(RelayReplies, TheModelOfAnAgentThatNamesOneIsChosenOnThePageAndSent) {
  // A qwen agent: the model line shows the default model until one is
  // chosen; the switch sends the model it shows.
  const QString qwen = localAgent(QStringLiteral("qwen-1"), "qwen");
  listener.answer("/api/agents", 200,
                  QByteArray(R"([{"name":"claude-1","agentId":")") + agentId.toUtf8() +
                      R"("},{"name":"qwen-1","agentId":")" + qwen.toUtf8() + R"("}])");
  run(page->refreshNow());
  ASSERT_FALSE(row(qwen).isEmpty());
  EXPECT_TRUE(row(qwen).value("needsModel").toBool());
  EXPECT_FALSE(row(agentId).value("needsModel").toBool());
  EXPECT_EQ(row(qwen).value("modelLine"), t("gateway_relay_model_selected").arg("claude-sonnet-4-5"));
  listener.answer("/api/proxy/agents/", 200, "{}");
  EXPECT_EQ(toggle(qwen, true), t("gateway_relay_enabled_with_model").arg("qwen-1", "claude-sonnet-4-5"));
  QByteArray sent;
  for (const auto& r : listener.requests())
    if (r.method == "PUT") sent = r.body;
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(Json::parse(sent.toStdString()), Json({{"enabled", true}, {"model", "claude-sonnet-4-5"}}));

  // Without a default model and nothing chosen, the model line asks for one
  // and a switch-on opens the picker; closing it sends nothing.
  ASSERT_TRUE(run(api->saveRelaySettings(QString(), {})).value_or(false));
  run(page->refreshNow());
  EXPECT_EQ(row(qwen).value("modelLine"), t("gateway_relay_model_unset"));
  const auto puts = [&] {
    QList<Json> out;
    for (const auto& r : listener.requests())
      if (r.method == "PUT") out << Json::parse(r.body.toStdString());
    return out;
  };
  const qsizetype putsBefore = puts().size();
  DialogService& dialogs = DialogService::instance();
  const auto answerPicker = [&](std::optional<QString> model) {
    ASSERT_TRUE(advanceUntil([&] { return dialogs.count() > 0; })) << "the model picker opens";
    if (model)
      dialogs.close(dialogs.topDialogId(), *model);
    else
      dialogs.dismiss(dialogs.topDialogId());
  };
  const qsizetype toastsBefore = shown.size();
  page->toggleRelay(qwen, true);
  answerPicker(std::nullopt);
  ASSERT_TRUE(advanceUntil([&] { return shown.size() > toastsBefore; }));
  EXPECT_EQ(shown.last(), t("gateway_relay_need_model"));
  EXPECT_EQ(puts().size(), putsBefore) << "nothing sent";

  // A model chosen while relay is off only changes the row; the next
  // switch-on sends it.
  page->chooseAgentModel(qwen);
  answerPicker(QStringLiteral("gpt-5"));
  ASSERT_TRUE(
      advanceUntil([&] { return row(qwen).value("modelLine") == t("gateway_relay_model_selected").arg("gpt-5"); }));
  EXPECT_EQ(puts().size(), putsBefore);
  EXPECT_EQ(toggle(qwen, true), t("gateway_relay_enabled_with_model").arg("qwen-1", "gpt-5"));
  EXPECT_EQ(puts().last(), Json({{"enabled", true}, {"model", "gpt-5"}}));

  // Relayed: another model is sent at once; when the connector refuses it,
  // the row's model line is the one before the change again.
  listener.answer("/api/proxy", 200, R"({"relayAgents":["qwen-1"]})");
  listener.answer("/api/proxy/agents/", 500, "{}");
  run(page->refreshNow());
  ASSERT_TRUE(row(qwen).value("on").toBool());
  const QVariant before = row(qwen).value("modelLine");
  const qsizetype toastsNow = shown.size();
  page->chooseAgentModel(qwen);
  answerPicker(QStringLiteral("qwen3-coder"));
  ASSERT_TRUE(advanceUntil([&] { return shown.size() > toastsNow && !page->loading(); }));
  EXPECT_EQ(shown.last(), t("gateway_relay_enable_failed_detail").arg("HTTP 500"));
  EXPECT_EQ(puts().last(), Json({{"enabled", true}, {"model", "qwen3-coder"}}));
  EXPECT_EQ(row(qwen).value("modelLine"), before);
  EXPECT_FALSE(row(qwen).value("busy").toBool());
}

}  // namespace
