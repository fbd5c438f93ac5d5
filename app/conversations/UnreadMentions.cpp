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
  mentionFlags_.clear();
  lastSignatures_.clear();
  resolving_.clear();
}

bool ConversationChangeTracker::hasUnreadMention(const QString& sessionId) const {
  const QString id = sessionId.trimmed();
  return !id.isEmpty() && mentionFlags_.value(id, false);
}

void ConversationChangeTracker::update(const QList<Entry>& sessions, const QString& userId) {
  QSet<QString> current;
  for (const Entry& e : sessions) {
    const QString id = e.sessionId.trimmed();
    if (!id.isEmpty()) current.insert(id);
  }
  for (auto it = lastSignatures_.begin(); it != lastSignatures_.end();)
    it = current.contains(it.key()) ? std::next(it) : lastSignatures_.erase(it);
  for (auto it = resolving_.begin(); it != resolving_.end();)
    it = current.contains(it.key()) ? std::next(it) : resolving_.erase(it);
  for (auto it = mentionFlags_.begin(); it != mentionFlags_.end();)
    it = current.contains(it.key()) ? std::next(it) : mentionFlags_.erase(it);
  const QString me = userId.trimmed();
  if (me.isEmpty()) {
    clear();
    return;
  }
  QHash<QString, Signature> requested;
  std::map<QString, qint64> counts;
  for (const Entry& e : sessions) {
    const QString id = e.sessionId.trimmed();
    if (id.isEmpty()) continue;
    const Signature signature{me, e.unreadCount, e.lastMessageTime, e.updatedAt};
    const Signature previous = lastSignatures_.value(id);
    lastSignatures_.insert(id, signature);
    if (e.unreadCount > 0) {
      if ((previous == signature && mentionFlags_.contains(id)) || resolving_.value(id) == signature) continue;
      resolving_.insert(id, signature);
      requested.insert(id, signature);
      counts.emplace(id, e.unreadCount);
    } else {
      const bool flag = mentionFlags_.value(id, false);
      resolving_.remove(id);
      if (!(!flag && previous == signature)) mentionFlags_.insert(id, false);
    }
  }
  if (!requested.isEmpty() && resolver_) resolve(std::move(requested), std::move(counts), me);
}

QCoro::Task<> ConversationChangeTracker::resolve(QHash<QString, Signature> signatures, std::map<QString, qint64> counts,
                                                 QString userId) {
  auto alive = alive_.guard();
  auto lookup = resolver_(std::move(counts), userId);
  const std::optional<QSet<QString>> found = co_await std::move(lookup);
  if (!alive) co_return;
  bool changed = false;
  for (auto it = signatures.cbegin(); it != signatures.cend(); ++it) {
    if (resolving_.value(it.key()) == it.value()) resolving_.remove(it.key());
    // A failed lookup knows nothing new: the flags shown stay.
    if (!found || lastSignatures_.value(it.key()) != it.value()) continue;
    const bool flag = found->contains(it.key());
    if (mentionFlags_.value(it.key(), false) != flag) changed = true;
    mentionFlags_.insert(it.key(), flag);
  }
  if (changed && onChanged_) onChanged_();
}

}  // namespace nolu
