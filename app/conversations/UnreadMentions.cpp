#include "conversations/UnreadMentions.h"

#include "core/DiagnosticLog.h"
#include "im/store/LocalDb.h"
#include "im/store/Sqlite.h"

namespace nolu {

QSet<QString> mentionUserIdsOf(const Json& extra) {
  Json map = extra;
  if (extra.is_string()) {
    const std::string text = extra.get<std::string>();
    map = Json::parse(text, nullptr, false);
  }
  QSet<QString> ids;
  if (!map.is_object()) return ids;
  const auto it = map.find("mention_user_ids");
  if (it == map.end() || !it->is_array()) return ids;
  for (const Json& element : *it) {
    if (element.is_null()) continue;
    QString id;
    if (element.is_string()) {
      id = QString::fromStdString(element.get<std::string>()).trimmed();
    } else if (element.is_number_integer()) {
      id = QString::number(element.get<qint64>());
    } else {
      id = QString::fromStdString(element.dump()).trimmed();
    }
    if (!id.isEmpty()) ids.insert(id);
  }
  return ids;
}

namespace {

// Built outside a coroutine: GCC 12 mishandles a capturing lambda made
// inside one.
QCoro::Task<DbResult<QSet<QString>>> unreadMentionsQuery(LocalDb& db, std::map<QString, qint64> wanted, QString me) {
  return db.withDatabaseOr<QSet<QString>>(
      [wanted = std::move(wanted), me](SqliteDatabase& sql) {
        QSet<QString> found;
        auto query = sql.prepare(
            QStringLiteral("SELECT extra FROM messages WHERE session_id = ? AND local_seq IS NULL AND sender_id != ? "
                           "ORDER BY created_at DESC, msg_id DESC LIMIT ?"));
        for (const auto& [id, count] : wanted) {
          query.reset();
          query.bind(1, id).bind(2, me).bind(3, count);
          while (query.step()) {
            if (query.isNull(0)) continue;
            if (mentionUserIdsOf(Json(query.columnText(0).toStdString())).contains(me)) {
              found.insert(id);
              break;
            }
          }
        }
        return found;
      },
      QSet<QString>{});
}

}  // namespace

QCoro::Task<std::optional<QSet<QString>>> findUnreadMentionSessions(LocalDb& db, std::map<QString, qint64> unreadCounts,
                                                                    QString userId) {
  const QString me = userId.trimmed();
  std::map<QString, qint64> wanted;
  for (const auto& [id, count] : unreadCounts) {
    if (!id.trimmed().isEmpty() && count > 0) wanted.emplace(id.trimmed(), count);
  }
  if (me.isEmpty() || wanted.empty()) co_return QSet<QString>{};
  auto query = unreadMentionsQuery(db, std::move(wanted), me);
  auto result = co_await std::move(query);
  if (!result.hasValue()) {
    diagnosticLog(QStringLiteral("Resolve unread mentions failed: ") + result.error());
    co_return std::nullopt;
  }
  co_return std::move(result).value();
}

ConversationChangeTracker::ConversationChangeTracker(Resolver resolver, std::function<void()> onChanged)
    : resolver_(std::move(resolver)), onChanged_(std::move(onChanged)) {}

ConversationChangeTracker::~ConversationChangeTracker() = default;

void ConversationChangeTracker::clear() {
  for (auto it = mentionFlags_.cbegin(); it != mentionFlags_.cend(); ++it) {
    if (it.value()) {
      ++revision_;
      break;
    }
  }
  mentionFlags_.clear();
  lastSignatures_.clear();
  resolving_.clear();
  lastEntries_.clear();
  lastUserId_.clear();
  settled_ = false;
}

bool ConversationChangeTracker::hasUnreadMention(const QString& sessionId) const {
  const QString id = sessionId.trimmed();
  return !id.isEmpty() && mentionFlags_.value(id, false);
}

void ConversationChangeTracker::setFlag(const QString& id, bool flag) {
  if (mentionFlags_.value(id, false) != flag) ++revision_;
  mentionFlags_.insert(id, flag);
}

void ConversationChangeTracker::eraseFlag(QHash<QString, bool>::iterator& it) {
  if (it.value()) ++revision_;
  it = mentionFlags_.erase(it);
}

void ConversationChangeTracker::noteEntry(const QString& id, const Entry& e, const QString& me,
                                          QHash<QString, Signature>& requested, std::map<QString, qint64>& counts) {
  const Signature signature{me, e.unreadCount, e.lastMessageTime, e.updatedAt};
  const Signature previous = lastSignatures_.value(id);
  lastSignatures_.insert(id, signature);
  if (e.unreadCount > 0) {
    if ((previous == signature && mentionFlags_.contains(id)) || resolving_.value(id) == signature) return;
    resolving_.insert(id, signature);
    requested.insert(id, signature);
    counts.emplace(id, e.unreadCount);
  } else {
    const bool flag = mentionFlags_.value(id, false);
    resolving_.remove(id);
    if (!(!flag && previous == signature)) setFlag(id, false);
  }
}

void ConversationChangeTracker::update(const QList<Entry>& sessions, const QString& userId) {
  const QString me = userId.trimmed();
  QHash<QString, Signature> requested;
  std::map<QString, qint64> counts;
  // Settled: every unchanged entry would leave the state as it is (the last
  // update brought each one to rest and no lookup answered since).
  bool incremental = settled_ && me == lastUserId_ && sessions.size() == lastEntries_.size();
  for (qsizetype i = 0; i < sessions.size() && incremental; ++i)
    incremental = sessions[i].sessionId == lastEntries_[i].sessionId;
  if (incremental) {
    for (qsizetype i = 0; i < sessions.size(); ++i) {
      const Entry& e = sessions[i];
      const Entry& was = lastEntries_[i];
      if (e.unreadCount == was.unreadCount && e.lastMessageTime == was.lastMessageTime && e.updatedAt == was.updatedAt)
        continue;
      const QString id = e.sessionId.trimmed();
      if (!id.isEmpty()) noteEntry(id, e, me, requested, counts);
    }
  } else {
    QSet<QString> current;
    qsizetype named = 0;
    for (const Entry& e : sessions) {
      const QString id = e.sessionId.trimmed();
      if (id.isEmpty()) continue;
      current.insert(id);
      ++named;
    }
    for (auto it = lastSignatures_.begin(); it != lastSignatures_.end();)
      it = current.contains(it.key()) ? std::next(it) : lastSignatures_.erase(it);
    for (auto it = resolving_.begin(); it != resolving_.end();)
      it = current.contains(it.key()) ? std::next(it) : resolving_.erase(it);
    for (auto it = mentionFlags_.begin(); it != mentionFlags_.end();) {
      if (current.contains(it.key())) {
        ++it;
      } else {
        eraseFlag(it);
      }
    }
    if (me.isEmpty()) {
      clear();
      return;
    }
    for (const Entry& e : sessions) {
      const QString id = e.sessionId.trimmed();
      if (!id.isEmpty()) noteEntry(id, e, me, requested, counts);
    }
    // An id twice over is noted twice in a row: only a full pass does that.
    settled_ = named == current.size();
  }
  lastEntries_ = sessions;
  lastUserId_ = me;
  if (!requested.isEmpty() && resolver_) resolve(std::move(requested), std::move(counts), me);
}

QCoro::Task<> ConversationChangeTracker::resolve(QHash<QString, Signature> signatures, std::map<QString, qint64> counts,
                                                 QString userId) {
  auto alive = alive_.guard();
  auto lookup = resolver_(std::move(counts), userId);
  const std::optional<QSet<QString>> found = co_await std::move(lookup);
  if (!alive) co_return;
  // A failed lookup is asked again by the next update's full pass.
  settled_ = false;
  bool changed = false;
  for (auto it = signatures.cbegin(); it != signatures.cend(); ++it) {
    if (resolving_.value(it.key()) == it.value()) resolving_.remove(it.key());
    // A failed lookup knows nothing new: the flags shown stay.
    if (!found || lastSignatures_.value(it.key()) != it.value()) continue;
    const bool flag = found->contains(it.key());
    if (mentionFlags_.value(it.key(), false) != flag) changed = true;
    setFlag(it.key(), flag);
  }
  if (changed && onChanged_) onChanged_();
}

}  // namespace nolu
