#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace nolu {

struct SyncContext;
class SyncDeps;

// A read the server has not acknowledged yet.
struct PendingReadState {
  QString lastReadMsgId;
  int attempts = 0;
  qint64 nextAttemptAtMs = 0;  // 0: due now
  QString inflightMsgId;
};

// Read and unread state per session: pending read marks (`session_read`,
// retried with back-off until acknowledged), local unread counts that win
// over the server's, sessions whose history was cleared or whose access was
// revoked, and the read positions other readers report.
class ReadStates : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBackoffMs = 30'000;

  ReadStates(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, QObject* parent = nullptr);
  ~ReadStates() override;

  // ---- reads ----
  void clearUnreadOnEnter(const QString& sessionId);
  QCoro::Task<> markSessionRead(QString sessionId);
  void queueSessionRead(const QString& sessionId, const QString& msgId);
  void flushPendingSessionReads();
  void applySessionReadAck(const QString& sessionId, qint64 code, const QString& ackMsgId);
  void loadPendingReadStates();
  void savePendingReadStates();
  void onNewMessageForSession(const QString& sessionId, const QString& senderId, const QString& msgId);
  void leaveSession(const QString& sessionId);
  const std::map<QString, PendingReadState>& pendingReadStates() const { return pending_; }
  bool hasPendingReadFlushTimer() const { return flushTimer_ != nullptr; }

  // ---- unread counts ----
  std::optional<qint64> localUnread(const QString& sessionId) const;
  void setLocalUnread(const QString& sessionId, qint64 count);
  void removeLocalUnread(const QString& sessionId);
  const QHash<QString, qint64>& localReadStates() const { return local_; }
  qint64 effectiveUnreadCount(const QString& sessionId, qint64 count) const;
  // `unread_snapshot` of pull_sync_resp: entries with a count of 0 or more.
  std::map<QString, qint64> parseUnreadSnapshot(const Json& value) const;
  // Only sessions that would show unread messages here.
  std::map<QString, qint64> filterUnreadSnapshot(const std::map<QString, qint64>& snapshot) const;

  // ---- read receipts and unread sync ----
  void applySessionReadSync(const Json& payload);
  void applyUnreadSync(const Json& payload);
  void applyServerUnreadCount(const QString& sessionId, qint64 count);
  int readReceiptVersion(const QString& sessionId) const { return readReceiptVersions_.value(sessionId); }
  QString readerLastRead(const QString& sessionId, const QString& readerId) const;

  // ---- cleared and revoked sessions ----
  void ensureDeletedSessionsLoaded();
  void ensureRevokedSessionsLoaded();
  void saveDeletedSessions();
  void saveRevokedSessions();
  bool isSessionDeleted(const QString& sessionId) const { return deleted_.contains(sessionId.trimmed()); }
  bool isSessionRevoked(const QString& sessionId) const { return revoked_.contains(sessionId.trimmed()); }
  void clearDeletedMark(const QString& sessionId);
  // The server lists the session again: it is no longer revoked (persisted).
  void clearRevokedMark(const QString& sessionId);
  const std::map<QString, qint64>& revokedSessions() const { return revoked_; }
  bool acceptsPushForSession(const QString& sessionId, qint64 timeMs);
  void markDeleted(const QString& sessionId, qint64 atMs);
  void markRevoked(const QString& sessionId, qint64 atMs);
  const std::map<QString, qint64>& deletedSessions() const { return deleted_; }
  QCoro::Task<> applySessionHistoryResetSync(Json payload);
  QCoro::Task<> applySessionHistoryResetsQueryAck(Json payload);
  void applySessionHistoryResetAck(const Json& payload);
  void sendSessionHistoryReset(const QString& sessionId, qint64 deletedAtMs);
  // After auth: the resets query, then every cleared session's reset again.
  void syncDeletedSessionHistoryResets();
  // After auth and at start: every cleared session marked read.
  QCoro::Task<> queueDeletedSessionReadClears();

  void resetForSignOut() override;
  QCoro::Task<> loadForUser() override;

 Q_SIGNALS:
  void readReceiptsChanged(const QString& sessionId);

 private:
  // Pushes still waiting for their batch are stored first.
  QCoro::Task<> flushPendingPushes();
  void scheduleReadRetry();
  void loadSessionMap(std::map<QString, qint64>& map, const QString& prefix, const char* what);
  void saveSessionMap(const std::map<QString, qint64>& map, const QString& prefix);
  QCoro::Task<> purgeSessionWithMessages(QString sessionId);

  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<SyncDeps> neighbours_;
  std::map<QString, PendingReadState> pending_;
  bool pendingLoaded_ = false;
  std::unique_ptr<Timer> flushTimer_;
  QHash<QString, qint64> local_;
  std::map<QString, qint64> deleted_;
  std::map<QString, qint64> revoked_;
  bool deletedLoaded_ = false;
  bool revokedLoaded_ = false;
  QHash<QString, QHash<QString, QString>> readersLastRead_;
  QHash<QString, int> readReceiptVersions_;
  AliveFlag alive_;
};

}  // namespace nolu
