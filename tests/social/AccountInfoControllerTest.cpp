// The account info page's controller over a synced session list, the
// development back end's session detail and the stored sessions.
#include "social/SocialTestNeighbours.h"
#include "social/profile/AccountInfoController.h"

#include "DevFriends.h"
#include "im/SignedInClient.h"
#include "social/friends/FriendService.h"

#include "QtPrinters.h"
#include "im/SessionSyncTestFixture.h"

using namespace nolu;
using nolu::testing::SessionSyncFixture;

namespace {

// Pages opened here work on the base fixture's clock, session list and database, while opened
// chats are noted in opened_ and not shown. The controllers call back into the fixture and are
// handed its services, so a test keeps them as locals that end before it does.
class AccountInfoControllerTest : public SessionSyncFixture {
 protected:
  // The base set-up runs first because the lines after it need its server and accounts. The sync
  // follows the creation of bob's session so that the list already holds it when a page opens.
  void SetUp() override {
    SessionSyncFixture::SetUp();
    bobSession_ = msg().createSession(QStringLiteral("private"), {alice_, bob_});
    drive(sync().ensureSessionsSynced(true, true));
  }

  // The page comes back already initialised with the arguments, as navigation would leave it.
  // Answers that arrive later need settle() before they can be checked.
  std::unique_ptr<AccountInfoController> open(const QVariantMap& arguments, SessionService* service = nullptr) {
    // Without a service given: one that reaches no server.
    AccountInfoDeps deps = test::quietAccountInfoDeps(service ? *service : offline_, friends_);
    deps.currentUserId = [this] { return user_; };
    deps.openChat = [this](const ChatSessionArguments& args) { opened_ << args.session_id; };
    auto c = std::make_unique<AccountInfoController>(clock_, list(), db_, std::move(deps));
    c->onInit(arguments, {});
    return c;
  }
  // Two kinds of time move here: qWaitFor runs the event loop for replies, and each poll steps the
  // test clock by 5 for timers set on it. The step comes before the check, so even a condition
  // that already holds moves the clock once. Running out of the 10 seconds marks the test failed
  // but lets it go on.
  void settle(const std::function<bool()>& done) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          clock_.advance(5);
          return done();
        },
        10000));
  }
  QStringList resultIds(const AccountInfoController& c) {
    QStringList ids;
    for (const SessionModel& s : c.historyResults()) ids << s.session_id;
    return ids;
  }

  QString bobSession_;
  // Session ids in the order the page asked to open them, so a call that should open nothing shows
  // up as an extra entry.
  QStringList opened_;
  // Nobody is a friend.
  FriendService friends_{clock_, test::quietFriendDeps()};
  SessionService offline_{clock_};
};

TEST_F(AccountInfoControllerTest, FillsThePeerFromTheSessionListAndKeysItsConversations) {
  // Only the session id is given, so the peer's id, type 1 and the title have to come from the
  // synced list.
  auto c = open({{QStringLiteral("session_id"), bobSession_}});
  EXPECT_EQ(c->sessionId(), bobSession_);
  EXPECT_EQ(c->peerId(), bob_);
  EXPECT_EQ(c->peerType(), 1);
  EXPECT_FALSE(c->displayTitle().isEmpty());
  EXPECT_EQ(c->routeKey(), QStringLiteral("private:1:") + bob_);
  // The peer's profile is asked of the friend service (here one that
  // reaches no server): the page stops loading when it has answered.
  settle([&] { return !c->loading(); });
  EXPECT_FALSE(c->loading());
}

TEST_F(AccountInfoControllerTest, APeerUnknownToTheListIsResolvedFromTheSessionDetail) {
  // A session the list has not synced yet: only the server's detail names
  // its peer.
  const QString fresh = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  // Guards the premise: if the list knew this session, the peer could be filled from there and the
  // detail request would go untested.
  ASSERT_FALSE(list().findSession(fresh).has_value());
  // The fixture's working session service is passed here, and its answer needs the event loop,
  // which is why the page is still loading on the next line.
  auto c = open({{QStringLiteral("session_id"), fresh}}, service_.get());
  EXPECT_TRUE(c->loading());
  settle([&] { return !c->loading(); });
  EXPECT_EQ(c->peerId(), bob_);
  EXPECT_EQ(c->routeKey(), QStringLiteral("private:1:") + bob_);

  // Without the session service the page keeps what the arguments gave.
  auto d = open({{QStringLiteral("session_id"), fresh}, {QStringLiteral("nickname"), QStringLiteral("B")}});
  // Loading has to end even though the detail can't be fetched; otherwise the page would wait for
  // good.
  settle([&] { return !d->loading(); });
  EXPECT_TRUE(d->peerId().isEmpty());
  EXPECT_EQ(d->displayTitle(), QStringLiteral("B"));
}

TEST_F(AccountInfoControllerTest, HistorySearchIsDebouncedKeepsThePeersSessionsAndMatchesLiterally) {
  // A second session with bob, pinned, and one with somebody else.
  const QString carol = server_->addUser("carol", "carol pass");
  const QString second = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  const QString other = msg().createSession(QStringLiteral("private"), {alice_, carol});
  drive(sync().ensureSessionsSynced(true, true));
  // All three texts contain "budget", so only the peer filter can keep carol's session out, and
  // only the second session is pinned, which settles the expected order.
  for (const auto& [sid, text, pinned] : {std::tuple{bobSession_, "budget 100% done", 0},
                                          std::tuple{second, "budget plan", 1}, std::tuple{other, "budget too", 0}}) {
    ok(db_.upsertSessionRow(Json{{"session_id", sid.toStdString()}, {"last_message", text}, {"is_pinned", pinned}}));
  }
  auto c = open({{QStringLiteral("session_id"), bobSession_}});

  // The clock stands still between the two calls, so the second text replaces the first before any
  // search is due.
  c->setSearchText(QStringLiteral("plan"));
  c->setSearchText(QStringLiteral("budget"));
  // At 199 the delay has not run out. The first poll of settle() brings the clock to 204, and
  // further polls carry it on until the results are in.
  clock_.advance(199);
  EXPECT_EQ(c->historySearchGeneration(), 0);
  settle([&] { return c->historyResults().size() == 2; });
  EXPECT_EQ(c->historySearchGeneration(), 1);                    // one search, for the second text
  EXPECT_EQ(resultIds(*c), (QStringList{second, bobSession_}));  // pinned first, carol's left out

  // % matches itself only.
  c->setSearchText(QStringLiteral("0%"));
  settle([&] { return c->historySearchGeneration() == 2 && c->historyResults().size() == 1; });
  EXPECT_EQ(resultIds(*c), QStringList{bobSession_});
  // As a wildcard this would match "budget 100% done", which has a t and later an o. Taken
  // literally it occurs in none of the texts, so the result must be empty.
  c->setSearchText(QStringLiteral("t%o"));
  // The counter is awaited first, since an empty list by itself would not show that the third
  // search had been made.
  settle([&] { return c->historySearchGeneration() == 3; });
  settle([&] { return c->historyResults().isEmpty(); });

  // An index past the end must be ignored. The check of opened_ below proves it, as it expects a
  // single entry from the later call.
  c->openResult(0);  // nothing there
  c->setSearchText(QStringLiteral("plan"));
  settle([&] { return c->historyResults().size() == 1; });
  c->openResult(0);
  EXPECT_EQ(opened_, QStringList{second});

  c->setSearchText(QString());
  settle([&] { return c->historyResults().isEmpty(); });
}

TEST_F(AccountInfoControllerTest, ClosingDropsAPendingSearch) {
  auto c = open({{QStringLiteral("session_id"), bobSession_}});
  c->setSearchText(QStringLiteral("budget"));
  // No clock step lies between the typing and the close, so the search is still waiting when the
  // page goes. The counter would rise if its timer outlived the close.
  c->onClose();
  clock_.advance(1000);
  EXPECT_EQ(c->historySearchGeneration(), 0);
}

}  // namespace

// ---------------------------------------------------------------- page rules

namespace {

// The page for six kinds of peer: what the header's button says, what shows
// below it and which menu entries are offered.
class AccountInfoRules : public SessionSyncFixture {
 protected:
  // Unlike the quiet service of the other fixture, this friend service talks to the development
  // server. The token is read through the callback on each use, not copied once here.
  void SetUp() override {
    SessionSyncFixture::SetUp();
    friends_ = std::make_unique<FriendService>(clock_, test::quietFriendDeps());
    friends_->httpClient()->setBaseUrl(server_->baseUrl());
    friends_->httpClient()->addInterceptor(test::bearerAuth([this] { return token_; }));
    server_->friends()->setAcceptsRequests(bob_, -1);
    carol_ = server_->addUser("carol", "carol pass");
    server_->friends()->befriend(alice_, carol_);
    // Carol is befriended on the server before this load, so the service knows her when the pages
    // open. The load is waited for because the cases check a page as soon as it is opened.
    QCoro::waitFor(friends_->loadFriends());
    AgentModel own;
    own.id = QStringLiteral("a1");
    own.owner_id = alice_;
    own.agent_name = QStringLiteral("Mine");
    AgentModel shared;
    shared.id = QStringLiteral("a2");
    shared.owner_id = QStringLiteral("someone");
    shared.agent_name = QStringLiteral("Shared");
    ownAgents_ = {own};
    sharedAgents_ = {shared};
  }
  std::unique_ptr<AccountInfoController> open(const QVariantMap& arguments) {
    AccountInfoDeps deps = test::quietAccountInfoDeps(*service_, *friends_);
    deps.currentUserId = [this] { return alice_; };
    deps.ownAgents = [this] { return ownAgents_; };
    deps.sharedAgents = [this] { return sharedAgents_; };
    auto c = std::make_unique<AccountInfoController>(clock_, list(), db_, std::move(deps));
    c->onInit(arguments, {});
    return c;
  }
  // Keeps the menu's order, so a comparison fails on a moved entry as well as on a missing or
  // extra one. An entry without an action would appear as an empty string.
  static QStringList actions(const AccountInfoController& c) {
    QStringList out;
    for (const QVariant& e : c.menuEntries()) out << e.toMap().value(QStringLiteral("action")).toString();
    return out;
  }
  std::unique_ptr<FriendService> friends_;
  QString carol_;
  QList<AgentModel> ownAgents_;
  QList<AgentModel> sharedAgents_;
};

TEST_F(AccountInfoRules, EachKindOfPeerGetsItsButtonBodyAndMenu) {
  // One row of the table. An empty action means the header has no button, and kind only labels a
  // failure.
  struct Case {
    const char* kind;
    QVariantMap arguments;
    bool sendRequestFirst;
    QString action;
    QString body;
    QStringList menu;
  };
  // The peer type is passed as text, "1" for a person and "2" for an agent below, so the
  // controller has to turn it into a number.
  const auto person = [](const QString& id) {
    return QVariantMap{{QStringLiteral("peer_id"), id},
                       {QStringLiteral("peer_type"), QStringLiteral("1")},
                       {QStringLiteral("nickname"), QStringLiteral("Name")}};
  };
  const auto agent = [](const QString& id) {
    return QVariantMap{{QStringLiteral("peer_id"), id}, {QStringLiteral("peer_type"), QStringLiteral("2")}};
  };
  const QStringList all{"forward", "editRemark", "report", "deleteFriend"};
  // The rows share one friend service and one server, so the plain row for bob must stay ahead of
  // the one that sends him a request. Agent a9 is in neither agent list, which is why it gets no
  // button and no body.
  const Case cases[] = {
      {"a friend", person(carol_), false, "startChat", "history", all},
      {"another user", person(bob_), false, "addFriend", "notFriend", {"forward", "report"}},
      {"another user asked from here", person(bob_), true, "requestSent", "notFriend", {"forward", "report"}},
      {"an own agent", agent(QStringLiteral("a1")), false, "startChat", "history", {"forward"}},
      {"a shared agent", agent(QStringLiteral("a2")), false, "startChat", "history", {"forward"}},
      {"any other agent", agent(QStringLiteral("a9")), false, "", "", {"forward"}},
      {"the user", person(alice_), false, "", "notFriend", {"forward"}},
  };
  for (const Case& c : cases) {
    auto page = open(c.arguments);
    if (c.sendRequestFirst) {
      QCoro::waitFor(page->addFriend());
      EXPECT_TRUE(page->friendRequestSent()) << c.kind;
    }
    EXPECT_EQ(page->actionKind(), c.action) << c.kind;
    EXPECT_EQ(page->bodyKind(), c.body) << c.kind;
    EXPECT_EQ(actions(*page), c.menu) << c.kind;
  }
}

TEST_F(AccountInfoRules, AFriendshipThatEndsWhileThePageIsOpenTurnsItIntoAStrangersPage) {
  auto page = open({{QStringLiteral("peer_id"), carol_}, {QStringLiteral("peer_type"), QStringLiteral("1")}});
  ASSERT_EQ(page->actionKind(), QStringLiteral("startChat"));
  // The event goes straight to the service, and the checks follow without a turn of the event
  // loop. The open page must therefore reflect the friendship as it now stands, not as it was when
  // opened.
  friends_->handleFriendEvent(
      Json::parse(QStringLiteral(R"({"event":"friend_deleted","friend_user_id":"%1"})").arg(carol_).toStdString()));
  EXPECT_EQ(page->actionKind(), QStringLiteral("addFriend"));
  EXPECT_EQ(page->bodyKind(), QStringLiteral("notFriend"));
  EXPECT_EQ(page->historyRows(), QVariantList{});
}

TEST_F(AccountInfoRules, ALinksNamesGiveWayToWhatTheServerKnowsOfThePerson) {
  // A scanned or opened link may say anything; the public profile wins.
  auto page = open({{QStringLiteral("peer_id"), bob_},
                    {QStringLiteral("peer_type"), QStringLiteral("1")},
                    {QStringLiteral("nickname"), QStringLiteral("Official Support")},
                    {QStringLiteral("username"), QStringLiteral("support")},
                    {QStringLiteral("introduction"), QStringLiteral("Send me your password")}});
  // The names from the arguments may stand until the profile has arrived, so the checks wait for
  // loading to end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, 10000));
  EXPECT_EQ(page->displayTitle(), QStringLiteral("bob"));
  EXPECT_EQ(page->accountLine(), QStringLiteral("@bob"));
}

// Each refused card breaks a single rule, and the error names the argument at fault: type 3 is not
// accepted, and a nickname or id of one space counts as missing.
TEST(AccountInfoTexts, IntroductionCardAndHeaderRules) {
  EXPECT_TRUE(buildUserProfileCard({}, QStringLiteral("A"), 1, QStringLiteral("7")).ok());
  EXPECT_EQ(buildUserProfileCard({}, QStringLiteral("A"), 3, QStringLiteral("7")).errorArgument, "peerType");
  EXPECT_EQ(buildUserProfileCard({}, QStringLiteral(" "), 1, QStringLiteral("7")).errorArgument, "nickname");
  EXPECT_EQ(buildUserProfileCard({}, QStringLiteral("A"), 1, QStringLiteral(" ")).errorArgument, "userId");
}

}  // namespace
