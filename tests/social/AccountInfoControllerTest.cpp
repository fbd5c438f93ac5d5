// The account info page's controller over a synced session list, the
// development back end's session detail and the stored sessions.
#include "social/profile/AccountInfoController.h"

#include "QtPrinters.h"
#include "im/SessionSyncTestFixture.h"

using namespace nolu;
using nolu::testing::SessionSyncFixture;

namespace {

class AccountInfoControllerTest : public SessionSyncFixture {
 protected:
  void SetUp() override {
    SessionSyncFixture::SetUp();
    bobSession_ = msg().createSession(QStringLiteral("private"), {alice_, bob_});
    drive(sync().ensureSessionsSynced(true, true));
  }

  std::unique_ptr<AccountInfoController> open(const QVariantMap& arguments, SessionService* service = nullptr) {
    AccountInfoDeps deps;
    deps.sessionService = service;
    deps.currentUserId = [this] { return user_; };
    deps.openChat = [this](const ChatSessionArguments& args) { opened_ << args.session_id; };
    auto c = std::make_unique<AccountInfoController>(clock_, list(), db_, std::move(deps));
    c->onInit(arguments, {});
    return c;
  }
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
  QStringList opened_;
};

TEST_F(AccountInfoControllerTest, FillsThePeerFromTheSessionListAndKeysItsConversations) {
  auto c = open({{QStringLiteral("session_id"), bobSession_}});
  EXPECT_EQ(c->sessionId(), bobSession_);
  EXPECT_EQ(c->peerId(), bob_);
  EXPECT_EQ(c->peerType(), 1);
  EXPECT_FALSE(c->displayTitle().isEmpty());
  EXPECT_EQ(c->routeKey(), QStringLiteral("private:1:") + bob_);
  EXPECT_FALSE(c->loading());
}

TEST_F(AccountInfoControllerTest, APeerUnknownToTheListIsResolvedFromTheSessionDetail) {
  // A session the list has not synced yet: only the server's detail names
  // its peer.
  const QString fresh = msg().createSession(QStringLiteral("private"), {alice_, bob_});
  ASSERT_FALSE(list().findSession(fresh).has_value());
  auto c = open({{QStringLiteral("session_id"), fresh}}, service_.get());
  EXPECT_TRUE(c->loading());
  settle([&] { return !c->loading(); });
  EXPECT_EQ(c->peerId(), bob_);
  EXPECT_EQ(c->routeKey(), QStringLiteral("private:1:") + bob_);

  // Without the session service the page keeps what the arguments gave.
  auto d = open({{QStringLiteral("session_id"), fresh}, {QStringLiteral("nickname"), QStringLiteral("B")}});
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
  for (const auto& [sid, text, pinned] : {std::tuple{bobSession_, "budget 100% done", 0},
                                          std::tuple{second, "budget plan", 1}, std::tuple{other, "budget too", 0}}) {
    ok(db_.upsertSessionRow(Json{{"session_id", sid.toStdString()}, {"last_message", text}, {"is_pinned", pinned}}));
  }
  auto c = open({{QStringLiteral("session_id"), bobSession_}});

  c->setSearchText(QStringLiteral("plan"));
  c->setSearchText(QStringLiteral("budget"));
  clock_.advance(199);
  EXPECT_EQ(c->historySearchGeneration(), 0);
  settle([&] { return c->historyResults().size() == 2; });
  EXPECT_EQ(c->historySearchGeneration(), 1);                    // one search, for the second text
  EXPECT_EQ(resultIds(*c), (QStringList{second, bobSession_}));  // pinned first, carol's left out

  // % matches itself only.
  c->setSearchText(QStringLiteral("0%"));
  settle([&] { return c->historySearchGeneration() == 2 && c->historyResults().size() == 1; });
  EXPECT_EQ(resultIds(*c), QStringList{bobSession_});
  c->setSearchText(QStringLiteral("t%o"));
  settle([&] { return c->historySearchGeneration() == 3; });
  settle([&] { return c->historyResults().isEmpty(); });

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
  c->onClose();
  clock_.advance(1000);
  EXPECT_EQ(c->historySearchGeneration(), 0);
}

}  // namespace
