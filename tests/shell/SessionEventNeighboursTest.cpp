// The session events as the program wires them (the friend service and the
// session service handed in by the composition), on the development back
// end: a member change that names no one makes the client ask the group's
// detail, and a refusal ends the group on this device.
#include "DevMessaging.h"
#include "ImSocketServer.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/SessionSyncTestFixture.h"
#include "shell/social/SocialSetup.h"
#include "social/friends/FriendService.h"

#include <gtest/gtest.h>
#include <QTest>

namespace nolu {
namespace {

class SessionEventNeighbours : public testing::SessionSyncFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SessionSyncFixture::SetUp());
    // The same assembly, its session events given what the program gives.
    im_.reset();
    ImServiceDeps options(test::signedInAuth([this] { return token_; }, [this] { return user_; },
                                             QStringLiteral("windows_session-events")));
    MessagingDeps deps = plainMessagingDeps(db_, clock_, &prefs_);
    deps.sessionService = *service_;
    deps.sessionEvents = sessionEventNeighbours(friends_, *service_);
    im_ = assembleImService(std::move(options), std::move(deps));
    followMembershipEvents(*im_, *service_);
  }
  // Waits, moving the manual clock (the detail requests are spaced on it).
  bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          clock_.advance(20);
          return done();
        },
        20'000);
  }
  int historyResetsOf(const QString& sessionId) const {
    int n = 0;
    for (const QByteArray& frame : server_->imServer()->receivedOf(QStringLiteral("session_history_reset"))) {
      const Json f = Json::parse(frame.toStdString());
      if (QString::fromStdString(testing::jsonStr(f["payload"], "session_id")) == sessionId) ++n;
    }
    return n;
  }

  ManualClock friendClock_;
  FriendService friends_{friendClock_, FriendServiceDeps{.toast = [](const QString&, bool) {}}};
};

TEST_F(SessionEventNeighbours, AnUnnamedRemovalKeepsAMembersGroupAndEndsALostOne) {
  const QString carol = server_->addUser("carol", "carol pass");
  const QString team = msg().createSession(QStringLiteral("group"), {alice_, bob_, carol}, QStringLiteral("Team"));
  msg().postMessage(team, bob_, 1, QStringLiteral("hello"));
  drive(sync().syncSessionsFromServer(true));
  ASSERT_TRUE(list().isKnownSession(team));
  im_->connectTo(server_->imUrl());
  ASSERT_TRUE(waitFor([&] { return im_->isAuthenticated(); }));
  msg().setRemovalsNamed(false);

  // Carol goes: alice may still open the group, which keeps its line.
  const int detailsBefore = int(detailTimes_.size());
  msg().removeMember(team, carol);
  ASSERT_TRUE(waitFor([&] { return int(detailTimes_.size()) > detailsBefore; }));
  ASSERT_TRUE(waitFor([&] { return list().findSession(team) && list().findSession(team)->last_message != "hello"; }));
  EXPECT_TRUE(list().isKnownSession(team));
  EXPECT_EQ(historyResetsOf(team), 0);

  // Alice goes: the detail refuses her; the group and its rows leave this
  // device, and the server is told its history was cleared here.
  msg().removeMember(team, alice_);
  EXPECT_TRUE(waitFor([&] { return !list().isKnownSession(team); }));
  EXPECT_TRUE(waitFor([&] { return historyResetsOf(team) == 1; })) << historyResetsOf(team);
  EXPECT_FALSE(hasRow(team));
  EXPECT_EQ(im_->features().events.sessionGoneReason(team), QStringLiteral("revoked"));
}

}  // namespace
}  // namespace nolu
