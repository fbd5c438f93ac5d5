#include "im/sessionlist/SessionList.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/SyncDeps.h"
#include "im/packets/ImFrame.h"
#include "im/readstate/ReadStates.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/sync/SyncContext.h"

#include <algorithm>

namespace nolu {

bool shouldReplaceStoredPreview(const Json& row, qint64 messageTimeMs) {
  const Json& last = jsonField(row, "last_message");
  if ((last.is_null() ? QString() : jsonTextForm(last)).trimmed().isEmpty()) return true;
  const auto t = toIntOrNull(jsonField(row, "last_message_time"));
  if (!t && !jsonField(row, "last_message_time").is_null()) {
    throw std::runtime_error("sessions.last_message_time must be integer number");
  }
  const qint64 time = t.value_or(0);
  return !(time > 0 && time > messageTimeMs);
}

SessionList::SessionList(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, ReadStates& reads,
                         QObject* parent)
    : QObject(parent), ctx_(std::move(ctx)), neighbours_(std::move(neighbours)), reads_(reads) {}

qint64 SessionList::effectiveUnread(const QString& sessionId, qint64 count) const {
  if (const ReadStates* rs = readStates()) return rs->effectiveUnreadCount(sessionId, count);
  return isCurrentSession(sessionId) ? 0 : std::max<qint64>(0, count);
}

std::optional<SessionModel> SessionList::findSession(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return std::nullopt;
  for (const SessionModel& s : sessions_) {
    if (s.session_id == sid) return s;
  }
  return std::nullopt;
}

bool SessionList::isCurrentSession(const QString& sessionId) const {
  return sameId(sessionId, neighbours_->currentSessionId());
}

bool SessionList::isKnownSession(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  return !sid.isEmpty() && (isCurrentSession(sid) || findSession(sid).has_value());
}

void SessionList::setSessions(QList<SessionModel> list, bool fromReload) {
  if (list == sessions_) return;
  if (reloadsReading_ > 0 && !fromReload) noteChangesWhileReloading(sessions_, list);
  sessions_ = std::move(list);
  ++version_;
  Q_EMIT sessionsChanged();
  badge_.updateAppBadge();
}

void SessionList::noteChangesWhileReloading(const QList<SessionModel>& before, const QList<SessionModel>& after) {
  const quint64 stamp = ++changeStamp_;
  QHash<QString, const SessionModel*> was;
  was.reserve(before.size());
  for (const SessionModel& s : before) was.insert(s.session_id, &s);
  for (const SessionModel& s : after) {
    const auto it = was.constFind(s.session_id);
    if (it == was.constEnd() || !(**it == s)) changedWhileReading_.insert(s.session_id, stamp);
    if (it != was.constEnd()) was.erase(it);
  }
  for (auto it = was.cbegin(); it != was.cend(); ++it) changedWhileReading_.insert(it.key(), stamp);
}

void SessionList::keepChangedSince(quint64 stamp, QList<SessionModel>& built) const {
  QSet<QString> changed;
  for (auto it = changedWhileReading_.cbegin(); it != changedWhileReading_.cend(); ++it) {
    if (it.value() > stamp) changed.insert(it.key());
  }
  if (changed.isEmpty()) return;
  const ReadStates* rs = readStates();
  built.removeIf([&changed](const SessionModel& s) { return changed.contains(s.session_id); });
  for (const SessionModel& s : sessions_) {
    // The reload removes a deleted or revoked session's row: its entry goes too.
    if (rs && (rs->isSessionDeleted(s.session_id) || rs->isSessionRevoked(s.session_id))) continue;
    if (changed.contains(s.session_id)) built.append(s);
  }
  std::sort(built.begin(), built.end(),
            [](const SessionModel& a, const SessionModel& b) { return SessionModel::compare(a, b) < 0; });
}

void SessionList::publishSessions(const QList<SessionModel>& list) {
  QList<SessionModel> kept;
  QSet<QString> seen;
  for (const SessionModel& s : list) {
    if (seen.contains(s.session_id)) continue;
    seen.insert(s.session_id);
    kept.append(s);
  }
  setSessions(std::move(kept));
}

void SessionList::sortSessions() {
  QList<SessionModel> list = sessions_;
  std::stable_sort(list.begin(), list.end(),
                   [](const SessionModel& a, const SessionModel& b) { return SessionModel::compare(a, b) < 0; });
  setSessions(std::move(list));
}

void SessionList::replaceSession(const SessionModel& session) {
  QList<SessionModel> list = sessions_;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const SessionModel& s) { return s.session_id == session.session_id; });
  if (it == list.end()) {
    list.prepend(session);
  } else {
    *it = session;
  }
  setSessions(std::move(list));
}

void SessionList::removeSession(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  QList<SessionModel> list = sessions_;
  list.removeIf([&](const SessionModel& s) { return s.session_id == sid; });
  setSessions(std::move(list));
}

void SessionList::setUnreadInList(const QString& sessionId, qint64 count) {
  const auto entry = findSession(sessionId);
  if (!entry || entry->unread_count == count) return;
  replaceSession(entry->copyWith({.unread_count = count}));
  sortSessions();
}

void SessionList::markSessionUnreadLocally(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  ctx_->guard.write(ctx_->db.setUnreadCount(sid, 1), QStringLiteral("setUnreadCount(mark_unread)"));
  if (ReadStates* rs = readStates()) rs->setLocalUnread(sid, 1);
  setUnreadInList(sid, 1);
}

void SessionList::cacheType(const QString& sessionId, const QString& type) {
  const QString sid = sessionId.trimmed();
  if (!sid.isEmpty() && !type.isEmpty()) typeCache_.insert(sid, type);
}

QString SessionList::resolveSessionType(const QString& sessionId, const QString& fallback) const {
  const QString sid = sessionId.trimmed();
  if (const auto entry = findSession(sid)) return normalizeSessionType(entry->type, fallback);
  const QString cached = typeCache_.value(sid).trimmed();
  if (!sid.isEmpty() && !cached.isEmpty()) return normalizeSessionType(cached, fallback);
  return normalizeSessionType(fallback, QStringLiteral("private"));
}

void SessionList::touchSessionInList(const QString& sessionId, const QString& lastMessage, qint64 timeMs,
                                     bool countUnread, const QString& peerId, qint64 peerType) {
  touchSessionInListBy(sessionId, lastMessage, timeMs, countUnread ? 1 : 0, peerId, peerType);
}

void SessionList::touchSessionInListBy(const QString& sessionId, const QString& lastMessage, qint64 timeMs,
                                       qint64 unreadIncrement, const QString& peerId, qint64 peerType) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const QString defaultType = typeCache_.value(sid, QStringLiteral("private"));
  const qint64 inc = std::max<qint64>(0, unreadIncrement);
  const bool countUnread = inc > 0;
  ReadStates* rs = readStates();
  const auto entry = findSession(sid);
  QList<SessionModel> list = sessions_;
  if (!entry) {
    if (rs) rs->removeLocalUnread(sid);
    SessionModel s;
    s.session_id = sid;
    s.type = defaultType;
    const bool hasPeer = !peerId.trimmed().isEmpty();
    s.peer_id = hasPeer ? peerId.trimmed() : QString();
    s.peer_type = hasPeer ? peerType : 0;
    s.updated_at = timeMs;
    s.is_visitor = visitorIds_.contains(sid);
    s.unread_count = effectiveUnread(sid, inc);
    s.last_message = lastMessage;
    s.last_message_time = timeMs;
    list.append(s);
  } else {
    const qint64 count = entry->unread_count + inc;
    if (countUnread && rs && rs->localUnread(sid)) rs->setLocalUnread(sid, count);
    SessionModel::Changes c;
    c.title = changedTextOrEmpty(sid, entry->title);
    c.type = normalizeSessionType(entry->type, defaultType);
    if (entry->peer_id.trimmed().isEmpty() && !peerId.trimmed().isEmpty()) {
      c.peer_id = peerId.trimmed();
      c.peer_type = peerType;
    }
    c.updated_at = timeMs;
    c.unread_count = effectiveUnread(sid, count);
    if (!lastMessage.isEmpty()) c.last_message = lastMessage;
    c.last_message_time = timeMs;
    const SessionModel updated = entry->copyWith(c);
    for (SessionModel& s : list) {
      if (s.session_id == sid) s = updated;
    }
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const SessionModel& a, const SessionModel& b) { return SessionModel::compare(a, b) < 0; });
  setSessions(std::move(list));
}

QCoro::Task<> SessionList::touchSession(QString sessionId, QString lastMessage, qint64 timeMs, bool countUnread,
                                        QString peerId, qint64 peerType) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  // A message from before the session's history was deleted (its store
  // write was still on its way) must not bring the entry back; a later one
  // lifts the mark.
  if (ReadStates* rs = readStates(); rs && !rs->acceptsPushForSession(sid, timeMs)) co_return;
  const bool counts = countUnread && !isCurrentSession(sid);
  // The type the packets or the list know; none keeps the stored one (a new
  // row is private).
  QString type = typeCache_.value(sid).trimmed();
  if (const auto entry = type.isEmpty() ? findSession(sid) : std::nullopt) type = entry->type;
  co_await ctx_->guard.write(ctx_->db.touchSession(sid, lastMessage, timeMs, counts, type, peerId.trimmed(),
                                                   peerId.trimmed().isEmpty() ? 0 : peerType),
                             QStringLiteral("touchSession(message)"));
  if (!alive) co_return;
  touchSessionInList(sid, lastMessage, timeMs, counts, peerId, peerType);
}

QCoro::Task<> SessionList::touchSessionForMessage(MessageModel message, bool countUnread) {
  const QString sid = message.session_id.trimmed();
  if (sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  if (message.msg_type == 4) {
    const std::optional<Json> row = co_await ctx_->guard.read(
        ctx_->db.getSessionRow(sid), QStringLiteral("getSessionRecord(touchSession_tool)"), std::optional<Json>());
    if (!alive) co_return;
    if (!row) {
      co_await touchSession(sid, QString(), message.created_at, false);
      co_return;
    }
    if (ReadStates* rs = readStates()) rs->clearDeletedMark(sid);
    co_await ctx_->guard.write(ctx_->db.bumpSessionActivity(sid, message.created_at),
                               QStringLiteral("bumpSessionActivity(tool)"));
    if (!alive) co_return;
    if (const auto entry = findSession(sid); entry && entry->activityTime() < message.created_at) {
      replaceSession(entry->copyWith({.updated_at = message.created_at, .last_message_time = message.created_at}));
      sortSessions();
    }
    co_return;
  }
  QString peerId;
  qint64 peerType = 0;
  const QString type = typeCache_.value(sid, QStringLiteral("private"));
  const QString sender = message.sender_id.trimmed();
  if (type == QLatin1String("private") && (message.sender_type == 1 || message.sender_type == 2) && !sender.isEmpty() &&
      !ctx_->isOwnUserId(sender)) {
    peerId = sender;
    peerType = message.sender_type;
  }
  co_await touchSession(sid, previewTextOf(message.content, message.msg_type), message.created_at, countUnread, peerId,
                        peerType);
}

QCoro::Task<> SessionList::refreshSessionPreview(QString sessionId, bool allowEmpty, qint64 activityTimeMs) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  // A deleted session stays gone until a message of its own lifts the mark;
  // a refresh after a revoke must not bring it back.
  const auto deleted = [this, &sid] {
    const ReadStates* rs = readStates();
    return rs && rs->isSessionDeleted(sid);
  };
  if (deleted()) co_return;
  const LivenessGuard alive = alive_.guard();
  const std::optional<Json> row = co_await ctx_->guard.read(
      ctx_->db.getSessionRow(sid), QStringLiteral("getSessionRecord(refreshSessionPreview)"), std::optional<Json>());
  if (!alive) co_return;
  const std::vector<Json> latest =
      co_await ctx_->guard.read(ctx_->db.getLatestMessages(sid, 1),
                                QStringLiteral("getLatestMessages(refreshSessionPreview)"), std::vector<Json>());
  if (!alive) co_return;
  const std::optional<Json> previewable = co_await ctx_->guard.read(
      ctx_->db.getLatestPreviewableMessage(sid), QStringLiteral("getLatestPreviewableMessage(refreshSessionPreview)"),
      std::optional<Json>());
  if (!alive || deleted()) co_return;

  const std::optional<SessionModel> entry = findSession(sid);
  // Nothing stored of it: an entry of an unknown or removed session goes.
  if (!row && latest.empty()) {
    if (entry) removeSession(sid);
    co_return;
  }

  // The list entry (or defaults), overwritten by every stored column.
  SessionModel next;
  if (entry) next = *entry;
  next.session_id = sid;
  const QString storedType = row ? trimmedText(jsonField(*row, "type")) : next.type;
  if (row) {
    Json map = *row;
    map["session_id"] = sid.toStdString();
    map["type"] = QStringLiteral("private").toStdString();  // settled below
    auto parsed = SessionModel::fromJson(map);
    if (!parsed) {
      diagnosticLog(QStringLiteral("refreshSessionPreview: unreadable row of ") + sid);
      co_return;
    }
    next = std::move(parsed).value();
  }
  const QString lowered = storedType.trimmed().toLower();
  if (lowered == QLatin1String("group") || lowered == QLatin1String("private")) {
    next.type = lowered;
  } else if (const QString cached = typeCache_.value(sid).trimmed(); !cached.isEmpty()) {
    next.type = normalizeSessionType(cached);
  } else if (entry && !entry->type.trimmed().isEmpty()) {
    next.type = normalizeSessionType(entry->type);
  } else {
    next.type = QStringLiteral("private");
  }
  next.title = changedTextOrEmpty(sid, next.title.trimmed());
  next.unread_count = effectiveUnread(sid, next.unread_count);

  const QString previewText = previewable ? jsonTextForm(jsonField(*previewable, "content")) : QString();
  if (!latest.empty()) {
    const qint64 newest = normalizeEpochMillis(readJsonInt(jsonField(latest.front(), "created_at")));
    if (!previewText.isEmpty() || allowEmpty) next.last_message = previewText;
    next.last_message_time = newest;
    next.updated_at = std::max(next.updated_at, newest);
  } else if (allowEmpty) {
    next.last_message.clear();
    next.last_message_time = 0;
  }
  if (activityTimeMs > 0) next.updated_at = std::max(next.updated_at, activityTimeMs);
  next.is_visitor = visitorIds_.contains(sid);

  co_await ctx_->guard.write(ctx_->db.upsertSessionRow(next.toMap()),
                             QStringLiteral("upsertSessionRow(refreshSessionPreview)"));
  if (!alive || deleted()) co_return;
  replaceSession(next);
  sortSessions();
}

namespace {

// The cells of the stored rows, read as the list reads a row map: texts,
// integers and flags straight from the columns; a cell of another type goes
// through the JSON readers, as it would in a map.
class SessionCells {
 public:
  explicit SessionCells(const SqliteRowSet& rows) : rows_(rows) {}

  // The text form, null as the empty text.
  QString text(size_t row, int column) const {
    switch (rows_.type(row, column)) {
      case SqliteRowSet::kText:
      case SqliteRowSet::kBlob: {
        const std::string_view v = rows_.text(row, column);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
      }
      case SqliteRowSet::kNull:
        return QString();
      default:
        return jsonTextForm(rows_.json(row, column));
    }
  }

  // An integer column; null counts as 0, anything else that is no integer
  // aborts the reload with the column's label.
  qint64 requireInt(size_t row, int column, const char* label) const {
    switch (rows_.type(row, column)) {
      case SqliteRowSet::kInteger:
        return rows_.integer(row, column);
      case SqliteRowSet::kNull:
        return 0;
      default:
        if (const std::optional<qint64> n = readJsonIntValue(rows_.json(row, column))) return *n;
        throw std::runtime_error(std::string(label) + " must be integer number");
    }
  }

  // A stored flag (true, a non-zero number, "true" or "1").
  bool flag(size_t row, int column) const {
    if (rows_.type(row, column) == SqliteRowSet::kInteger) return rows_.integer(row, column) != 0;
    return readJsonBool(rows_.json(row, column));
  }

 private:
  const SqliteRowSet& rows_;
};

// The stored rows, or none when the store failed to read them: a reload then
// leaves the list as it is rather than showing no conversations. (No signed-in
// user's store reads as no rows.)
QCoro::Task<DbResult<std::optional<SessionListRows>>> listRowsOrNone(QCoro::Task<DbResult<SessionListRows>> read) {
  DbResult<SessionListRows> rows = co_await std::move(read);
  if (rows.failed()) co_return DbResult<std::optional<SessionListRows>>::failure(rows.error());
  co_return DbResult<std::optional<SessionListRows>>::of(std::move(rows).valueOr(SessionListRows()));
}

}  // namespace

QCoro::Task<> SessionList::reloadSessionsFromStore(bool thenSync) {
  const LivenessGuard alive = alive_.guard();
  ReadStates* rs = readStates();
  if (rs) {
    rs->ensureDeletedSessionsLoaded();
    rs->ensureRevokedSessionsLoaded();
  }
  // Entries changed from here until the result is laid down are newer than
  // the rows read: they are kept as the list holds them.
  ++reloadsReading_;
  const quint64 readFrom = changeStamp_;
  // A sign-out while the store reads: the rows are the old user's, for no list.
  const quint64 userEpoch = userEpoch_;
  const auto signedOutMeanwhile = [this, userEpoch] {
    if (userEpoch_ == userEpoch) return false;
    if (--reloadsReading_ == 0) changedWhileReading_.clear();
    return true;
  };
  // The list as it stands: the texts it holds already are not read anew.
  std::optional<SessionListRows> read =
      co_await ctx_->guard.read(listRowsOrNone(ctx_->db.getSessionListRows(sessions_)),
                                QStringLiteral("getSessionListRows(reload)"), std::optional<SessionListRows>());
  if (!alive || signedOutMeanwhile()) co_return;
  if (!read) {
    // Failed or timed out: nothing to lay down.
    if (--reloadsReading_ == 0) changedWhileReading_.clear();
    Q_EMIT reloaded();
    if (thenSync) neighbours_->syncSessionsFromServer(false);
    co_return;
  }
  SessionListRows& stored = *read;
  rs = readStates();
  QStringList deleteWithMessages;
  QStringList deleteRowOnly;
  auto noteGone = [&](const QString& sid) {
    if (!rs) return false;
    if (rs->isSessionDeleted(sid)) {
      deleteWithMessages.append(sid);
      return true;
    }
    if (rs->isSessionRevoked(sid)) {
      deleteRowOnly.append(sid);
      return true;
    }
    return false;
  };
  std::optional<QList<SessionModel>> built;
  try {
    using C = SessionListRows;
    static const QString kGroup = QStringLiteral("group");
    static const QString kPrivate = QStringLiteral("private");
    const QString current = neighbours_->currentSessionId();
    const auto isCurrent = [&current](const QString& sid) { return sameId(sid, current); };
    // The records come typed from the store; a cell of another type is read
    // as a row map's value would be.
    QList<SessionModel> kept;
    kept.reserve(qsizetype(stored.sessions.size()));
    bool paddedIds = false;
    for (StoredSessionRow& stored_row : stored.sessions) {
      const auto odd = [&stored_row](int column) -> const Json* {
        for (const auto& [c, value] : stored_row.odd) {
          if (c == column) return &value;
        }
        return nullptr;
      };
      const auto requireInt = [&](int column, qint64 value, const char* label) {
        const Json* cell = stored_row.odd.empty() ? nullptr : odd(column);
        if (!cell) return value;
        if (const std::optional<qint64> n = readJsonIntValue(*cell)) return *n;
        throw std::runtime_error(std::string(label) + " must be integer number");
      };
      const auto text = [&](int column, QString& value) {
        if (const Json* cell = stored_row.odd.empty() ? nullptr : odd(column)) value = jsonTextForm(*cell);
      };
      const auto flag = [&](int column, bool value) {
        const Json* cell = stored_row.odd.empty() ? nullptr : odd(column);
        return cell ? readJsonBool(*cell) : value;
      };
      SessionModel s = std::move(stored_row.cells);
      text(C::kSessionId, s.session_id);
      const qsizetype rawIdSize = s.session_id.size();
      s.session_id = std::move(s.session_id).trimmed();
      const QString& sid = s.session_id;
      if (sid.isEmpty()) continue;
      paddedIds = paddedIds || sid.size() != rawIdSize;
      s.updated_at = requireInt(C::kUpdatedAt, s.updated_at, "sessions.updated_at");
      if (noteGone(sid)) continue;
      text(C::kType, s.type);
      if (s.type == kGroup || s.type == kPrivate) {
        s.type = s.type == kGroup ? kGroup : kPrivate;  // one shared text for every row
      } else {
        const QString type = s.type.trimmed().toLower();
        s.type = (type == kGroup || type == kPrivate) ? type : typeCache_.value(sid, kPrivate);
      }
      s.is_pinned = flag(C::kIsPinned, s.is_pinned);
      s.is_muted = flag(C::kIsMuted, s.is_muted);
      s.friend_is_pinned = flag(C::kFriendIsPinned, s.friend_is_pinned);
      s.pinned_at = requireInt(C::kPinnedAt, s.pinned_at, "sessions.pinned_at");
      s.friend_pinned_at = requireInt(C::kFriendPinnedAt, s.friend_pinned_at, "sessions.friend_pinned_at");
      s.peer_type = requireInt(C::kPeerType, s.peer_type, "sessions.peer_type");
      const qint64 unread = requireInt(C::kUnreadCount, s.unread_count, "sessions.unread_count");
      s.unread_count = (unread < 0 || isCurrent(sid)) ? 0 : unread;
      text(C::kTitle, s.title);
      s.title = changedTextOrEmpty(sid, std::move(s.title).trimmed());
      s.last_message_time = requireInt(C::kLastMessageTime, s.last_message_time, "sessions.last_message_time");
      text(C::kLastMessage, s.last_message);
      text(C::kPeerId, s.peer_id);
      text(C::kPeerNickname, s.peer_nickname);
      text(C::kPeerUsername, s.peer_username);
      kept.append(std::move(s));
    }
    // Stored ids are distinct; trimmed ones may meet, and then the later row
    // replaces the earlier one.
    QHash<QString, qsizetype> keptAt;
    const auto indexKept = [&] {
      if (!keptAt.isEmpty() || kept.isEmpty()) return;
      keptAt.reserve(kept.size());
      QList<SessionModel> unique;
      if (paddedIds) unique.reserve(kept.size());
      for (SessionModel& s : kept) {
        if (!paddedIds) {
          keptAt.insert(s.session_id, keptAt.size());
        } else if (const auto at = keptAt.constFind(s.session_id); at != keptAt.constEnd()) {
          unique[*at] = std::move(s);
        } else {
          keptAt.insert(s.session_id, unique.size());
          unique.append(std::move(s));
        }
      }
      if (paddedIds) kept = std::move(unique);
    };
    if (paddedIds || stored.previews.size() > 0) indexKept();
    // Previews in the order of their (untrimmed) session ids, as a map of
    // them would hold them.
    const SessionCells preview(stored.previews);
    std::vector<std::pair<QString, size_t>> previewOrder;
    previewOrder.reserve(stored.previews.size());
    for (size_t p = 0; p < stored.previews.size(); ++p) {
      QString key = preview.text(p, C::kPreviewSessionId);
      if (!key.isEmpty()) previewOrder.emplace_back(std::move(key), p);
    }
    std::stable_sort(previewOrder.begin(), previewOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // A later message row with the same key replaces an earlier one.
    const auto lastOfEach = std::unique(previewOrder.rbegin(), previewOrder.rend(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; });
    previewOrder.erase(previewOrder.begin(), lastOfEach.base());
    for (const auto& [key, p] : previewOrder) {
      const QString sid = key.trimmed();
      if (sid.isEmpty()) continue;
      const qint64 t = normalizeEpochMillis(preview.requireInt(p, C::kPreviewCreatedAt, "messages.created_at"));
      if (noteGone(sid)) continue;
      auto at = keptAt.constFind(sid);
      if (at == keptAt.constEnd()) {
        // Messages without a row (a row pruned or never written): the
        // session still shows, dated by its newest message.
        SessionModel bare;
        bare.session_id = sid;
        bare.type = typeCache_.value(sid, QStringLiteral("private"));
        bare.updated_at = t;
        at = keptAt.insert(sid, kept.size());
        kept.append(std::move(bare));
      }
      SessionModel& s = kept[*at];
      if (s.updated_at < t) s.updated_at = t;
      if (s.last_message.trimmed().isEmpty() || !(s.last_message_time > 0 && s.last_message_time > t)) {
        s.last_message = previewTextOf(preview.text(p, C::kPreviewContent),
                                       readJsonInt(stored.previews.json(p, C::kPreviewMsgType)));
        s.last_message_time = t;
      }
    }
    for (SessionModel& s : kept) {
      s.is_visitor = visitorIds_.contains(s.session_id);
      if (const auto local = rs ? rs->localUnread(s.session_id) : std::nullopt) s.unread_count = *local;
      s.unread_count = isCurrent(s.session_id) ? 0 : std::max<qint64>(0, s.unread_count);
    }
    // The store reads in the list's own order (an index of it): only odd
    // cells, padded ids or a preview newer than its row move anything.
    const auto before = [](const SessionModel& a, const SessionModel& b) { return SessionModel::compare(a, b) < 0; };
    if (!std::is_sorted(kept.begin(), kept.end(), before)) std::sort(kept.begin(), kept.end(), before);
    built = std::move(kept);
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Load sessions error: ") + QString::fromUtf8(e.what()));
  }
  for (const QString& sid : deleteWithMessages) {
    co_await ctx_->guard.write(ctx_->db.deleteSessionWithMessages(sid),
                               QStringLiteral("deleteSessionWithMessages(reload)"));
    if (!alive || signedOutMeanwhile()) co_return;
  }
  for (const QString& sid : deleteRowOnly) {
    co_await ctx_->guard.write(ctx_->db.deleteSession(sid), QStringLiteral("deleteSession(reload)"));
    if (!alive || signedOutMeanwhile()) co_return;
  }
  if (built) keepChangedSince(readFrom, *built);
  if (--reloadsReading_ == 0) changedWhileReading_.clear();
  if (built) {
    // Ids are distinct already: no second pass to keep the first of each.
    setSessions(std::move(*built), true);
    ++reloadVersion_;
  }
  Q_EMIT reloaded();
  if (thenSync) {
    // Not awaited: the list shows now, the server's answer updates it later.
    neighbours_->syncSessionsFromServer(false);
  }
}

QCoro::Task<> SessionList::upsertSessionMeta(QString sessionId, QString title, QString type, QString peerId,
                                             qint64 peerType) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  const QString newTitle = changedTextOrEmpty(sid, title);
  const QString newType = normalizeSessionType(type);
  cacheType(sid, newType);
  if (ReadStates* rs = readStates()) rs->clearDeletedMark(sid);
  co_await ctx_->guard.write(ctx_->db.upsertSessionTitleAndType(sid, newTitle, newType),
                             QStringLiteral("upsertSessionTitleAndType(session_member_changed)"));
  if (!alive) co_return;
  if (const auto entry = findSession(sid)) {
    if (entry->title != newTitle) replaceSession(entry->copyWith({.title = newTitle}));
    co_return;
  }
  if (newTitle.isEmpty()) co_return;
  SessionModel s;
  s.session_id = sid;
  s.title = newTitle;
  s.type = newType;
  s.peer_id = peerId.trimmed();
  s.peer_type = peerType;
  s.updated_at = ctx_->nowMs();
  replaceSession(s);
  sortSessions();
}

QCoro::Task<bool> SessionList::restoreSessionFromStore(QString sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) co_return false;
  if (isKnownSession(sid)) co_return true;
  const LivenessGuard alive = alive_.guard();
  const quint64 userEpoch = userEpoch_;
  const std::optional<Json> row = co_await ctx_->guard.read(
      ctx_->db.getSessionRow(sid), QStringLiteral("getSessionRecord(restoreSessionFromStore)"), std::optional<Json>());
  // Signed out meanwhile: the row is the old user's.
  if (!alive || userEpoch_ != userEpoch) co_return false;
  // Published while the store read (the server's list, a session event): that
  // record is newer than the stored row.
  if (isKnownSession(sid)) co_return true;
  if (!row) co_return false;
  Json map = *row;
  map["title"] = changedTextOrEmpty(sid, trimmedText(jsonField(*row, "title"))).toStdString();
  map["type"] =
      normalizeSessionType(trimmedText(jsonField(*row, "type")), typeCache_.value(sid, QStringLiteral("private")))
          .toStdString();
  auto parsed = SessionModel::fromJson(map);
  if (!parsed) co_return false;
  SessionModel s = std::move(parsed).value();
  s.unread_count = effectiveUnread(sid, s.unread_count);
  s.is_visitor = visitorIds_.contains(sid);
  cacheType(sid, s.type);
  replaceSession(s);
  sortSessions();
  co_return true;
}

QCoro::Task<> SessionList::ensureLocalSession(QString sessionId, QString title, QString type, QString peerId,
                                              qint64 peerType) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || changedTextOrEmpty(sid, title).isEmpty()) co_return;
  co_await upsertSessionMeta(sid, title, type, peerId, peerType);
}

bool SessionList::hasSessionTitled(const QString& sessionId) const {
  const auto entry = findSession(sessionId);
  return entry && !changedTextOrEmpty(entry->session_id, entry->title).isEmpty();
}

QString SessionList::sessionDisplayTitle(const QString& sessionId, const QString& fallbackTitle) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return QString();
  if (const auto entry = findSession(sid)) {
    if (entry->type == QLatin1String("private")) {
      if (!entry->peer_nickname.trimmed().isEmpty()) return entry->peer_nickname.trimmed();
      if (!entry->peer_username.trimmed().isEmpty()) return entry->peer_username.trimmed();
    }
    const QString title = changedTextOrEmpty(sid, entry->title);
    if (!title.isEmpty()) return title;
  }
  const QString fallback = changedTextOrEmpty(sid, fallbackTitle);
  return fallback.isEmpty() ? sid : fallback;
}

void SessionList::sendSessionHistoryResetsQuery() {
  if (!ctx_->linkReady()) return;
  ctx_->im.sendPacket(makeImFrame(QStringLiteral("session_history_resets_query"), ctx_->nowMs()), true);
}

qint64 SessionList::totalUnread(bool includeMuted) const {
  qint64 total = 0;
  for (const SessionModel& s : sessions_) {
    if (s.is_muted && !includeMuted) continue;
    total += effectiveUnread(s.session_id, s.unread_count);
  }
  return total;
}

QCoro::Task<> SessionList::loadForUser() {
  badge_.markUnreadBadgeDirty();
  return reloadSessionsFromStore(true);
}

void SessionList::resetForSignOut() {
  typeCache_.clear();
  // The next user must not see this user's visitor sessions folded away.
  visitorIds_.clear();
  reloadVersion_ = 0;
  ++userEpoch_;
  setSessions({});
}

}  // namespace nolu
