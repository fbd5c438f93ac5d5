// An agent's skills from a chat, over the IM link to the development back
// end on a manual clock: the four requests (their packets, replies, failures
// and time-outs) and the chat's skill panel running them.
#include "AuditLinkFixture.h"
#include "DevAgentToolbar.h"
#include "DevSkills.h"
#include "audit_skills/skills/AgentSkillRequests.h"
#include "audit_skills/skills/SkillLibraryPanelState.h"
#include "core/prefs/ChatSkillUsageService.h"
#include "support/platform/FakePreferenceStore.h"

#include <QCoroTask>
#include <QSignalSpy>

namespace nolu {
namespace {

using test::AuditLinkFixture;

// Tests run either the requests themselves through req or a panel built over that same req, so
// both share one link, one clock and one applied list. The callbacks and signals only append to
// the lists at the end of the class; a test waits for an entry to appear and then checks what it
// says.
class AgentSkills : public AuditLinkFixture {
 protected:
  // A fatal failure in the base set-up only returns from that function, so it is checked here
  // before server and im are used. The agent is switched on before its id is read, and an empty id
  // stops the test before any request can be made with it.
  void SetUp() override {
    AuditLinkFixture::SetUp();
    if (HasFatalFailure()) return;
    server->messaging()->setDemoAgentEnabled(true);
    agentId = server->messaging()->agentUserId();
    ASSERT_FALSE(agentId.isEmpty());
    // req is an optional so that it can be built here, once the base set-up has made im ready. The
    // callback takes the place of the chat's toolbar: it keeps each payload handed to it and
    // returns true.
    req.emplace(*im, [this](const Json& payload) {
      applied << payload;
      return true;
    });
  }

  // The toolbar the server holds for the chat, as the client reads it.
  AgentToolbarSnapshot serverSnapshot() {
    return parseAgentToolbarSnapshot(server->messaging()->agentToolbar().snapshot(sessionId)).value();
  }
  // The panel starts from the toolbar as the server holds it at the time of the call, read
  // directly and not through a request. Its commands and its library skills come from the same
  // snapshot, so the two tabs agree at the start.
  std::unique_ptr<SkillLibraryPanelState> openPanel() {
    const AgentToolbarSnapshot snapshot = serverSnapshot();
    // The callbacks capture the fixture and write into its lists, so a panel must not outlive the
    // test; the tests hold it in a local variable, which goes before the fixture does.
    SkillPanelDeps deps{
        .requests = *req,
        .usage = usage,
        .onCommandSelected = [this](const AgentToolbarCommand& c) { chosen << c.name; },
        .insertText = [this](const QString& text) { inserted << text; },
        .showToast = [this](const QString& text, bool) { toasts << text; },
        .confirm = [this](QString title, QString, QString, QString) -> QCoro::Task<bool> {
          // The title is recorded before the answer is given, so a refused question is counted
          // too. Nothing here suspends, which means that the answer is ready as soon as the panel
          // awaits it.
          asked << title;
          co_return confirmAnswer;
        },
    };
    SkillPanelInputs inputs{QStringLiteral("Commands"),
                            toolbarCommandsFor(snapshot, QStringLiteral("commands")),
                            snapshot.library_skills,
                            QStringLiteral("commands"),
                            agentId,
                            sessionId};
    auto panel = std::make_unique<SkillLibraryPanelState>(std::move(deps), std::move(inputs));
    QObject::connect(panel.get(), &SkillLibraryPanelState::notice, [this](const QString& t) { notices << t; });
    return panel;
  }
  // Gives the first row with that name. For an absent name the map is empty and its fields read as
  // false or as an empty text, so a check for false passes without a row as well; a check on a
  // text field shows that the row is there.
  static QVariantMap rowNamed(const QVariantList& rows, const QString& name) {
    for (const QVariant& r : rows) {
      if (r.toMap().value("name").toString() == name) return r.toMap();
    }
    return {};
  }
  static QStringList names(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows) out << r.toMap().value("name").toString();
    return out;
  }
  // Runs the event loop in real time until the condition holds or kWaitMs is over. It does not
  // move the manual clock, so a request's time-out comes only from clock.advance().
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }

  QString agentId;
  QList<Json> applied;
  std::optional<AgentSkillRequests> req;
  // Declared before usage, which keeps working on its address: members are destroyed in reverse
  // order, so the store is still there when the service goes.
  test::FakePreferenceStore prefs;
  ChatSkillUsageService usage{&prefs};
  QStringList chosen, inserted, toasts, notices, asked;
  // Read each time a question is asked, so one test can refuse first and agree later with the same
  // panel.
  bool confirmAnswer = true;
};

TEST(AgentSkillPayload, KeysComeInOrderAndForceOnlyWhenGiven) {
  struct Case {
    std::optional<QString> force;
    const char* json;
  };
  // The first two cases expect the same text: a null QString counts as no force, just like an
  // absent one, and the key is left out instead of being sent with an empty value.
  const Case cases[] = {
      {std::nullopt, R"({"agent_id":"a","session_id":"s","name":"lint","scope":"global"})"},
      {QString(), R"({"agent_id":"a","session_id":"s","name":"lint","scope":"global"})"},
      {QStringLiteral("replace_with_link"),
       R"({"agent_id":"a","session_id":"s","name":"lint","scope":"global","force":"replace_with_link"})"},
  };
  // The dumped texts are compared, not the parsed values, so a change in the order of the keys
  // fails here even when the contents are equal.
  for (const Case& c : cases)
    EXPECT_EQ(agentSkillPayload("a", "s", QStringLiteral("lint"), QStringLiteral("global"), c.force).dump(), c.json);
  // Values travel as given, spaces and all.
  EXPECT_EQ(agentSkillPayload(" a ", "s").dump(), R"({"agent_id":" a ","session_id":"s"})");
}

TEST_F(AgentSkills, EachRequestIsAnsweredByItsOwnReplyAndTheServersErrorIsTheFailure) {
  // QCoro::waitFor runs an event loop until the task ends, so each request here has its reply
  // before the next one is sent.
  const SkillReply<Json> enabled = QCoro::waitFor(
      req->enableAgentSkill(agentId, QStringLiteral("review-pr"), QStringLiteral("project"), {}, sessionId));
  ASSERT_TRUE(enabled.ok()) << enabled.failure.toStdString();
  EXPECT_EQ((*enabled.value)["state"], "link");
  // Taken before the second enable below, while the first frame of this type is the only one. The
  // expected text comes from agentSkillPayload because the ids are known only at run time.
  const Json payload = sent("agent_skill_enable").front()["payload"];
  EXPECT_EQ(payload.dump(),
            agentSkillPayload(agentId, sessionId, QStringLiteral("review-pr"), QStringLiteral("project")).dump());
  // A skill that cannot be linked: the agent's own text.
  const SkillReply<Json> refused = QCoro::waitFor(
      req->enableAgentSkill(agentId, QStringLiteral("team-notes"), QStringLiteral("global"), {}, sessionId));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure, QStringLiteral("cannot link a skill that is unavailable"));
  EXPECT_TRUE(QCoro::waitFor(req->uploadAgentSkill(agentId, QStringLiteral("lint"), sessionId)).ok());
  // Looks at the server's own record, since a good reply alone would not show that the upload
  // changed anything.
  EXPECT_EQ(server->messaging()->agentSkills().find(QStringLiteral("lint"))->syncState, QStringLiteral("synced"));

  // The refresh hands the whole reply to the chat's toolbar, then gives its
  // snapshot, with the linked skill now among the commands.
  const SkillReply<AgentToolbarSnapshot> refreshed = QCoro::waitFor(req->refreshAgentSkills(agentId, sessionId));
  ASSERT_TRUE(refreshed.ok()) << refreshed.failure.toStdString();
  // One entry after two enables, an upload and a refresh: only the refresh passes its reply to the
  // toolbar callback.
  ASSERT_EQ(applied.size(), 1);
  EXPECT_TRUE(applied.front().contains("snapshot"));
  EXPECT_EQ(refreshed.value->library_skills.size(), 5);
  QStringList commandNames;
  for (const AgentToolbarCommand& c : toolbarCommandsFor(*refreshed.value, QStringLiteral("commands")))
    commandNames << c.name;
  EXPECT_TRUE(commandNames.contains(QStringLiteral("review-pr"))) << commandNames.join(',').toStdString();
}

TEST_F(AgentSkills, WithoutAnAuthenticatedLinkEveryRequestFailsAtOnceWithItsSendText) {
  im->disconnect();
  // The requests must start after the link has left the connected stage; before that they could
  // still be sent and would wait for a reply.
  ASSERT_TRUE(waitFor([&] { return im->stage() != ImConnectionStage::connected; }));
  // The clock is never advanced in this test, so these failures cannot be time-outs. The texts
  // differ in the verb: 启用 for enable, 卸载 for disable, 刷新 for refresh and 上传 for upload.
  EXPECT_EQ(QCoro::waitFor(req->enableAgentSkill(agentId, "lint", "global", {}, sessionId)).failure,
            QStringLiteral("发送启用请求失败"));
  EXPECT_EQ(QCoro::waitFor(req->disableAgentSkill(agentId, "lint", "global", sessionId)).failure,
            QStringLiteral("发送卸载请求失败"));
  EXPECT_EQ(QCoro::waitFor(req->refreshAgentSkills(agentId, sessionId)).failure, QStringLiteral("发送刷新请求失败"));
  EXPECT_EQ(QCoro::waitFor(req->uploadAgentSkill(agentId, "lint", sessionId)).failure,
            QStringLiteral("发送上传请求失败"));
  // A failed send must leave no entry behind, or it would wait for a reply that cannot come.
  EXPECT_EQ(im->pendingRequests().pendingCount(), 0);
}

// The enable gives up after 15 s; a refresh waits 20 s, so a reply after
// 16 s still completes it, and one without a snapshot gives an empty one.
TEST_F(AgentSkills, AnEnableEndsAfter15SecondsWhileARefreshStillTakesALateReply) {
  // The server receives these two types but does not answer them, so both requests stay open until
  // the clock or a pushed frame ends them.
  server->imServer()->ignoreRequests(QStringLiteral("agent_skill_enable"));
  server->imServer()->ignoreRequests(QStringLiteral("agent_skill_refresh"));
  std::optional<SkillReply<Json>> enable;
  std::optional<SkillReply<AgentToolbarSnapshot>> refresh;
  [&]() -> QCoro::Task<> { enable = co_await req->enableAgentSkill(agentId, "lint", "project", {}, sessionId); }();
  [&]() -> QCoro::Task<> { refresh = co_await req->refreshAgentSkills(agentId, sessionId); }();
  // Both frames must have reached the server before the clock moves; the refresh frame is also
  // needed below for its seq.
  ASSERT_TRUE(waitFor([&] { return !sent("agent_skill_refresh").empty() && !sent("agent_skill_enable").empty(); }));
  // This is 1,000 ms past the limit of the enable and 4,000 ms short of that of the refresh, so
  // one step separates the two.
  clock.advance(16'000);
  ASSERT_TRUE(waitFor([&] { return enable.has_value(); }));
  EXPECT_EQ(enable->failure, QStringLiteral("启用请求超时"));
  EXPECT_FALSE(refresh.has_value());
  // A reply finds its request by seq, so the hand-made frame has to repeat the number that the
  // client sent.
  const Json seq = sent("agent_skill_refresh").front()["seq"];
  server->imServer()->pushTo(userId, dev::ImSocketServer::frame(QStringLiteral("agent_skill_refresh_resp"), seq,
                                                                Json{{"session_id", sessionId.toStdString()}}));
  ASSERT_TRUE(waitFor([&] { return refresh.has_value(); }));
  ASSERT_TRUE(refresh->ok()) << refresh->failure.toStdString();
  EXPECT_TRUE(refresh->value->items.isEmpty());
  EXPECT_TRUE(refresh->value->library_skills.isEmpty());
  // The reply went to the toolbar callback even though it had no snapshot in it.
  EXPECT_EQ(applied.size(), 1);
}

TEST(AgentSkillOrder, RecentSkillsComeFirstAndTheRestKeepTheirOrder) {
  QList<AgentToolbarCommand> commands;
  for (const char* exec : {"/a", "/b", "/c", "/d"}) commands << AgentToolbarCommand{{}, exec, {}, exec, false, {}};
  const auto order = [](const QList<AgentToolbarCommand>& sorted) {
    QStringList out;
    for (const AgentToolbarCommand& c : sorted) out << c.exec;
    return out.join(' ');
  };
  EXPECT_EQ(order(sortedSkills(commands, {})), "/a /b /c /d");
  // The recent list sets the order: /c comes before /a because it stands earlier there. /x matches
  // no command and is passed over without leaving a gap, and /b and /d follow in their given
  // order.
  EXPECT_EQ(order(sortedSkills(commands, {"/c", "/x", "/a"})), "/c /a /b /d");
  // The 50th recent name still comes before the names not in the list.
  QStringList recent;
  // These 49 names match no command, so /d at index 49 is the only recent one and moves to the
  // front.
  for (int i = 0; i < 49; ++i) recent << QStringLiteral("/other%1").arg(i);
  recent << "/d";
  EXPECT_EQ(order(sortedSkills(commands, recent)), "/d /a /b /c");
}

TEST_F(AgentSkills, DisablingALinkedSkillUpdatesItsRowAndARefreshDropsItsCommand) {
  auto panel = openPanel();
  EXPECT_TRUE(names(panel->enabledRows()).contains(QStringLiteral("lint")));
  const QVariantMap lint = rowNamed(panel->libraryRows(), QStringLiteral("lint"));
  EXPECT_EQ(lint.value("subtitle").toString(), QStringLiteral("Lint the project\nG: linked · P: not enabled"));
  EXPECT_TRUE(lint.value("canDisable").toBool());
  // One active scope: disabled at once, without a sheet.
  EXPECT_EQ(panel->disablePlan(QStringLiteral("lint")).value("action"), QStringLiteral("started"));
  // Checked before the event loop runs again, so disablePlan() itself must have started the
  // request and marked the row.
  EXPECT_EQ(rowNamed(panel->libraryRows(), QStringLiteral("lint")).value("trailing"), QStringLiteral("spinner"));
  ASSERT_TRUE(waitFor([&] { return !notices.isEmpty(); }));
  EXPECT_EQ(notices.front(), QStringLiteral("lint disabled"));
  // The library row changes with the reply to the disable, without a refresh. The command on the
  // other tab goes only with the new snapshot fetched below.
  EXPECT_FALSE(rowNamed(panel->libraryRows(), QStringLiteral("lint")).value("canDisable").toBool());
  EXPECT_EQ(server->messaging()->agentSkills().find(QStringLiteral("lint"))->global, QStringLiteral("none"));

  panel->refresh();
  EXPECT_TRUE(panel->refreshing());
  ASSERT_TRUE(waitFor([&] { return !panel->refreshing(); }));
  EXPECT_FALSE(names(panel->enabledRows()).contains(QStringLiteral("lint")));
  // The disable handed nothing to the toolbar callback; the one entry is from the refresh.
  EXPECT_EQ(applied.size(), 1);
  // Search filters both tabs on names and descriptions.
  panel->setSearchText(QStringLiteral("  STAGING "));
  EXPECT_EQ(names(panel->libraryRows()), QStringList{QStringLiteral("deploy")});
  EXPECT_TRUE(panel->enabledRows().isEmpty());
}

// A skill in a folder of the agent's own is linked only after asking, and
// then with the force; the command goes into the composer.
TEST_F(AgentSkills, ReplacingAnOwnFolderAsksFirstAndSendsTheForce) {
  auto panel = openPanel();
  // A scope that holds the agent's own folder is still offered as a choice; the question comes
  // only when enable() is called for it.
  const QVariantList choices = panel->enablePlan(QStringLiteral("deploy")).value("choices").toList();
  ASSERT_EQ(choices.size(), 2);
  EXPECT_TRUE(choices[0].toMap().value("enabled").toBool());
  EXPECT_EQ(choices[0].toMap().value("subtitle").toString(), QStringLiteral("own folder"));
  confirmAnswer = false;
  // Refused: the panel asks once and stops, and no enable may reach the server.
  panel->enable(QStringLiteral("deploy"), QStringLiteral("global"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.front(), QStringLiteral("Replace the folder of deploy?"));
  EXPECT_TRUE(sent("agent_skill_enable").empty());
  confirmAnswer = true;
  panel->enable(QStringLiteral("deploy"), QStringLiteral("global"));
  // The notice is read below without another wait, so it has to be out by the time the command is
  // in the composer.
  ASSERT_TRUE(waitFor([&] { return !inserted.isEmpty(); }));
  // The first enable frame is the one sent after the yes, because the refused try sent none.
  EXPECT_EQ(sent("agent_skill_enable").front()["payload"]["force"], "replace_with_link");
  // The command is inserted with a space after it, not sent.
  EXPECT_EQ(inserted, QStringList{QStringLiteral("/deploy ")});
  EXPECT_EQ(notices.back(), QStringLiteral("deploy enabled"));
  EXPECT_TRUE(rowNamed(panel->libraryRows(), QStringLiteral("deploy")).value("canDisable").toBool());
}

// The time-out's own text ends the enable; the row loses its spinner and
// keeps its state.
TEST_F(AgentSkills, AnEnableThatTimesOutSaysSoAndTheRowKeepsItsState) {
  server->imServer()->ignoreRequests(QStringLiteral("agent_skill_enable"));
  auto panel = openPanel();
  panel->enable(QStringLiteral("review-pr"), QStringLiteral("global"));
  // The request must be out before the clock moves, so that the whole 15 s are counted from its
  // start.
  ASSERT_TRUE(waitFor([&] { return !sent("agent_skill_enable").empty(); }));
  EXPECT_EQ(rowNamed(panel->libraryRows(), QStringLiteral("review-pr")).value("trailing"), QStringLiteral("spinner"));
  // One millisecond short of the limit. Events are processed before the check, so a time-out that
  // came too early would show up as a notice.
  clock.advance(14'999);
  QCoreApplication::processEvents();
  EXPECT_TRUE(notices.isEmpty());
  clock.advance(1);
  ASSERT_TRUE(waitFor([&] { return !notices.isEmpty(); }));
  // The panel puts its own words and "Exception: " before the failure text of the request, which
  // stays as it is.
  EXPECT_EQ(notices.front(), QStringLiteral("Could not enable: Exception: 启用请求超时"));
  const QVariantMap row = rowNamed(panel->libraryRows(), QStringLiteral("review-pr"));
  EXPECT_EQ(row.value("trailing"), QStringLiteral("buttons"));
  EXPECT_FALSE(row.value("canDisable").toBool());
  EXPECT_TRUE(inserted.isEmpty());
}

TEST_F(AgentSkills, AModifiedSkillUploadsAfterAskingAndTheOthersShowWhatTheyOffer) {
  auto panel = openPanel();
  const QVariantMap lint = rowNamed(panel->enabledRows(), QStringLiteral("lint"));
  ASSERT_EQ(lint.value("mark"), QStringLiteral("modified"));
  // upload() takes the position of the row and not its name, so the index is read from the row
  // fetched just before.
  panel->upload(lint.value("index").toInt());
  ASSERT_TRUE(waitFor([&] { return !notices.isEmpty(); }));
  // Comparing the whole list also shows that the question was asked only once.
  EXPECT_EQ(asked, QStringList{QStringLiteral("Overwrite lint in your library?")});
  EXPECT_EQ(notices.front(), QStringLiteral("lint uploaded"));
  EXPECT_EQ(rowNamed(panel->enabledRows(), QStringLiteral("lint")).value("mark"), QStringLiteral("synced"));
  // The built-in skill is marked and cannot be changed from its row; the
  // one that cannot be linked anywhere offers the guide.
  EXPECT_EQ(rowNamed(panel->libraryRows(), QStringLiteral("commit-style")).value("trailing"), QStringLiteral("system"));
  EXPECT_EQ(panel->enablePlan(QStringLiteral("commit-style")).value("action"), QStringLiteral("none"));
  EXPECT_EQ(rowNamed(panel->libraryRows(), QStringLiteral("team-notes")).value("trailing"), QStringLiteral("guide"));
  EXPECT_EQ(panel->enablePlan(QStringLiteral("team-notes")).value("action"), QStringLiteral("guided"));
  // Asking for the plan is enough to insert the guide; the upload above inserted nothing, so this
  // is the only entry.
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_TRUE(inserted.front().contains(QStringLiteral("~/.nolu/skills/team-notes"))) << inserted.front().toStdString();
  EXPECT_TRUE(inserted.front().endsWith(QStringLiteral("What it does: Write the team's meeting notes\n")));
}

// A skill named "a" shows its spinner while "a:b" is being enabled (its
// key starts with "a:"); a closed panel ignores the late reply.
TEST_F(AgentSkills, AClosedPanelIsLeftAloneByARequestThatEndsLater) {
  server->imServer()->ignoreRequests(QStringLiteral("agent_skill_disable"));
  auto panel = openPanel();
  panel->disable(QStringLiteral("commit-style"), QStringLiteral("project"));
  ASSERT_TRUE(waitFor([&] { return !sent("agent_skill_disable").empty(); }));
  panel->close();
  clock.advance(15'000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(notices.isEmpty());
  // Without the close, this row would change when its request ended. The closed panel keeps the
  // state it had, spinner included, although the same row shows "system" when nothing is running.
  EXPECT_EQ(rowNamed(panel->libraryRows(), QStringLiteral("commit-style")).value("trailing"),
            QStringLiteral("spinner"));

  SkillPanelDeps deps{*req,
                      usage,
                      [](const AgentToolbarCommand&) {},
                      [](const QString&) {},
                      [](const QString&, bool) {},
                      [](QString, QString, QString, QString) -> QCoro::Task<bool> { co_return true; }};
  ToolbarLibrarySkill a{"a", {}, {}, {}, {}, false, "none", "none"};
  ToolbarLibrarySkill ab{"a:b", {}, {}, {}, {}, false, "none", "none"};
  SkillLibraryPanelState prefixes(std::move(deps), SkillPanelInputs{{}, {}, {a, ab}, {}, agentId, sessionId});
  // Left unanswered, the enable of "a:b" is still running when the row of "a" is read.
  server->imServer()->ignoreRequests(QStringLiteral("agent_skill_enable"));
  prefixes.enable(QStringLiteral("a:b"), QStringLiteral("global"));
  EXPECT_EQ(rowNamed(prefixes.libraryRows(), QStringLiteral("a")).value("trailing"), QStringLiteral("spinner"));
}

}  // namespace
}  // namespace nolu
