/*
 * Keeps the user's inbox and session sync positions and sends pull_sync from the fitting one.
 * Requests, including those for gaps, pass a throttle and end in sendPullSyncPacket, which loads
 * the cursor first if needed. pendingSince_ holds the lowest start waiting to be sent,
 * inflightSince_ the start of a sent range whose pages are not all stored. The coroutines check
 * after a wait that the object still lives before they touch its members.
 */
#include "im/sync/InboxCursors.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/platform/PreferenceStore.h"
#include "im/records/InboundRowCheck.h"
#include "im/sync/SyncContext.h"

namespace nolu {
namespace {

const QString kCursorKey = QStringLiteral("inbox_seq_cursor_");
const QString kFloorKey = QStringLiteral("bootstrap_inbox_seq_floor_");
const QString kSessionCursorKey = QStringLiteral("session_sync_cursor_");

}  // namespace

InboxCursors::InboxCursors(std::shared_ptr<SyncContext> ctx, QObject* parent) : QObject(parent), ctx_(std::move(ctx)) {}

InboxCursors::~InboxCursors() { cancelTimer(throttleTimer_); }

QCoro::Task<> InboxCursors::ensureInboxCursorLoaded() {
  if (cursorLoaded_) co_return;
  const LivenessGuard alive = alive_.guard();
  const qint64 storedMax =
      co_await ctx_->guard.read(ctx_->db.getMaxInboxSeq(), QStringLiteral("getMaxInboxSeq(cursor)"), qint64(0));
  if (!alive) co_return;
  const LocalDbRowCounts counts =
      co_await ctx_->guard.read(ctx_->db.countRows(), QStringLiteral("countRows(cursor)"), LocalDbRowCounts{});
  if (!alive || cursorLoaded_) co_return;  // a concurrent load finished first
  loadBootstrapInboxFloor();
  qint64 persisted = 0;
  if (PreferenceStore* prefs = ctx_->userPrefs()) persisted = prefs->getInt(ctx_->userKey(kCursorKey)).value_or(0);
  // An empty store with a persisted cursor of 500 would never get the messages before 500, so the
  // cursor restarts at 0. With a floor above 0 the empty store is expected, and the cursor stands.
  if (storedMax <= 0 && counts.messages == 0 && persisted >= 1 && bootstrapFloor_ <= 0) {
    inboxSeqCursor_ = 0;
    diagnosticLog(QStringLiteral("ImService inbox cursor reset: local message store is empty but persisted cursor=%1")
                      .arg(persisted));
  } else {
    // A value beyond any real sequence (kept by an older version) is not a
    // cursor: it would stop every later fetch.
    const auto plausible = [](qint64 v) { return isPlausibleInboxSeq(v, 0) ? v : qint64(0); };
    // The furthest position wins: stored 120, persisted 150 and floor 100 give 150.
    inboxSeqCursor_ = std::max({plausible(storedMax), plausible(persisted), plausible(bootstrapFloor_)});
  }
  // Set before persistCursor, which writes nothing until the load is marked done.
  cursorLoaded_ = true;
  persistCursor();
}

void InboxCursors::loadBootstrapInboxFloor() {
  if (floorLoaded_) return;
  bootstrapFloor_ = 0;
  if (PreferenceStore* prefs = ctx_->userPrefs()) bootstrapFloor_ = prefs->getInt(ctx_->userKey(kFloorKey)).value_or(0);
  floorLoaded_ = true;
  floorUserId_ = ctx_->userId();
}

void InboxCursors::persistCursor() {
  // Before the load, the stored value may be ahead of the one in memory, and writing would lose
  // it.
  if (!cursorLoaded_) return;
  if (PreferenceStore* prefs = ctx_->userPrefs()) prefs->setInt(ctx_->userKey(kCursorKey), inboxSeqCursor_);
}

void InboxCursors::advanceInboxCursor(qint64 value) {
  if (value <= 0 || value <= inboxSeqCursor_) return;
  if (!isPlausibleInboxSeq(value, inboxSeqCursor_)) {
    // Taken, it would ask the server only for what follows it: nothing, ever.
    diagnosticLog(
        QStringLiteral("⚠️ inbox cursor jump refused: cursor=%1 incoming=%2").arg(inboxSeqCursor_).arg(value));
    return;
  }
  inboxSeqCursor_ = value;
  persistCursor();
}

qint64 InboxCursors::raiseInboxCursorTo(qint64 value) {
  advanceInboxCursor(value);
  return inboxSeqCursor_;  // a refused jump leaves it where it stood
}

void InboxCursors::raiseBootstrapInboxFloor(qint64 value) {
  if (value <= 0 || value <= bootstrapFloor_) return;
  if (!isPlausibleInboxSeq(value, bootstrapFloor_)) {
    diagnosticLog(
        QStringLiteral("⚠️ inbox floor jump refused: floor=%1 incoming=%2").arg(bootstrapFloor_).arg(value));
    return;
  }
  bootstrapFloor_ = value;
  // Keeps a later loadBootstrapInboxFloor from replacing the raised floor with what the
  // preferences hold.
  floorLoaded_ = true;
  if (PreferenceStore* prefs = ctx_->userPrefs()) {
    prefs->setInt(ctx_->userKey(kFloorKey), value);
    floorUserId_ = ctx_->userId();
  }
}

QCoro::Task<> InboxCursors::applyAuthAckCursor(Json payload) {
  const qint64 latest = readIntLenient(jsonField(payload, "latest_inbox_seq"));
  if (latest <= 0) co_return;
  const LivenessGuard alive = alive_.guard();
  // The cursor test below is meaningful only once the persisted value is in.
  co_await ensureInboxCursorLoaded();
  if (!alive) co_return;
  const LocalDbRowCounts counts =
      co_await ctx_->guard.read(ctx_->db.countRows(), QStringLiteral("countRows(auth_ack)"), LocalDbRowCounts{});
  if (!alive) co_return;
  // Only an empty store without a cursor skips the history: a latest of 900, if accepted, becomes
  // both floor and cursor. The floor is needed too, as it tells the next load that the empty store
  // is no reason to restart at 0. In other cases the cursor stays, so missed messages can still be
  // pulled.
  if (counts.messages == 0 && inboxSeqCursor_ < 1) {
    raiseBootstrapInboxFloor(latest);
    advanceInboxCursor(latest);
  }
}

void InboxCursors::checkGap(qint64 before, qint64 incoming, const QString& what) {
  // With 10 before, 11 follows directly and 13 asks again from 10. A position of 0 means nothing
  // is known yet, so no gap can be told.
  if (before <= 0 || before + 1 >= incoming) return;
  diagnosticLog(
      QStringLiteral("⚠️ %1inbox_seq gap detected: prev=%2 incoming=%3").arg(what).arg(before).arg(incoming));
  requestPullSync(before);
}

void InboxCursors::requestPullSync(std::optional<qint64> sinceSeq) {
  // Merged requests keep the lowest start, so one pull covers them: 40 pending and 25 asked gives
  // 25, while 60 changes nothing.
  if (sinceSeq && *sinceSeq >= 0 && (pendingSince_ < 1 || *sinceSeq < pendingSince_)) pendingSince_ = *sinceSeq;
  // With the last send at 10000 and now at 10500, 1500 ms remain.
  const qint64 wait = lastPullSyncAtMs_ + kPullSyncThrottleMs - ctx_->nowMs();
  if (wait <= 0) {
    cancelTimer(throttleTimer_);
    sendPullSync();
    return;
  }
  if (throttleTimer_) return;  // merged into the pending one
  throttleTimer_ = ctx_->clock.singleShot(wait, [this] { sendPullSync(); });
}

void InboxCursors::sendPullSync() {
  cancelTimer(throttleTimer_);
  // Returns before pendingSince_ is cleared, so the start is kept for the next request once the
  // link is ready.
  if (!ctx_->linkReady()) return;
  // A gap whose pull was answered on a link that has gone since is asked for
  // again: the cursor may already stand past it.
  const qint64 from = pendingSince_ >= 1 ? pendingSince_ : inflightSince_;
  const std::optional<qint64> since = from >= 1 ? std::optional<qint64>(from) : std::nullopt;
  pendingSince_ = 0;
  sendPullSyncPacket(since);
}

QCoro::Task<> InboxCursors::sendPullSyncPacket(std::optional<qint64> sinceSeq) {
  if (!ctx_->linkReady()) co_return;
  // Stamped before the waits below, so requests that arrive during them are throttled.
  lastPullSyncAtMs_ = ctx_->nowMs();
  const LivenessGuard alive = alive_.guard();
  co_await ensureInboxCursorLoaded();
  if (!alive) co_return;
  const qint64 storedMax =
      co_await ctx_->guard.read(ctx_->db.getMaxInboxSeq(), QStringLiteral("getMaxInboxSeq(pull_sync)"), qint64(0));
  if (!alive) co_return;
  // An explicit start is sent as given. Otherwise the cursor is first raised to the highest stored
  // number, so a cursor of 90 with 95 in the store asks from 95.
  const qint64 value = sinceSeq && *sinceSeq >= 0 ? *sinceSeq : raiseInboxCursorTo(storedMax);
  if (sinceSeq && *sinceSeq >= 1 && (inflightSince_ < 1 || *sinceSeq < inflightSince_)) inflightSince_ = *sinceSeq;
  ctx_->im.sendPacket(Json{{"cmd", "pull_sync"}, {"payload", {{"last_inbox_seq", std::to_string(value)}}}}, true);
}

void InboxCursors::notePullSyncPageStored(qint64 maxSeq, bool hasMore) {
  if (!hasMore) {
    inflightSince_ = 0;
  } else if (inflightSince_ >= 1 && maxSeq > inflightSince_) {
    // A range asked from 20 whose page reached 70 with more to come is asked again from 70 if the
    // rest is lost. The last page clears it.
    inflightSince_ = maxSeq;
  }
}

void InboxCursors::loadSessionSyncCursor() {
  if (sessionSyncCursorLoaded_) return;
  sessionSyncCursor_ = 0;
  if (PreferenceStore* prefs = ctx_->userPrefs()) {
    sessionSyncCursor_ = prefs->getInt(ctx_->userKey(kSessionCursorKey)).value_or(0);
  }
  sessionSyncCursorLoaded_ = true;
}

void InboxCursors::advanceSessionSyncCursor(qint64 value) {
  if (value <= 0 || value <= sessionSyncCursor_) return;
  sessionSyncCursor_ = value;
  if (!sessionSyncCursorLoaded_) return;
  if (PreferenceStore* prefs = ctx_->userPrefs()) prefs->setInt(ctx_->userKey(kSessionCursorKey), value);
}

void InboxCursors::noteSessionSyncPage(qint64 count, qint64 listLength, bool hasMore) {
  // A count below 1 is replaced by the list length, and the largest page so far is kept: 50 and
  // then 20 leaves 50.
  syncPageCount_ = std::max(syncPageCount_, count < 1 ? listLength : count);
  syncPageHasMore_ = hasMore;
}

void InboxCursors::resetForSignOut() {
  cancelTimer(throttleTimer_);
  // Only memory is cleared; the persisted positions stay for the user's return. The cleared loaded
  // flags make the next sign-in read its own values, and the zeroed send time lets its first pull
  // go without waiting.
  inboxSeqCursor_ = bootstrapFloor_ = sessionSyncCursor_ = 0;
  cursorLoaded_ = floorLoaded_ = sessionSyncCursorLoaded_ = false;
  lastPullSyncAtMs_ = pendingSince_ = inflightSince_ = syncPageCount_ = 0;
  syncPageHasMore_ = false;
}

void InboxCursors::forgetUser() {
  // At sign-out the auth session may already be cleared: the user whose
  // floor was read or written is the one to forget.
  const QString user = ctx_->userId().isEmpty() ? floorUserId_ : ctx_->userId();
  // The key is built from the user id chosen above, since the context may no longer know the user.
  if (PreferenceStore* prefs = ctx_->prefs.get(); prefs && !user.isEmpty()) prefs->remove(kFloorKey + user);
  floorUserId_.clear();
}

QCoro::Task<> InboxCursors::loadForUser() {
  // Both loads do nothing when already done, so a repeated call keeps values raised meanwhile.
  loadSessionSyncCursor();
  co_await ensureInboxCursorLoaded();
}

}  // namespace nolu
