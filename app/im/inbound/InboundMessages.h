#pragma once

#include "core/Liveness.h"
#include "im/ImService.h"
#include "im/inbound/ArrivalBookkeeping.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace nolu {

struct SyncContext;
class ImNeighbours;
class InboxCursors;
class ReadStates;
class SessionList;

// The packets that carry chat messages in: push_msg, pull_sync_resp,
// push_revoke and push_edit. Each keeps the inbox cursor, stores its rows,
// announces them on the change bus, updates the session entry and unread
// count, and acknowledges a push once it is stored.
class InboundMessages : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kListRefreshIntervalMs = 1500;

  InboundMessages(std::shared_ptr<SyncContext> ctx, std::shared_ptr<ImNeighbours> neighbours,
                  QObject* parent = nullptr);

  QCoro::Task<> onPushMsg(Json payload);
  QCoro::Task<> onPullSyncResp(Json payload);
  QCoro::Task<> onPushRevoke(Json payload);
  QCoro::Task<> onPushEdit(Json payload);

  // Removes a message from memory and store, announces the revocation, sets
  // the session's unread count when given and refreshes its preview.
  QCoro::Task<> removeMessage(QString tag, QString msgId, bool refreshPreview, QString sessionId,
                              std::optional<qint64> unreadCount = std::nullopt);
  QCoro::Task<> deleteMessageWithReason(QString tag, QString msgId, QString sessionId,
                                        std::optional<qint64> unreadCount = std::nullopt);
  // True when the map was a revocation (then consumed).
  QCoro::Task<bool> applyRevokeIfFlagged(Json message, QString tag, bool refreshPreview = true);
  QString fillMissingContent(const QString& content, const QString& msgId) const;
  void discardElevatedToolsErrorReply(const QString& msgId, const QString& sessionId);
  void recordSenderSeen(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs);
  const SenderSeenTimes& senderSeenAt() const { return senderSeen_; }

  void resetForSignOut() override;

 private:
  InboxCursors& cursors() const;
  ReadStates& reads() const;
  SessionList& list() const;
  void ackPush(const QString& msgId);
  void applyContentFill(Json& message) const;

  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<ImNeighbours> neighbours_;
  SenderSeenTimes senderSeen_;
  qint64 listRefreshedAtMs_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
