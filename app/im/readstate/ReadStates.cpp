#include "im/readstate/ReadStates.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/json/MessageValueReaders.h"
#include "core/platform/PreferenceStore.h"
#include "im/SyncDeps.h"
#include "im/packets/ImFrame.h"
#include "im/records/InboundRowCheck.h"
#include "im/sync/SyncContext.h"

#include <algorithm>
#include <limits>

namespace nolu {
namespace {

const QString kPendingReadsKey = QStringLiteral("pending_read_states_");
const QString kDeletedKey = QStringLiteral("deleted_sessions_");
const QString kRevokedKey = QStringLiteral("revoked_sessions_");

// 1 s, 2 s, 4 s, 8 s, 16 s, then 30 s for every later attempt.
qint64 backoffMs(int attempt) {
  const int n = std::clamp(attempt, 1, 6);
  return std::min<qint64>(1000LL << (n - 1), ReadStates::kMaxBackoffMs);
}

}  // namespace

ReadStates::ReadStates(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, QObject* parent)
    : QObject(parent), ctx_(std::move(ctx)), neighbours_(std::move(neighbours)) {
  InboundRouter& r = ctx_->im.router();
  r.setHandler("session_read_ack", [this](const InboundPacket& p) -> QCoro::Task<> {
    const QString sid = trimmedText(jsonField(p.payload, "session_id"));
    if (!sid.isEmpty()) {
      applySessionReadAck(sid, readJsonInt(jsonField(p.payload, "code")),
                          trimmedText(jsonField(p.payload, "last_read_msg_id")));
    }
    co_return;
  });
  // Counts from the server apply after the pushes that came before them.
  r.setHandler("session_read_sync", [this](const InboundPacket& p) -> QCoro::Task<> {
    const Json payload = p.payload;
    co_await flushPendingPushes();
    applySessionReadSync(payload);
  });
  r.setHandler("unread_sync", [this](const InboundPacket& p) -> QCoro::Task<> {
    const Json payload = p.payload;
    co_await flushPendingPushes();
    applyUnreadSync(payload);
  });
  r.setHandler("session_history_reset_ack", [this](const InboundPacket& p) -> QCoro::Task<> {
    applySessionHistoryResetAck(p.payload);
    co_return;
  });
  r.setHandler("session_history_reset_sync", [this](const InboundPacket& p) -> QCoro::Task<> {
    const Json payload = p.payload;
    co_await flushPendingPushes();
    co_await applySessionHistoryResetSync(payload);
  });
  r.setHandler("session_history_resets_query_ack", [this](const InboundPacket& p) -> QCoro::Task<> {
    const Json payload = p.payload;
    co_await flushPendingPushes();
    co_await applySessionHistoryResetsQueryAck(payload);
  });
}

ReadStates::~ReadStates() { cancelTimer(flushTimer_); }

QCoro::Task<> ReadStates::flushPendingPushes() { co_await neighbours_->flushPushes(); }

// ---------------------------------------------------------------- reads

void ReadStates::clearUnreadOnEnter(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  ctx_->guard.write(ctx_->db.clearPendingReadSessionUnread(sid),
                    QStringLiteral("clearPendingReadSessionUnread(enter)"));
  local_.insert(sid, 0);
  neighbours_->clearListedUnread(sid);
  markSessionRead(sid);
}

QCoro::Task<> ReadStates::markSessionRead(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  QString msgId;
  if (neighbours_->isCurrentSession(sid)) msgId = neighbours_->windowLatestServerMsgId();
  if (msgId.isEmpty()) {
    msgId = co_await ctx_->guard.read(ctx_->db.getLatestServerMsgId(sid), QStringLiteral("getLatestServerMsgId(read)"),
                                      QString());
    if (!alive) co_return;
  }
  if (isServerMsgId(msgId)) queueSessionRead(sid, msgId);
}

void ReadStates::queueSessionRead(const QString& sessionId, const QString& msgId) {
  const QString sid = sessionId.trimmed();
  const QString id = msgId.trimmed();
  if (sid.isEmpty() || !isServerMsgId(id)) return;
  loadPendingReadStates();
  const auto it = pending_.find(sid);
  if (it != pending_.end() && compareMsgIds(it->second.lastReadMsgId, id) >= 0) return;
  pending_[sid] = PendingReadState{id, 0, 0, QString()};
  savePendingReadStates();
  flushPendingSessionReads();
}

void ReadStates::flushPendingSessionReads() {
  loadPendingReadStates();
  if (!ctx_->linkReady()) return;
  if (pending_.empty()) {
    cancelTimer(flushTimer_);
    return;
  }
  bool completed = true;
  for (auto& [sid, entry] : pending_) {
    const qint64 now = ctx_->nowMs();
    if (entry.nextAttemptAtMs > now) continue;
    const Json payload{{"session_id", sid.toStdString()}, {"last_read_msg_id", entry.lastReadMsgId.toStdString()}};
    if (!ctx_->im.sendPacket(makeImFrame(QStringLiteral("session_read"), now, payload), true)) {
      completed = false;
      break;
    }
    entry.attempts += 1;
    entry.nextAttemptAtMs = now + backoffMs(entry.attempts) + now % 300;
    entry.inflightMsgId = entry.lastReadMsgId;
  }
  if (completed) savePendingReadStates();
  scheduleReadRetry();
}

void ReadStates::scheduleReadRetry() {
  cancelTimer(flushTimer_);
  if (pending_.empty()) return;
  qint64 earliest = std::numeric_limits<qint64>::max();
  for (const auto& [sid, entry] : pending_) earliest = std::min(earliest, entry.nextAttemptAtMs);
  const qint64 delay = std::clamp<qint64>(earliest - ctx_->nowMs(), 0, kMaxBackoffMs);
  flushTimer_ = ctx_->clock.singleShot(delay, [this] {
    cancelTimer(flushTimer_);
    flushPendingSessionReads();
  });
}

void ReadStates::applySessionReadAck(const QString& sessionId, qint64 code, const QString& ackMsgId) {
  const auto it = pending_.find(sessionId);
  if (it == pending_.end()) return;
  PendingReadState& entry = it->second;
  if (code == 0) {
    const QString acked = isServerMsgId(ackMsgId) ? ackMsgId : entry.inflightMsgId;
    if (compareMsgIds(acked, entry.lastReadMsgId) >= 0) {
      pending_.erase(it);
      local_.remove(sessionId);
      savePendingReadStates();
      scheduleReadRetry();
      return;
    }
    if (isServerMsgId(entry.inflightMsgId) && compareMsgIds(acked, entry.inflightMsgId) >= 0) {
      entry = PendingReadState{entry.lastReadMsgId, 0, 0, QString()};
      savePendingReadStates();
      flushPendingSessionReads();
      return;
    }
    scheduleReadRetry();
    return;
  }
  if (code == 4001 || code == 4003) {
    pending_.erase(it);
    local_.remove(sessionId);
    savePendingReadStates();
    scheduleReadRetry();
  }
}

void ReadStates::loadPendingReadStates() {
  if (pendingLoaded_) return;
  pending_.clear();
  if (PreferenceStore* prefs = ctx_->userPrefs()) {
    const QString text = prefs->getString(ctx_->userKey(kPendingReadsKey)).value_or(QString());
    if (!text.trimmed().isEmpty()) {
      const std::optional<Json> decoded = tryParseJson(text.toStdString());
      if (!decoded) {
        diagnosticLog(QStringLiteral("Load pending read states failed: invalid JSON"));
      } else if (decoded->is_object()) {
        for (const auto& [key, value] : decoded->items()) {
          const QString sid = QString::fromStdString(key).trimmed();
          const QString id = value.is_null() ? QString() : jsonTextForm(value).trimmed();
          if (!sid.isEmpty() && isServerMsgId(id)) pending_[sid] = PendingReadState{id, 0, 0, QString()};
        }
      }
    }
  }
  pendingLoaded_ = true;
}

void ReadStates::savePendingReadStates() {
  if (!pendingLoaded_) return;
  PreferenceStore* prefs = ctx_->userPrefs();
  if (!prefs) return;
  const QString key = ctx_->userKey(kPendingReadsKey);
  if (pending_.empty()) {
    prefs->remove(key);
    return;
  }
  Json map = Json::object();  // std::map: written sorted by session id
  for (const auto& [sid, entry] : pending_) map[sid.toStdString()] = entry.lastReadMsgId.toStdString();
  prefs->setString(key, QString::fromStdString(map.dump()));
}

void ReadStates::onNewMessageForSession(const QString& sessionId, const QString& senderId, const QString& msgId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || !neighbours_->isCurrentSession(sid) || ctx_->isOwnUserId(senderId)) return;
  ctx_->guard.write(ctx_->db.setUnreadCount(sid, 0), QStringLiteral("setUnreadCount(local)"));
  neighbours_->setUnreadInList(sid, 0);
  if (isServerMsgId(msgId.trimmed())) {
    queueSessionRead(sid, msgId.trimmed());
  } else {
    markSessionRead(sid);
  }
}

void ReadStates::leaveSession(const QString& sessionId) {
  const QString current = neighbours_->currentSessionId().trimmed();
  const QString sid = sessionId.trimmed().isEmpty() ? current : sessionId.trimmed();
  diagnosticLog(QStringLiteral("msg_window leaveSession sid=%1 current=%2 match=%3")
                    .arg(sid, current, sid == current ? QStringLiteral("true") : QStringLiteral("false")));
  neighbours_->endUserActivities(sid);
  if (!sid.isEmpty()) clearUnreadOnEnter(sid);
  if (!sid.isEmpty() && sid == current) neighbours_->closeWindowOf(sid);
}

// ---------------------------------------------------------------- unread counts

std::optional<qint64> ReadStates::localUnread(const QString& sessionId) const {
  const auto it = local_.constFind(sessionId.trimmed());
  if (it == local_.constEnd()) return std::nullopt;
  return it.value();
}

void ReadStates::setLocalUnread(const QString& sessionId, qint64 count) { local_.insert(sessionId.trimmed(), count); }

void ReadStates::removeLocalUnread(const QString& sessionId) { local_.remove(sessionId.trimmed()); }

qint64 ReadStates::effectiveUnreadCount(const QString& sessionId, qint64 count) const {
  if (neighbours_->isCurrentSession(sessionId)) return 0;
  return std::max<qint64>(0, count);
}

std::map<QString, qint64> ReadStates::parseUnreadSnapshot(const Json& value) const {
  std::map<QString, qint64> out;
  if (!value.is_object()) return out;
  for (const auto& [key, count] : value.items()) {
    const QString raw = QString::fromStdString(key);
    const qint64 n = readJsonInt(count);
    if (isWellFormedSessionId(raw) && n >= 0) out[raw.trimmed()] = n;
  }
  return out;
}

std::map<QString, qint64> ReadStates::filterUnreadSnapshot(const std::map<QString, qint64>& snapshot) const {
  std::map<QString, qint64> out;
  for (const auto& [sid, n] : snapshot) {
    if (!sid.trimmed().isEmpty() && effectiveUnreadCount(sid, n) > 0) out[sid] = n;
  }
  return out;
}

// ---------------------------------------------------------------- receipts and unread sync

void ReadStates::applyServerUnreadCount(const QString& sessionId, qint64 count) {
  qint64 n = std::max<qint64>(0, count);
  if (n == 0) {
    local_.remove(sessionId);
    if (pending_.erase(sessionId) > 0) savePendingReadStates();
  }
  if (const auto local = localUnread(sessionId)) n = *local;
  const qint64 shown = effectiveUnreadCount(sessionId, n);
  ctx_->guard.write(ctx_->db.setUnreadCount(sessionId, shown), QStringLiteral("setUnreadCount(unread_sync)"));
  neighbours_->setUnreadInList(sessionId, shown);
}

void ReadStates::applyUnreadSync(const Json& payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  if (sid.isEmpty()) return;
  applyServerUnreadCount(sid, readJsonInt(jsonField(payload, "unread_count")));
}

void ReadStates::applySessionReadSync(const Json& payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString reader = trimmedText(jsonField(payload, "reader_id"));
  const QString id = trimmedText(jsonField(payload, "last_read_msg_id"));
  if (sid.isEmpty() || reader.isEmpty() || !isServerMsgId(id)) return;
  QHash<QString, QString>& readers = readersLastRead_[sid];
  const QString stored = readers.value(reader, QStringLiteral("0"));
  if (compareMsgIds(id, stored) <= 0) return;
  readers.insert(reader, id);
  readReceiptVersions_[sid] += 1;
  Q_EMIT readReceiptsChanged(sid);
  if (!payload.contains("unread_count")) return;
  const QString own = ctx_->userId();
  if (own.isEmpty() || own != reader) return;
  applyServerUnreadCount(sid, readJsonInt(jsonField(payload, "unread_count")));
}

QString ReadStates::readerLastRead(const QString& sessionId, const QString& readerId) const {
  return readersLastRead_.value(sessionId).value(readerId);
}

// ---------------------------------------------------------------- cleared and revoked sessions

void ReadStates::loadSessionMap(std::map<QString, qint64>& map, const QString& prefix, const char* what) {
  map.clear();
  PreferenceStore* prefs = ctx_->userPrefs();
  if (!prefs) return;
  const QString text = prefs->getString(ctx_->userKey(prefix)).value_or(QString());
  if (text.trimmed().isEmpty()) return;
  const std::optional<Json> decoded = tryParseJson(text.toStdString());
  if (!decoded || !decoded->is_object()) {
    diagnosticLog(QStringLiteral("Load %1 sessions failed: invalid JSON").arg(QLatin1String(what)));
    return;
  }
  for (const auto& [key, value] : decoded->items()) {
    const QString sid = QString::fromStdString(key).trimmed();
    const qint64 t = readJsonInt(value);
    if (!sid.isEmpty() && t > 0) map[sid] = t;
  }
}

void ReadStates::saveSessionMap(const std::map<QString, qint64>& map, const QString& prefix) {
  PreferenceStore* prefs = ctx_->userPrefs();
  if (!prefs) return;
  const QString key = ctx_->userKey(prefix);
  if (map.empty()) {
    prefs->remove(key);
    return;
  }
  Json out = Json::object();
  for (const auto& [sid, t] : map) out[sid.toStdString()] = t;
  prefs->setString(key, QString::fromStdString(out.dump()));
}

void ReadStates::ensureDeletedSessionsLoaded() {
  if (deletedLoaded_) return;
  loadSessionMap(deleted_, kDeletedKey, "deleted");
  deletedLoaded_ = true;
}

void ReadStates::ensureRevokedSessionsLoaded() {
  if (revokedLoaded_) return;
  loadSessionMap(revoked_, kRevokedKey, "revoked");
  revokedLoaded_ = true;
}

void ReadStates::saveDeletedSessions() {
  if (deletedLoaded_) saveSessionMap(deleted_, kDeletedKey);
}

void ReadStates::saveRevokedSessions() {
  if (revokedLoaded_) saveSessionMap(revoked_, kRevokedKey);
}

void ReadStates::clearDeletedMark(const QString& sessionId) {
  if (deleted_.erase(sessionId.trimmed()) > 0) saveDeletedSessions();
}

void ReadStates::clearRevokedMark(const QString& sessionId) {
  if (revoked_.erase(sessionId.trimmed()) > 0) saveRevokedSessions();
}

bool ReadStates::acceptsPushForSession(const QString& sessionId, qint64 timeMs) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return false;
  const auto it = deleted_.find(sid);
  if (it == deleted_.end()) return true;
  if (timeMs > 0 && timeMs > it->second) {
    deleted_.erase(it);
    saveDeletedSessions();
    return true;
  }
  return false;
}

void ReadStates::markDeleted(const QString& sessionId, qint64 atMs) {
  ensureDeletedSessionsLoaded();
  deleted_[sessionId.trimmed()] = atMs;
  saveDeletedSessions();
}

void ReadStates::markRevoked(const QString& sessionId, qint64 atMs) {
  ensureRevokedSessionsLoaded();
  revoked_[sessionId.trimmed()] = atMs;
  saveRevokedSessions();
}

QCoro::Task<> ReadStates::purgeSessionWithMessages(QString sessionId) {
  co_await neighbours_->purgeSessionLocally(sessionId, false);
}

QCoro::Task<> ReadStates::applySessionHistoryResetSync(Json payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const qint64 at = readJsonInt(jsonField(payload, "deleted_at"));
  if (sid.isEmpty() || at <= 0) co_return;
  ensureDeletedSessionsLoaded();
  const auto it = deleted_.find(sid);
  if (at < (it == deleted_.end() ? 0 : it->second)) co_return;
  deleted_[sid] = at;
  saveDeletedSessions();
  co_await purgeSessionWithMessages(sid);
}

QCoro::Task<> ReadStates::applySessionHistoryResetsQueryAck(Json payload) {
  const Json& resets = jsonField(payload, "resets");
  if (!resets.is_array()) co_return;
  ensureDeletedSessionsLoaded();
  const LivenessGuard alive = alive_.guard();
  bool changed = false;
  for (const Json& entry : resets) {
    if (!entry.is_object()) continue;
    const QString sid = trimmedText(jsonField(entry, "session_id"));
    const qint64 at = readJsonInt(jsonField(entry, "deleted_at"));
    const auto it = deleted_.find(sid);
    if (sid.isEmpty() || at <= 0 || at <= (it == deleted_.end() ? 0 : it->second)) continue;
    deleted_[sid] = at;
    changed = true;
    co_await purgeSessionWithMessages(sid);
    if (!alive) co_return;
  }
  if (changed) saveDeletedSessions();
}

void ReadStates::applySessionHistoryResetAck(const Json& payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const qint64 code = readJsonInt(jsonField(payload, "code"));
  if (sid.isEmpty() || code == 0) return;
  if (code == 4003) clearDeletedMark(sid);
  diagnosticLog(QStringLiteral("session_history_reset_ack failed sid=%1 code=%2 msg=%3")
                    .arg(sid)
                    .arg(code)
                    .arg(trimmedText(jsonField(payload, "msg"))));
}

void ReadStates::sendSessionHistoryReset(const QString& sessionId, qint64 deletedAtMs) {
  if (!ctx_->linkReady()) return;
  const qint64 at = deletedAtMs < 1 ? ctx_->nowMs() : deletedAtMs;
  ctx_->im.sendPacket(makeImFrame(QStringLiteral("session_history_reset"), ctx_->nowMs(),
                                  {{"session_id", sessionId.toStdString()}, {"deleted_at", at}}),
                      true);
}

void ReadStates::syncDeletedSessionHistoryResets() {
  if (!ctx_->linkReady()) return;
  neighbours_->sendSessionHistoryResetsQuery();
  for (const auto& [sid, at] : deleted_) sendSessionHistoryReset(sid, at);
}

QCoro::Task<> ReadStates::queueDeletedSessionReadClears() {
  if (deleted_.empty()) co_return;
  const LivenessGuard alive = alive_.guard();
  QStringList ids;
  for (const auto& [sid, at] : deleted_) ids << sid;
  for (const QString& sid : ids) {
    co_await markSessionRead(sid);
    if (!alive) co_return;
  }
}

void ReadStates::resetForSignOut() {
  cancelTimer(flushTimer_);
  pending_.clear();
  local_.clear();
  deleted_.clear();
  revoked_.clear();
  pendingLoaded_ = deletedLoaded_ = revokedLoaded_ = false;
  readersLastRead_.clear();
  readReceiptVersions_.clear();
}

QCoro::Task<> ReadStates::loadForUser() {
  loadPendingReadStates();
  ensureDeletedSessionsLoaded();
  ensureRevokedSessionsLoaded();
  co_await queueDeletedSessionReadClears();
}

}  // namespace nolu
