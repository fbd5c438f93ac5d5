#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace nolu {

// The outcome of one hold or edit request of the agent's work queue.
struct QueueRequestResult {
  bool ok = false;
  bool held = false;  // event_hold: the event's held state afterwards
  QString error;      // the server's text, or "bad_request" / "empty_content"
  bool timedOut = false;

  static QueueRequestResult refused(const QString& reason) { return {false, false, reason, false}; }
  static QueueRequestResult timeout() { return {false, false, QString(), true}; }
};

struct AgentQueueRequestsDeps {
  Clock& clock;  // the link's
  // Shows the held flag in the session's queue at once (agent interaction);
  // an empty reason keeps the event's own. Skipped when empty.
  std::function<void(const QString& sessionId, const QString& eventId, bool held, const QString& reason)>
      setQueueItemHeld;
};

// Holding back, releasing and editing an event waiting in an agent's queue.
// Each request is matched to its answer by the session and the event it
// names ("<session>|<event>"); one request per key is pending at a time, and
// each ends with exactly one result: the answer, 5 s without one, or a newer
// request for the same key.
class AgentQueueRequests : public QObject, public ImFeature {
  Q_OBJECT

 public:
  static constexpr qint64 kReplyTimeoutMs = 5000;

  struct PendingReply;
  using Registry = std::unordered_map<QString, std::shared_ptr<PendingReply>>;

  explicit AgentQueueRequests(ImService& im, AgentQueueRequestsDeps options, QObject* parent = nullptr);
  ~AgentQueueRequests() override;

  QCoro::Task<QueueRequestResult> setEventHold(QString eventId, bool hold, QString reason, QString sessionId);
  QCoro::Task<QueueRequestResult> queueEdit(QString content, QString eventId, QString sessionId);
  QCoro::Task<QueueRequestResult> registerPendingReply(QString key, Registry& registry, std::function<void()> send,
                                                       std::function<void()> onFailure = {});

  void applyEventHoldResult(const Json& payload);
  void applyQueueEditResult(const Json& payload);
  // Asks the server for the session's queue again (after a refused or lost hold).
  void sendQueueSnapshotQuery(const QString& sessionId);

  void setSetQueueItemHeld(decltype(AgentQueueRequestsDeps::setQueueItemHeld) hook) {
    setQueueItemHeld_ = std::move(hook);
  }
  // Sign-out: every pending request ends as timed out, and asks nothing more
  // of the link (the next account's link must not carry the old sessions).
  void resetForSignOut() override;
  int pendingHoldCount() const { return int(eventHoldWaiters_.size()); }
  int pendingEditCount() const { return int(queueEditWaiters_.size()); }

 private:
  static void complete(const std::shared_ptr<PendingReply>& reply, const QueueRequestResult& result);
  void settle(Registry& registry, const QString& key, const QueueRequestResult& result);

  ImService& im_;
  Clock& clock_;
  decltype(AgentQueueRequestsDeps::setQueueItemHeld) setQueueItemHeld_;
  Registry eventHoldWaiters_;
  Registry queueEditWaiters_;
  int generation_ = 0;  // raised by every sign-out reset
  AliveFlag alive_;
};

}  // namespace nolu
