// The setup guide and the quick onboarding over the real agent service and
// the development back end: the task's placeholders, which guide an agent
// gets, a key seen once and a masked hint, the reads a connection check
// makes; a free name for the new agent, the poll rhythm on a manual clock
// (4 s, then 10 s, a time-out after 78 reads), the fake outside program that
// connects at the fifth read, and what a switch of the program sends.
#include "AgentTestFixture.h"
#include "DevAgentClient.h"
#include "agents/setup/AgentSetupGuideController.h"
#include "agents/setup/AgentSetupTask.h"
#include "agents/setup/QuickOnboardController.h"

#include <QTest>

namespace nolu {
namespace {

// Two page controllers, the setup guide and the quick onboarding, are driven here without any QML,
// over the real service and the development server. Each fixture builds its controller with
// callbacks that only write down what the page asked for, such as copies, chats and toasts, and
// the tests compare those lists with the requests the server recorded. Replies still arrive
// through the Qt event loop in real time, and this constant bounds each such wait in milliseconds.
// The poll timing is separate: it runs on a manual clock that moves only when a test advances it.
constexpr int kSetupWaitMs = 10'000;

// A value is missed only if the template uses its placeholder: the first case has no key and gives
// an empty task, while the second has no values at all and keeps its text. Values and result are
// trimmed, and each occurrence of a placeholder is filled, as in the third case.
TEST(AgentSetupTask, PlaceholdersFillInOrderAndAMissingValueEmptiesTheTask) {
  struct Case {
    const char* templ;
    const char* name;
    const char* id;
    const char* key;
    const char* endpoint;
    const char* expected;
  } cases[] = {
      {"run --agent {{agent_id}} --key {{api_key}}", "A", "42", "", "https://x", ""},
      {"  plain text, no values  ", "", "", "", "", "plain text, no values"},
      {"{{api_endpoint}} and {{api_endpoint}}", "", "", "", " https://x ", "https://x and https://x"},
      {"{{agent_name}}: {{agent_id}}", " Coder ", "7", "", "", "Coder: 7"},
      {"   ", "A", "1", "k", "e", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(renderTaskTemplate(QString::fromUtf8(c.templ), QString::fromUtf8(c.name), QString::fromUtf8(c.id),
                                 QString::fromUtf8(c.key), QString::fromUtf8(c.endpoint)),
              QString::fromUtf8(c.expected))
        << c.templ;
}

// The fixture opens the guide page with whatever arguments a test gives it and keeps a record of
// what the page did to its surroundings.
class AgentSetupGuideTest : public test::AgentServiceFixture {
 protected:
  // The init call only starts the loading and returns, so a test can look at the page before the
  // first reply and must then wait for the guides or the task itself.
  std::unique_ptr<AgentSetupGuideController> open(QVariant arguments) {
    AgentSetupGuideDeps deps{
        .service = *agents,
        .clock = clock,
        .texts = *texts,
        .arguments = std::move(arguments),
        .copyToClipboard = [this](const QString& text) { copied << text; },
        .openPrivateChatWithPeer = [this](QString title, QString peer, qint64 type) -> QCoro::Task<QString> {
          // One line holds title, peer and type, so a single comparison checks all three:
          // "Runner|<id>|2" is a chat with an agent called Runner.
          chats << title + u'|' + peer + u'|' + QString::number(type);
          co_return QStringLiteral("s-1");
        },
        .navigateToRoute = [this](QString route, QVariantMap) -> QCoro::Task<> {
          routes << route;
          co_return;
        },
        .closeCurrentPage = [this](QVariant result) { closedWith << result; },
        .toast = [this](const QString& text, bool error) { toasts << QString::fromUtf8(error ? "E:" : "S:") + text; },
    };
    auto c = std::make_unique<AgentSetupGuideController>(std::move(deps));
    c->onInit();
    return c;
  }
  // The result is dereferenced unchecked, so the agent must exist on the server. The call is
  // itself a GET for that agent and adds one to the count below, which is why a test that counts
  // reads clears the request log after using it.
  AgentModel record(const QString& id) { return *run(agents->getAgent(id)); }
  // Only a GET for exactly this agent counts; the list and the guide catalogue have other paths.
  int reads(const QString& id) const { return sent("GET", "/agents/" + id.toUtf8()).size(); }

  QStringList copied;
  QStringList chats;
  QStringList routes;
  QVariantList closedWith;
  // The prefix tells the two kinds of toast apart, "E:" for an error and "S:" for the others.
  QStringList toasts;
};

TEST_F(AgentSetupGuideTest, TheAgentsClientTypeChoosesTheGuideElseTheCataloguesDefault) {
  struct Case {
    const char* clientType;
    // " CODEX " matches once it is trimmed and lower-cased. An empty type and "qwen", which the
    // catalogue does not have, both fall back to its default, "claude".
    const char* expected;
  } cases[] = {{" CODEX ", "codex"}, {"", "claude"}, {"qwen", "claude"}};
  for (const Case& c : cases) {
    const QString id = devAgents().addAgent(userId, QStringLiteral("Helper"), 3, {},
                                            dev::DevAgents::Json{{"agent_client_type", c.clientType}});
    auto page = open(QVariantMap{{QStringLiteral("agent"), QVariant::fromValue(record(id))}});
    // The choice depends on the catalogue, which arrives later, so it can be read only after the
    // guides are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->installGuides().isEmpty(); }, kSetupWaitMs));
    EXPECT_EQ(page->selectedInstallType(), QLatin1String(c.expected)) << c.clientType;
    // The sheet's choice changes the page only; a type the catalogue lacks changes nothing.
    page->selectInstallType(QStringLiteral(" OpenClaw "));
    // The choice made by hand is normalised in the same way, so " OpenClaw " selects "openclaw".
    EXPECT_EQ(page->selectedInstallType(), QStringLiteral("openclaw"));
    page->selectInstallType(QStringLiteral("nothing"));
    EXPECT_EQ(page->selectedInstallType(), QStringLiteral("openclaw"));
  }
  // The log is not cleared between the cases, so this covers each page opened above.
  for (const auto& r : server->agents()->requests()) EXPECT_NE(r.method, "PUT") << "the choice stays on the page";
}

TEST_F(AgentSetupGuideTest, AnIdAloneIsReadFirstAndNoArgumentsShowTheErrorAtOnce) {
  const QString id = devAgents().addAgent(userId, QStringLiteral("Builder"), 3);
  // The spaces around the id must be gone before the read, or the count of GETs under the plain id
  // below would be 0.
  auto page = open(QVariantMap{{QStringLiteral("agent_id"), QStringLiteral("  ") + id + u' '}});
  // The event loop has not turned since the page opened, so the reply cannot have come yet and
  // this is the first state a user sees.
  EXPECT_TRUE(page->loadingAgent()) << "the spinner first";
  EXPECT_FALSE(page->hasAgent());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->installGuides().isEmpty(); }, kSetupWaitMs));
  EXPECT_EQ(page->agentName(), QStringLiteral("Builder"));
  EXPECT_EQ(reads(id), 1);
  EXPECT_TRUE(page->setupTask().isEmpty()) << "a read carries no key, and every task here needs it";

  server->agents()->clearRequests();
  // A string is not a map of arguments and leaves the page with neither an agent nor an id. It
  // must then not wait for a read that will not happen, and a retry has nothing to repeat.
  auto empty = open(QVariant(QStringLiteral("not a map")));
  EXPECT_FALSE(empty->loadingAgent());
  EXPECT_FALSE(empty->hasAgent());
  empty->retryLoad();
  EXPECT_FALSE(empty->loadingAgent());
  EXPECT_TRUE(server->agents()->requests().isEmpty()) << "nothing to read";
}

TEST_F(AgentSetupGuideTest, AKeySeenOnceStaysAHintIsMaskedAndOnlyTheRealKeyIsCopied) {
  // The create is handed straight to the back end, because its answer is the one that carries the
  // full key; a later read of the agent brings only a hint.
  dev::DevHttpRequest create;
  create.method = "POST";
  create.rawPath = "/v1/agents/create";
  create.path = QString::fromUtf8(create.rawPath);
  create.body = R"({"agent_name":"Keyed","provider_type":3,"agent_client_type":"claude"})";
  const dev::DevRestResult made = devAgents().handle(create, userId);
  AgentModel withKey = AgentModel::fromJson(Json::parse(made.data.dump())).value();
  ASSERT_FALSE(withKey.api_key.isEmpty());

  auto page = open(QVariant::fromValue(withKey));  // a bare agent counts as {agent}
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->setupTask().isEmpty(); }, kSetupWaitMs));
  EXPECT_TRUE(page->setupTask().contains(withKey.api_key));
  // The check replaces the agent with a fresh record that lacks the key, so the page has to carry
  // over the key it was opened with. Otherwise the task would become empty after the first check.
  run(page->checkConnection());  // the read brings only the hint
  EXPECT_EQ(page->apiKeyDisplay(), withKey.api_key);
  page->copyTask();
  ASSERT_EQ(copied.size(), 1);
  EXPECT_TRUE(copied[0].contains(withKey.api_key));

  // This page gets a record that was read, not created, so it has never seen the full key.
  auto later = open(QVariantMap{{QStringLiteral("agent"), QVariant::fromValue(record(withKey.id))}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !later->installGuides().isEmpty(); }, kSetupWaitMs));
  // The mask is eight bullets, whatever the length of the key, and then its last four characters:
  // a key ending in "wxyz" shows eight bullets and "wxyz".
  EXPECT_EQ(later->apiKeyDisplay(), QString(8, QChar(0x2022)) + withKey.api_key.right(4));
  EXPECT_FALSE(later->hasApiKey());
  EXPECT_TRUE(later->setupTask().isEmpty()) << "a task without its key is not offered";
  // Nothing may reach the clipboard here, so the count stays at the one copy made above. The toast
  // list has a single entry for the same reason.
  later->copyValue(later->apiKey());
  EXPECT_EQ(copied.size(), 1) << "the masked hint is never copied";
  EXPECT_EQ(toasts, QStringList{QStringLiteral("S:") + texts->text(QStringLiteral("ai_agent_api_copied"))});
}

TEST_F(AgentSetupGuideTest, ThePrimaryButtonChecksWhileOfflineOnceAtATimeAndChatsWhenOnline) {
  const QString id = devAgents().addAgent(userId, QStringLiteral("Runner"), 3);
  auto page = open(QVariantMap{{QStringLiteral("agent"), QVariant::fromValue(record(id))}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->installGuides().isEmpty(); }, kSetupWaitMs));
  // Opening the page and fetching the record made requests of their own; clearing them here makes
  // the later counts speak only for the button.
  server->agents()->clearRequests();
  // The call returns while its check is still running, so the second press falls into the same
  // check, which is what the single read below proves.
  page->primaryAction();
  page->primaryAction();  // a second check while one runs is ignored
  EXPECT_TRUE(page->isBusy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->checking(); }, kSetupWaitMs));
  EXPECT_EQ(reads(id), 1);
  EXPECT_TRUE(chats.isEmpty());

  // The back end changes without telling the page, which learns of it from the next check. Only
  // then does the same button open a chat.
  devAgents().setAgentOnline(id, true);
  run(page->checkConnection());
  EXPECT_TRUE(page->isOnline());
  page->primaryAction();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, kSetupWaitMs));
  EXPECT_EQ(chats, QStringList{QStringLiteral("Runner|") + id + QStringLiteral("|2")});
  page->finish();
  ASSERT_EQ(closedWith.size(), 1);
  // The page closes with the agent itself as its result, so whoever opened it gets the record the
  // page ended with.
  EXPECT_EQ(closedWith[0].value<AgentModel>().id, id);

  // Another kind of agent has nothing to check: its primary button chats.
  const QString remote = devAgents().addAgent(userId, QStringLiteral("Remote"), 1);
  // Provider type 1 in place of 3 makes this an agent without a setup of its own. The log was
  // cleared after the first page had read the catalogue, so a catalogue request found below could
  // only be this page's.
  auto ready = open(QVariantMap{{QStringLiteral("agent"), QVariant::fromValue(record(remote))}});
  EXPECT_FALSE(ready->isAgentApi());
  ready->primaryAction();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chats.size() == 2; }, kSetupWaitMs));
  EXPECT_TRUE(sent("GET", "/agents/agent-api/install-guides").isEmpty()) << "only an API agent reads the catalogue";
}

// The fixture opens the onboarding page on a manual clock, so ten minutes of polling pass without
// real waiting and each poll falls at a known moment.
class QuickOnboardTest : public test::AgentServiceFixture {
 protected:
  std::unique_ptr<QuickOnboardController> open() {
    QuickOnboardDeps deps{
        .service = *agents,
        .clock = manual,
        .texts = *texts,
        .copyToClipboard = [this](const QString& text) { copied << text; },
        .sendToAgentChat = [this](QString text, QString name, QString id) -> QCoro::Task<std::optional<QString>> {
          // The probe and the id it returns are made up here; the page needs an answer to take the
          // message as delivered.
          probes << text + u'|' + name + u'|' + id;
          co_return QStringLiteral("s-9");
        },
        .openPrivateChatWithPeer = [this](QString title, QString peer, qint64 type) -> QCoro::Task<QString> {
          chats << title + u'|' + peer + u'|' + QString::number(type);
          co_return QStringLiteral("s-1");
        },
        .toast = [this](const QString& text, bool error) { toasts << QString::fromUtf8(error ? "E:" : "S:") + text; },
    };
    auto c = std::make_unique<QuickOnboardController>(std::move(deps));
    c->onInit();
    // This is an EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A
    // page without guides is still returned and fails in the test that uses it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c->installGuides().isEmpty(); }, kSetupWaitMs));
    return c;
  }
  void loadAgents() { run(agents->loadAgents()); }
  // The agent list is loaded before the choice, since the free name is looked up among the agents
  // the service holds. On return the agent exists and the first poll is armed.
  std::unique_ptr<QuickOnboardController> created(const QString& type) {
    auto page = open();
    loadAgents();
    run(page->chooseType(type));
    EXPECT_EQ(page->step(), QuickOnboardController::Step::install);
    return page;
  }
  int reads(const QString& id) const { return sent("GET", "/agents/" + id.toUtf8()).size(); }
  // One poll: the clock reaches its moment, then its read comes back.
  bool tick(QuickOnboardController& page, qint64 ms, int readsBefore) {
    // Advancing the clock makes the poll due, but its request and reply still go through the event
    // loop, hence the wait that follows.
    manual.advance(ms);
    // Both conditions are needed: the server records the read before the page has handled the
    // reply, and a clock advanced in between would run ahead of the next poll. The count must
    // match exactly, so two reads in one step fail as well.
    return QTest::qWaitFor([&] { return reads(page.agentId()) == readsBefore + 1 && !page.polling(); }, kSetupWaitMs);
  }

  ManualClock manual;
  QStringList copied;
  QStringList probes;
  QStringList chats;
  QStringList toasts;
};

// Names are compared without regard to case: "Coder" and "coder-2" are both taken, so the next one
// is "Coder-3". The suffix has no upper limit at two digits: with "X" and "x-2" to "x-99" taken,
// the result is "X-100".
TEST_F(QuickOnboardTest, TheNewAgentTakesTheFirstFreeNameAndCountsOnPastNinetyNine) {
  devAgents().addAgent(userId, QStringLiteral("Coder"), 1);
  devAgents().addAgent(userId, QStringLiteral("coder-2"), 1);
  devAgents().addAgent(userId, QStringLiteral("X"), 1);
  for (int n = 2; n <= 99; ++n) devAgents().addAgent(userId, QStringLiteral("x-%1").arg(n), 1);
  auto page = open();
  loadAgents();
  EXPECT_EQ(page->uniqueAgentName(QStringLiteral("Coder")), QStringLiteral("Coder-3"));
  EXPECT_EQ(page->uniqueAgentName(QStringLiteral("X")), QStringLiteral("X-100"));
  EXPECT_EQ(page->uniqueAgentName(QStringLiteral("Fresh")), QStringLiteral("Fresh"));

  // The request for a guide with the label "Claude Code" while that name is taken.
  devAgents().addAgent(userId, QStringLiteral("Claude Code"), 3);
  // The agent was added behind the service's back, so without this load its name would still pass
  // as free.
  loadAgents();
  run(page->chooseType(QStringLiteral(" Claude ")));
  const auto posts = sent("POST", "/agents/create");
  ASSERT_EQ(posts.size(), 1);
  // The byte comparison fixes the whole request: the suffixed name, provider type 3, the root
  // category "0" and the normalised type, although the choice was given as " Claude ".
  EXPECT_EQ(posts[0].body, QByteArray(R"({"agent_name":"Claude Code-2","introduction":"","provider_type":3,)"
                                      R"("category_id":"0","agent_client_type":"claude"})"));
  EXPECT_EQ(page->agentName(), QStringLiteral("Claude Code-2"));
  // The page already has its agent, so another choice must not create a second one; a change of
  // program goes through the switch instead.
  run(page->chooseType(QStringLiteral("codex")));
  EXPECT_EQ(sent("POST", "/agents/create").size(), 1) << "one agent per page";
}

TEST_F(QuickOnboardTest, AnAgentThatNeverConnectsIsRead78TimesThenKeepWaitingStartsAgain) {
  auto page = created(QStringLiteral("claude"));
  const QString id = page->agentId();
  // One millisecond short of the first poll; the single millisecond added below then sets it off,
  // which pins the delay to exactly 4 s.
  manual.advance(3'999);
  QCoreApplication::processEvents();
  EXPECT_EQ(reads(id), 0) << "the first read comes 4 s after the create";
  int n = 0;
  ASSERT_TRUE(tick(*page, 1, n++));
  // Thirty reads at 4 s each bring the waiting to 120 s, the point where the rhythm changes.
  for (; n < 30;) ASSERT_TRUE(tick(*page, 4'000, n++)) << n;
  // From 120 s of waiting on, every 10 s.
  manual.advance(9'999);
  QCoreApplication::processEvents();
  EXPECT_EQ(reads(id), 30);
  ASSERT_TRUE(tick(*page, 1, n++));
  // Read 31 came at 130 s, and 47 more at 10 s each end with read 78 at 120 + 48 * 10 = 600 s, so
  // the page gives up after ten minutes.
  for (; n < 78;) ASSERT_TRUE(tick(*page, 10'000, n++)) << n;
  EXPECT_TRUE(page->timedOut());
  EXPECT_FALSE(page->pollArmed());
  // A minute is six of the slow intervals, enough for a poll left armed to show itself.
  manual.advance(60'000);
  QCoreApplication::processEvents();
  EXPECT_EQ(reads(id), 78) << "nothing after the time-out";

  // The wait starts over and does not resume at the slow rhythm: after the immediate read, the
  // next one comes after 4 s again, not 10.
  run(page->keepWaiting());
  EXPECT_EQ(reads(id), 79) << "read at once";
  EXPECT_FALSE(page->timedOut());
  EXPECT_TRUE(page->pollArmed());
  ASSERT_TRUE(tick(*page, 4'000, 79)) << "and 4 s later again";
}

TEST_F(QuickOnboardTest, AProgramConnectingAtTheFifthReadIsGreetedOnceAndNoMoreReadsFollow) {
  // This is set before the agent exists, so its very first read is already counted. The fifth one,
  // at 20 s, finds the agent online.
  server->agentClient()->connectAtRead(5);
  auto page = created(QStringLiteral("codex"));
  const QString id = page->agentId();
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(tick(*page, 4'000, n)) << n;
  // The greeting is sent after the read that found the agent online, so the end of the poll alone
  // does not mean it was delivered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->probeDelivered(); }, kSetupWaitMs));
  EXPECT_EQ(page->step(), QuickOnboardController::Step::online);
  // The list is compared whole, so a second greeting would fail here. The agent has the name of
  // the chosen guide, "Codex CLI", as no other agent had taken it.
  EXPECT_EQ(probes, QStringList{texts->text(QStringLiteral("ai_agent_quick_probe_message")) +
                                QStringLiteral("|Codex CLI|") + id});
  EXPECT_FALSE(page->pollArmed());
  // Two minutes would hold thirty of the fast polls, so the count of 5 shows that the loop has
  // ended.
  manual.advance(120'000);
  QCoreApplication::processEvents();
  EXPECT_EQ(reads(id), 5);
  run(page->keepWaiting());  // online: a read, but no new loop and no second probe
  EXPECT_FALSE(page->pollArmed());
  EXPECT_EQ(probes.size(), 1);
}

TEST_F(QuickOnboardTest, ASwitchRenamesOnlyWhileTheNameIsTheGeneratedOne) {
  auto page = created(QStringLiteral("claude"));
  const QByteArray path = "/agents/" + page->agentId().toUtf8();
  // The type is compared after lower-casing, so "CLAUDE" is the current choice and there is
  // nothing to change.
  run(page->switchType(QStringLiteral("CLAUDE")));
  EXPECT_TRUE(sent("PUT", path).isEmpty()) << "the type already chosen sends nothing";
  run(page->switchType(QStringLiteral("codex")));
  ASSERT_EQ(sent("PUT", path).size(), 1);
  // The agent still has the name made from the old guide, so the switch sends the new guide's name
  // along with the type.
  EXPECT_EQ(sent("PUT", path)[0].body, QByteArray(R"({"agent_client_type":"codex","agent_name":"Codex CLI"})"));
  EXPECT_EQ(page->agentName(), QStringLiteral("Codex CLI"));
  EXPECT_TRUE(page->setupTask().startsWith(QStringLiteral("codex --remote")));

  // Renamed elsewhere: the next switch leaves the name alone.
  dev::DevHttpRequest rename;
  rename.method = "PUT";
  rename.rawPath = "/v1" + path;
  rename.path = QString::fromUtf8(rename.rawPath);
  rename.body = R"({"agent_name":"My bot"})";
  // The rename goes straight to the back end, as if done on another device, so the page still
  // holds the old name until its next read.
  devAgents().handle(rename, userId);
  // The poll due after 4 s brings the new name to the page. A switch made before that would still
  // take the old, generated name for current and overwrite "My bot".
  manual.advance(4'000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->agentName() == QStringLiteral("My bot"); }, kSetupWaitMs));
  run(page->switchType(QStringLiteral("claude")));
  // The body has no name at all, so the server keeps "My bot" and only the type changes.
  EXPECT_EQ(sent("PUT", path).last().body, QByteArray(R"({"agent_client_type":"claude"})"));
}

TEST_F(QuickOnboardTest, AFailedCreateShowsTheServersReasonAndTheChoiceStays) {
  // The refusal is set up before the page makes its request, and its message is meant to reach the
  // user unchanged.
  devAgents().failRequests(QStringLiteral("/agents/create"), 400, 10003, QStringLiteral("quota reached"));
  auto page = open();
  run(page->chooseType(QStringLiteral("claude")));
  // The page stays at the step of choosing with the type still selected, so the user can try again
  // without picking it anew.
  EXPECT_EQ(page->step(), QuickOnboardController::Step::selectType);
  EXPECT_EQ(page->selectedInstallType(), QStringLiteral("claude"));
  EXPECT_FALSE(page->creating());
  EXPECT_EQ(toasts, QStringList{QStringLiteral("E:quota reached")});
  // No agent was made, so there is nothing to read and the poll must not start.
  EXPECT_FALSE(page->pollArmed());
}

}  // namespace
}  // namespace nolu
