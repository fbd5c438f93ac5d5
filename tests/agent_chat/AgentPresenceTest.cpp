// Agents' presence: the connection epoch keeps an older connection's news
// out, the lease turns an agent offline by itself, and the lenient reading of
// the flags; then the activity list's expiry clamps, on the manual clock.
#include "AgentStateFixture.h"

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

// Builds presence packets against the manual clock and renders a stored entry as one line, so a
// single comparison covers state, lease and epoch.
class AgentPresenceTest : public AgentStateEndToEnd {
 protected:
  // A null extra leaves the key out altogether, which is a different input from an empty object.
  Json sync(const QString& agent, const QString& state, const Json& extra) {
    Json p = Json{{"agent_id", agent.toStdString()}, {"state", state.toStdString()}};
    if (!extra.is_null()) p["extra"] = extra;
    return p;
  }
  // The lease is an absolute time, so it is computed from the clock at the moment of the call. A
  // null epoch is left out of the packet.
  Json online(qint64 leaseFromNow, const Json& epoch = Json()) {
    Json e = Json{{"lease_until", clock_.nowMs() + leaseFromNow}, {"connected", true}};
    if (!epoch.is_null()) e["connection_epoch"] = epoch;
    return e;
  }
  // The lease is shown as time remaining, so a lease ending 10 s from now reads "lease=10000". A
  // stored lease of 0 stays 0 instead of turning into a large negative number, and "-" means no
  // entry.
  QString shown(const QString& agent) {
    const auto e = presence().entryOf(agent);
    if (!e) return QStringLiteral("-");
    return QStringLiteral("%1 lease=%2 epoch=%3")
        .arg(e->online ? QStringLiteral("online") : QStringLiteral("offline"))
        .arg(e->lease_until > 0 ? e->lease_until - clock_.nowMs() : 0)
        .arg(e->connection_epoch);
  }
};

// With epoch 5 stored, news with epoch 4 and news without an epoch are both dropped. An equal
// epoch is accepted, even when it comes as the string "5".
TEST_F(AgentPresenceTest, OlderConnectionsNewsIsDropped) {
  const QString a = QStringLiteral("a1");
  presence().applyAgentStateSync(sync(a, QStringLiteral("online"), online(10'000, 5)));
  EXPECT_EQ(shown(a), QStringLiteral("online lease=10000 epoch=5"));
  presence().applyAgentStateSync(sync(a, QStringLiteral("offline"), Json{{"connection_epoch", 4}}));
  presence().applyAgentStateSync(sync(a, QStringLiteral("offline"), Json::object()));
  EXPECT_EQ(shown(a), QStringLiteral("online lease=10000 epoch=5"));
  // Taken after the dropped packets, so the later check counts the one accepted change alone.
  const int before = presence().version();
  presence().applyAgentStateSync(sync(a, QStringLiteral("offline"), Json{{"connection_epoch", "5"}}));
  EXPECT_EQ(shown(a), QStringLiteral("offline lease=0 epoch=5"));
  EXPECT_EQ(presence().version(), before + 1);
  // A blank agent id must not create an entry, so the size stays at 1.
  presence().applyAgentStateSync(sync(QStringLiteral("  "), QStringLiteral("online"), online(10'000)));
  EXPECT_EQ(presence().size(), 1);
}

TEST_F(AgentPresenceTest, OnlineNeedsTheStateTheConnectionAndALiveLease) {
  struct Case {
    const char* state;
    Json connected;
    qint64 leaseFromNow;
    bool online;
  };
  // The state is trimmed and its case ignored. For the connected flag 1, 2, true and " True "
  // count as yes; "yes", 0, false and an absent flag do not. The lease must end after now: 1 ms
  // ahead is enough, 0 is not.
  const Case cases[] = {
      {"ONLINE", "1", 10'000, true},      {" online ", true, 10'000, true}, {"online", 2, 10'000, true},
      {"online", " True ", 1, true},      {"online", "1", -1, false},       {"online", "1", 0, false},
      {"online", false, 10'000, false},   {"online", "yes", 10'000, false}, {"online", 0, 10'000, false},
      {"online", nullptr, 10'000, false}, {"busy", true, 10'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " connected=" + c.connected.dump() + " lease+" +
                 std::to_string(c.leaseFromNow));
    const QString agent = QStringLiteral("a-case");
    // Every row uses the same agent id, so the previous row's entry has to go first.
    presence().resetForSignOut();
    Json extra = Json{{"lease_until", clock_.nowMs() + c.leaseFromNow}};
    if (!c.connected.is_null()) extra["connected"] = c.connected;
    presence().applyAgentStateSync(sync(agent, QString::fromUtf8(c.state), extra));
    EXPECT_EQ(presence().isOnline(agent), c.online);
    // An agent judged offline keeps no lease, even when the packet carried one lying ahead.
    EXPECT_EQ(presence().entryOf(agent)->lease_until > 0, c.online);
  }
  // No extra at all: offline.
  presence().applyAgentStateSync(sync(QStringLiteral("a-bare"), QStringLiteral("online"), Json()));
  EXPECT_FALSE(presence().isOnline(QStringLiteral("a-bare")));
}

// The leases end at 5,000 and 8,000 ms. The clock stops at 4,999, 5,000 and 8,000, so each agent
// is seen to go offline on its own millisecond. Each expiry raises the version by one, the epoch
// survives it, and the timer rests once no lease is left.
TEST_F(AgentPresenceTest, AnOnlineAgentGoesOfflineWhenItsLeaseRunsOut) {
  presence().applyAgentStateSync(sync(QStringLiteral("a1"), QStringLiteral("online"), online(5'000, 3)));
  presence().applyAgentStateSync(sync(QStringLiteral("a2"), QStringLiteral("online"), online(8'000)));
  const int before = presence().version();
  clock_.advance(4'999);
  EXPECT_TRUE(presence().isOnline(QStringLiteral("a1")));
  clock_.advance(1);
  EXPECT_EQ(shown(QStringLiteral("a1")), QStringLiteral("offline lease=0 epoch=3"));
  EXPECT_TRUE(presence().isOnline(QStringLiteral("a2")));
  EXPECT_EQ(presence().version(), before + 1);
  clock_.advance(3'000);
  EXPECT_EQ(shown(QStringLiteral("a2")), QStringLiteral("offline lease=0 epoch=0"));
  EXPECT_EQ(presence().version(), before + 2);
  EXPECT_FALSE(presence().isLeaseTimerArmed());
}

TEST_F(AgentPresenceTest, SignOutForgetsPresence) {
  presence().applyAgentStateSync(sync(QStringLiteral("a1"), QStringLiteral("online"), online(5'000, 3)));
  presence().resetForSignOut();
  EXPECT_EQ(presence().version(), 0);
  EXPECT_FALSE(presence().entryOf(QStringLiteral("a1")).has_value());
  EXPECT_FALSE(presence().isLeaseTimerArmed());
}

TEST_F(AgentPresenceTest, ActivityExpiryIsCheckedBetweenATenthOfASecondAndTwoMinutes) {
  const qint64 now = clock_.nowMs();
  SessionActivity soon;
  soon.session_id = session_;
  soon.kind = QStringLiteral("composing");
  soon.active = true;
  soon.actor_id = QStringLiteral("a1");
  soon.actor_type = QStringLiteral("agent");
  soon.updated_at = now;
  soon.expires_at = now + 30;
  // A different actor makes this a second activity of the session rather than an update of the
  // first.
  SessionActivity late = soon;
  late.actor_id = QStringLiteral("a2");
  late.expires_at = now + 600'000;
  activity().applyActivity(soon);
  activity().applyActivity(late);
  // The nearest expiry is 30 ms away, but the delay is raised to the lower bound of 100.
  EXPECT_EQ(activity().expiryDelayMs(), 100);
  clock_.advance(99);
  EXPECT_EQ(activity().activitiesOf(session_).size(), 2u);
  clock_.advance(1);
  EXPECT_EQ(activity().activitiesOf(session_).size(), 1u);
  // The remaining activity has 599,900 ms left, cut to the upper bound of 120,000.
  EXPECT_EQ(activity().expiryDelayMs(), 120'000);
  // This check comes before the activity's own expiry, so it removes nothing and must arm the
  // timer again.
  clock_.advance(120'000);
  EXPECT_EQ(activity().activitiesOf(session_).size(), 1u);
  EXPECT_TRUE(activity().isExpiryArmed());
}

}  // namespace
