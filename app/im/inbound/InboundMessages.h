#pragma once

#include "core/Liveness.h"
#include "im/ImService.h"
#include "im/records/ArrivalBookkeeping.h"
#include "im/records/MessageModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nolu {

struct SyncContext;
class SyncDeps;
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
  // Pushes that arrive back to back are stored in one transaction of at most
  // this many rows.
  static constexpr size_t kMaxPushBatch = 2000;

  InboundMessages(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, InboxCursors& cursors,
                  ReadStates& reads, SessionList& list, QObject* parent = nullptr);

  QCoro::Task<> onPushMsg(Json payload);
  QCoro::Task<> onPullSyncResp(Json payload);
  QCoro::Task<> onPushRevoke(Json payload);
  QCoro::Task<> onPushEdit(Json payload);
  // Stores the pushes waiting in the batch and waits until every batch being
  // stored is done (acknowledged, announced, sessions touched).
  QCoro::Task<> flushPushes();

  // Removes a message from memory and store, announces the revocation, sets
  // the session's unread count when given and refreshes its preview.
  QCoro::Task<> removeMessage(QString tag, QString msgId, bool refreshPreview, QString sessionId,
                              std::optional<qint64> unreadCount = std::nullopt);
  QCoro::Task<> deleteMessageWithReason(QString tag, QString msgId, QString sessionId,
                                        std::optional<qint64> unreadCount = std::nullopt);
  // A recalled message: removed as above, and a notice of the recall takes
  // its place in the chat ("You recalled a message", "A message was
  // recalled"), so the recall shows where it happened and the rows around
  // it are grouped as the chat now reads. A message this client never
  // stored leaves no notice.
  QCoro::Task<> recallMessage(QString tag, QString msgId, QString sessionId,
                              std::optional<qint64> unreadCount = std::nullopt);
  // The id of the notice that stands for a recalled message.
  static QString recallNoticeId(const QString& msgId) { return QStringLiteral("recalled_") + msgId.trimmed(); }
  // True when the map was a revocation (then consumed).
  QCoro::Task<bool> applyRevokeIfFlagged(Json message, QString tag, bool refreshPreview = true);
  QString fillMissingContent(const QString& content, const QString& msgId) const;
  void discardElevatedToolsErrorReply(const QString& msgId, const QString& sessionId);
  void recordSenderSeen(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs);
  const SenderSeenTimes& senderSeenAt() const { return senderSeen_; }

  void resetForSignOut() override;

 private:
  // One pull_sync page, read once: what each message row is and what the
  // page says about unread counts and further pages.
  struct PullSyncPage {
    bool hasMore = false;
    bool empty = true;  // no message rows at all
    bool snapshotMode = false;
    std::map<QString, qint64> snapshot;  // filtered unread snapshot
    qint64 maxSeq = 0;
    std::vector<std::pair<QString, QString>> deletions;  // (msg id, session): revoked, removed
    std::vector<std::pair<QString, QString>> discarded;  // (msg id, session): elevated tools errors
    std::vector<MessageRow> fresh;                       // to store
    std::vector<Json> freshSessionTypes;                 // each fresh row's packet session_type
    std::vector<MessageRow> edits;
    std::vector<Json> revokes;  // revoke marks of other forms
  };
  // The classifying step: sorts the rows (no store access, no awaits).
  PullSyncPage classifyPullSyncPage(Json payload);
  // The storing step: deletes, stores, session deltas, cursor, next page.
  QCoro::Task<> storePullSyncPage(PullSyncPage page);

  // A push checked and waiting for its batch's store.
  struct PendingPush {
    MessageRow row;
    QString sessionId;
    QString type;
    qint64 seq = 0;
    bool seenBefore = false;
  };
  // Resumes its awaiter once no batch is being stored.
  struct FlushIdle {
    InboundMessages* self;
    bool await_ready() const noexcept { return self->flushing_ == 0; }
    void await_suspend(std::coroutine_handle<> h) { self->idleWaiters_.push_back(h); }
    void await_resume() const noexcept {}
  };

  // Takes the waiting pushes as one batch and stores it (batches complete in
  // the order they were taken).
  QCoro::Task<> storeBatch();
  // Drops a push the store would refuse (acknowledged, the cursor moved past
  // it; true).
  bool dropsPush(const Json& payload, qint64 seq, qint64 cursor, const QString& msgId);
  // Clears an implausible inbox_seq of the record's row and caps its content.
  void screenPush(MessageRow& row, qint64& seq, qint64 cursor);
  // Keeps the first attachments of a record (what: the carrier, for the log).
  static void capAttachments(MessageModel& message, QStringView what);
  // An empty content takes the text streamed for the message, if any.
  void applyContentFill(MessageRow& row) const;
  QCoro::Task<> storePushes(std::vector<PendingPush> batch);
  std::pair<QString, qint64> peerOf(const PendingPush& push) const;
  InboxCursors& cursors() const { return cursors_; }
  ReadStates& reads() const { return reads_; }
  SessionList& list() const { return list_; }
  void ackPush(const QString& msgId);
  void applyContentFill(Json& message) const;

  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<SyncDeps> neighbours_;
  InboxCursors& cursors_;
  ReadStates& reads_;
  SessionList& list_;
  SenderSeenTimes senderSeen_;
  qint64 listRefreshedAtMs_ = 0;
  std::vector<PendingPush> batch_;
  qint64 batchMaxSeq_ = 0;
  qint64 flightMaxSeq_ = 0;  // of batches taken but not stored yet
  bool flushPosted_ = false;
  int flushing_ = 0;
  std::vector<std::coroutine_handle<>> idleWaiters_;
  AliveFlag alive_;
};

}  // namespace nolu
