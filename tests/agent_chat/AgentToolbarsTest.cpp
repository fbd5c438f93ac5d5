// The toolbars the server defines: which snapshots are kept, the pending
// mark and what clears it, the action frame and its echo fields, refused
// acknowledgements, a send the link refuses, and the group's target agent;
// against the development back end's link on the manual clock.
#include "AgentStateFixture.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "im/sessionlist/SessionList.h"

#include <QRegularExpression>

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

// Checks server-defined agent toolbars from the client side: snapshots are fed straight into the
// toolbars object, while outgoing frames are read back from what the back end received. The back
// end is told to ignore toolbar actions, so a pending mark changes only through what a test itself
// applies. The usual path is to build a payload, apply it, take the stored snapshot and send an
// action from one of its items, then apply an acknowledgement or another snapshot and look at the
// mark, the toasts and the frames. Sending needs the link connected first; applying snapshots does
// not.
class AgentToolbarsTest : public AgentStateEndToEnd {
 protected:
  void SetUp() override {
    AgentStateEndToEnd::SetUp();
    // The answers here are the test's own, not the back end's.
    ims().ignoreRequests(QStringLiteral("agent_toolbar_action"));
  }
  // Usable only after SetUp, since the base fixture attaches the agent side there and the pointer
  // is null until then.
  AgentToolbars& toolbars() { return agent_->toolbars; }

  // A snapshot payload for the session with the given extra fields.
  Json snapshot(const QString& fields, const QString& sessionId = QString()) {
    // The text comes without its outer braces, so an argument such as "revision":4 becomes a whole
    // object here.
    Json s = Json::parse(QStringLiteral("{%1}").arg(fields).toStdString());
    // A session_id written in the fields wins over the argument; with neither, the payload is for
    // the fixture's own session.
    if (!s.contains("session_id")) s["session_id"] = (sessionId.isEmpty() ? session_ : sessionId).toStdString();
    return s;
  }
  // A valid toolbar at revision 4 with two items. The first carries an action_id and is the one
  // the tests send; the second has only a local action.
  Json basic(const QString& sessionId = QString(), const char* agent = "agent-1") {
    return snapshot(QStringLiteral(R"("agent_id":"%1","toolbar_id":"agent-toolbar:demo:v1","revision":4,
        "visible":true,"items":[{"item_id":"stop","action_id":"stop_output","label":"Stop"},
                                {"item_id":"q","local_action":"show_queue"}])")
                        .arg(QString::fromLatin1(agent)),
                    sessionId);
  }
  // Parses the received frames anew on each call, so it can be polled inside a wait. Positions in
  // the result count from the last clearReceived(), which is why tests clear before they look at
  // index 0.
  std::vector<Json> sent(const char* kind) {
    std::vector<Json> out;
    for (const QByteArray& f : ims().receivedOf(QString::fromLatin1(kind))) out.push_back(Json::parse(f.toStdString()));
    return out;
  }
  // Publishing takes the whole list, so the new session is appended to a copy of the current one;
  // publishing it alone would drop the others. In these tests a private chat with peer type 1 is
  // with a person and one with 2 is with an agent.
  void listSession(const QString& sid, const QString& type, qint64 peerType = 0) {
    SessionModel s;
    s.session_id = sid;
    s.title = sid;
    s.type = type;
    s.peer_type = peerType;
    QList<SessionModel> list = im_->features().sessions.sessions();
    list.append(s);
    im_->features().sessions.publishSessions(list);
  }
};

TEST_F(AgentToolbarsTest, SnapshotsAreReadLenientlyAndRefusedWhole) {
  struct Case {
    const char* fields;
    bool parses;
    qint64 revision;
    bool visible;
  };
  // Scalars are read leniently: the text "12" and the number 12.9 both give revision 12, "x" gives
  // 0, and a visible that is the text "true" counts as false. The structure of items is strict:
  // one wrong entry, even in a nested options list, refuses the whole snapshot. Wrong library
  // skills are merely skipped.
  const Case cases[] = {
      {R"("revision":"12","visible":"true")", true, 12, false},
      {R"("revision":12.9,"visible":true)", true, 12, true},
      {R"("revision":"x")", true, 0, false},
      {R"("items":[1])", false, 0, false},
      {R"("items":{"a":1})", false, 0, false},
      {R"("items":[{"item_id":"s","options":[{"option_id":"a"},"b"]}])", false, 0, false},
      {R"("items":[{"item_id":"s","commands":"x"}])", false, 0, false},
      {R"("library_skills":[1,{"name":" "},{"name":"lint","enable_scopes":{"global":"link","project":"LINK"}}])", true,
       0, false},
  };
  // The revision and visible columns mean nothing for refused rows, which are left before those
  // checks.
  for (const Case& c : cases) {
    const std::optional<AgentToolbarSnapshot> s = parseAgentToolbarSnapshot(snapshot(QString::fromLatin1(c.fields)));
    ASSERT_EQ(s.has_value(), c.parses) << c.fields;
    if (!s) continue;
    EXPECT_EQ(s->revision, c.revision) << c.fields;
    EXPECT_EQ(s->visible, c.visible) << c.fields;
  }
  // The index points at the library_skills row, the last of the table. A row inserted before it
  // shifts the index, and a refused row there would leave no value to dereference.
  const auto skills = parseAgentToolbarSnapshot(snapshot(QString::fromLatin1(cases[7].fields)))->library_skills;
  // Of the three entries, the number and the blank name are dropped, leaving only "lint".
  ASSERT_EQ(skills.size(), 1);
  EXPECT_EQ(skills[0].global, QStringLiteral("link"));
  EXPECT_TRUE(skills[0].project.isEmpty());  // scope states are exact texts
  // A payload whose snapshot is a list is read as the snapshot itself.
  const Json payload = Json{{"snapshot", Json::array()}, {"session_id", "s9"}, {"toolbar_id", "t"}};
  EXPECT_EQ(parseAgentToolbarSnapshot(payload)->session_id, QStringLiteral("s9"));
}

// Every list keeps its first entries up to its bound (what lies past it is
// not read, a malformed tail refuses nothing) and texts keep their bound in
// code points, never splitting a pair.
TEST_F(AgentToolbarsTest, ListsAndTextsKeepTheirBounds) {
  using L = AgentToolbarLimits;
  Json options = Json::array(), commands = Json::array(), skills = Json::array();
  // Each list runs five entries past its bound, so a parser that kept everything would fail the
  // size checks below.
  for (int i = 0; i < L::kOptions + 5; ++i) options.push_back(Json{{"option_id", "o" + std::to_string(i)}});
  for (int i = 0; i < L::kCommands + 5; ++i) commands.push_back(Json{{"id", "c" + std::to_string(i)}});
  for (int i = 0; i < L::kSkills + 5; ++i) skills.push_back(Json{{"name", "s" + std::to_string(i)}});
  options.push_back(1);  // past the bound: never read
  std::string emoji;
  // Each emoji is one code point, four bytes in UTF-8 and two units in a QString, so a cut made in
  // units would show up as a different length.
  for (int i = 0; i < L::kLabelLength + 10; ++i) emoji += "\xF0\x9F\x98\x80";
  Json items = Json::array();
  items.push_back(Json{{"item_id", "sel"},
                       {"kind", "select"},
                       {"label", emoji},
                       {"options", options},
                       {"commands", commands},
                       {"confirm_text", std::string(100'000, 'x')}});
  // Counting starts at 1 because "sel" is already entry 0. Entry i is thus named b followed by i,
  // and the last one kept is b with kItems - 1.
  for (int i = 1; i < L::kItems + 10; ++i) items.push_back(Json{{"item_id", "b" + std::to_string(i)}});
  items.push_back("not an item");
  const auto s = parseAgentToolbarSnapshot(Json{{"session_id", "s1"}, {"items", items}, {"library_skills", skills}});
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->items.size(), L::kItems);
  EXPECT_EQ(s->items.back().item_id, QStringLiteral("b%1").arg(L::kItems - 1));
  const AgentToolbarItem& select = s->items.front();
  EXPECT_EQ(select.options.size(), L::kOptions);
  EXPECT_EQ(select.commands.size(), L::kCommands);
  EXPECT_EQ(s->library_skills.size(), L::kSkills);
  // QString sizes count UTF-16 units, so a label of kLabelLength emoji is twice that long. The
  // plain confirm text below needs no such factor.
  EXPECT_EQ(select.label.size(), 2 * L::kLabelLength) << "whole pairs only";
  EXPECT_EQ(select.confirm_text.size(), L::kLongTextLength);
}

TEST_F(AgentToolbarsTest, TheLastSnapshotWinsAndAnEqualOneOnlyClearsThePendingMark) {
  // A session the list does not know may have a toolbar.
  ASSERT_TRUE(toolbars().applyAgentToolbarSnapshot(basic()));
  ASSERT_TRUE(toolbars().snapshotOf(session_).has_value());
  EXPECT_EQ(toolbars().snapshotOf(session_)->revision, 4);
  Json older = basic();
  // Arrival order decides, not the revision: 2 replaces 4.
  older["revision"] = 2;
  toolbars().applyAgentToolbarSnapshot(older);
  EXPECT_EQ(toolbars().snapshotOf(session_)->revision, 2);

  connectLink();
  const AgentToolbarSnapshot shown = *toolbars().snapshotOf(session_);
  ASSERT_TRUE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), shown.items[0], session_, shown));
  EXPECT_EQ(toolbars().pendingItemOf(session_), QStringLiteral("stop"));
  // Connected after the send, so the counter leaves out whatever setting the mark announced.
  int notified = 0;
  QObject::connect(&toolbars(), &AgentToolbars::changed, [&](const QString&) { ++notified; });
  // The content equals the stored snapshot, yet it still counts as the server's answer and ends
  // the wait.
  toolbars().applyAgentToolbarSnapshot(older);
  EXPECT_TRUE(toolbars().pendingItemOf(session_).isEmpty());
  EXPECT_EQ(notified, 1);  // the mark, not the equal snapshot
  toolbars().applyAgentToolbarSnapshot(older);
  EXPECT_EQ(notified, 1);
  // A malformed list keeps the stored snapshot.
  EXPECT_FALSE(toolbars().applyAgentToolbarSnapshot(snapshot(R"("items":[3])")));
  EXPECT_EQ(toolbars().snapshotOf(session_)->revision, 2);
}

TEST_F(AgentToolbarsTest, AnActionCarriesTheEchoFieldsAndAFreshVersion4Id) {
  connectLink();
  toolbars().applyAgentToolbarSnapshot(basic());
  const AgentToolbarSnapshot shown = *toolbars().snapshotOf(session_);
  ASSERT_TRUE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), shown.items[0], session_, shown));
  // A second action goes out while the first is still pending; the mark does not block sending.
  ASSERT_TRUE(toolbars().sendAgentToolbarAction(QStringLiteral("select"), shown.items[0], session_, shown,
                                                QStringLiteral("opt")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("agent_toolbar_action").size() == 2; }, kWaitMs));
  // One copy is kept for the checks below, as sent() builds a new vector each time and the payload
  // reference must stay valid.
  const std::vector<Json> frames = sent("agent_toolbar_action");
  const Json& p = frames[0]["payload"];
  QStringList keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys << QString::fromStdString(it.key());
  // Pins both the set of keys and their order. option_id is present even for a plain click, where
  // it is the empty string.
  EXPECT_EQ(keys.join(','), QStringLiteral("session_id,target_agent_id,toolbar_id,revision,item_id,action_id,"
                                           "client_action_id,event,option_id"));
  EXPECT_EQ(p["target_agent_id"], "agent-1");
  EXPECT_EQ(p["toolbar_id"], "agent-toolbar:demo:v1");
  EXPECT_EQ(p["revision"], 4);
  EXPECT_EQ(p["item_id"], "stop");
  EXPECT_EQ(p["action_id"], "stop_output");
  EXPECT_EQ(p["event"], "click");
  EXPECT_EQ(p["option_id"], "");
  EXPECT_EQ(frames[1]["payload"]["event"], "select");
  EXPECT_EQ(frames[1]["payload"]["option_id"], "opt");
  // The third group must begin with the version digit 4, and the fourth with 8, 9, a or b, the
  // variant bits of a random UUID.
  static const QRegularExpression v4(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  const QString id0 = QString::fromStdString(p["client_action_id"].get<std::string>());
  const QString id1 = QString::fromStdString(frames[1]["payload"]["client_action_id"].get<std::string>());
  EXPECT_TRUE(v4.match(id0).hasMatch()) << id0.toStdString();
  EXPECT_TRUE(v4.match(id1).hasMatch()) << id1.toStdString();
  EXPECT_NE(id0, id1);

  // Without an agent the target is left out; without a toolbar id or an item
  // id nothing is sent and nothing spins.
  Json anonymous = basic();
  anonymous["agent_id"] = "";
  toolbars().applyAgentToolbarSnapshot(anonymous);
  const AgentToolbarSnapshot bare = *toolbars().snapshotOf(session_);
  ASSERT_TRUE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), bare.items[0], session_, bare));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("agent_toolbar_action").size() == 3; }, kWaitMs));
  EXPECT_FALSE(sent("agent_toolbar_action")[2]["payload"].contains("target_agent_id"));
  // The third send left its mark; it is removed so that the last check can tell whether the two
  // refused sends set one.
  toolbars().clearAgentToolbarPending(session_);
  AgentToolbarSnapshot noId = bare;
  noId.toolbar_id.clear();
  AgentToolbarItem noItem = bare.items[0];
  noItem.item_id.clear();
  EXPECT_FALSE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), bare.items[0], session_, noId));
  EXPECT_FALSE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), noItem, session_, bare));
  EXPECT_TRUE(toolbars().pendingItemOf(session_).isEmpty());
}

TEST_F(AgentToolbarsTest, AnActionTheLinkRefusesSpinsNoLongerAndSaysSo) {
  toolbars().applyAgentToolbarSnapshot(basic());
  const AgentToolbarSnapshot shown = *toolbars().snapshotOf(session_);
  // The link was never connected here, so the send fails at once: it returns false, leaves no mark
  // and shows one toast.
  EXPECT_FALSE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), shown.items[0], session_, shown));
  EXPECT_TRUE(toolbars().pendingItemOf(session_).isEmpty());
  EXPECT_EQ(toasts_.size(), 1);
}

TEST_F(AgentToolbarsTest, RefusedAcknowledgementsRefreshOrSayWhy) {
  connectLink();
  toolbars().applyAgentToolbarSnapshot(basic());
  struct Case {
    const char* code;
    const char* msg;
    bool refresh;
  };
  // The first two codes ask for a refresh by themselves. An action_failed, in either letter case,
  // does so only when its message speaks of a toolbar mismatch or a toolbar not found; otherwise
  // the message is shown to the user.
  const Case cases[] = {
      {"toolbar_mismatch", "", true},
      {"INVALID_ACTION", "x", true},
      {"ACTION_FAILED", "Toolbar mismatch", true},
      {"action_failed", "toolbar not found", true},
      {"action_failed", "the agent is busy", false},
      {"busy", "", false},
  };
  for (const Case& c : cases) {
    // The refresh's answer replaces the snapshot: each case starts afresh.
    toolbars().applyAgentToolbarSnapshot(basic());
    const AgentToolbarSnapshot shown = *toolbars().snapshotOf(session_);
    ASSERT_TRUE(toolbars().sendAgentToolbarAction(QStringLiteral("click"), shown.items[0], session_, shown));
    toasts_.clear();
    // Drops the refresh request of the previous row, which would otherwise satisfy the wait below
    // for this one.
    ims().clearReceived();
    toolbars().applyAgentToolbarActionAck(
        Json{{"session_id", session_.toStdString()}, {"accepted", false}, {"code", c.code}, {"msg", c.msg}});
    EXPECT_TRUE(toolbars().pendingItemOf(session_).isEmpty()) << c.code;
    if (c.refresh) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !sent("agent_toolbar_get").empty(); }, kWaitMs)) << c.code;
      EXPECT_TRUE(toasts_.isEmpty()) << c.code;
    } else {
      // A refusal with an empty message, as in the "busy" row, ends the wait silently instead of
      // showing an empty toast.
      EXPECT_EQ(toasts_, c.msg[0] ? QStringList{QString::fromLatin1(c.msg)} : QStringList()) << c.code;
    }
  }
  // Accepted: the item keeps spinning until the next snapshot.
  toolbars().applyAgentToolbarSnapshot(basic());
  const AgentToolbarSnapshot shown = *toolbars().snapshotOf(session_);
  toolbars().sendAgentToolbarAction(QStringLiteral("click"), shown.items[0], session_, shown);
  toolbars().applyAgentToolbarActionAck(Json{{"session_id", session_.toStdString()}, {"accepted", true}});
  EXPECT_EQ(toolbars().pendingItemOf(session_), QStringLiteral("stop"));
}

TEST_F(AgentToolbarsTest, AGroupShowsOnlyTheToolbarOfItsTargetAgent) {
  connectLink();
  const QString group = QStringLiteral("g1");
  const QString human = QStringLiteral("p1");
  const QString agentChat = QStringLiteral("p2");
  // The sessions must be listed first: the rules for groups and private chats depend on the listed
  // type, and a session the list does not know may have a toolbar.
  listSession(group, QStringLiteral("group"));
  listSession(human, QStringLiteral("private"), 1);
  listSession(agentChat, QStringLiteral("private"), 2);
  // No target: every snapshot of the group is ignored; a human private chat
  // has none either.
  toolbars().applyAgentToolbarSnapshot(basic(group));
  toolbars().applyAgentToolbarSnapshot(basic(human));
  toolbars().applyAgentToolbarSnapshot(basic(agentChat));
  EXPECT_FALSE(toolbars().snapshotOf(group));
  EXPECT_FALSE(toolbars().snapshotOf(human));
  EXPECT_TRUE(toolbars().agentToolbarFor(agentChat));

  ims().clearReceived();
  // The id is trimmed before use, so the request names "agent-1". Setting a new target also asks
  // for that agent's toolbar, as the snapshots ignored earlier were not kept.
  toolbars().setToolbarTargetAgent(group, QStringLiteral(" agent-1 "));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_toolbar_get").empty(); }, kWaitMs));
  EXPECT_EQ(sent("agent_toolbar_get")[0]["payload"]["target_agent_id"], "agent-1");
  toolbars().setToolbarTargetAgent(group, QStringLiteral("agent-1"));  // the same: nothing again
  toolbars().applyAgentToolbarSnapshot(basic(group, "agent-2"));
  EXPECT_FALSE(toolbars().snapshotOf(group));
  toolbars().applyAgentToolbarSnapshot(basic(group, "agent-1"));
  ASSERT_TRUE(toolbars().agentToolbarFor(group));
  const AgentToolbarSnapshot shown = *toolbars().snapshotOf(group);
  // Sets a pending mark, so that clearing the target has both a snapshot and a mark to drop.
  toolbars().sendAgentToolbarAction(QStringLiteral("click"), shown.items[0], group, shown);
  // Clearing the target drops the snapshot and the mark; a private session
  // has no target.
  toolbars().setToolbarTargetAgent(group, QString());
  EXPECT_FALSE(toolbars().snapshotOf(group));
  EXPECT_TRUE(toolbars().pendingItemOf(group).isEmpty());
  toolbars().setToolbarTargetAgent(agentChat, QStringLiteral("agent-1"));
  EXPECT_TRUE(toolbars().toolbarTargetAgentId(agentChat).isEmpty());
}

TEST_F(AgentToolbarsTest, EnteringASessionAsksForItsToolbarOnlyWhenItCanHaveOne) {
  connectLink();
  listSession(session_, QStringLiteral("private"), 1);
  ims().clearReceived();
  enter(session_);
  // This query is the last of the three requests made on entering, as the order checked at the end
  // shows. Once it has arrived, a toolbar request would have arrived too, so its absence can be
  // checked without a further wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_snapshot_query").empty(); }, kWaitMs));
  // A private chat with a person has no toolbar.
  EXPECT_TRUE(sent("agent_toolbar_get").empty());
  const QString agentChat = msg().createSession("private", {alice_, carol_});
  listSession(agentChat, QStringLiteral("private"), 2);
  ims().clearReceived();
  enter(agentChat);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_snapshot_query").empty(); }, kWaitMs));
  QStringList kinds;
  // Only agent and queue commands are collected, so other traffic on entering a chat does not
  // disturb the comparison. The joined text then fixes the order and also rules out a repeated
  // request.
  for (const QByteArray& f : ims().received()) {
    const QString cmd = QString::fromStdString(Json::parse(f.toStdString())["cmd"].get<std::string>());
    if (cmd.startsWith(QLatin1String("agent_")) || cmd.startsWith(QLatin1String("queue_"))) kinds << cmd;
  }
  EXPECT_EQ(kinds.join(','), QStringLiteral("agent_output_get,agent_toolbar_get,queue_snapshot_query"));
}

}  // namespace
