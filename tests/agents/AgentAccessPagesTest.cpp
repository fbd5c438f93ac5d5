// The pages about one agent-API agent over the real agent service and the
// development back end: connection security (the history, range bans, the
// confirmation before a ban, unban at once), API scopes (the page's rows, the
// selection rules, a save the server only partly grants) and the context
// file (sent as typed; a failed read can never save over the stored text);
// the sharing dialog (re-read after each change, a failed read is an error).
#include "AgentTestFixture.h"
#include "agents/access/AgentConnectionsController.h"
#include "agents/access/AgentContextController.h"
#include "agents/access/AgentScopesController.h"
#include "agents/access/AgentShareController.h"

#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

// Upper limit for one wait, not a delay: qWaitFor and QSignalSpy::wait return as soon as their
// condition holds, so a large value costs time just when a test is about to fail.
constexpr int kWaitMs = 10'000;

// Runs page controllers against the fixture's service and back end, and stands in for the user
// interface around them: toasts, close calls and confirmation questions are recorded in the
// members below, so a test can check what a page said as well as what it sent.
class AgentAccessPagesTest : public test::AgentServiceFixture {
 protected:
  void SetUp() override {
    AgentServiceFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the lines below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    server->messaging()->addUser(QStringLiteral("carol"), QStringLiteral("carol pass"));
    signIn(QStringLiteral("carol"));
    // The last argument is the provider type. The pages load their data for kind 3 and must refuse
    // kind 1, so one agent of each is kept.
    apiAgent = devAgents().addAgent(userId, QStringLiteral("Builder"), 3);
    remoteAgent = devAgents().addAgent(userId, QStringLiteral("Writer"), 1);
  }

  AgentAccessPageDeps deps(QVariantMap arguments) {
    // The lambdas hold this and the references point at fixture members, so a controller built
    // from these deps must be destroyed before the fixture. In the tests the controllers are
    // locals of the test body, which ensures that.
    AgentAccessPageDeps d{
        .service = *agents,
        .clock = clock,
        .texts = *texts,
        .arguments = arguments,
        .toast = [this](const QString& text,
                        bool error) { toasts << (error ? QStringLiteral("E:") : QStringLiteral("S:")) + text; },
        .close = [this](QVariant result) { closedWith << result; },
        .confirm = [this](QString title, QString message, QString) -> QCoro::Task<bool> {
          // The question is recorded whatever the answer is, so confirmations counts refused
          // questions too. The coroutine never suspends, so confirmAnswer is read as soon as the
          // task runs and must be set before the page asks.
          confirmations << title + u'|' + message;
          co_return confirmAnswer;
        },
    };
    return d;
  }
  // Without a provider type the key is left out altogether, which makes the page ask the server
  // for the kind. It is a QVariant so that a test can pass a number or the text form.
  QVariantMap target(const QString& id, QVariant providerType = {}) const {
    QVariantMap m{{QStringLiteral("agent_id"), id}};
    if (providerType.isValid()) m.insert(QStringLiteral("provider_type"), providerType);
    return m;
  }
  // Returns straight after onInit, when requests may still be under way. Callers have to wait for
  // the loaded state before they check rows or text.
  template <class T>
  std::unique_ptr<T> open(QVariantMap arguments) {
    auto c = std::make_unique<T>(deps(std::move(arguments)));
    c->onInit();
    return c;
  }
  QString t(const char* key) const { return texts->text(QLatin1String(key)); }
  int count(const QByteArray& method, const QByteArray& path) const { return int(sent(method, path).size()); }

  // Passing nullptr for disconnected leaves disconnected_at as JSON null, which is how a
  // connection that is still open is described; the page is expected to show such an entry as
  // online.
  void addLog(const QString& ip, const char* connected, const char* disconnected) {
    Json entry{{"client_type", "codex"}, {"client_ip", ip.toStdString()}, {"ip_location", "Porto"},
               {"geo_changed", false},   {"connected_at", connected},     {"disconnected_at", nullptr}};
    if (disconnected) entry["disconnected_at"] = disconnected;
    devAgents().addConnectionLog(apiAgent, entry);
  }

  QString apiAgent;
  QString remoteAgent;
  // Each entry carries its kind as a prefix, "E:" for an error and "S:" for a success, so one
  // string comparison checks both the kind and the text.
  QStringList toasts;
  QStringList confirmations;
  QVariantList closedWith;
  // Starts as a refusal, so a test that expects a confirmed action must set it to true first.
  bool confirmAnswer = false;
};

QString rowIp(const QVariant& row) { return row.toMap().value(QStringLiteral("ip")).toString(); }
bool rowBanned(const QVariant& row) { return row.toMap().value(QStringLiteral("banned")).toBool(); }

// ---------------------------------------------------------------- connection security

TEST(AgentConnectionRules, AddressesMatchTheirOwnTextAndTheRangesTheyLieIn) {
  struct Case {
    const char* address;
    const char* rule;
    bool banned;
  } cases[] = {
      {"10.1.2.3", "10.0.0.0/8", true},         {"11.1.2.3", "10.0.0.0/8", false},
      {" 203.0.113.7 ", "203.0.113.7", true},   {"203.0.113.7", "203.0.113.0/24", true},
      {"203.0.113.7", "203.0.113.8/32", false}, {"2001:db8::1", "2001:db8::/32", true},
      {"2001:db9::1", "2001:db8::/32", false},  {"10.1.2.3", "2001:db8::/32", false},
      {"10.1.2.3", "not an address", false},    {"", "10.0.0.0/8", false},
      {"10.1.2.3", "10.0.0.0/99", false},       {"::ffff:10.1.2.3", "10.1.2.3", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(addressMatchesRule(QString::fromLatin1(c.address), QString::fromLatin1(c.rule)), c.banned)
        << c.address << " in " << c.rule;
}

TEST(AgentConnectionRules, TimesReadAsLocalDateAndMinuteAndARangeOnceEnded) {
  AgentConnectionLog entry;
  // A QDateTime built this way is in local time, so the expected text does not depend on the
  // machine's time zone. The 59 seconds show that the minute is cut, not rounded: 07:08:59 reads
  // 07:08.
  entry.connected_at = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 59));
  EXPECT_EQ(connectionTimeRange(entry), QStringLiteral("2024-03-05 07:08"));
  // A year below 1000 is printed without a leading zero.
  entry.disconnected_at = QDateTime(QDate(987, 11, 30), QTime(23, 0));
  EXPECT_EQ(connectionTimeRange(entry), QStringLiteral("2024-03-05 07:08 → 987-11-30 23:00"));
  EXPECT_EQ(formatConnectionTime(std::nullopt), QStringLiteral("-"));
}

TEST_F(AgentAccessPagesTest, ARangeBanCoversItsAddressesAndABanWaitsForTheConfirmation) {
  addLog(QStringLiteral("10.1.2.3"), "2025-03-02T08:15:00Z", nullptr);
  addLog(QStringLiteral("198.51.100.9"), "2025-03-01T10:00:00Z", "2025-03-01T11:30:00Z");
  addLog(QString(), "2025-02-28T10:00:00Z", "2025-02-28T10:05:00Z");
  ASSERT_TRUE(run(agents->createAgentIPRule(apiAgent, QStringLiteral("10.0.0.0/8"))).ok);
  // Drops the setup traffic. The range rule above was itself a POST to ip-rules and would spoil
  // the count of zero further down.
  devAgents().clearRequests();

  // The kind is given as text with blanks around it, and the page has to read it as 3. The zero
  // count of agent reads below proves that it did.
  auto page = open<AgentConnectionsController>(target(apiAgent, QStringLiteral(" 3 ")));
  // Rows alone are not enough: the ban marks also need the rules, so the wait goes on until the
  // page has finished loading.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->logRows().size() == 3 && !page->loading(); }, kWaitMs));
  EXPECT_EQ(count("GET", "/agents/" + apiAgent.toUtf8()), 0) << "the kind came with the route";
  const QVariantList rows = page->logRows();
  EXPECT_EQ(rowIp(rows[0]), QStringLiteral("10.1.2.3"));
  EXPECT_TRUE(rowBanned(rows[0])) << "inside the banned range";
  EXPECT_TRUE(rows[0].toMap().value(QStringLiteral("online")).toBool());
  EXPECT_FALSE(rowBanned(rows[1]));
  EXPECT_FALSE(rows[1].toMap().value(QStringLiteral("online")).toBool());
  EXPECT_TRUE(rows[1].toMap().value(QStringLiteral("time")).toString().contains(QStringLiteral(" → ")));
  ASSERT_EQ(page->banRows().size(), 1);

  // A cancelled confirmation sends nothing; an address already covered is not banned again.
  confirmAnswer = false;
  run(page->confirmBan(QStringLiteral("198.51.100.9")));
  EXPECT_EQ(confirmations.size(), 1);
  EXPECT_TRUE(confirmations[0].contains(QStringLiteral("198.51.100.9")));
  run(page->ban(QStringLiteral("10.1.2.3")));
  EXPECT_EQ(count("POST", "/agents/" + apiAgent.toUtf8() + "/ip-rules"), 0);

  confirmAnswer = true;
  run(page->confirmBan(QStringLiteral("198.51.100.9")));
  const auto posts = sent("POST", "/agents/" + apiAgent.toUtf8() + "/ip-rules");
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(bodyOf(posts[0]), (Json{{"rule_type", "ban"}, {"ip_cidr", "198.51.100.9"}, {"remark", ""}}));
  EXPECT_TRUE(rowBanned(page->logRows()[1])) << "the rules were read again";
  EXPECT_EQ(toasts.last(), QStringLiteral("S:") + t("ai_agent_conn_ban_success"));

  // Unban goes at once, without a question.
  const QString rangeRule = page->banRows()[0].toMap().value(QStringLiteral("id")).toString();
  // The id was copied out beforehand because the ban list is replaced once the rule is gone. Row 0
  // losing its mark shows that the range rule was the one removed, and the single address stays
  // banned.
  run(page->unban(rangeRule));
  // Still the two questions from confirmBan, one refused and one accepted.
  EXPECT_EQ(confirmations.size(), 2);
  EXPECT_EQ(count("DELETE", "/agents/" + apiAgent.toUtf8() + "/ip-rules/" + rangeRule.toUtf8()), 1);
  EXPECT_FALSE(rowBanned(page->logRows()[0]));
  EXPECT_EQ(page->banRows().size(), 1);

  // A failed ban names the server's reason and reads nothing again.
  devAgents().failRequests(QStringLiteral("/ip-rules"), 400, 10003, QStringLiteral("rule limit reached"));
  // Earlier steps read the rules several times; clearing makes the zero below mean that the failed
  // ban caused no new read.
  devAgents().clearRequests();
  run(page->ban(QStringLiteral("10.9.9.9")));
  EXPECT_EQ(toasts.last(), QStringLiteral("E:rule limit reached"));
  EXPECT_EQ(count("GET", "/agents/" + apiAgent.toUtf8() + "/ip-rules"), 0);
  EXPECT_FALSE(page->busy());
}

TEST_F(AgentAccessPagesTest, TheTargetsKindIsLearnedFirstAndOnlyAgentApiAgentsLoad) {
  auto learned = open<AgentConnectionsController>(target(apiAgent));
  EXPECT_TRUE(learned->resolving()) << "the kind is not known yet";
  ASSERT_TRUE(QTest::qWaitFor([&] { return learned->isAgentApi() && !learned->loading(); }, kWaitMs));
  EXPECT_EQ(learned->agentName(), QStringLiteral("Builder")) << "the empty name comes from the server";
  EXPECT_EQ(count("GET", "/agents/" + apiAgent.toUtf8() + "/connection-logs"), 1);

  devAgents().clearRequests();
  auto remote = open<AgentConnectionsController>(target(remoteAgent, 1));
  // Gives a load that was started by mistake the chance to send its request, so that the total
  // below would show it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(remote->isAgentApi());
  auto remoteScopes = open<AgentScopesController>(target(remoteAgent));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !remoteScopes->resolving(); }, kWaitMs));
  EXPECT_EQ(remoteScopes->providerType(), 1);
  // Both calls are made although the agent is of the wrong kind: the page itself must ignore them,
  // not just a disabled button.
  remoteScopes->selectAll();
  run(remoteScopes->save());
  // The total covers both remote pages: the first was told its kind and sends nothing, the second
  // sends one read to learn it.
  EXPECT_EQ(devAgents().requests().size(), 1) << "only the agent itself was read";

  // With no agent id the page reports the error and closes within onInit, so there is nothing to
  // wait for.
  auto none = open<AgentScopesController>({});
  EXPECT_EQ(toasts.last(), QStringLiteral("E:") + t("ai_agent_scope_target_invalid"));
  EXPECT_EQ(closedWith.size(), 1);
}

// ---------------------------------------------------------------- API scopes

TEST(AgentScopeRules, KnownKeysAreTranslatedOthersShowThemselves) {
  const auto texts = test::englishTexts();
  const AgentScopeRow known = scopeRowFor(QStringLiteral("group.member.role.update"), *texts);
  // The text key is the scope with its dots turned into underscores behind the prefix
  // ai_agent_scope_.
  EXPECT_EQ(known.label, texts->text(QStringLiteral("ai_agent_scope_group_member_role_update")));
  EXPECT_NE(known.description, known.label);
  const AgentScopeRow custom = scopeRowFor(QStringLiteral("custom.scope"), *texts);
  EXPECT_EQ(custom.label, QStringLiteral("custom.scope"));
  EXPECT_EQ(custom.description, QStringLiteral("custom.scope"));
  // Blanks are trimmed before duplicates are compared, empty entries go, and the first occurrence
  // keeps its place: " a ", "", "b", "a" becomes a, b.
  EXPECT_EQ(normalizeScopeList({QStringLiteral(" a "), QString(), QStringLiteral("b"), QStringLiteral("a")}),
            (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(AgentAccessPagesTest, ScopesShowOfferedThenGrantedKeysAndSelectAllKeepsOnlyOffered) {
  auto page = open<AgentScopesController>(target(apiAgent, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->available().isEmpty() && !page->loading(); }, kWaitMs));
  EXPECT_EQ(page->selected(), (QStringList{QStringLiteral("session.send"), QStringLiteral("session.search")}))
      << "the back end's grants";

  // A reply offering a key twice (once with a blank) and granting one it no longer offers.
  AgentScopes state;
  state.available_scopes = {QStringLiteral("session.send"), QStringLiteral(" session.send"),
                            QStringLiteral("owner.call")};
  state.scopes = {QStringLiteral("custom.scope")};
  page->applyServerState(state);
  // Offered keys come first, in the server's order, then granted ones that are no longer offered.
  // The two spellings of session.send merge into one, so three offered and one granted key give
  // three rows.
  EXPECT_EQ(page->displayScopes(), (QStringList{QStringLiteral("session.send"), QStringLiteral("owner.call"),
                                                QStringLiteral("custom.scope")}));
  const QVariantList rows = page->rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(page->selected(), QStringList{QStringLiteral("custom.scope")});
  EXPECT_EQ(rows[2].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("custom.scope"));

  // Created after applyServerState so that the signals of that reset are not counted.
  QSignalSpy rowsChanged(page.get(), &AgentScopesController::rowsChanged);
  page->toggleScope(QStringLiteral("owner.call"), true);
  // Checking a key twice must leave it in the selection once.
  page->toggleScope(QStringLiteral("owner.call"), true);
  EXPECT_EQ(page->selected(), (QStringList{QStringLiteral("custom.scope"), QStringLiteral("owner.call")}));
  EXPECT_EQ(rowsChanged.count(), 0) << "checking keeps the rows";
  page->toggleScope(QStringLiteral("custom.scope"), false);
  // custom.scope was on the page just because it was selected, so unchecking takes it from three
  // rows to two and it cannot be checked again from there.
  EXPECT_EQ(page->displayScopes().size(), 2) << "an unchecked key that is not offered leaves the page";
  page->selectAll();
  EXPECT_EQ(page->selected(), (QStringList{QStringLiteral("session.send"), QStringLiteral("owner.call")}));
  page->clearAll();
  EXPECT_TRUE(page->selected().isEmpty());
}

TEST_F(AgentAccessPagesTest, ASaveTheServerGrantsFullyClosesAPartialOneWarnsAndStays) {
  auto page = open<AgentScopesController>(target(apiAgent, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->available().isEmpty() && !page->loading(); }, kWaitMs));
  page->toggleScope(QStringLiteral("owner.call"), true);
  run(page->save());
  const auto puts = sent("PUT", "/agents/" + apiAgent.toUtf8() + "/scopes");
  ASSERT_EQ(puts.size(), 1);
  // The request carries the complete selection, not the change: the two grants already held, then
  // the newly checked key at the end.
  EXPECT_EQ(bodyOf(puts[0]), (Json{{"scopes", Json::array({"session.send", "session.search", "owner.call"})}}));
  EXPECT_EQ(toasts.last(), QStringLiteral("S:") + t("ai_agent_scope_save_success"));
  ASSERT_EQ(closedWith.size(), 1);
  EXPECT_EQ(closedWith[0], QVariant(true));

  // The server keeps one back: the page says which and shows what is granted.
  devAgents().withholdScope(QStringLiteral("media.upload"));
  auto again = open<AgentScopesController>(target(apiAgent, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !again->available().isEmpty() && !again->loading(); }, kWaitMs));
  again->toggleScope(QStringLiteral("media.upload"), true);
  run(again->save());
  EXPECT_EQ(closedWith.size(), 1) << "the page stays";
  EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("E:")));
  EXPECT_TRUE(toasts.last().contains(t("ai_agent_scope_media_upload")));
  // After a partial grant the selection is replaced by what the server really granted, so the page
  // does not claim a scope the agent lacks.
  EXPECT_FALSE(again->selected().contains(QStringLiteral("media.upload")));
  EXPECT_FALSE(again->busy());

  // A failed save keeps the user's choice.
  devAgents().failRequests(QStringLiteral("/scopes"), 500, 50001, QStringLiteral("store down"));
  // Unlike the partial grant, a failed save brings no new state to show, so the checked key has to
  // survive for another try.
  again->toggleScope(QStringLiteral("group.create"), true);
  run(again->save());
  EXPECT_EQ(toasts.last(), QStringLiteral("E:store down"));
  EXPECT_TRUE(again->selected().contains(QStringLiteral("group.create")));
}

// ---------------------------------------------------------------- context file

TEST_F(AgentAccessPagesTest, TheContextFileComesAndGoesExactlyAsTyped) {
  // Leading blank lines, indentation, a CRLF and trailing newlines are all here because trimming
  // or line-end conversion anywhere on the way would change them.
  const QString stored = QStringLiteral("\n\n  You help with builds.\r\nUse short answers.\n\n");
  ASSERT_TRUE(run(agents->updateContext(apiAgent, stored)));
  auto page = open<AgentContextController>(target(apiAgent));
  EXPECT_FALSE(page->canSave()) << "nothing to save while it loads";
  // The spy must exist before the event loop runs again, since the signal comes from the reply
  // handled inside wait; a later spy could miss it.
  QSignalSpy loaded(page.get(), &AgentContextController::textLoaded);
  ASSERT_TRUE(loaded.wait(kWaitMs));
  EXPECT_EQ(page->text(), stored);
  ASSERT_TRUE(page->canSave());

  page->setText(page->text() + QStringLiteral("  "));
  run(page->save());
  EXPECT_EQ(devAgents().contextOf(apiAgent), stored + QStringLiteral("  "));
  EXPECT_EQ(toasts.last(), QStringLiteral("S:") + t("common_save_success"));
  EXPECT_EQ(closedWith.size(), 1);

  devAgents().failRequests(QStringLiteral("/context"), 500, 50001, QStringLiteral("down"));
  auto failing = open<AgentContextController>(target(apiAgent));
  // The page becoming ready shows that the injected failure does not touch the read, so it is the
  // save alone that fails.
  ASSERT_TRUE(QTest::qWaitFor([&] { return failing->canSave(); }, kWaitMs));
  run(failing->save());
  // The page shows its general error text here and not the server's reason "down".
  EXPECT_EQ(toasts.last(), QStringLiteral("E:") + t("common_error"));
  EXPECT_EQ(closedWith.size(), 1) << "a failed save stays with the text";
  EXPECT_EQ(failing->text(), stored + QStringLiteral("  "));
}

TEST_F(AgentAccessPagesTest, AFailedReadOffersARetryAndCanNeverWipeTheStoredText) {
  ASSERT_TRUE(run(agents->updateContext(apiAgent, QStringLiteral("keep me"))));
  devAgents().failRequests(QStringLiteral("/agents/") + apiAgent, 503, 50001, QStringLiteral("busy"));
  auto page = open<AgentContextController>(target(apiAgent));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->loadFailed(); }, kWaitMs));
  EXPECT_FALSE(page->canSave());
  EXPECT_TRUE(page->text().isEmpty());
  // The setup stored the text with a request to the same context path, which must not be counted
  // below.
  devAgents().clearRequests();
  // Called although canSave is false: save has to refuse by itself, because the empty text on the
  // page would otherwise overwrite "keep me".
  run(page->save());
  EXPECT_TRUE(sent("PUT", "/agents/" + apiAgent.toUtf8() + "/context").isEmpty());
  EXPECT_EQ(devAgents().contextOf(apiAgent), QStringLiteral("keep me"));

  // Status 0 ends the injected failure, so the retry reaches a working back end.
  devAgents().failRequests(QStringLiteral("/agents/") + apiAgent, 0, 0, {});
  QSignalSpy loaded(page.get(), &AgentContextController::textLoaded);
  page->retry();
  ASSERT_TRUE(loaded.wait(kWaitMs));
  EXPECT_FALSE(page->loadFailed());
  EXPECT_EQ(page->text(), QStringLiteral("keep me"));
  EXPECT_TRUE(page->canSave());
}

// ---------------------------------------------------------------- sharing

TEST(AgentShareRules, CandidatesAreNamedByRemarkThenNicknameThenId) {
  EXPECT_EQ(shareCandidateName({QStringLiteral("7"), QStringLiteral(" Boss "), QStringLiteral("Ann"), {}}),
            QStringLiteral("Boss"));
  EXPECT_EQ(shareCandidateName({QStringLiteral("7"), QStringLiteral("  "), QStringLiteral(" Ann"), {}}),
            QStringLiteral("Ann"));
  // The remark and the nickname count as missing when they hold just blanks, so the id is the last
  // resort.
  EXPECT_EQ(shareCandidateName({QStringLiteral("7"), {}, QStringLiteral(" "), {}}), QStringLiteral("7"));
  EXPECT_EQ(letterOf(QString()), QStringLiteral("?"));
  // The emoji takes two UTF-16 units, so the letter must be cut by code point; left(1) would
  // return half a surrogate pair.
  EXPECT_EQ(letterOf(QStringLiteral("\U0001F600 smile")), QStringLiteral("\U0001F600"));
}

TEST_F(AgentAccessPagesTest, SharesAreReReadAfterEachChangeAndAFailedReadIsAnErrorNotNobody) {
  const QString dave = server->addUser(QStringLiteral("dave"), QStringLiteral("dave pass"));
  const QString erin = server->addUser(QStringLiteral("erin"), QStringLiteral("erin pass"));
  const QString frank = server->addUser(QStringLiteral("frank"), QStringLiteral("frank pass"));
  devAgents().shareAgent(apiAgent, dave);
  // Captured by reference in the deps below, so it is declared before the controller and outlives
  // it.
  QStringList prefetched;
  AgentShareDeps d{
      .service = *agents,
      .clock = clock,
      .texts = *texts,
      .friends = {
          .friends =
              [&] {
                // Each friend tests one case: dave already has a share and must not be offered
                // again, erin has a blank remark and falls back to her nickname, frank has no name
                // at all.
                return QList<ShareFriend>{{dave, {}, QStringLiteral("Dave"), {}},
                                          {erin, QStringLiteral(" "), QStringLiteral("Ann"), {}},
                                          {frank, {}, {}, {}}};
              },
          // Nobody's profile is known: a shared user shows the id.
          .displayNameOf = [](const QString&) { return std::optional<QString>(); },
          .avatarUrlOf = [](const QString&) { return std::optional<QString>(); },
          .prefetchProfiles = [&](QStringList ids) -> QCoro::Task<> {
            prefetched << ids;
            co_return;
          },
      },
      .toast = [this](const QString& text,
                      bool error) { toasts << (error ? QStringLiteral("E:") : QStringLiteral("S:")) + text; },
  };
  AgentShareController share(std::move(d), apiAgent, QStringLiteral("Builder"));
  const auto idsOf = [](const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows) out << r.toMap().value(QStringLiteral("userId")).toString();
    return out;
  };
  share.onInit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !share.loading(); }, kWaitMs));
  EXPECT_EQ(idsOf(share.rows()), QStringList{dave});
  // The friend list calls this user Dave, yet the row shows the id: names of shared users come
  // from displayNameOf, which knows nobody here.
  EXPECT_EQ(share.rows()[0].toMap().value(QStringLiteral("name")).toString(), dave);
  EXPECT_EQ(share.rows()[0].toMap().value(QStringLiteral("letter")).toString(), dave.left(1));
  EXPECT_EQ(prefetched, QStringList{dave}) << "names are asked for before the rows show";
  EXPECT_EQ(idsOf(share.candidates()), (QStringList{erin, frank}));
  EXPECT_EQ(share.candidates()[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));

  run(share.grant(erin));
  const auto posts = sent("POST", "/agents/" + apiAgent.toUtf8() + "/shares");
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(bodyOf(posts[0]), (Json{{"shared_to", erin.toStdString()}}));
  EXPECT_EQ(idsOf(share.rows()), (QStringList{dave, erin})) << "the server's list, read again";
  run(share.revoke(dave));
  EXPECT_EQ(count("DELETE", "/agents/" + apiAgent.toUtf8() + "/shares/" + dave.toUtf8()), 1);
  // The grant and the revoke each show their effect as soon as run returns, so the second read of
  // the list belongs to the same task and needs no extra wait.
  EXPECT_EQ(idsOf(share.rows()), QStringList{erin});

  // A reply of 200 with a business error is a failure: the list stays.
  devAgents().failRequests(QStringLiteral("/shares"), 200, 4001, QStringLiteral("not allowed"));
  run(share.grant(frank));
  EXPECT_EQ(toasts.last(), QStringLiteral("E:") + t("ai_agent_share_grant_failed"));
  // frank must not be added ahead of the server's answer, so the refused grant leaves the rows as
  // they were.
  EXPECT_EQ(idsOf(share.rows()), QStringList{erin});
  EXPECT_FALSE(share.busy());
  // The list cannot be read: an error to retry, not "shared with nobody".
  run(share.load());
  EXPECT_TRUE(share.loadFailed());
  // Turns the failure off again. The next read must clear the error flag and bring back erin
  // alone, since the grant to frank was refused.
  devAgents().failRequests(QStringLiteral("/shares"), 0, 0, {});
  run(share.load());
  EXPECT_FALSE(share.loadFailed());
  EXPECT_EQ(idsOf(share.rows()), QStringList{erin});
}

}  // namespace
}  // namespace nolu
