// The session sync against the development back end: full and incremental
// syncs into a temporary store and the in-memory list, the deleted and
// revoked sets across a restart, per-message upkeep, the peer backfill and
// the sign-out reset.
#include "core/json/JsonReaders.h"
#include "im/inbound/InboundMessages.h"
#include "im/window/MessageWindow.h"

#include "LogCapture.h"
#include "QtPrinters.h"
#include "SessionSyncTestFixture.h"

using namespace nolu;
using nolu::testing::SessionSyncFixture;

namespace {

// The start account's session with the demo agent.
constexpr int kSyncDemoSessions = 1;

class SessionSyncEndToEndTest : public SessionSyncFixture {
 protected:
  void fullSync(bool authoritative = true) { drive(sync().ensureSessionsSynced(true, authoritative)); }
  QString privateWithBob() { return msg().createSession(QStringLiteral("private"), {alice_, bob_}); }
  void storeMessage(const QString& sid, const QString& msgId, const QString& content, qint64 createdAt,
                    int msgType = 1) {
    Json m = Json::object();
    m["msg_id"] = msgId.toStdString();
    m["session_id"] = sid.toStdString();
    m["sender_id"] = bob_.toStdString();
    m["sender_type"] = 1;
    m["msg_type"] = msgType;
    m["content"] = content.toStdString();
    m["created_at"] = createdAt;
    m["status"] = "success";
    ok(db_.upsertMessage(m));
  }
  // A new ImService over the same store and preferences (a restart).
  void restart() {
    im_.reset();
    makeImService();
  }
};

TEST_F(SessionSyncEndToEndTest, FullSyncStoresEverySessionAndPrunesTheOnesTheServerNoLongerLists) {
  msg().seedSessions(alice_, 1500, 0);
  const QString stale = QStringLiteral("stale-1");
  ok(db_.upsertSessionRow(Json{{"session_id", "stale-1"}, {"title", "old"}, {"updated_at", 5}}));
  fullSync();
  EXPECT_EQ(storedSessions(), 1500 + kSyncDemoSessions);
  EXPECT_FALSE(hasRow(stale));
  EXPECT_EQ(list().sessions().size(), 1500 + kSyncDemoSessions);
  EXPECT_GT(sync().sessionSyncCursor(), 0);
  EXPECT_TRUE(prefs_.getInt(QStringLiteral("session_sync_cursor_") + alice_).has_value());
  EXPECT_TRUE(sync().isSessionSyncFresh());

  // The server drops one session: the next authoritative full sync prunes it.
  const QString gone = list().sessions().last().session_id;
  msg().deleteSessionForAll(gone);
  clock_.advance(121'000);
  fullSync();
  EXPECT_EQ(storedSessions(), 1499 + kSyncDemoSessions);
  EXPECT_FALSE(hasRow(gone));
}

TEST_F(SessionSyncEndToEndTest, OnlyAnAuthoritativeCompleteSyncReleasesAHeldBadge) {
  QList<qint64> pushed;
  list().badge().setPlatformAppBadge([&pushed](qint64 total) { pushed.append(total); });
  const QString sid = privateWithBob();
  for (int i = 0; i < 4; ++i) msg().postMessage(sid, bob_, 1, QStringLiteral("hi %1").arg(i));
  list().badge().markUnreadBadgeDirty();
  fullSync(false);
  EXPECT_TRUE(pushed.isEmpty()) << "not authoritative: the badge stays held";
  EXPECT_TRUE(list().badge().isHeld());

  clock_.advance(121'000);
  fullSync(true);
  EXPECT_FALSE(list().badge().isHeld());
  EXPECT_EQ(pushed, (QList<qint64>{4}));
}

TEST_F(SessionSyncEndToEndTest, NonAuthoritativeOrIncompleteSyncsPruneNothing) {
  privateWithBob();
  ok(db_.upsertSessionRow(Json{{"session_id", "local-only"}, {"updated_at", 5}}));
  fullSync(false);
  EXPECT_TRUE(hasRow(QStringLiteral("local-only")));
  EXPECT_EQ(storedSessions(), 2 + kSyncDemoSessions);

  // The second page fails: what was read is kept, nothing is pruned, the
  // sync time and the cursor stay.
  msg().seedSessions(alice_, 250, 0);
  sync().resetForSignOut();
  const QString cursorKey = QStringLiteral("session_sync_cursor_") + alice_;
  const qint64 cursorBefore = prefs_.getInt(cursorKey).value_or(0);
  int lists = 0;
  QObject::connect(server_.get(), &dev::DevServer::requestReceived, &receiver_, [&](const QString& path) {
    if (path == QLatin1String("/sessions/list") && ++lists == 2) {
      server_->overrideRoute(path, dev::DevHttpResponse{503, {}, "busy"});
    }
  });
  fullSync(true);
  EXPECT_TRUE(hasRow(QStringLiteral("local-only")));
  EXPECT_GE(storedSessions(), 2 + kSyncDemoSessions + 198);
  EXPECT_LE(storedSessions(), 2 + kSyncDemoSessions + 200);
  EXPECT_FALSE(sync().isSessionSyncFresh());
  EXPECT_EQ(prefs_.getInt(cursorKey).value_or(0), cursorBefore);
}

TEST_F(SessionSyncEndToEndTest, ServerSessionIdsWithControlCharactersAreNotStored) {
  server_->overrideRoute(
      QStringLiteral("/sessions/list"),
      dev::DevHttpResponse::json(200, R"({"code":0,"data":{"list":[{"session_id":"ok1"},{"session_id":"bad\u0007id"},
        {"session_id":"a\nb"}],"has_more":false,"cursor":4}})"));
  fullSync(true);
  EXPECT_EQ(listIds(), QStringList{QStringLiteral("ok1")});
  EXPECT_EQ(storedSessions(), 1);
}

TEST_F(SessionSyncEndToEndTest, AListThatRepeatsItsPageForEverEndsNotOk) {
  server_->overrideRoute(QStringLiteral("/sessions/list"),
                         dev::DevHttpResponse::json(
                             200, R"({"code":0,"data":{"list":[{"session_id":"x1"}],"has_more":true,"cursor":1}})"));
  ok(db_.upsertSessionRow(Json{{"session_id", "local-only"}, {"updated_at", 5}}));
  fullSync(true);
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 2);
  EXPECT_TRUE(hasRow(QStringLiteral("x1")));
  EXPECT_TRUE(hasRow(QStringLiteral("local-only")));
}

TEST_F(SessionSyncEndToEndTest, IncrementalSyncFollowsHasMoreAndDeletesOnlyTheNamedSessionsRow) {
  const QString keep = privateWithBob();
  const QString leave = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("Team"));
  fullSync();
  storeMessage(leave, QStringLiteral("501"), QStringLiteral("kept text"), 1'700'000'000'100);
  const qint64 cursorBefore = sync().sessionSyncCursor();
  // 450 changes arrive (three pages of the sync), then bob's group loses alice.
  msg().seedSessions(alice_, 450, 0);
  msg().leaveSession(leave, alice_);
  drive(sync().incrementalSessionSync());
  EXPECT_GE(server_->callCount(QStringLiteral("/sessions/sync")), 3);
  EXPECT_FALSE(hasRow(leave));
  EXPECT_TRUE(hasRow(keep));
  EXPECT_EQ(storedSessions(), 451 + kSyncDemoSessions);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE session_id = '%1'").arg(leave)), 1)
      << "an incremental deletion keeps the messages";
  EXPECT_GT(sync().sessionSyncCursor(), cursorBefore);
  EXPECT_EQ(prefs_.getInt(QStringLiteral("session_sync_cursor_") + alice_).value_or(0), sync().sessionSyncCursor());

  // A failed request changes nothing and keeps the cursor.
  const qint64 cursor = sync().sessionSyncCursor();
  server_->overrideRoute(QStringLiteral("/sessions/sync"), dev::DevHttpResponse{500, {}, "down"});
  msg().seedSessions(alice_, 1, 0);
  drive(sync().incrementalSessionSync());
  EXPECT_EQ(sync().sessionSyncCursor(), cursor);
  EXPECT_EQ(storedSessions(), 451 + kSyncDemoSessions);
}

TEST_F(SessionSyncEndToEndTest, IncrementalSyncWithoutACursorRunsAnAuthoritativeFullSync) {
  privateWithBob();
  ok(db_.upsertSessionRow(Json{{"session_id", "local-only"}, {"updated_at", 5}}));
  drive(sync().incrementalSessionSync());
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/sync")), 0);
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 1);
  EXPECT_FALSE(hasRow(QStringLiteral("local-only")));
}

TEST_F(SessionSyncEndToEndTest, UntilTheSessionServiceIsStartedNoSyncRuns) {
  serviceStarted_ = false;
  restart();
  privateWithBob();
  fullSync();
  drive(sync().incrementalSessionSync());
  EXPECT_EQ(server_->totalCalls(), 0);
  EXPECT_EQ(storedSessions(), 0);
}

TEST_F(SessionSyncEndToEndTest, DeletedAndRevokedSetsPersistAcrossARestartAndAListedSessionLeavesTheRevokedSet) {
  const QString deleted = privateWithBob();
  const QString revoked = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("R"));
  const QString relisted = msg().createSession(QStringLiteral("group"), {alice_}, QStringLiteral("Back"));
  fullSync();
  storeMessage(deleted, QStringLiteral("601"), QStringLiteral("d"), 1'700'000'000'100);
  storeMessage(revoked, QStringLiteral("602"), QStringLiteral("r"), 1'700'000'000'100);
  reads().markDeleted(deleted, clock_.nowMs());
  reads().markRevoked(revoked, clock_.nowMs());
  reads().markRevoked(relisted, clock_.nowMs());
  msg().leaveSession(revoked, alice_);
  msg().deleteSessionForAll(deleted);

  restart();
  reads().ensureRevokedSessionsLoaded();
  reads().ensureDeletedSessionsLoaded();
  EXPECT_TRUE(reads().isSessionDeleted(deleted));
  EXPECT_TRUE(reads().isSessionRevoked(revoked));
  drive(list().reloadSessionsFromStore(false));
  EXPECT_FALSE(hasRow(deleted));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE session_id = '%1'").arg(deleted)), 0);
  EXPECT_FALSE(hasRow(revoked));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE session_id = '%1'").arg(revoked)), 1);
  EXPECT_FALSE(listIds().contains(deleted));
  EXPECT_FALSE(listIds().contains(revoked));

  // The server lists `relisted` again: it leaves the revoked set, persisted.
  clock_.advance(121'000);
  fullSync();
  EXPECT_FALSE(reads().isSessionRevoked(relisted));
  EXPECT_TRUE(listIds().contains(relisted));
  restart();
  reads().ensureRevokedSessionsLoaded();
  EXPECT_FALSE(reads().isSessionRevoked(relisted));
  EXPECT_TRUE(reads().isSessionRevoked(revoked));
}

TEST_F(SessionSyncEndToEndTest, UpsertHonoursPendingReadsPinOverridesAndTheOpenSession) {
  const QString open = privateWithBob();
  const QString pinned = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("P"));
  const QString other = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("O"));
  msg().postMessage(open, bob_, 1, QStringLiteral("hi"));
  msg().postMessage(other, bob_, 1, QStringLiteral("one"));
  msg().postMessage(other, bob_, 1, QStringLiteral("two"));
  im_->features().window.enterSession(open);
  reads().setLocalUnread(other, 0);
  sync().setPendingPinOverride(pinned, true, 1'700'000'042'000);
  fullSync();
  auto stored = [&](const QString& sid, const char* column) {
    return rows(QStringLiteral("SELECT %1 FROM sessions WHERE session_id = '%2'").arg(QLatin1String(column), sid))[0]
        .begin()
        ->get<qint64>();
  };
  EXPECT_EQ(stored(open, "unread_count"), 0) << "the open session's count is written as 0";
  EXPECT_EQ(stored(other, "unread_count"), 0) << "a pending read wins over the server's 2";
  EXPECT_EQ(stored(pinned, "is_pinned"), 1);
  EXPECT_EQ(stored(pinned, "pinned_at"), 1'700'000'042'000);
  EXPECT_TRUE(sync().hasPendingPinOverride(pinned));
  EXPECT_EQ(list().findSession(open)->unread_count, 0);

  // The server confirms the pin: the override is dropped.
  SessionSummary confirmed;
  confirmed.session_id = pinned;
  confirmed.type = QStringLiteral("group");
  confirmed.is_pinned = true;
  confirmed.pinned_at = 1'700'000'042'000;
  drive(sync().upsertSessionsIntoStore({confirmed}));
  EXPECT_FALSE(sync().hasPendingPinOverride(pinned));
}

TEST_F(SessionSyncEndToEndTest, PerMessageUpkeepMovesPreviewsAndNeverCountsTheOpenSession) {
  const QString open = privateWithBob();
  const QString older = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("Older"));
  const QString quiet = msg().createSession(QStringLiteral("group"), {alice_, bob_}, QStringLiteral("Quiet"));
  fullSync();
  im_->features().window.enterSession(open);
  const qint64 t0 = clock_.nowMs() + 10'000'000;  // after every server time
  drive(list().touchSession(open, QStringLiteral("while open"), t0 + 10, true));
  EXPECT_EQ(list().findSession(open)->unread_count, 0);
  EXPECT_EQ(count(QStringLiteral("SELECT unread_count FROM sessions WHERE session_id = '%1'").arg(open)), 0);

  // A new message in a session below: its preview changes and it goes first.
  drive(list().touchSession(older, QStringLiteral("fresh news"), t0 + 20, true));
  EXPECT_EQ(list().sessions().first().session_id, older);
  EXPECT_EQ(list().findSession(older)->last_message, QStringLiteral("fresh news"));
  EXPECT_EQ(list().findSession(older)->unread_count, 1);

  // A revoked message: the preview falls back to the message before it.
  storeMessage(quiet, QStringLiteral("701"), QStringLiteral("first"), t0 + 30);
  storeMessage(quiet, QStringLiteral("702"), QStringLiteral("second"), t0 + 40);
  drive(list().refreshSessionPreview(quiet));
  EXPECT_EQ(list().findSession(quiet)->last_message, QStringLiteral("second"));
  drive(im_->features().inbound.removeMessage(QStringLiteral("deleteMessage(push_revoke)"), QStringLiteral("702"), true,
                                              quiet));
  EXPECT_EQ(list().findSession(quiet)->last_message, QStringLiteral("first"));
  EXPECT_EQ(list().findSession(quiet)->last_message_time, t0 + 30);
  // Removing the last one empties the preview but keeps the session.
  drive(im_->features().inbound.removeMessage(QStringLiteral("deleteMessage(push_revoke)"), QStringLiteral("701"), true,
                                              quiet));
  ASSERT_TRUE(list().findSession(quiet).has_value());
  EXPECT_EQ(list().findSession(quiet)->last_message, QString());
  EXPECT_EQ(list().findSession(quiet)->last_message_time, 0);
}

TEST_F(SessionSyncEndToEndTest, ReloadLaysNewerLocalMessagesOverStoredPreviewsAndShowsSessionsWithoutRows) {
  const QString sid = privateWithBob();
  msg().postMessage(sid, bob_, 1, QStringLiteral("server preview"));
  fullSync();
  const qint64 stamp = rows(QStringLiteral("SELECT updated_at FROM sessions"))[0]["updated_at"].get<qint64>();
  storeMessage(sid, QStringLiteral("801"), QStringLiteral("newer local"), stamp + 1000);
  storeMessage(sid, QStringLiteral("802"), QStringLiteral("[card](nolu://card/x)"), stamp + 2000);
  storeMessage(QStringLiteral("orphan"), QStringLiteral("803"), QStringLiteral("no row yet"), stamp + 500);
  drive(list().reloadSessionsFromStore(false));
  EXPECT_EQ(list().findSession(sid)->last_message, QStringLiteral("newer local"));
  ASSERT_TRUE(list().findSession(QStringLiteral("orphan")).has_value());
  EXPECT_EQ(list().findSession(QStringLiteral("orphan"))->updated_at, stamp + 500);
  EXPECT_EQ(list().findSession(QStringLiteral("orphan"))->type, QStringLiteral("private"));
}

TEST_F(SessionSyncEndToEndTest, ABare403ForADetailLeavesLocalMessagesAndSendsNothing) {
  const QString sid = privateWithBob();
  msg().postMessage(sid, bob_, 1, QStringLiteral("hello"));
  storeMessage(sid, QStringLiteral("901"), QStringLiteral("local"), clock_.nowMs());
  // A private session with unread messages and no known peer asks for its detail.
  ok(db_.upsertSessionRow(Json{
      {"session_id", sid.toStdString()}, {"type", "private"}, {"unread_count", 3}, {"updated_at", clock_.nowMs()}}));
  server_->overrideRoute(QStringLiteral("/sessions/detail"), dev::DevHttpResponse{403, {}, "Forbidden by proxy"});
  drive(list().reloadSessionsFromStore(false));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock_.advance(5);
        return server_->callCount(QStringLiteral("/sessions/detail")) == 1 && !service_->isDetailInFlight(sid);
      },
      10000));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE session_id = '%1'").arg(sid)), 1);
  EXPECT_FALSE(sync().isBackfillResolved(sid)) << "a bare 403 is retried later, not taken as lost access";
  EXPECT_FALSE(reads().isSessionRevoked(sid));
  EXPECT_EQ(server_->callCount(QStringLiteral("/messages/delete")), 0);
  EXPECT_TRUE(server_->imServer()->receivedOf("session_history_reset").isEmpty());
}

TEST_F(SessionSyncEndToEndTest, BackfillTakesTheFirstMemberOtherThanTheUserAsPeer) {
  const QString sid = privateWithBob();
  ok(db_.upsertSessionRow(Json{
      {"session_id", sid.toStdString()}, {"type", "private"}, {"unread_count", 2}, {"updated_at", clock_.nowMs()}}));
  const QString noUnread = QStringLiteral("no-unread");
  ok(db_.upsertSessionRow(Json{{"session_id", "no-unread"}, {"type", "private"}, {"updated_at", clock_.nowMs()}}));
  drive(list().reloadSessionsFromStore(false));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock_.advance(5);
        return list().findSession(sid)->peer_id == bob_;
      },
      10000));
  EXPECT_EQ(list().findSession(sid)->peer_nickname, QStringLiteral("bob"));
  EXPECT_EQ(rows(QStringLiteral("SELECT peer_id FROM sessions WHERE session_id = '%1'").arg(sid))[0]["peer_id"],
            bob_.toStdString());
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/detail")), 1)
      << "a session without unread messages is not backfilled";
}

TEST_F(SessionSyncEndToEndTest, SigningInAsBAfterAShowsNoneOfAsSessionsPinsOrDetails) {
  const QString aSession = privateWithBob();
  fullSync();
  sync().setPendingPinOverride(aSession, true, 99);
  ASSERT_TRUE(drive(service_->fetchSessionDetail(aSession)).succeeded());
  ASSERT_GT(service_->cachedDetailCount(), 0);
  ASSERT_FALSE(list().sessions().isEmpty());

  // Sign-out and sign-in as bob (what the sign-in's hooks do).
  drive(im_->resetAll());
  service_->resetForSignOut();
  ASSERT_TRUE(QCoro::waitFor(db_.switchUserNamespace(signIn(QStringLiteral("bob")))).hasValue());
  EXPECT_TRUE(list().sessions().isEmpty());
  EXPECT_FALSE(sync().hasPendingPinOverride(aSession));
  EXPECT_FALSE(sync().isSessionSyncFresh()) << "A's sync time must not skip B's first sync";
  EXPECT_EQ(service_->cachedDetailCount(), 0);
  EXPECT_EQ(sync().sessionSyncCursor(), 0);

  const QString bSession = msg().createSession(QStringLiteral("group"), {bob_}, QStringLiteral("Bob only"));
  drive(sync().refreshSessionsIfStale());
  // bob is in the private session too: it comes from his own listing,
  // without A's pin.
  EXPECT_TRUE(listIds().contains(bSession));
  ASSERT_TRUE(list().findSession(aSession).has_value());
  EXPECT_FALSE(list().findSession(aSession)->is_pinned);
  EXPECT_EQ(listIds().size(), 2) << "none of A's other sessions (the demo agent's)";
}

TEST_F(SessionSyncEndToEndTest, EnsureSessionsSyncedJoinsARunAndSkipsAFreshSync) {
  privateWithBob();
  auto first = sync().ensureSessionsSynced(true, false);
  auto second = sync().ensureSessionsSynced(false, false);
  EXPECT_TRUE(sync().isSyncRunning());
  drive(std::move(first));
  drive(std::move(second));
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 1) << "the second call joined the run";
  clock_.advance(100'000);
  drive(sync().ensureSessionsSynced(false, false));
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 1) << "a fresh sync is skipped";
  clock_.advance(21'000);
  drive(sync().ensureSessionsSynced(false, false));
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 2);
  // A full request behind an ordinary run runs once that one ends.
  auto ordinary = sync().ensureSessionsSynced(true, false);
  auto full = sync().ensureSessionsSynced(false, true);
  drive(std::move(ordinary));
  drive(std::move(full));
  EXPECT_EQ(server_->callCount(QStringLiteral("/sessions/list")), 4);
}

// Settling waits for the running full and incremental syncs and leaves the
// runs whole for the syncs that still hold them (the sanitizer build sees a
// run freed under its sync).
TEST_F(SessionSyncEndToEndTest, SettlingWaitsForTheRunningSyncs) {
  privateWithBob();
  for (int round = 0; round < 2; ++round) {
    auto full = sync().ensureSessionsSynced(true, false);
    auto incremental = sync().incrementalSessionSync();
    ASSERT_TRUE(sync().isAnySyncRunning());
    EXPECT_TRUE(drive(sync().settleRunningSyncs()));
    EXPECT_FALSE(sync().isAnySyncRunning());
    drive(std::move(full));
    drive(std::move(incremental));
  }
  EXPECT_EQ(list().sessions().size(), 1 + kSyncDemoSessions);
}

TEST_F(SessionSyncEndToEndTest, PostAuthStepRunsTheSessionSync) {
  privateWithBob();
  im_->connectTo(server_->imUrl());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock_.advance(5);
        return server_->callCount(QStringLiteral("/sessions/list")) >= 1 &&
               list().sessions().size() == 1 + kSyncDemoSessions;
      },
      10000));
  im_->disconnect();
}

}  // namespace
