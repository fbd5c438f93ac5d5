// Friend events and the paged friend sync over the IM link, against the
// development back end's WebSocket: the lists follow the events, the cursor
// is stored per user and read again by a new service, and a server that
// answers "more" without moving the cursor is not asked forever.
#include "DevServer.h"
#include "im/ImService.h"
#include "im/PlainMessagingDeps.h"
#include "im/SignedInClient.h"
#include "im/inbound/SessionEvents.h"
#include "social/SocialTestNeighbours.h"
#include "social/friends/FriendService.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

constexpr int kWaitMs = 10'000;

class FriendSync : public test::SignedInClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startServer());
    msg().setDemoAgentEnabled(false);
    ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(alice_)).hasValue());
  }
  void makeService() {
    MessagingDeps deps = plainMessagingDeps(db_, clock_, &prefs_);
    deps.sessionEvents.friendEvent = [this](const Json& event) { return friends_.handleFriendEvent(event); };
    im_ = assembleImService(signedInDeps(QStringLiteral("windows_friend-sync")), std::move(deps));
  }
  void connect() {
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kWaitMs));
  }
  QStringList syncsSent() const {
    QStringList out;
    for (const QByteArray& frame : server_->imServer()->receivedOf(QStringLiteral("friend_sync"))) {
      const Json f = Json::parse(frame.toStdString());
      out << QString::fromStdString(f["payload"].value("last_event_seq", std::string("?")));
    }
    return out;
  }
  QStringList friendIds() const {
    QStringList out;
    for (const Friend& f : friends_.friends()) out << f.userId;
    return out;
  }
  SessionEvents& events() { return im_->features().events; }

  ManualClock friendClock_;
  FriendService friends_{friendClock_, test::quietFriendDeps()};
};

TEST_F(FriendSync, PagesOfMissedEventsFillTheListsAndTheCursorOutlivesTheService) {
  dev::DevFriends& f = *server_->friends();
  f.setSyncPageSize(2);
  const QString carol = server_->addUser("carol", "pw");
  const QString dave = server_->addUser("dave", "pw");
  f.befriend(alice_, carol);                                              // 1
  f.befriend(alice_, dave);                                               // 2
  const QString r = f.addRequest(server_->demoFriendId(), alice_, "hi");  // 3
  f.remove(alice_, carol);                                                // 4 (and one for carol)
  ASSERT_EQ(f.eventCount(alice_), 4);

  makeService();
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return events().friendEventSeq() == 4; }, kWaitMs)) << events().friendEventSeq();
  EXPECT_EQ(syncsSent(), QStringList({"0", "2"})) << "the second page was the last";
  EXPECT_EQ(friendIds(), QStringList({dave}));
  ASSERT_EQ(friends_.requests().size(), 1);
  EXPECT_EQ(friends_.requests().first().id, r);
  EXPECT_EQ(prefs_.getInt(QStringLiteral("friend_event_seq_") + alice_), std::optional<qint64>(4));

  // A live event moves the lists and the cursor at once.
  f.befriend(alice_, carol);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events().friendEventSeq() == 5; }, kWaitMs));
  EXPECT_EQ(friendIds(), QStringList({carol, dave}));

  // A new service (a restart) asks from the stored cursor.
  im_->disconnect();
  im_.reset();
  server_->imServer()->clearReceived();
  makeService();
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !syncsSent().isEmpty(); }, kWaitMs));
  EXPECT_EQ(syncsSent().first(), "5");
}

// A live event that comes before this link's sync has answered does not
// move the cursor past the events the sync would bring: a request sent
// before the first sign-in stayed unseen when another event came first.
TEST_F(FriendSync, ALiveEventBeforeTheFirstSyncAnswersLosesNoEarlierEvent) {
  dev::DevFriends& f = *server_->friends();
  const QString request = f.addRequest(server_->demoFriendId(), alice_, "hi");  // 1
  f.leaveSyncsUnanswered(1);
  makeService();
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.syncsAsked() == 1; }, kWaitMs));
  const QString carol = server_->addUser("carol", "pw");
  f.befriend(alice_, carol);  // 2, pushed while the sync is unanswered
  ASSERT_TRUE(QTest::qWaitFor([&] { return friendIds() == QStringList({carol}); }, kWaitMs));
  EXPECT_EQ(events().friendEventSeq(), 0) << "the sync still has to bring what came before";

  // The link goes before the answer; the next one syncs from the cursor.
  im_->disconnect();
  server_->imServer()->clearReceived();
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return events().friendEventSeq() == 2; }, kWaitMs)) << events().friendEventSeq();
  EXPECT_EQ(syncsSent(), QStringList({"0"}));
  ASSERT_EQ(friends_.requests().size(), 1);
  EXPECT_EQ(friends_.requests().first().id, request);

  // Once the sync answered, live events move the cursor at once.
  f.befriend(alice_, server_->addUser("dave", "pw"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return events().friendEventSeq() == 3; }, kWaitMs));
}

TEST_F(FriendSync, MoreWithoutProgressStopsAndAnUnreadableEventIsNotCounted) {
  int answered = 0;
  // A server that always says there is more, and never gets past seq 3.
  server_->imServer()->setRequestHandler(QStringLiteral("friend_sync"), [&](const dev::ImRequest&) {
    ++answered;
    return std::optional<Json>(Json{{"events", Json::array()}, {"max_event_seq", 3}, {"has_more", true}});
  });
  makeService();
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2 && !events().friendSyncInFlight(); }, kWaitMs));

  // Frames are handled in order: once these two are applied, the second
  // answer above has been handled too.
  server_->imServer()->pushTo(
      alice_, dev::ImSocketServer::frame(
                  QStringLiteral("friend_event"), 1,
                  Json{{"event", "friend_added"}, {"event_seq", 4}, {"friend", {{"user_id", "77"}, {"nickname", 5}}}}));
  server_->imServer()->pushTo(
      alice_,
      dev::ImSocketServer::frame(
          QStringLiteral("friend_event"), 2,
          Json{{"event", "friend_added"}, {"event_seq", "6"}, {"friend", {{"user_id", "78"}, {"username", "z"}}}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return events().friendEventSeq() == 6; }, kWaitMs));
  EXPECT_EQ(answered, 2) << "the page that did not pass seq 3 asked no further";
  EXPECT_EQ(syncsSent(), QStringList({"0", "3"}));
  EXPECT_EQ(friendIds(), QStringList({"78"})) << "the unreadable friend was not applied";
}

}  // namespace
}  // namespace nolu
