// After the link comes back, the open chat asks the server again for its
// live state (activity list, agent output, queue snapshot, and the agent
// toolbar where the session can have one) and the user is viewing it again.
#include "im/send/SessionActivities.h"

#include "SendTestFixture.h"

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

class PostAuthRealtimeTest : public SendEndToEnd {
 protected:
  // Session ids of the frames of one kind the server received.
  QStringList sessionsOf(const char* cmd) {
    QStringList out;
    for (const QByteArray& frame : ims().receivedOf(QString::fromLatin1(cmd))) {
      const Json f = Json::parse(frame.toStdString());
      out << QString::fromStdString(f["payload"].value("session_id", std::string()));
    }
    return out;
  }
};

TEST_F(PostAuthRealtimeTest, ReconnectAsksAgainForTheOpenSessionsLiveState) {
  connectLink();
  enter(session_);
  dropLink();
  ims().clearReceived();
  ASSERT_TRUE(awaitReconnect());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !sessionsOf("queue_snapshot_query").isEmpty(); }, kWaitMs));
  for (const char* cmd : {"session_activity_list", "agent_output_get", "queue_snapshot_query"}) {
    EXPECT_EQ(sessionsOf(cmd), QStringList{session_}) << cmd;
  }
  // Not in the session list yet (no message in it): its toolbar is asked too.
  EXPECT_EQ(sessionsOf("agent_toolbar_get"), QStringList{session_});
  EXPECT_EQ(im_->features().activity.viewingSessionId(), session_);
}

TEST_F(PostAuthRealtimeTest, WithoutAnOpenSessionNothingIsAsked) {
  connectLink();
  dropLink();
  ims().clearReceived();
  ASSERT_TRUE(awaitReconnect());
  // The post-auth steps end with the history refresh; by then the realtime
  // step has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("app_state_set")).isEmpty(); }, kWaitMs));
  for (const char* cmd : {"session_activity_list", "agent_output_get", "agent_toolbar_get", "queue_snapshot_query"}) {
    EXPECT_TRUE(sessionsOf(cmd).isEmpty()) << cmd;
  }
}

}  // namespace
