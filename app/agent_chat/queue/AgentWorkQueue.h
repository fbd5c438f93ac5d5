#pragma once

#include "agent_chat/queue/QueueItem.h"
#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class AgentQueueRequests;

struct AgentWorkQueueDeps {
  // An error toast (a refused cancel, clear or reorder with the server's
  // text).
  Callback<void(const QString& text)> toast;
};

// The mirror of each session's agent work queue: rebuilt from
// `queue_snapshot`, changed item by item by `event_state`, and by the results
// of the queue operations it sends (cancel, clear, reorder). Holds and edits
// go through AgentQueueRequests, which shows a hold here at once. Local
// changes are guesses the server's next packet overrides.
class AgentWorkQueue : public QObject, public ImFeature {
  Q_OBJECT
  // Raised by every change of any session's list.
  Q_PROPERTY(int version READ version NOTIFY changed)

 public:
  // How long a cancel that must be confirmed waits for its result.
  static constexpr qint64 kCancelWaitMs = 5000;

  AgentWorkQueue(ImService& im, AgentQueueRequests& requests, AgentWorkQueueDeps deps, QObject* parent = nullptr);
  ~AgentWorkQueue() override;

  // ---- inbound ----
  void applyQueueSnapshot(const Json& payload);
  void applyEventState(const Json& payload);
  void applyEventCancelResult(const Json& payload);
  void applyQueueClearResult(const Json& payload);
  void applyQueueReorderResult(const Json& payload);

  // ---- operations (sent on an authenticated link only; dropped otherwise) ----
  void sendEventCancel(const QueueItem& item, const QString& sessionId);
  // The same cancel, waiting for its outcome: done once the server accepted
  // it or the item ended; refused when the link refused the send, the server
  // refused, or nothing came within kCancelWaitMs; abandoned when the queue
  // went first (sign-out, the end of the program).
  enum class CancelOutcome { Done, Refused, Abandoned };
  QCoro::Task<CancelOutcome> cancelAndConfirm(QueueItem item, QString sessionId);
  void sendQueueClear(const QString& sessionId);
  // Applies the order at once, then sends it (ids in run order).
  void sendQueueReorder(const QStringList& orderedEventIds, const QString& sessionId);
  void applyQueueOrder(const QString& sessionId, const QStringList& orderedEventIds);
  // An empty reason keeps the item's own (when held).
  void setQueueItemHeld(const QString& sessionId, const QString& eventId, bool held, const QString& reason);

  // The session's items in run order; empty when none.
  QList<QueueItem> queueOf(const QString& sessionId) const { return queues_.value(sessionId.trimmed()); }
  int countOf(const QString& sessionId) const { return int(queues_.value(sessionId.trimmed()).size()); }
  bool hasQueue(const QString& sessionId) const { return queues_.contains(sessionId.trimmed()); }
  int version() const { return version_; }

  void resetForSignOut() override;

 Q_SIGNALS:
  void changed(const QString& sessionId);

 private:
  struct CancelWaiter;
  Clock& clock() const { return im_.linkClock(); }
  void store(const QString& sessionId, QList<QueueItem> items);
  void settleCancel(const QString& sessionId, const QString& eventId, bool ok);
  void toast(const QString& text) const;

  ImService& im_;
  AgentWorkQueueDeps deps_;
  QHash<QString, QList<QueueItem>> queues_;
  QHash<QString, std::shared_ptr<CancelWaiter>> cancelWaiters_;  // "<session>|<event>"
  int version_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
