// The connector's pure rules: versions, the npm error mapping, uptime,
// update and queued-upgrade answers, the watchdog's back-off, the readers of
// its replies, the client type groups and the deployed agents list.
#include "QtPrinters.h"
#include "core/i18n/Translations.h"
#include "system/connector/ConnectorRecords.h"
#include "system/connector/ConnectorRules.h"
#include "system/connector/Semver.h"
#include "system/connector/SystemTabController.h"
#include "system/localagents/ClientTypeGroups.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

// The replies that a reader must refuse are still valid JSON; only their shape or types are wrong.
// The refusal therefore comes from the reader under test and not from this parse.
Json replyOf(const char* text) { return Json::parse(text); }

// Texts as their keys: the rules' choices show without a table.
const Translations& keys() {
  // Built on first use and shared by the tests that need texts. It must stay without tables, since
  // the expected values below are the keys themselves.
  static Translations t;
  return t;
}

TEST(ConnectorVersions, TheFirstVersionLikePartParsedStrictly) {
  // A flawed candidate gives no version at all instead of a repaired one: "01.2.3" is not rescued
  // as "1.2.3", and "1.2.3-rc..1", with its empty identifier, is not cut back to "1.2.3".
  const struct {
    const char* text;
    const char* version;  // nullptr: none
  } cases[] = {
      {"1.4.0", "1.4.0"},
      {"nolu-connector v1.4.0 (linux)", "1.4.0"},
      {"  v2.0.0-rc.1+build.5  ", "2.0.0-rc.1+build.5"},
      {"1.2", nullptr},
      {"01.2.3", nullptr},
      {"1.2.3-rc..1", nullptr},
      {"", nullptr},
      {"version 3.16.0 and 4.0.0", "3.16.0"},
  };
  for (const auto& c : cases) {
    const std::optional<Semver> v = extractSemver(QString::fromUtf8(c.text));
    // A missing version is compared as an empty string, so a failed extraction shows up as a
    // mismatch with its input and never dereferences an empty optional.
    if (!c.version)
      EXPECT_FALSE(v.has_value()) << c.text;
    else
      EXPECT_EQ(v ? v->toString() : QString(), QString::fromUtf8(c.version)) << c.text;
  }
  // Ascending precedence. A numeric identifier ranks below a word (alpha.1 before alpha.beta),
  // numbers compare by value and not as text (beta.2 before beta.11, 1.0.1 before 1.10.0), and a
  // pre-release comes before its release.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.10.0"};
  // Only neighbours are compared, so the list has to stay sorted. Each entry must also parse,
  // because the result is dereferenced without a check.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_TRUE(*parseSemver(QString::fromLatin1(ordered[i])) < *parseSemver(QString::fromLatin1(ordered[i + 1])))
        << ordered[i] << " < " << ordered[i + 1];
  // Build metadata takes no part in the comparison, so two builds of 1.0.0 are equal.
  EXPECT_TRUE(*parseSemver(QStringLiteral("1.0.0+a")) == *parseSemver(QStringLiteral("1.0.0+b")));
}

TEST(ConnectorVersions, UpdateAvailableAndQueuedUpgrade) {
  // With nothing installed, the running flag decides: 3.17.0 is an update for a running connector
  // and none for a stopped one. An empty or unreadable latest version offers nothing, and neither
  // does one older than the installed version, such as 1.0.0 over 1.1.0.
  const struct {
    const char* latest;
    const char* installed;
    bool running;
    bool update;
  } cases[] = {{"3.16.0", "3.16.0", true, false}, {"3.17.0", "3.16.0", true, true}, {"3.17.0", "", true, true},
               {"3.17.0", "", false, false},      {"", "3.16.0", true, false},      {"junk", "1.0.0", true, false},
               {"1.0.0", "1.1.0", true, false}};
  for (const auto& c : cases)
    EXPECT_EQ(isUpdateAvailable(QString::fromUtf8(c.latest), QString::fromUtf8(c.installed), c.running), c.update)
        << c.latest << " over " << c.installed;
  // A fixed time in milliseconds keeps the ages exact: 600'000 is ten minutes. The next two cases
  // place the limit after ten minutes and no later than fifteen, with exactly fifteen already
  // expired.
  const qint64 now = 1'700'000'000'000;
  EXPECT_TRUE(isUpgradeQueued("1.1.0", "1.1.0", now - 600'000, now));   // ten minutes ago
  EXPECT_FALSE(isUpgradeQueued("1.1.0", "1.1.0", now - 900'000, now));  // fifteen minutes ago
  // An unknown time does not expire the upgrade; matching versions are enough.
  EXPECT_TRUE(isUpgradeQueued("1.1.0", "1.1.0", std::nullopt, now));
  // Different versions rule out a queued upgrade even at age zero.
  EXPECT_FALSE(isUpgradeQueued("1.1.0", "1.2.0", now, now));
  // Two empty versions are equal, yet they must not count as a match.
  EXPECT_FALSE(isUpgradeQueued("", "", now, now));
}

TEST(ConnectorRules, WatchdogBackoffAndUptime) {
  // The delay doubles from the first restart: 10 s at 1, then 10 * 2^4 = 160 s at 5. The next step
  // would be 320 s and is held at 300 s. The value 40 checks that a long run of failures stays at
  // the cap, where plain doubling in milliseconds would exceed 32 bits.
  const std::pair<int, qint64> backoff[] = {{0, 10}, {1, 10}, {2, 20}, {3, 40}, {4, 80}, {5, 160}, {6, 300}, {40, 300}};
  for (auto [n, seconds] : backoff) EXPECT_EQ(connectorRestartBackoffMs(n), seconds * 1000) << n;
  // Smaller units are dropped, not rounded: 3599 s is 59 min 59 s and shows "59m". Minutes stay
  // once there are hours, even at zero, and hours do not roll over into days, so 90061 s gives
  // "25h 1m".
  const std::pair<qint64, const char*> uptimes[] = {{0, "0s"},       {59, "59s"},     {60, "1m"},       {3599, "59m"},
                                                    {3600, "1h 0m"}, {3725, "1h 2m"}, {90061, "25h 1m"}};
  for (auto [s, text] : uptimes) EXPECT_EQ(formatUptime(s), QString::fromLatin1(text)) << s;
}

TEST(ConnectorRules, NpmOutputBecomesOneMessageTestedInOrder) {
  const QString longLine(250, u'x');
  // The third case holds both a network failure and a 404, and the network test has to win. Output
  // that matches no known cause is shown by its last line that is not blank, cut to 100 characters
  // plus "..."; empty output falls back to the general message.
  const struct {
    QString output;
    QString shown;
  } cases[] = {
      {"npm ERR! code EACCES", "system_permission_denied"},
      {"Error: Permission denied", "system_permission_denied"},
      {"npm ERR! network timeout while fetching, 404", "system_network_failed"},
      {"npm ERR! getaddrinfo ENOTFOUND", "system_network_failed"},
      {"npm ERR! 404 Not Found - GET nolu-connector", "system_package_not_found"},
      {"npm ERR! nospc ENOSPC: no space left", "system_disk_full"},
      {"first line\nthe real reason\n\n   \n", "the real reason"},
      {longLine, QString(100, u'x') + "..."},
      {"", "system_operation_failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(connectorNpmErrorKey(c.output, keys()), c.shown) << c.output.toStdString();
}

TEST(ConnectorReplies, HealthAndProbeAreReadWithTheirTypes) {
  // The two agents spell their keys differently, and both spellings must be read. Names and client
  // types are trimmed, and the type is lowercased: "Claude " becomes "claude".
  auto health = readConnectorHealth(replyOf(
      R"({"status":"ok","uptime":12,"pid":77,"version":"nolu-connector v1.2.3","agents":[
          {"name":" a ","clientType":"Claude ","alive":true,"busy":1,"pool":{"total":2}},
          {"agent_name":"b","client-type":"codex"}]})"));
  // The reader returns either the record or a text. Stopping here keeps the std::get below from
  // throwing on a refused reply.
  ASSERT_TRUE(std::holds_alternative<ConnectorHealth>(health));
  const ConnectorHealth& h = std::get<ConnectorHealth>(health);
  EXPECT_EQ(h.version, QStringLiteral("1.2.3"));
  ASSERT_EQ(h.agents.size(), 2);
  EXPECT_EQ(h.agents[0].name, QStringLiteral("a"));
  EXPECT_EQ(h.agents[0].clientType, QStringLiteral("claude"));
  EXPECT_TRUE(h.agents[0].alive);
  EXPECT_FALSE(h.agents[0].busy) << "only the JSON value true";
  // The pool gives a total but no ready count, and the absent value is kept as the text "null",
  // not as an empty string.
  EXPECT_EQ(h.agents[0].poolReady, QStringLiteral("null"));
  EXPECT_EQ(h.agents[1].clientType, QStringLiteral("codex"));
  // Wrong types refuse the whole reply: an array at the top, an uptime in quotes, a fractional
  // pid, and agents that are not an array. Missing fields are no error, as the next check shows.
  for (const char* bad : {R"([])", R"({"uptime":"12"})", R"({"pid":1.5})", R"({"agents":{}})"})
    EXPECT_TRUE(std::holds_alternative<QString>(readConnectorHealth(replyOf(bad)))) << bad;
  EXPECT_TRUE(std::get<ConnectorHealth>(readConnectorHealth(replyOf(R"({"status":"ok"})"))).version.isEmpty());

  auto probe = readConnectorProbe(replyOf(
      R"({"agents":[{"agent_name":"x","client_type":"codex","cli":{"installed":true},"process":{"alive":true}}],
          "installed_clients":[{"clientType":"qwen","installed":true}],"total":1})"));
  ASSERT_TRUE(std::holds_alternative<ConnectorProbe>(probe));
  const ConnectorProbe& p = std::get<ConnectorProbe>(probe);
  EXPECT_EQ(p.agents[0].status, QStringLiteral("unavailable")) << "a missing status";
  EXPECT_TRUE(p.agents[0].cli->installed);
  EXPECT_EQ(p.installedClients[0].clientType, QStringLiteral("qwen"));
  // One bad entry refuses the whole probe. The reader is stricter here than the health reader is
  // with flags: "installed":"true" is an error, while a health agent's "busy":1 merely reads as
  // false.
  for (const char* bad : {R"({"agents":[1]})", R"({"agents":[{"ok":"yes"}]})", R"({"total":"3"})",
                          R"({"agents":[{"cli":{"installed":"true"}}]})", R"({"installed_clients":[{"path":3}]})"})
    EXPECT_TRUE(std::holds_alternative<QString>(readConnectorProbe(replyOf(bad)))) << bad;
}

TEST(ConnectorReplies, InstallErrorTextOfABody) {
  // A string body is the text itself. Inside an error object the message goes before the code, so
  // "denied" wins over 7; a code alone is turned into text, as 4001 is. An empty error object or
  // an array gives none.
  const struct {
    const char* body;  // nullptr: no body
    const char* text;  // nullptr: none
  } cases[] = {{nullptr, nullptr},
               {R"("disk full")", "disk full"},
               {R"({"error":"no network"})", "no network"},
               {R"({"error":{"message":"denied","code":7}})", "denied"},
               {R"({"error":{"code":4001}})", "4001"},
               {R"({"error":{}})", nullptr},
               {"[1]", nullptr}};
  for (const auto& c : cases) {
    // A null pointer stands for a reply without a body and becomes an empty optional, which is
    // different from a body holding JSON null.
    const std::optional<Json> body = c.body ? std::optional<Json>(replyOf(c.body)) : std::nullopt;
    const std::optional<QString> text = SystemTabController::installErrorText(body);
    if (!c.text)
      EXPECT_FALSE(text.has_value()) << (c.body ? c.body : "none");
    else
      EXPECT_EQ(text.value_or(QString()), QString::fromUtf8(c.text)) << c.body;
  }
}

// Fills only the name, type and status. Tests that need CLI, process or conversation details
// assign them afterwards.
ProbedAgent probed(const char* name, const char* type, const char* status) {
  ProbedAgent a;
  a.agentName = QString::fromUtf8(name);
  a.clientType = QString::fromUtf8(type);
  a.status = QString::fromUtf8(status);
  return a;
}

TEST(ClientTypeGroups, OneGroupPerKnownTypeInTableOrderWithTheMostSevereStatus) {
  // The order of the agents must not matter: error wins from the middle of its list. An unknown
  // status loses to a known one, even to healthy, but is kept as it stands when it is the only
  // one.
  const struct {
    QList<const char*> statuses;
    const char* group;
  } severity[] = {{{"healthy", "degraded"}, "degraded"},
                  {{"unavailable", "installed"}, "unavailable"},
                  {{"healthy", "sparkling"}, "healthy"},
                  {{"sparkling"}, "sparkling"},
                  {{"degraded", "error", "healthy"}, "error"}};
  for (const auto& c : severity) {
    QList<ProbedAgent> agents;
    for (const char* s : c.statuses) agents << probed("a", "codex", s);
    const QList<ClientTypeGroup> groups = groupAgentsByClientType(agents, {});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].status, QString::fromUtf8(c.group)) << c.group;
  }

  ProbedAgent cliSentry = probed("x", "claude", "healthy");
  // The sentry mark can sit in the agent's name, its type or its CLI's type, whatever the case or
  // surrounding spaces. Of the five agents below only c1 counts, since unknown-type has no group
  // either.
  cliSentry.cli = ProbedAgentCli{QStringLiteral("sentry"), true, {}, {}};
  const QList<ClientTypeGroup> groups =
      groupAgentsByClientType({probed("c1", "codex", "healthy"), probed("  SENTRY ", "claude", "healthy"),
                               probed("s", "Sentry", "healthy"), cliSentry, probed("u", "unknown-type", "healthy")},
                              {{QStringLiteral("qwen"), QStringLiteral("qwen"), false},
                               {QStringLiteral("claude"), QStringLiteral("claude"), true},
                               {QStringLiteral("sentry"), QStringLiteral("x"), true}});
  // Three groups remain, in table order although qwen is passed first. Codex comes from its agent,
  // claude and qwen from the installed clients alone.
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].clientType.id, QStringLiteral("claude"));
  // Its agents are both dropped as sentry entries, so the status comes from the client's installed
  // flag; qwen's false flag gives not_installed in the same way.
  EXPECT_EQ(groups[0].status, QStringLiteral("installed"));
  EXPECT_TRUE(groups[0].agents.isEmpty()) << "sentry entries are never counted";
  EXPECT_EQ(groups[1].clientType.id, QStringLiteral("codex"));
  EXPECT_EQ(groups[2].clientType.id, QStringLiteral("qwen"));
  EXPECT_EQ(groups[2].status, QStringLiteral("not_installed"));
  EXPECT_EQ(probeStatusColor(QStringLiteral("not_installed")), QColor::fromRgba(0xFF9E9E9E));
  EXPECT_EQ(probeStatusColor(QStringLiteral("installed")), QColor::fromRgba(0xFF4CAF50));
  EXPECT_EQ(probeStatusText(QStringLiteral("sparkling"), keys()), QStringLiteral("sparkling"));
}

TEST(ClientTypeGroups, DeployedAgentsListRowsAndHints) {
  const AgentClientTypeInfo& codex = *agentClientTypeById(QStringLiteral("codex"));
  ConnectorAgent deployed;
  deployed.name = QStringLiteral("codex-1");
  deployed.clientType = QStringLiteral("codex");
  deployed.alive = true;
  deployed.hasPool = true;
  deployed.poolReady = QStringLiteral("1");
  deployed.poolTotal = QStringLiteral("2");
  ConnectorAgent nameless;
  nameless.clientType = QStringLiteral("codex");
  ProbedAgent first = probed("codex-1", "codex", "healthy");
  ProbedAgent later = probed("codex-1", "codex", "degraded");
  later.process = ProbedAgentProcess{true, false, false};
  // Both probes named codex-1 fold into the deployed agent's row. The nameless probe is not
  // matched with the nameless deployed agent but gets a row of its own, which makes three.
  const DeployedAgentsList list = deployedAgentsList(
      codex, {deployed, nameless}, {first, later, probed("", "codex", "error")}, std::nullopt, keys());
  ASSERT_EQ(list.rows.size(), 3);
  EXPECT_EQ(list.rows[0].dotColor, probeStatusColor(QStringLiteral("degraded"))) << "the later agent of the name";
  EXPECT_EQ(list.rows[0].line, QStringLiteral(" · system_agent_ready · system_pool_ready"));
  EXPECT_EQ(list.rows[0].details, QStringList{QStringLiteral("system_process")});
  EXPECT_TRUE(list.rows[0].actionsEnabled);
  EXPECT_FALSE(list.rows[1].actionsEnabled) << "a deployed agent without a name";
  EXPECT_EQ(list.rows[1].dotColor, QColor::fromRgba(0xFFF44336)) << "not alive";
  EXPECT_FALSE(list.rows[2].deployed) << "a probed agent the connector does not list";
  // The hint depends on the client passed in, here none, and is filled even though there are rows.
  EXPECT_EQ(list.hint, QStringLiteral("system_no_deployed_agents"));

  const struct {
    std::optional<InstalledCliClient> client;
    const char* hint;
  } hints[] = {
      {std::nullopt, "system_no_deployed_agents"},
      {InstalledCliClient{QStringLiteral("codex"), QStringLiteral("codex"), false}, "system_label_not_installed_hint"},
      {InstalledCliClient{QStringLiteral("codex"), QStringLiteral("codex"), true}, "system_installed_no_deployed"}};
  for (const auto& c : hints)
    EXPECT_EQ(deployedAgentsList(codex, {}, {}, c.client, keys()).hint, QString::fromUtf8(c.hint));
}

TEST(ClientTypeGroups, ProbeDetailLinesAndNameSuggestions) {
  ProbedAgent a = probed("x", "codex", "healthy");
  a.cli = ProbedAgentCli{QStringLiteral("codex"), true, QStringLiteral("/bin/codex"), QStringLiteral("1.0")};
  a.process = ProbedAgentProcess{false, false, false};
  a.conversation = ProbedAgentConversationCheck{true, true, 42};
  // The order is fixed: CLI, path, process, conversation. The CLI's version gets no line of its
  // own.
  EXPECT_EQ(probeDetailLines(a, keys()),
            (QStringList{"system_cli_installed", "system_cli_path", "system_process_line_not_started",
                         "system_conversation_ok_latency"}));
  // A conversation check with its first flag false adds no line. The path also disappears once the
  // CLI is not installed, although it is still set.
  a.conversation = ProbedAgentConversationCheck{false, false, std::nullopt};
  a.cli->installed = false;
  EXPECT_EQ(probeDetailLines(a, keys()), (QStringList{"system_cli_not_installed", "system_process_line_not_started"}));

  const auto named = [](std::initializer_list<const char*> names) {
    QList<ConnectorAgent> out;
    for (const char* n : names) {
      ConnectorAgent agent;
      agent.name = QString::fromUtf8(n);
      out << agent;
    }
    return out;
  };
  EXPECT_EQ(suggestAgentName("claude", named({"claude-1", "claude-2"}), 2, 5), QStringLiteral("claude-3"));
  // A name already in the list is passed over, even when the count given, 2, is lower than the
  // number of listed agents.
  EXPECT_EQ(suggestAgentName("claude", named({"claude-1", "claude-2", "claude-3"}), 2, 5), QStringLiteral("claude-4"));
  EXPECT_EQ(suggestAgentName("codex", {}, 0, 5), QStringLiteral("codex-1"));
  // The list is empty, so it is 999 against the limit of 5 that exhausts the numbers. The answer
  // is then the limit itself, not an empty name.
  EXPECT_EQ(suggestAgentName("codex", {}, 999, 5), QStringLiteral("codex-5")) << "every number taken";
}

}  // namespace
