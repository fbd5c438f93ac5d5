#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

namespace nolu {

struct SyncContext;

// The inbox sequence cursor (where pull_sync resumes), the bootstrap floor
// (where a store that was empty at auth started) and the session sync
// cursor, each persisted per user; and the pull_sync writer with its 2 s
// throttle.
class InboxCursors : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kPullSyncThrottleMs = 2000;

  explicit InboxCursors(std::shared_ptr<SyncContext> ctx, QObject* parent = nullptr);
  ~InboxCursors() override;

  qint64 inboxSeqCursor() const { return inboxSeqCursor_; }
  qint64 bootstrapInboxFloor() const { return bootstrapFloor_; }
  bool inboxCursorLoaded() const { return cursorLoaded_; }
  qint64 sessionSyncCursor() const { return sessionSyncCursor_; }
  qint64 pendingPullSyncSince() const { return pendingSince_; }
  bool isPullSyncThrottled() const { return throttleTimer_ != nullptr; }

  QCoro::Task<> ensureInboxCursorLoaded();
  void loadBootstrapInboxFloor();
  // Raises the cursor to a larger positive value (never lowers it).
  void advanceInboxCursor(qint64 value);
  qint64 raiseInboxCursorTo(qint64 value);
  void raiseBootstrapInboxFloor(qint64 value);
  QCoro::Task<> applyAuthAckCursor(Json payload);
  // Logs and asks for the missing range when the sequence skipped one.
  void checkGap(qint64 before, qint64 incoming, const QString& what);

  // A pull_sync page was stored: the range asked for is covered up to maxSeq,
  // and fully when no page follows.
  void notePullSyncPageStored(qint64 maxSeq, bool hasMore);

  void requestPullSync(std::optional<qint64> sinceSeq = std::nullopt);
  void sendPullSync();
  QCoro::Task<> sendPullSyncPacket(std::optional<qint64> sinceSeq = std::nullopt);

  void loadSessionSyncCursor();
  void advanceSessionSyncCursor(qint64 value);
  void noteSessionSyncPage(qint64 count, qint64 listLength, bool hasMore);

  void resetForSignOut() override;
  // Clears the bootstrap floor's preference too (local data cleared).
  // Removes the stored bootstrap floor of the user (resetAll of the service).
  void forgetUser() override;
  QCoro::Task<> loadForUser() override;

 private:
  void persistCursor();

  std::shared_ptr<SyncContext> ctx_;
  qint64 inboxSeqCursor_ = 0;
  qint64 bootstrapFloor_ = 0;
  bool cursorLoaded_ = false;
  bool floorLoaded_ = false;
  QString floorUserId_;  // the user whose floor was read or written
  qint64 lastPullSyncAtMs_ = 0;
  qint64 pendingSince_ = 0;
  // The start of a range asked for with an explicit since (a gap) whose pages
  // have not all been stored; asked for again when its answer is lost.
  qint64 inflightSince_ = 0;
  std::unique_ptr<Timer> throttleTimer_;
  qint64 sessionSyncCursor_ = 0;
  bool sessionSyncCursorLoaded_ = false;
  qint64 syncPageCount_ = 0;
  bool syncPageHasMore_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
