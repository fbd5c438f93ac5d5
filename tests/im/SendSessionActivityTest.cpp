/*
 * Checks how a client announces its own viewing and composing over the socket, and how it keeps,
 * orders and expires the activities of others. Outgoing announcements are read from the frames the
 * development server recorded, and a cursor kept between calls makes each read return only new
 * ones. Incoming activities are applied directly or pushed through the server, then read back as
 * "kind:actor" strings. Time comes from the fixture's manual clock, so refreshes and expiries
 * happen when a test advances it, while socket traffic still needs real waiting.
 */
#include "im/inbound/InboundMessages.h"
#include "im/send/SessionActivities.h"

#include "SendTestFixture.h"

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

class SessionActivityTest : public SendEndToEnd {
 protected:
  SessionActivities& act() { return im_->features().activity; }

  // The session_activity_set payloads the server received since the last call.
  std::vector<Json> takeSets() {
    std::vector<Json> out;
    const QList<QByteArray> frames = ims().receivedOf(QStringLiteral("session_activity_set"));
    // Starts at the cursor because receivedOf returns the earlier frames as well. Clearing the
    // server's record without resetting seen_ would make later frames be skipped.
    for (qsizetype i = seen_; i < frames.size(); ++i) out.push_back(Json::parse(frames[i].toStdString())["payload"]);
    seen_ = frames.size();
    return out;
  }
  std::vector<Json> awaitSets(std::size_t n) {
    std::vector<Json> out;
    const bool arrived = QTest::qWaitFor(
        [&] {
          // takeSets consumes what it returns, so each poll has to add to out. The result can hold
          // more than n payloads if several arrive together, and fewer after a time-out.
          for (Json& j : takeSets()) out.push_back(std::move(j));
          return out.size() >= n;
        },
        kWaitMs);
    EXPECT_TRUE(arrived) << "expected " << n << " session_activity_set";
    return out;
  }
  // Waits until this payload arrives (others may come before it).
  bool awaitSet(const Json& expected) {
    std::vector<Json> got;
    return QTest::qWaitFor(
        [&] {
          // Payloads read before the match are consumed too, so a later takeSets or awaitSets no
          // longer sees them.
          for (Json& j : takeSets()) got.push_back(std::move(j));
          return std::find(got.begin(), got.end(), expected) != got.end();
        },
        kWaitMs);
  }
  static Json set(const QString& sid, const char* kind, bool active) {
    // Compared as a whole object, so an extra or missing payload field fails the test as well.
    return Json{{"session_id", sid.toStdString()}, {"kind", kind}, {"active", active}};
  }

  // The defaults describe an active entry that never expires (expires 0) and refers to no message.
  SessionActivity activity(const char* kind, const char* actor, const char* type, qint64 updated, bool active = true,
                           qint64 expires = 0, const char* ref = "") {
    return SessionActivity::fromJson(Json{{"session_id", session_.toStdString()},
                                          {"kind", kind},
                                          {"active", active},
                                          {"actor_id", actor},
                                          {"actor_type", type},
                                          {"ref_msg_id", ref},
                                          {"updated_at", updated},
                                          {"expires_at", expires}});
  }

  QStringList actorsOf(const QString& sid) {
    QStringList out;
    for (const SessionActivity& a : act().activitiesOf(sid)) out.append(a.kind + ":" + a.actor_id);
    return out;
  }

  qsizetype seen_ = 0;
};

}  // namespace

TEST_F(SessionActivityTest, OwnViewingAndComposingAreAnnouncedRefreshedAndEnded) {
  connectLink();
  // Drops anything announced while connecting, so the exact comparisons below start from a clean
  // cursor.
  takeSets();
  enter(session_);
  EXPECT_EQ(awaitSets(1), std::vector<Json>{set(session_, "viewing", true)});
  clock_.advance(SessionActivities::kViewingRefreshMs);
  EXPECT_EQ(awaitSets(1), std::vector<Json>{set(session_, "viewing", true)});

  act().setComposing(session_, true);
  EXPECT_EQ(awaitSets(1), std::vector<Json>{set(session_, "composing", true)});
  act().setComposing(session_, true);  // still composing: no second announcement
  clock_.advance(SessionActivities::kComposingRefreshMs);
  // The exact one-element list also covers the repeated setComposing above: had it announced
  // again, that extra payload would be read here.
  EXPECT_EQ(awaitSets(1), std::vector<Json>{set(session_, "composing", true)});
  // Sending ends composing.
  send(QStringLiteral("done typing"));
  const std::vector<Json> afterSend = awaitSets(1);
  EXPECT_EQ(afterSend.front(), set(session_, "composing", false));
  EXPECT_FALSE(act().composingActive());

  // Leaving ends viewing; ending it again, or for a session not viewed, sends nothing.
  window().leaveSession();
  EXPECT_TRUE(awaitSet(set(session_, "viewing", false)));
  EXPECT_TRUE(act().viewingSessionId().isEmpty());
  act().stopViewing(QString());
  act().stopViewing(QStringLiteral("s2"));
  clock_.advance(SessionActivities::kViewingRefreshMs);
  // Runs the events already queued, so frames that have reached the socket are recorded before the
  // counts below.
  QTest::qWait(0);
  const std::vector<Json> rest = takeSets();
  EXPECT_EQ(std::count(rest.begin(), rest.end(), set(session_, "viewing", true)), 0);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), set(QStringLiteral("s2"), "viewing", false)), 0);

  // Composing ends by itself after a minute without input (a minute without
  // pongs also takes the link down, so only the state is checked).
  act().setComposing(session_, true);
  EXPECT_TRUE(act().composingActive());
  clock_.advance(SessionActivities::kComposingStopMs);
  EXPECT_FALSE(act().composingActive());
  EXPECT_TRUE(act().composingSessionId().isEmpty());
}

TEST_F(SessionActivityTest, OthersActivitiesAreReplacedPrunedAndExpire) {
  InboundMessages& inbound = im_->features().inbound;
  const qint64 now = clock_.nowMs();

  // An agent starts and ends composing: no entry, and the end counts as seen.
  act().applyActivity(activity("composing", "a1", "agent", now - 10));
  EXPECT_EQ(actorsOf(session_), QStringList{"composing:a1"});
  // The end is newer than the start (now - 5 against now - 10). It removes the session's key, not
  // just the entry, and its time becomes the actor's last-seen time.
  act().applyActivity(activity("composing", "a1", "agent", now - 5, false));
  EXPECT_FALSE(act().sessionActivities().contains(session_));
  EXPECT_EQ(inbound.senderSeenAt().lastSeen(session_, QStringLiteral("a1"), QStringLiteral("agent")), now - 5);

  // A list reply: composing overtaken by the actor's message, expired and
  // inactive entries leave; the rest is sorted by time.
  inbound.recordSenderSeen(session_, QStringLiteral("u7"), QStringLiteral("human"), now - 500);
  // u7 composed at now - 1000 but was seen at now - 500, so it goes; u10 expired at now - 1 and
  // u11 is inactive. That leaves u9 (now - 200) before u8 (now - 100), oldest first.
  act().replaceActivities(
      session_, {activity("composing", "u7", "human", now - 1000), activity("viewing", "u8", "human", now - 100),
                 activity("composing", "u9", "human", now - 200, true, 0, "m1"),
                 activity("viewing", "u10", "human", now - 300, true, now - 1),
                 activity("viewing", "u11", "human", now - 50, false)});
  EXPECT_EQ(actorsOf(session_), (QStringList{"composing:u9", "viewing:u8"}));

  // A message pointing at m1 ends only the composing that refers to it.
  act().clearComposingActivityOf(session_, QStringLiteral("m1"), QStringLiteral("x"), 1);
  EXPECT_EQ(actorsOf(session_), QStringList{"viewing:u8"});

  // Through the router, as the server sends it.
  connectLink();
  ims().push(dev::ImSocketServer::frame(QStringLiteral("session_activity_sync"), now,
                                        activity("composing", "b1", "human", now).toMap()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return actorsOf(session_).size() == 2; }, kWaitMs));
  EXPECT_EQ(actorsOf(session_), (QStringList{"viewing:u8", "composing:b1"}));
}

TEST_F(SessionActivityTest, ExpiryTimerIsClampedAndRearmed) {
  const qint64 now = clock_.nowMs();
  // Expires in 10 ms, which is below the minimum, so the timer waits kExpiryMinMs instead.
  act().applyActivity(activity("viewing", "u1", "human", now, true, now + 10));
  EXPECT_EQ(act().expiryDelayMs(), SessionActivities::kExpiryMinMs);
  act().applyActivity(activity("viewing", "u2", "human", now, true, now + 200'000));
  act().applyActivity(activity("viewing", "u3", "human", now, true, 0));  // never expires
  clock_.advance(SessionActivities::kExpiryMinMs);
  EXPECT_EQ(actorsOf(session_), (QStringList{"viewing:u2", "viewing:u3"}));
  // u2 still has 200,000 - kExpiryMinMs to go, more than one timer run may last, so the delay is
  // capped. The steps below rely on u2 outliving one capped run but not two; changing either limit
  // may require another expiry here.
  EXPECT_EQ(act().expiryDelayMs(), SessionActivities::kExpiryMaxMs);
  clock_.advance(SessionActivities::kExpiryMaxMs);
  EXPECT_TRUE(act().isExpiryArmed());  // armed again for the rest
  clock_.advance(SessionActivities::kExpiryMaxMs);
  EXPECT_EQ(actorsOf(session_), QStringList{"viewing:u3"});
  // u3 has expiry 0, so there is nothing left to wait for.
  EXPECT_FALSE(act().isExpiryArmed());
}

TEST_F(SessionActivityTest, RecordsReadTheirFieldsLeniently) {
  // Strings are trimmed, numbers given as ids become text, and fractions are cut off: 7.9 reads as
  // "7" and 12.7 as 12.
  const SessionActivity a = SessionActivity::fromJson(Json{{"session_id", " s1 "},
                                                           {"kind", " composing "},
                                                           {"active", "true"},
                                                           {"actor_id", 42},
                                                           {"executor_id", 7.9},
                                                           {"executor_type", "Agent"},
                                                           {"updated_at", "1700000000000"},
                                                           {"expires_at", 12.7}});
  EXPECT_EQ(a.session_id, QStringLiteral("s1"));
  EXPECT_EQ(a.kind, QStringLiteral("composing"));
  EXPECT_FALSE(a.active);  // only the boolean true
  EXPECT_EQ(a.actor_id, QStringLiteral("42"));
  EXPECT_EQ(a.executor_id, QStringLiteral("7"));
  EXPECT_EQ(a.updated_at, 1700000000000);
  EXPECT_EQ(a.expires_at, 12);
  // Matches through the executor fields; the id is trimmed and the type compared without regard to
  // case.
  EXPECT_TRUE(a.matchesActor(QStringLiteral(" 7 "), QStringLiteral("AGENT")));
  // 42 is the record's actor_id, but the id alone is not enough when the type is human.
  EXPECT_FALSE(a.matchesActor(QStringLiteral("42"), QStringLiteral("human")));
  EXPECT_EQ(a.toMap().size(), 13u);
  // The bound is inclusive: a record with expires_at 12 is already expired at 12.
  EXPECT_TRUE(a.isExpired(12));
  EXPECT_FALSE(SessionActivity().isExpired(1));

  const MentionMember m = MentionMember::fromJson(Json{{"member_id", " u1 "}, {"member_type", "2"}});
  EXPECT_EQ(m.member_id, QStringLiteral("u1"));
  EXPECT_EQ(m.member_type, 2);
  // Comparing the dumped text fixes the key order too, and shows that absent names are written as
  // empty strings rather than left out.
  EXPECT_EQ(m.toMap().dump(), R"({"member_id":"u1","member_type":2,"display_name":"","avatar_url":""})");
}
