#include "im/sessionsync/SessionSync.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "core/platform/PreferenceStore.h"
#include "im/inbound/SessionEvents.h"
#include "im/readstate/ReadStates.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionIds.h"
#include "sessions/rest/SessionService.h"

#include <exception>
#include <stdexcept>

namespace nolu {
namespace {

const QString kSessionSyncCursorKey = QStringLiteral("session_sync_cursor_");
// One shared text for the type of every row.
const QString kGroupType = QStringLiteral("group");
const QString kPrivateType = QStringLiteral("private");

// The store's error passes to the caller of the sync.
void throwIfFailed(const DbResult<Done>& result, const char* what) {
  if (result.failed()) throw std::runtime_error(std::string(what) + ": " + result.error().toStdString());
}

SessionModel rowOf(const SessionSummary& s, const QString& sid, const QString& type, const QString& title,
                   qint64 unread, bool pinned, qint64 pinnedAt, qint64 nowMs) {
  SessionModel row;
  row.session_id = sid;
  row.title = title;
  row.type = type;
  row.peer_id = s.peer_id.trimmed();
  row.peer_type = s.peer_type;
  row.peer_nickname = s.peer_nickname.trimmed();
  row.peer_username = s.peer_username.trimmed();
  row.updated_at = s.updated_at >= 1 ? s.updated_at : nowMs;
  row.is_pinned = pinned;
  row.is_muted = s.is_muted;
  row.pinned_at = pinnedAt;
  row.friend_is_pinned = s.friend_is_pinned;
  row.friend_pinned_at = s.friend_pinned_at;
  row.unread_count = unread;
  row.last_message = s.last_message;
  row.last_message_time = 0;
  return row;
}

}  // namespace

SessionSync::SessionSync(SessionSyncDeps deps, QObject* parent)
    : QObject(parent),
      im_(deps.im),
      db_(deps.db),
      prefs_(deps.prefs, QStringLiteral("skip session sync preference persistence: ")),
      clock_(deps.clock),
      list_(deps.list),
      reads_(deps.reads),
      events_(deps.events),
      service_(deps.service),
      guard_(deps.clock, deps.storeTimeoutMs) {}

SessionSync::~SessionSync() = default;

QString SessionSync::userId() const { return im_.auth().currentUserId().trimmed(); }

PreferenceStore* SessionSync::userPrefs() const { return userId().isEmpty() ? nullptr : prefs_.get(); }

void SessionSync::loadLocalSets() {
  if (ReadStates* rs = reads()) {
    rs->ensureDeletedSessionsLoaded();
    rs->ensureRevokedSessionsLoaded();
  }
}

// ---------------------------------------------------------------- cursor

void SessionSync::loadSessionSyncCursor() {
  if (cursorLoaded_) return;
  cursor_ = 0;
  if (PreferenceStore* prefs = userPrefs())
    cursor_ = std::max<qint64>(0, prefs->getInt(kSessionSyncCursorKey + userId()).value_or(0));
  cursorLoaded_ = true;
}

void SessionSync::advanceSessionSyncCursor(qint64 cursor) {
  loadSessionSyncCursor();
  if (cursor <= cursor_) return;
  cursor_ = cursor;
  if (PreferenceStore* prefs = userPrefs()) prefs->setInt(kSessionSyncCursorKey + userId(), cursor_);
}

// ---------------------------------------------------------------- full sync

QCoro::Task<> SessionSync::syncSessionsFromServer(bool authoritative) {
  SessionService* service = &service_;
  if (!service->ready()) co_return;
  const LivenessGuard alive = alive_.guard();
  const int generation = generation_;
  loadSessionSyncCursor();
  loadLocalSets();
  const SessionListResult listing = co_await service->fetchAllSessions();
  // A sign-out while the listing was read: it belongs to the previous user.
  if (!alive || generation != generation_) co_return;
  if (listing.items.isEmpty() && !listing.ok) co_return;
  co_await upsertSessionsIntoStore(listing.items);
  if (!alive || generation != generation_) co_return;
  if (!authoritative) {
    listedOffset_ = listing.nextOffset;
    listedHasMore_ = listing.hasMore || !listing.ok;
  }
  if (listing.ok && authoritative) {
    co_await pruneSessionsMissingOnServer(listing.items);
    if (!alive || generation != generation_) co_return;
  }
  if (SessionList* sessions = list()) {
    co_await sessions->reloadSessionsFromStore(false);
    if (!alive || generation != generation_) co_return;
  }
  if (listing.ok) {
    lastFullSyncAtMs_ = clock_.nowMs();
    if (listing.cursor > 0) advanceSessionSyncCursor(listing.cursor);
  }
  // A complete listing is the server's word on every count.
  if (listing.ok && authoritative) list_.badge().triggerAppBadgeUpdate();
}

QCoro::Task<> SessionSync::upsertSessionsIntoStore(QList<SessionSummary> summaries) {
  if (summaries.isEmpty()) co_return;
  loadLocalSets();
  const qint64 now = clock_.nowMs();
  ReadStates* rs = reads();
  SessionList* sessions = list();
  SessionEvents* events = &events_;
  std::vector<SessionModel> rows;
  rows.reserve(size_t(summaries.size()));
  for (const SessionSummary& s : summaries) {
    const QString sid = s.session_id.trimmed();
    if (!isAcceptableSessionId(sid)) continue;
    if (rs && rs->isSessionRevoked(sid)) rs->clearRevokedMark(sid);
    if (events) events->clearSessionGone(sid);
    const QString type =
        QStringView(s.type).trimmed().compare(u"group", Qt::CaseInsensitive) == 0 ? kGroupType : kPrivateType;
    const QString title = changedTextOrEmpty(sid, s.title);
    const std::optional<qint64> pendingRead = rs ? rs->localUnread(sid) : std::nullopt;
    qint64 unread = pendingRead ? *pendingRead : std::max<qint64>(0, s.unread);
    if (sessions && sessions->isCurrentSession(sid)) unread = 0;
    bool pinned = s.is_pinned;
    qint64 pinnedAt = pinned ? s.pinned_at : 0;
    if (rs && rs->isSessionDeleted(sid)) continue;
    if (const auto it = pinOverrides_.constFind(sid); it != pinOverrides_.constEnd()) {
      if (it->pinned == pinned && it->pinnedAtMs == pinnedAt) {
        pinOverrides_.erase(it);  // the server has caught up
      } else {
        pinned = it->pinned;
        pinnedAt = it->pinnedAtMs;
      }
    }
    if (sessions) {
      sessions->cacheType(sid, type);
      if (s.is_visitor) {
        sessions->visitorSessionIds().insert(sid);
      } else {
        sessions->visitorSessionIds().remove(sid);
      }
    }
    rows.push_back(rowOf(s, sid, type, title, unread, pinned, pinnedAt, now));
  }
  // One transaction for the whole listing: thousands of rows would
  // otherwise cost one commit each.
  const DbResult<Done> written = co_await db_.upsertSessions(std::move(rows));
  throwIfFailed(written, "upsertSessions");
}

QCoro::Task<> SessionSync::pruneSessionsMissingOnServer(QList<SessionSummary> summaries) {
  QSet<QString> listed;
  for (const SessionSummary& s : summaries) {
    const QString sid = s.session_id.trimmed();
    if (!sid.isEmpty()) listed.insert(sid);
  }
  const LivenessGuard alive = alive_.guard();
  const DbResult<std::vector<QString>> ids = co_await db_.getSessionIds();
  if (!alive) co_return;
  if (ids.failed()) throw std::runtime_error("getSessionIds: " + ids.error().toStdString());
  if (!ids.hasValue()) co_return;
  for (const QString& sid : ids.value()) {
    if (listed.contains(sid)) continue;
    if (SessionList* sessions = list()) sessions->visitorSessionIds().remove(sid);
    const DbResult<Done> dropped = co_await db_.deleteSession(sid);
    if (!alive) co_return;
    throwIfFailed(dropped, "deleteSession");
  }
}

// ---------------------------------------------------------------- incremental

QCoro::Task<> SessionSync::incrementalSessionSync() {
  if (incrementalRunning_) co_return;
  SessionService* service = &service_;
  if (!service->ready()) co_return;
  incrementalRunning_ = true;
  auto run = std::make_shared<Run>();
  incremental_ = run;
  const LivenessGuard alive = alive_.guard();
  const int generation = generation_;
  std::exception_ptr failure;
  try {
    co_await incrementalSteps(*service, generation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive && generation_ == generation) incrementalRunning_ = false;
  if (alive && incremental_ == run) incremental_.reset();
  finishRun(run);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> SessionSync::incrementalSteps(SessionService& service, int generation) {
  const LivenessGuard alive = alive_.guard();
  loadSessionSyncCursor();
  loadLocalSets();
  if (cursor_ < 1) {
    co_await syncSessionsFromServer(true);
    co_return;
  }
  // Follows has_more from cursor to cursor, so a burst of changes is read
  // in one run instead of one page per refresh.
  const SessionSyncResult result = co_await service.syncSince(cursor_);
  if (!alive || generation != generation_) co_return;
  if (!result.ok) co_return;
  bool changed = !result.items.isEmpty();
  co_await upsertSessionsIntoStore(result.items);
  if (!alive || generation != generation_) co_return;
  for (const QString& id : result.deletedSessionIds) {
    const QString sid = id.trimmed();
    if (sid.isEmpty()) continue;
    if (SessionList* sessions = list()) sessions->visitorSessionIds().remove(sid);
    const DbResult<Done> dropped = co_await db_.deleteSession(sid);
    if (!alive || generation != generation_) co_return;
    throwIfFailed(dropped, "deleteSession");
    changed = true;
  }
  if (result.cursor > 0) advanceSessionSyncCursor(result.cursor);
  if (changed) {
    if (SessionList* sessions = list()) {
      co_await sessions->reloadSessionsFromStore(false);
      if (!alive || generation != generation_) co_return;
    }
  }
  lastFullSyncAtMs_ = clock_.nowMs();
}

QCoro::Task<> SessionSync::refreshSessionsIfStale() {
  SessionList* sessions = list();
  if (sessions && !sessions->sessions().isEmpty()) {
    if (isSessionSyncFresh()) co_return;
    loadSessionSyncCursor();
    if (cursor_ < 1) {
      co_await ensureSessionsSynced(false, false);
    } else {
      co_await incrementalSessionSync();
    }
    co_return;
  }
  co_await ensureSessionsSynced(true, false);
}

// ---------------------------------------------------------------- one at a time

bool SessionSync::isSessionSyncFresh() const {
  return lastFullSyncAtMs_ > 0 && clock_.nowMs() - lastFullSyncAtMs_ < kFreshSyncMs;
}

QCoro::Task<> SessionSync::ensureSessionsSynced(bool force, bool full) {
  if (running_) {
    RunAwaiter waiting{running_};
    const bool rerunFull = full && !running_->full;
    const LivenessGuard alive = alive_.guard();
    co_await waiting;
    if (rerunFull && alive) co_await ensureSessionsSynced(true, true);
    co_return;
  }
  if (!force && isSessionSyncFresh()) co_return;
  auto run = std::make_shared<Run>();
  run->full = full;
  running_ = run;
  co_await runSync(run);
}

QCoro::Task<> SessionSync::runSync(std::shared_ptr<Run> run) {
  const LivenessGuard alive = alive_.guard();
  std::optional<QString> failure;
  try {
    co_await syncSessionsFromServer(run->full);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) diagnosticLog(QStringLiteral("⚠️ Session sync failed: ") + *failure);
  if (alive && running_ == run) running_.reset();
  finishRun(run);
}

void SessionSync::finishRun(const std::shared_ptr<Run>& run) {
  run->done = true;
  for (auto h : std::exchange(run->waiters, {})) h.resume();
}

QCoro::Task<bool> SessionSync::settleRunningSyncs() {
  const LivenessGuard alive = alive_.guard();
  const int generation = generation_;
  std::vector<std::shared_ptr<Run>> runs;
  if (running_) runs.push_back(running_);
  if (incremental_) runs.push_back(incremental_);
  for (const std::shared_ptr<Run>& run : runs) {
    // Named: GCC 12 destroys a temporary awaiter twice, and the run it held
    // was freed under the sync still using it.
    RunAwaiter waiting{run};
    co_await waiting;
  }
  co_return alive&& generation == generation_;
}

// ---------------------------------------------------------------- pins

void SessionSync::setPendingPinOverride(const QString& sessionId, bool pinned, qint64 pinnedAtMs) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  pinOverrides_.insert(sid, {pinned, pinned ? pinnedAtMs : 0});
}

// ---------------------------------------------------------------- backfill

QList<QString> SessionSync::backfillCandidates(const QSet<QString>& tried) const {
  QList<QString> out;
  const SessionList* sessions = list();
  if (!sessions) return out;
  for (const SessionModel& s : sessions->sessions()) {
    const QString sid = s.session_id.trimmed();
    if (s.type != QLatin1String("private") || s.is_visitor || !s.peer_id.trimmed().isEmpty() || s.unread_count <= 0)
      continue;
    if (sid.isEmpty() || tried.contains(sid) || backfillResolved_.contains(sid)) continue;
    out.append(sid);
  }
  return out;
}

QCoro::Task<> SessionSync::backfillSessionPeerIdentity(QSet<QString> tried) {
  if (backfillRunning_) co_return;
  SessionService* service = &service_;
  if (!service->ready()) co_return;
  QList<QString> candidates = backfillCandidates(tried);
  if (candidates.isEmpty()) co_return;
  if (candidates.size() > kBackfillBatch) candidates.resize(kBackfillBatch);
  backfillRunning_ = true;
  const LivenessGuard alive = alive_.guard();
  const int generation = generation_;
  const QString me = userId();
  bool replaced = false;
  for (const QString& sid : candidates) {
    const SessionDetailResult detail = co_await service->fetchSessionDetail(sid);
    if (!alive || generation != generation_) co_return;
    if (!detail.data) {
      if (detail.accessLost()) backfillResolved_.insert(sid);
      continue;
    }
    backfillResolved_.insert(sid);
    const Json& data = *detail.data;
    const Json& members = jsonField(data, "members");
    if (readJsonInt(jsonField(data, "session_type")) != 1 || !members.is_array()) continue;
    const Json* peer = nullptr;
    for (const Json& m : members) {
      if (!m.is_object()) continue;
      const QString memberId = trimmedText(jsonField(m, "member_id"));
      if (memberId.isEmpty()) continue;
      if (readJsonInt(jsonField(m, "member_type")) != 1 || !sameId(memberId, me)) {
        peer = &m;
        break;
      }
    }
    if (!peer) continue;
    const QString peerId = trimmedText(jsonField(*peer, "member_id"));
    const qint64 peerType = readJsonInt(jsonField(*peer, "member_type"));
    const QString nickname = trimmedText(jsonField(*peer, "nickname"));
    co_await guard_.write(db_.updateSessionPeerIdentity(sid, peerId, nickname, peerType),
                          QStringLiteral("updateSessionPeerIdentity(backfill)"));
    if (!alive || generation != generation_) co_return;
    SessionList* sessions = list();
    if (const auto entry = sessions ? sessions->findSession(sid) : std::nullopt) {
      sessions->replaceSession(
          entry->copyWith({.peer_id = peerId,
                           .peer_type = peerType,
                           .peer_nickname = nickname.isEmpty() ? entry->peer_nickname : nickname}));
      replaced = true;
    }
  }
  Q_UNUSED(replaced);  // replaceSession already notified the list's listeners
  backfillRunning_ = false;
  for (const QString& sid : candidates) tried.insert(sid);
  if (!backfillCandidates(tried).isEmpty()) backfillSessionPeerIdentity(tried);
}

// ---------------------------------------------------------------- sign-out

void SessionSync::resetForSignOut() {
  ++generation_;
  cursor_ = 0;
  cursorLoaded_ = false;
  // Kept by older builds across users: another user's pins and sync time
  // must not apply to the next one.
  lastFullSyncAtMs_ = 0;
  pinOverrides_.clear();
  incrementalRunning_ = false;
  running_.reset();
  incremental_.reset();
  listedOffset_ = 0;
  listedHasMore_ = true;
  backfillResolved_.clear();
  backfillRunning_ = false;
}

SessionSync* attachSessionSync(SessionSyncDeps deps) {
  ImService& im = deps.im;
  SessionSync* sync = im.addFeature(std::make_unique<SessionSync>(std::move(deps)));
  QObject::connect(&sync->sessionList(), &SessionList::reloaded, sync, [sync] { sync->backfillSessionPeerIdentity(); });
  return sync;
}

}  // namespace nolu
