#pragma once

#include "im/ImService.h"
#include "im/records/MessageModel.h"
#include "im/sessionlist/AppBadge.h"
#include "sessions/records/SessionModel.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace nolu {

struct SyncContext;
class SyncDeps;
class ReadStates;

// The in-memory list of the user's sessions in list order (pinned first,
// then newest activity), with the type cache of sessions seen in packets.
// Every change replaces an entry with a new record and bumps the version.
class SessionList : public QObject, public ImFeature {
  Q_OBJECT
  Q_PROPERTY(int sessionListVersion READ sessionListVersion NOTIFY sessionsChanged)

 public:
  SessionList(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, ReadStates& reads,
              QObject* parent = nullptr);

  const QList<SessionModel>& sessions() const { return sessions_; }
  int sessionListVersion() const { return version_; }
  std::optional<SessionModel> findSession(const QString& sessionId) const;
  bool isKnownSession(const QString& sessionId) const;
  bool isCurrentSession(const QString& sessionId) const;

  // Keeps the first of each session id; notifies only when the list changed.
  void publishSessions(const QList<SessionModel>& list);
  void sortSessions();
  void replaceSession(const SessionModel& session);
  void removeSession(const QString& sessionId);
  // Sets an entry's unread count (and re-sorts) when it differs.
  void setUnreadInList(const QString& sessionId, qint64 count);
  // The user marked the session unread: one unread message in the store, in
  // the local read state (which wins over the server's counts until it
  // reports a read) and in the list. The server is not told.
  void markSessionUnreadLocally(const QString& sessionId);

  QString cachedType(const QString& sessionId) const { return typeCache_.value(sessionId.trimmed()); }
  void cacheType(const QString& sessionId, const QString& type);
  const QHash<QString, QString>& sessionTypeCache() const { return typeCache_; }
  QSet<QString>& visitorSessionIds() { return visitorIds_; }
  QString resolveSessionType(const QString& sessionId, const QString& fallback = QStringLiteral("private")) const;
  QString sessionTypeOf(const QString& sessionId, const QString& fallback = QStringLiteral("private")) const {
    return resolveSessionType(sessionId, fallback);
  }

  void touchSessionInList(const QString& sessionId, const QString& lastMessage, qint64 timeMs, bool countUnread,
                          const QString& peerId = {}, qint64 peerType = 0);
  // The same for several messages of one session at once (a batch of pushes):
  // the unread count grows by the increment.
  void touchSessionInListBy(const QString& sessionId, const QString& lastMessage, qint64 timeMs, qint64 unreadIncrement,
                            const QString& peerId = {}, qint64 peerType = 0);
  // Store row and list entry of a session that got a message.
  QCoro::Task<> touchSession(QString sessionId, QString lastMessage, qint64 timeMs, bool countUnread,
                             QString peerId = {}, qint64 peerType = 0);
  QCoro::Task<> touchSessionForMessage(MessageModel message, bool countUnread);
  QCoro::Task<> refreshSessionPreview(QString sessionId, bool allowEmpty = false, qint64 activityTimeMs = 0);
  // Rebuilds the list from the stored rows and each session's newest
  // previewable message; rows of locally deleted sessions go with their
  // messages, rows of revoked ones alone. thenSync: a forced session sync
  // starts afterwards (not awaited).
  QCoro::Task<> reloadSessionsFromStore(bool thenSync = false);
  // Raised by every successful reload.
  int sessionsVersion() const { return reloadVersion_; }
  QCoro::Task<> upsertSessionMeta(QString sessionId, QString title, QString type, QString peerId = {},
                                  qint64 peerType = 0);
  QCoro::Task<bool> restoreSessionFromStore(QString sessionId);
  QCoro::Task<> ensureLocalSession(QString sessionId, QString title, QString type, QString peerId = {},
                                   qint64 peerType = 0);
  bool hasSessionTitled(const QString& sessionId) const;
  QString sessionDisplayTitle(const QString& sessionId, const QString& fallbackTitle) const;
  void sendSessionHistoryResetsQuery();
  qint64 totalUnread(bool includeMuted) const;
  qint64 totalUnreadUnmuted() const { return totalUnread(false); }

  // The app badge follows the list: every change of it (and of the open
  // chat, through the assembly) updates the badge unless it is held.
  AppBadge& badge() { return badge_; }

  void resetForSignOut() override;
  // Holds the badge until the server's sessions are in, then reloads.
  QCoro::Task<> loadForUser() override;

 Q_SIGNALS:
  void sessionsChanged();
  // A reload from the store finished (successfully or not): the peer
  // backfill looks for sessions without a peer.
  void reloaded();

 private:
  ReadStates* readStates() const { return &reads_; }
  qint64 effectiveUnread(const QString& sessionId, qint64 count) const;
  // fromReload: the reload's own result, which marks nothing as changed.
  void setSessions(QList<SessionModel> list, bool fromReload = false);
  // While a reload reads the store: the entries changed since (set, replaced
  // or gone), each with the change's stamp.
  void noteChangesWhileReloading(const QList<SessionModel>& before, const QList<SessionModel>& after);
  // A reload's rows with what changed in the list while it read laid over
  // them: those records are newer than the read.
  void keepChangedSince(quint64 stamp, QList<SessionModel>& built) const;

  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<SyncDeps> neighbours_;
  ReadStates& reads_;
  QList<SessionModel> sessions_;
  int version_ = 0;
  int reloadVersion_ = 0;
  int reloadsReading_ = 0;
  quint64 changeStamp_ = 0;
  // Raised by every sign-out: a reload or restore that began before it lays
  // nothing down.
  quint64 userEpoch_ = 0;
  QHash<QString, quint64> changedWhileReading_;
  QHash<QString, QString> typeCache_;
  QSet<QString> visitorIds_;
  AppBadge badge_{[this] { return totalUnreadUnmuted(); }};
  AliveFlag alive_;
};

// A store row laid over by the session's newest message when the row's own
// preview is empty or not newer than the message.
bool shouldReplaceStoredPreview(const Json& row, qint64 messageTimeMs);

}  // namespace nolu
