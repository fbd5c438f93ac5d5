/*
 * Drives real chat controllers, wired to a messaging core, a local store and a development server,
 * and checks the state they derive from sessions: group details, sender names, the activity line,
 * agent runs, the thread list and call request cards. Input arrives by one of three ways: a
 * changed server route, rows stored or announced locally, or a direct write to the shared feature
 * state. Time and frames move only when a test moves them, so a reaction behind a delay or
 * debounce shows up after the clock is advanced and, where needed, a frame is pumped. Toasts and
 * navigation are read back from the fixture's logs.
 */
#include "chat/ChatDelegateCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "core/i18n/Translations.h"
#include "im/MessageRows.h"
#include "im/agents/AgentOutputStates.h"
#include "im/inbound/SessionEvents.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"

#include "ChatTestFixture.h"
#include "FakeDirectories.h"

#include <QSignalSpy>
#include <QUrl>

using namespace nolu;
using nolu::test::ChatEndToEnd;
using nolu::test::FakeAgentDirectory;
using nolu::test::FakeFriendDirectory;

namespace {

class ChatSessionStateTest : public ChatEndToEnd {
 protected:
  // The translation tables are application-wide, so they are filled here for the expected texts
  // that go through i18n and emptied again in TearDown.
  void SetUp() override {
    ChatEndToEnd::SetUp();
    Translations::app().setTables(loadTranslations());
  }
  // The base teardown comes first because it closes the remaining chats, which therefore still
  // have their translation tables while they shut down.
  void TearDown() override {
    ChatEndToEnd::TearDown();
    Translations::app().setTables(AppTranslations{});
  }

  // Turns the clock until the condition holds (the detail chain's pauses run
  // on it).
  bool waitWithClock(const std::function<bool()>& done) {
    // Each poll moves the manual clock by 50 ms and runs one frame before asking the condition.
    // The clock has therefore advanced by an unpredictable amount when this returns, and later
    // timestamps should be read from clock_ afresh.
    return QTest::qWaitFor(
        [&] {
          clock_.advance(50);
          frames_.pumpFrame();
          return done();
        },
        kWaitMs);
  }

  // Stored as the store announces its own writes.
  void store(const std::vector<Json>& rows) {
    // A fatal assertion leaves only this helper, not the calling test, so after a failed write the
    // test runs on and will usually fail again at its next wait.
    ASSERT_TRUE(QCoro::waitFor(db_->storeMessages(messageRows(rows))).hasValue());
  }

  // The base openChat() calls services() itself and never passes through here, so a test that
  // needs these directories has to build its ChatCtrl by hand from the returned services.
  ChatServices withDirectories(ChatServices s) {
    s.friends = friends_;
    s.agents = agents_;
    return s;
  }

  FakeFriendDirectory friends_;
  // Hides the base fixture's pointer of the same name. The base services() still reads its own
  // pointer, which stays null here, so filling this object has no effect on a chat opened with
  // openChat().
  FakeAgentDirectory agents_;
};

}  // namespace

TEST_F(ChatSessionStateTest, GroupDetailFillsTheMembersAndLostAccessLeavesOnce) {
  const QString group = msg().createSession(QStringLiteral("group"), {alice_, bob_, carol_}, QStringLiteral("Team"));
  ChatCtrl& chat = openChat(group, QStringLiteral("group"), QStringLiteral("Team"));
  // The detail arrives asynchronously after the chat opens. The expected three include alice_, the
  // fixture's own signed-in user, so the count is not limited to the other members.
  ASSERT_TRUE(waitWithClock([&] { return chat.groupMembers().size() == 3; }));
  EXPECT_EQ(chat.sessionType(), QStringLiteral("group"));
  EXPECT_EQ(chat.groupMemberCount(), 3);
  EXPECT_TRUE(chat.peerName().isEmpty());

  // A bare 403 (a proxy, no envelope) is only a failure: nothing is left.
  server_->overrideRoute(QStringLiteral("/sessions/detail"), dev::DevHttpResponse::json(403, ""));
  // The cached detail is dropped and its lifetime passed, so that the refresh has to ask the
  // overridden route instead of being answered from the earlier success.
  sessions_->dropCachedDetail(group);
  clock_.advance(SessionService::kDetailCacheMs);
  auto bare = chat.group().refreshSessionDetail();
  ASSERT_TRUE(waitWithClock([&] { return bare.isReady(); }));
  EXPECT_EQ(chat.group().leaveCount(), 0);
  EXPECT_TRUE(toasts_.isEmpty());
  EXPECT_EQ(chat.groupMembers().size(), 3u) << "a failed fetch keeps the group";

  // The server's own 4004 in its envelope: the exit runs once.
  server_->overrideRoute(QStringLiteral("/sessions/detail"),
                         dev::DevHttpResponse::json(200, R"({"code":4004,"msg":"gone","data":null})"));
  clock_.advance(SessionService::kDetailCacheMs);
  auto lost = chat.group().refreshSessionDetail();
  ASSERT_TRUE(waitWithClock([&] { return lost.isReady(); }));
  // A second refresh after access is already lost. The counts below must stay at one leave, one
  // toast and one pop, which shows that the exit does not repeat.
  auto again = chat.group().refreshSessionDetail();
  ASSERT_TRUE(waitWithClock([&] { return again.isReady(); }));
  EXPECT_EQ(chat.group().leaveCount(), 1);
  ASSERT_EQ(toasts_.size(), 1);
  EXPECT_EQ(toasts_[0].first, i18n(QStringLiteral("chat_removed_from_group")));
  // The second half of a logged toast is the error flag given to showToast, so false means the
  // ordinary style.
  EXPECT_FALSE(toasts_[0].second) << "told in the success style";
  EXPECT_EQ(navigations_, QStringList{QStringLiteral("pop")});
  EXPECT_TRUE(chat.groupMembers().empty());
}

TEST_F(ChatSessionStateTest, MemberChangeCounterRefreshesTheDetail) {
  const QString group = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("Team"));
  ChatCtrl& chat = openChat(group, QStringLiteral("group"));
  ASSERT_TRUE(waitWithClock([&] { return chat.groupMembers().size() == 2; }));
  msg().addMember(group, carol_);
  // Without this the refresh could be served the two-member detail fetched on opening, and the
  // wait for three members would depend on the cache running out.
  sessions_->dropCachedDetail(group);
  im_->features().events.noteMembersChanged(group);
  ASSERT_TRUE(waitWithClock([&] { return chat.groupMembers().size() == 3; }));
  // The controller keeps the counter value it last acted on; being equal to the current version
  // means no change is still pending.
  EXPECT_EQ(chat.lastMemberChangeCount(), im_->features().events.memberChangeVersion(group));
}

TEST_F(ChatSessionStateTest, OnlyTheChangedSendersRevisionMoves) {
  const QString group = msg().createSession(QStringLiteral("group"), {alice_, bob_, carol_}, QStringLiteral("Team"));
  friends_.list = {{bob_, QStringLiteral("bob"), QStringLiteral("Bob"), {}, {}},
                   {carol_, QStringLiteral("carol"), QStringLiteral("Carol"), {}, {}}};
  auto base = services();
  ChatServices s = withDirectories(base);
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments =
      QVariantMap{{QStringLiteral("session_id"), group}, {QStringLiteral("type"), QStringLiteral("group")}};
  tag_ = chatTagFor(group);
  ChatCtrl* chat = container_.put(std::make_unique<ChatCtrl>(s, route), {tag_});
  surface_ = std::make_unique<test::FakeChatScrollSurface>(window().model());
  chat->setScrollSurface(surface_.get());
  // The same three steps as in openChat(): the first frame runs the ready hook, the event loop
  // carries the session entry, and the second frame starts the window's load. The clock then has
  // to pass the enter delay.
  frames_.pumpFrame();
  QCoreApplication::processEvents();
  frames_.pumpFrame();
  clock_.advance(ChatCtrl::kEnterDelayMs);
  store({rowOf(group, "1", clock_.nowMs(), bob_), rowOf(group, "2", clock_.nowMs() + 1, carol_)});
  ASSERT_TRUE(waitWithClock([&] { return window().messageWindow().size() == 2; }));
  settle();
  ASSERT_EQ(window().messageWindow().size(), 2u);
  // Loading the window may already have moved these counters, so the test compares with a baseline
  // taken after settle() rather than with fixed numbers. The last argument matches the sender_type
  // of 1 that rowOf() writes.
  const int bobBefore = chat->senderRevision(false, bob_, 1);
  const int carolBefore = chat->senderRevision(false, carol_, 1);

  // Entry 0 is bob_, and carol_'s entry stays as it was. The signal does not say who changed, so
  // the chat has to find the difference itself, and it does so only after the friends debounce.
  friends_.list[0].remarkName = QStringLiteral("Boss");
  Q_EMIT friends_.friendsChanged();
  clock_.advance(ChatCtrl::kFriendsDebounceMs);
  EXPECT_EQ(chat->senderRevision(false, bob_, 1), bobBefore + 1);
  EXPECT_EQ(chat->senderRevision(false, carol_, 1), carolBefore);
}

TEST_F(ChatSessionStateTest, UnknownPeerProfileIsRequestedOnceAndShownWhenItArrives) {
  // The friend list stays empty and bob_ is known only to the fetch, so his name can appear only
  // after a request.
  friends_.fetchAnswers.insert(bob_, {bob_, QStringLiteral("bob"), QStringLiteral("Bobby"), {}, {}});
  ChatServices s = withDirectories(services());
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), session_}};
  // The teardown closes the chat through tag_, so a controller registered by hand must set it just
  // as openChat() does.
  tag_ = chatTagFor(session_);
  ChatCtrl* chat = container_.put(std::make_unique<ChatCtrl>(s, route), {tag_});
  frames_.pumpFrame();
  QCoreApplication::processEvents();
  frames_.pumpFrame();
  clock_.advance(ChatCtrl::kEnterDelayMs);
  // Two rows from the same unknown sender: a request per message would log bob_ twice in
  // friends_.fetched, while the check below accepts exactly one entry.
  store({rowOf(session_, "1", clock_.nowMs(), bob_), rowOf(session_, "2", clock_.nowMs() + 1, bob_)});
  ASSERT_TRUE(waitWithClock([&] { return chat->peerName() == QStringLiteral("Bobby"); }));
  EXPECT_EQ(friends_.fetched, QStringList{bob_});
  EXPECT_EQ(chat->peerId(), bob_);
  EXPECT_TRUE(chat->profileRequests().isEmpty()) << "the id is released after its fetch";
  EXPECT_EQ(chat->headerTitle(), QStringLiteral("Bobby"));
}

TEST_F(ChatSessionStateTest, ActivityLineNamesTheWorkingAgentElseWhoComposes) {
  agents_.own = {FakeAgentDirectory::agent(QStringLiteral("a1"), QStringLiteral("Helper"))};
  ChatServices s = withDirectories(services());
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), session_}};
  // This controller lives on the stack outside the container, so nothing runs its start-up for it:
  // onInit() and the window's entry into the session are called by hand.
  ChatCtrl chat(s, route);
  chat.onInit();
  window().enterSession(session_);
  auto* activities = &im_->features().activity;
  // An expiresAt of 0 stands for an activity without an expiry: bob_'s entry below uses it and
  // still counts, while carol_'s, 1 ms in the past, does not.
  auto composing = [&](const QString& actor, const QString& type, qint64 expiresAt = 0) {
    SessionActivity a;
    a.session_id = session_;
    a.kind = QStringLiteral("composing");
    a.active = true;
    a.actor_id = actor;
    a.actor_type = type;
    a.expires_at = expiresAt;
    return a;
  };
  EXPECT_FALSE(chat.delegate().activityText().has_value());

  activities->replaceActivities(
      session_, {composing(alice_, "human"), composing(bob_, "human"), composing(carol_, "human", clock_.nowMs() - 1)});
  EXPECT_EQ(chat.delegate().composingActivities().size(), 1u) << "own and expired activities do not count";
  EXPECT_EQ(chat.activityText(), i18n(QStringLiteral("chat_composing_named")).arg(QStringLiteral("Peer")));

  // The new list replaces the old one, leaving a person and an agent. Both count, so the line
  // switches from a name to the number 2.
  activities->replaceActivities(session_, {composing(bob_, "human"), composing(QStringLiteral("a1"), "agent")});
  EXPECT_EQ(chat.activityText(), i18n(QStringLiteral("chat_composing_multi")).arg(2));

  // The two composing entries are still in place, so this checks precedence and not just the
  // display of a run. The name comes from agents_ through agent_id; the next run has no agent_id
  // and gets the default nickname.
  im_->features().outputs.set(session_, Json{{"state", "queued"}, {"agent_id", "a1"}});
  EXPECT_EQ(chat.activityText(), QStringLiteral("Helper")) << "a run wins over composing";
  im_->features().outputs.set(session_, Json{{"state", "queued"}});
  EXPECT_EQ(chat.activityText(), i18n(QStringLiteral("profile_default_nickname")));
}

TEST_F(ChatSessionStateTest, StaleAgentRunIsDroppedAfterFiveSeconds) {
  openChat(session_);
  clock_.advance(ChatCtrl::kEnterDelayMs);
  auto* runs = &im_->features().outputs;
  const qint64 t = clock_.nowMs() + 100000;
  const struct {
    qint64 delta;
    bool isTrigger;
    bool dropped;
  } cases[] = {{4999, false, false}, {5000, true, false}, {5000, false, true}};
  int n = 0;
  // A run is dropped when a message is at least 5000 ms newer than the run's updated_at, unless
  // that message is its trigger. At 4999 ms it stays, at 5000 ms the trigger leaves it alone, and
  // at 5000 ms another message removes it.
  for (const auto& c : cases) {
    // The ids run 800001, 800002, 800003, so each announced row is new to the chat. The run is set
    // again in each round, so one case does not affect the next.
    const QString id = QString::number(800000 + ++n);
    runs->set(session_, Json{{"updated_at", t}, {"trigger_msg_id", c.isTrigger ? id.toStdString() : "x"}});
    announce(session_, {rowOf(session_, id, t + c.delta, bob_)});
    clock_.advance(ChatCtrl::kWindowReactionDebounceMs);
    EXPECT_EQ(!runs->contains(session_), c.dropped) << c.delta << " trigger " << c.isTrigger;
  }
}

TEST_F(ChatSessionStateTest, TargetListOffersEverySessionNewestFirst) {
  friends_.list = {
      {QStringLiteral("7"), QStringLiteral("u7"), QStringLiteral("Seven"), {}, QStringLiteral("http://a/7")}};
  agents_.own = {
      FakeAgentDirectory::agent(QStringLiteral("a1"), QStringLiteral("Helper"), QStringLiteral("http://a/a1"))};
  auto session = [](const char* id, const char* type, const char* peer, qint64 peerType, qint64 at,
                    const char* title = "") {
    SessionModel s;
    s.session_id = QString::fromUtf8(id);
    s.type = QString::fromUtf8(type);
    s.peer_id = QString::fromUtf8(peer);
    s.peer_type = peerType;
    s.updated_at = at;
    s.title = QString::fromUtf8(title);
    return s;
  };
  // By updated_at the order is s2 (30), s3 (20), s1 (10), s4 (5). The session whose id is a single
  // space is the newest at 40, yet it is left out, which gives four entries.
  im_->features().sessions.publishSessions({session("s1", "private", "7", 1, 10),
                                            session("s2", "private", "a1", 2, 30, "**Agent** chat"),
                                            session("s3", "group", "", 0, 20, "Team"),
                                            session(" ", "private", "8", 1, 40), session("s4", "private", "", 1, 5)});
  ChatThreadsCtrl threads(im_->features().sessions, friends_, agents_, Translations::app());
  const auto entries = threads.threadEntries();
  ASSERT_EQ(entries.size(), 4u);
  // The key depends on the peer: an agent gives "agent:" plus its id, a person gives the bare peer
  // id, and a group or a session without a peer falls back to the session id.
  EXPECT_EQ(entries[0].key, QStringLiteral("agent:a1"));
  // The stored title wins over the agent's name Helper and loses its Markdown marks. Session s1
  // has no title and takes the friend's name; s4 has neither and gets the untitled text.
  EXPECT_EQ(entries[0].title, QStringLiteral("Agent chat"));
  EXPECT_EQ(entries[0].avatarUrl, QStringLiteral("http://a/a1"));
  EXPECT_EQ(entries[1].key, QStringLiteral("s3"));
  EXPECT_TRUE(entries[1].isGroup);
  EXPECT_TRUE(entries[1].avatarUrl.isEmpty());
  EXPECT_EQ(entries[2].key, QStringLiteral("7"));
  EXPECT_EQ(entries[2].title, QStringLiteral("Seven"));
  EXPECT_EQ(entries[2].avatarUrl, QStringLiteral("http://a/7"));
  EXPECT_EQ(entries[3].key, QStringLiteral("s4"));
  EXPECT_EQ(entries[3].title, i18n(QStringLiteral("conversations_thread_untitled")));
}

TEST_F(ChatSessionStateTest, CallRequestStartsTheVoiceAssistantOnlyOnATapFromTheChatsAgent) {
  // This record makes a1, with peer type 2 for an agent, the peer of the chat. The cards are
  // judged against it.
  SessionModel record;
  record.session_id = session_;
  record.type = QStringLiteral("private");
  record.peer_id = QStringLiteral("a1");
  record.peer_type = 2;
  im_->features().sessions.publishSessions({record});
  test::RecordingChatCalls calls;
  QStringList& started = calls.started;
  ChatServices s = services();
  s.calls = calls;
  RouteArguments route;
  route.name = route.path = QStringLiteral("/chat");
  route.arguments = QVariantMap{{QStringLiteral("session_id"), session_}};
  tag_ = chatTagFor(session_);
  ChatCtrl* chat = container_.put(std::make_unique<ChatCtrl>(s, route), {tag_});
  frames_.pumpFrame();
  QCoreApplication::processEvents();
  frames_.pumpFrame();
  clock_.advance(ChatCtrl::kEnterDelayMs);

  // The JSON is percent-encoded because its quotes, braces and commas have to travel inside one
  // query parameter.
  auto card = [](const QString& sid) {
    const Json d{{"agent_name", "Helper"}, {"session_id", sid.toStdString()}, {"ts", 1}};
    return QStringLiteral("nolu://card/call_owner?d=") +
           QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(d.dump())));
  };
  auto row = [&](const char* id, const QString& sender, int type, const QString& content) {
    Json r = rowOf(session_, QString::fromUtf8(id), clock_.nowMs(), sender, content);
    r["sender_type"] = type;
    return r;
  };
  // Only row 1 meets all the conditions. Row 2 names another session, row 3 comes from a person,
  // and row 4 comes from an agent that is not this chat's peer.
  store({row("1", QStringLiteral("a1"), 2, card(session_)), row("2", QStringLiteral("a1"), 2, card("other")),
         row("3", bob_, 1, card(session_)), row("4", QStringLiteral("a9"), 2, card(session_))});
  ASSERT_TRUE(waitWithClock([&] { return window().messageWindow().size() == 4; }));
  settle();
  EXPECT_TRUE(started.isEmpty()) << "showing a fresh request never answers it";
  EXPECT_FALSE(chat->acceptCallRequestCard(QStringLiteral("m:2"))) << "a card for another session";
  EXPECT_FALSE(chat->acceptCallRequestCard(QStringLiteral("m:3"))) << "a person's card";
  EXPECT_FALSE(chat->acceptCallRequestCard(QStringLiteral("m:4"))) << "not this chat's agent";
  EXPECT_TRUE(started.isEmpty());
  EXPECT_TRUE(chat->acceptCallRequestCard(QStringLiteral("m:1")));
  EXPECT_EQ(started, QStringList{session_ + QStringLiteral("/Helper")});

  // The card's own button goes through the actions part with the same rules.
  started.clear();
  QSignalSpy finished(&chat->actions(), &ChatActionsCtrl::cardActionFinished);
  // Refused cards also emit cardActionFinished, so the wait is for four signals, and the spy must
  // exist before the first call. These ids are bare message ids, without the "m:" prefix used
  // above.
  for (const char* id : {"2", "3", "4", "1"}) chat->actions().runCardAction(QString::fromLatin1(id), QString());
  ASSERT_TRUE(waitWithClock([&] { return finished.size() == 4; }));
  EXPECT_EQ(started, QStringList{session_ + QStringLiteral("/Helper")});
}

// Without an agent directory, the agent of a one-agent chat is still named
// after what its session record carries; another agent in the same chat,
// or a person writing in it, is not given that name.
TEST_F(ChatSessionStateTest, AgentPeerOfAPrivateChatIsNamedFromItsSessionRecord) {
  struct Case {
    const char* name;
    const char* nickname;
    const char* username;
    const char* title;
    QString expected;
  };
  // Each case empties one more source, which fixes the order: nickname, username, session title,
  // then "Agent " plus the id. The route title "Bob" that openChat() passes by default is not used
  // in any of them.
  const Case cases[] = {
      {"peer nickname", "Demo Agent", "demo", "Chat title", QStringLiteral("Demo Agent")},
      {"peer username", "", "demo", "Chat title", QStringLiteral("demo")},
      {"stored title", "", "", "Chat title", QStringLiteral("Chat title")},
      {"nothing but the id", "", "", "", QStringLiteral("Agent 10002")},
  };
  for (const Case& c : cases) {
    SessionModel record;
    record.session_id = session_;
    record.type = QStringLiteral("private");
    record.peer_id = QStringLiteral("10002");
    record.peer_type = 2;
    record.peer_nickname = QString::fromUtf8(c.nickname);
    record.peer_username = QString::fromUtf8(c.username);
    record.title = QString::fromUtf8(c.title);
    // The record is published before the chat opens, so the names are resolved against this case's
    // values.
    im_->features().sessions.publishSessions({record});
    ChatCtrl& chat = openChat(session_);
    EXPECT_EQ(chat.names().senderDisplayName(false, false, QStringLiteral("10002"), 2), c.expected) << c.name;
    EXPECT_EQ(chat.names().senderDisplayName(false, false, QStringLiteral("10003"), 2), QStringLiteral("Agent 10003"))
        << c.name;
    // A person writing in the agent's chat is not labelled as the agent.
    EXPECT_EQ(chat.names().senderDisplayName(false, false, QStringLiteral("10009"), 1), QStringLiteral("10009"))
        << c.name;
    // Every case reuses the same session and therefore the same tag, so the chat must leave the
    // container before the next one is registered.
    closeChat();
  }
}
