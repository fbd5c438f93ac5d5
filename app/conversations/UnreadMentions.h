#pragma once

#include "core/Liveness.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace nolu {

class LocalDb;

// The user ids a message's `extra` mentions: `extra` is a map or the JSON
// text of one, its `mention_user_ids` a list; blank entries are dropped.
QSet<QString> mentionUserIdsOf(const Json& extra);

// The sessions among `unreadCounts` whose unread messages (the newest
// `count` messages from others that the server acknowledged) mention the
// user. Empty for an empty user id; none when the store fails.
QCoro::Task<std::optional<QSet<QString>>> findUnreadMentionSessions(LocalDb& db, std::map<QString, qint64> unreadCounts,
                                                                    QString userId);

// Decides when the unread-mention flag of a session is looked up again: a
// session's signature (user, unread count, last message time, update time)
// changes with every message and read; a lookup runs only for a changed
// signature with unread messages, and its answer applies only while the
// signature is still the latest.
class ConversationChangeTracker {
 public:
  // None: the lookup failed, and the flags stay as they are.
  using Resolver =
      std::function<QCoro::Task<std::optional<QSet<QString>>>(std::map<QString, qint64> unreadCounts, QString userId)>;

  struct Entry {
    QString sessionId;
    qint64 unreadCount = 0;
    qint64 lastMessageTime = 0;
    qint64 updatedAt = 0;
  };

  // onChanged runs when a resolution changed a flag.
  ConversationChangeTracker(Resolver resolver, std::function<void()> onChanged);
  ~ConversationChangeTracker();

  // After an update that settled (no lookup answered since, the same user
  // and the same session ids in the same order), only the entries that
  // changed are looked at.
  void update(const QList<Entry>& sessions, const QString& userId);
  void clear();
  bool hasUnreadMention(const QString& sessionId) const;
  int pendingResolutions() const { return int(resolving_.size()); }
  // Raised whenever hasUnreadMention may answer otherwise for some session.
  int revision() const { return revision_; }

 private:
  // The signed-in user, the unread count, the last message time and the
  // update time (kept as values: they are compared on every list change).
  struct Signature {
    QString userId;
    qint64 unreadCount = 0;
    qint64 lastMessageTime = 0;
    qint64 updatedAt = 0;
    bool operator==(const Signature&) const = default;
  };
  QCoro::Task<> resolve(QHash<QString, Signature> signatures, std::map<QString, qint64> counts, QString userId);
  // One entry of an update (its id trimmed and not empty).
  void noteEntry(const QString& id, const Entry& e, const QString& me, QHash<QString, Signature>& requested,
                 std::map<QString, qint64>& counts);
  void setFlag(const QString& id, bool flag);
  void eraseFlag(QHash<QString, bool>::iterator& it);

  Resolver resolver_;
  std::function<void()> onChanged_;
  QHash<QString, bool> mentionFlags_;
  QHash<QString, Signature> lastSignatures_;
  QHash<QString, Signature> resolving_;
  int revision_ = 0;
  // What the last update saw, and whether nothing moved since (see update).
  QList<Entry> lastEntries_;
  QString lastUserId_;
  bool settled_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
