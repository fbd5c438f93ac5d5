/*
 * Holds a list of queue items for each session and keeps it in step with the server's packets,
 * while sending the cancel, clear and reorder requests. Routed packets reach the apply methods,
 * which work on a copy of a session's list and hand it to store, where a real change raises the
 * version and the signal. A confirmed cancel runs beside this: a coroutine sleeps on a waiter
 * keyed by session and event, until a result packet, an ended item, a timeout or the destructor
 * completes it.
 */
#include "agent_chat/queue/AgentWorkQueue.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/packets/ImFrame.h"

#include <QCoroSignal>
#include <optional>

namespace nolu {

// Shared by the sleeping coroutine and the map of waiters, so it outlives its removal from the
// map. The result is written before the signal goes out, because the coroutine reads it when it
// wakes.
struct AgentWorkQueue::CancelWaiter {
  std::optional<CancelOutcome> result;
  RequestWakeup wake;
  std::unique_ptr<Timer> timer;

  void complete(CancelOutcome outcome) {
    // The first outcome wins. A timeout and a server result can both arrive, and the later one
    // must neither change the answer nor signal again.
    if (result) return;
    result = outcome;
    if (timer) {
      timer->stop();
      timer.release()->deleteLater();  // it may be the timer that fired
    }
    Q_EMIT wake.done();
  }
};

namespace {

QString queueWaiterKey(const QString& sessionId, const QString& eventId) {
  return sessionId + QStringLiteral("|") + eventId;
}

// Only the JSON value true counts; 1, "true" and a missing field all read as false.
bool queueFlagTrue(const Json& payload, const char* key) { return jsonField(payload, key) == Json(true); }

std::string queueUtf8(const QString& text) { return text.toStdString(); }

}  // namespace

AgentWorkQueue::AgentWorkQueue(ImService& im, AgentQueueRequests& requests, AgentWorkQueueDeps deps, QObject* parent)
    : QObject(parent), im_(im), deps_(std::move(deps)) {
  InboundRouter& router = im_.router();
  const auto route = [&](const char* kind, void (AgentWorkQueue::*handler)(const Json&)) {
    router.setHandler(QString::fromLatin1(kind), [this, handler](const InboundPacket& p) -> QCoro::Task<> {
      // A payload that is no object is dropped here, so the handlers can look up fields directly.
      // They run without suspending, and a packet is fully applied before its task ends.
      if (p.payload.is_object()) (this->*handler)(p.payload);
      co_return;
    });
  };
  route("queue_snapshot", &AgentWorkQueue::applyQueueSnapshot);
  route("event_state", &AgentWorkQueue::applyEventState);
  route("event_cancel_result", &AgentWorkQueue::applyEventCancelResult);
  route("queue_clear_result", &AgentWorkQueue::applyQueueClearResult);
  route("queue_reorder_result", &AgentWorkQueue::applyQueueReorderResult);
  requests.setSetQueueItemHeld([this](const QString& sid, const QString& eid, bool held, const QString& reason) {
    setQueueItemHeld(sid, eid, held, reason);
  });
}

AgentWorkQueue::~AgentWorkQueue() {
  alive_.invalidate();
  // The map is emptied before any waiter is completed, so the loop walks a list that woken code
  // can't change.
  const auto waiters = std::move(cancelWaiters_);
  for (const auto& waiter : waiters) waiter->complete(CancelOutcome::Abandoned);
}

void AgentWorkQueue::toast(const QString& text) const {
  const QString t = text.trimmed();
  if (!t.isEmpty()) deps_.toast(t);
}

// An empty list is never kept: the session's entry goes away, which is why hasQueue can simply ask
// for the key. A list equal to the stored one, or the removal of an absent session, raises no
// version and no signal.
void AgentWorkQueue::store(const QString& sessionId, QList<QueueItem> items) {
  if (items.isEmpty()) {
    if (!queues_.remove(sessionId)) return;
  } else {
    if (const auto it = queues_.constFind(sessionId); it != queues_.constEnd() && *it == items) return;
    queues_.insert(sessionId, std::move(items));
  }
  ++version_;
  Q_EMIT changed(sessionId);
}

// ---------------------------------------------------------------- inbound

void AgentWorkQueue::applyQueueSnapshot(const Json& payload) {
  QueueSnapshot snapshot = readQueueSnapshot(payload, clock().nowMs());
  if (snapshot.sessionId.isEmpty()) return;
  // Taken now because the next line moves the items away.
  const int size = int(snapshot.items.size());
  store(snapshot.sessionId, std::move(snapshot.items));
  diagnosticLog(QStringLiteral("[queue-debug] front queue_snapshot session=%1 running=%2 queued=%3 final_queue_size=%4")
                    .arg(snapshot.sessionId)
                    .arg(snapshot.runningCount)
                    .arg(snapshot.queuedCount)
                    .arg(size));
}

void AgentWorkQueue::applyEventState(const Json& payload) {
  const std::optional<QueueItem> incoming = QueueItem::fromEvent(payload);
  if (!incoming) {
    diagnosticLog(QStringLiteral("[queue-debug] front event_state parse_failed payload=") +
                  QString::fromUtf8(encodeImFrame(payload)));
    return;
  }
  const QString sid = incoming->session_id;
  const QString eid = incoming->event_id;
  const bool terminal = isTerminalQueueState(incoming->state);
  QList<QueueItem> items = queues_.value(sid);
  const auto found = std::find_if(items.begin(), items.end(), [&](const QueueItem& i) { return i.event_id == eid; });
  if (terminal) {
    // An item that ended is what a cancel waits for.
    settleCancel(sid, eid, true);
    // The cancel is settled before this return, as an ended event can have a waiter even when the
    // list no longer holds its item.
    if (found == items.end()) {
      diagnosticLog(QStringLiteral("[queue-debug] front event_state session=%1 event=%2 state=%3 terminal=true "
                                   "not_in_queue ignored")
                        .arg(sid, eid, incoming->state));
      return;
    }
    items.erase(found);
  } else if (found != items.end()) {
    *found = *incoming;
  } else {
    items.append(*incoming);
  }
  sortQueueItems(items);
  const int size = int(items.size());
  store(sid, std::move(items));
  diagnosticLog(QStringLiteral("[queue-debug] front event_state session=%1 event=%2 state=%3 terminal=%4 queue_size=%5")
                    .arg(sid, eid, incoming->state, terminal ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(size));
}

void AgentWorkQueue::applyEventCancelResult(const Json& payload) {
  // One true flag is enough, whichever name it comes under. A packet with none of them counts as a
  // refusal, and its text is shown when there is one.
  const bool accepted = queueFlagTrue(payload, "ok") || queueFlagTrue(payload, "success") ||
                        queueFlagTrue(payload, "canceled") || queueFlagTrue(payload, "accepted");
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString eid = trimmedText(jsonField(payload, "event_id"));
  if (!sid.isEmpty() && !eid.isEmpty()) settleCancel(sid, eid, accepted);
  if (!accepted) {
    toast(trimmedText(jsonField(payload, "msg")));
    return;
  }
  if (sid.isEmpty() || eid.isEmpty()) return;
  QList<QueueItem> items = queues_.value(sid);
  // The places close up after a removal: with items at 1, 2 and 3, cancelling the second leaves 1
  // and 2. If the event is not in the list, the rest are still renumbered.
  items.removeIf([&](const QueueItem& i) { return i.event_id == eid; });
  renumberQueueItems(items);
  store(sid, std::move(items));
}

void AgentWorkQueue::applyQueueClearResult(const Json& payload) {
  // A list of canceled ids also counts as acceptance, even an empty one. Its contents are not
  // read: the session's whole list is dropped.
  const bool accepted = queueFlagTrue(payload, "ok") || queueFlagTrue(payload, "success") ||
                        jsonField(payload, "canceled_event_ids").is_array();
  if (!accepted) {
    toast(trimmedText(jsonField(payload, "msg")));
    return;
  }
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  if (!sid.isEmpty()) store(sid, {});
}

void AgentWorkQueue::applyQueueReorderResult(const Json& payload) {
  const Json& applied = jsonField(payload, "applied_event_ids");
  const bool accepted = queueFlagTrue(payload, "ok") || queueFlagTrue(payload, "success") || applied.is_array();
  if (!accepted) {
    toast(trimmedText(jsonField(payload, "msg")));
    return;
  }
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  // An acceptance without a list of ids changes nothing, so an order already applied by
  // sendQueueReorder stays as it is.
  if (sid.isEmpty() || !applied.is_array()) return;
  QStringList ids;
  for (const Json& id : applied) {
    const QString text = trimmedText(id);
    if (!text.isEmpty()) ids.append(text);
  }
  if (!ids.isEmpty()) applyQueueOrder(sid, ids);
}

// ---------------------------------------------------------------- operations

void AgentWorkQueue::sendEventCancel(const QueueItem& item, const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  const QString eid = item.event_id.trimmed();
  if (sid.isEmpty() || eid.isEmpty()) return;
  im_.sendPacket(makeImFrame(QStringLiteral("event_cancel"), clock().nowMs(),
                             Json{{"session_id", queueUtf8(sid)}, {"event_id", queueUtf8(eid)}}),
                 true);
}

// The item and the session id are taken by value because the coroutine can suspend, and references
// to the caller's objects might not last until it resumes.
QCoro::Task<AgentWorkQueue::CancelOutcome> AgentWorkQueue::cancelAndConfirm(QueueItem item, QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString eid = item.event_id.trimmed();
  if (sid.isEmpty() || eid.isEmpty()) co_return CancelOutcome::Refused;
  const QString key = queueWaiterKey(sid, eid);
  // There is one waiter for each session and event. A second cancel of the same event ends the
  // first with Refused, then waits in its place.
  if (auto old = cancelWaiters_.take(key)) old->complete(CancelOutcome::Refused);
  auto waiter = std::make_shared<CancelWaiter>();
  // Registered before the send, so that a result handled during the send already finds its waiter.
  cancelWaiters_.insert(key, waiter);
  const bool sent = im_.sendPacket(makeImFrame(QStringLiteral("event_cancel"), clock().nowMs(),
                                               Json{{"session_id", queueUtf8(sid)}, {"event_id", queueUtf8(eid)}}),
                                   true);
  if (!sent) {
    // Removes only its own entry; another cancel of the same event may have taken the key
    // meanwhile.
    if (cancelWaiters_.value(key) == waiter) cancelWaiters_.remove(key);
    co_return CancelOutcome::Refused;
  }
  // The waiter owns the timer and the timer owns this callback. A strong pointer in the callback
  // would close a circle, and an unfinished waiter would keep itself alive.
  std::weak_ptr<CancelWaiter> weak = waiter;
  QHash<QString, std::shared_ptr<CancelWaiter>>* waiters = &cancelWaiters_;
  waiter->timer = clock().singleShot(kCancelWaitMs, [waiters, key, weak] {
    std::shared_ptr<CancelWaiter> mine = weak.lock();
    if (!mine) return;
    if (waiters->value(key) == mine) waiters->remove(key);
    mine->complete(CancelOutcome::Refused);
  });
  // The result may already be there from the send. Its signal has then gone out, and waiting for
  // it now would never end.
  if (!waiter->result) {
    auto waiting = qCoro(&waiter->wake, &RequestWakeup::done);
    co_await std::move(waiting);
  }
  // Waking up without a stored result counts as abandoned.
  co_return waiter->result.value_or(CancelOutcome::Abandoned);
}

// Taking the waiter out of the map means a later packet for the same event finds nobody to settle.
// The same holds for a cancel sent with sendEventCancel, which has no waiter.
void AgentWorkQueue::settleCancel(const QString& sessionId, const QString& eventId, bool ok) {
  if (std::shared_ptr<CancelWaiter> waiter = cancelWaiters_.take(queueWaiterKey(sessionId, eventId)))
    waiter->complete(ok ? CancelOutcome::Done : CancelOutcome::Refused);
}

void AgentWorkQueue::sendQueueClear(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  im_.sendPacket(makeImFrame(QStringLiteral("queue_clear"), clock().nowMs(), Json{{"session_id", queueUtf8(sid)}}),
                 true);
}

void AgentWorkQueue::sendQueueReorder(const QStringList& orderedEventIds, const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  QStringList ids;
  for (const QString& id : orderedEventIds) {
    if (!id.trimmed().isEmpty()) ids.append(id.trimmed());
  }
  if (sid.isEmpty() || ids.isEmpty()) return;
  // Shown before the send and not undone when the send fails. The same trimmed ids are used for
  // both, so the local order and the request agree.
  applyQueueOrder(sid, ids);
  Json list = Json::array();
  for (const QString& id : ids) list.push_back(queueUtf8(id));
  im_.sendPacket(makeImFrame(QStringLiteral("queue_reorder"), clock().nowMs(),
                             Json{{"session_id", queueUtf8(sid)}, {"ordered_event_ids", std::move(list)}}),
                 true);
}

void AgentWorkQueue::applyQueueOrder(const QString& sessionId, const QStringList& orderedEventIds) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty() || orderedEventIds.isEmpty() || !queues_.contains(sid)) return;
  QHash<QString, qint64> ranks;
  for (qsizetype i = 0; i < orderedEventIds.size(); ++i) {
    // A repeated id keeps its first rank: for a, b, a the ranks are a 1 and b 2.
    if (!ranks.contains(orderedEventIds[i])) ranks.insert(orderedEventIds[i], i + 1);
  }
  QList<QueueItem> items = queues_.value(sid);
  // Placed items the order leaves out follow it, in their current order.
  QList<qsizetype> unranked;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i].hasPlace() && !ranks.contains(items[i].event_id)) unranked.append(i);
  }
  std::stable_sort(unranked.begin(), unranked.end(),
                   [&](qsizetype a, qsizetype b) { return items[a].queue_position < items[b].queue_position; });
  QHash<qsizetype, qint64> rankOf;
  // Left-out items are numbered from the length of the order. With A, B, C, D at 1 to 4 and the
  // order C, A, the ranks become C 1, A 2, B 3 and D 4. A repeated or unknown id in the order
  // still uses up a number, so gaps can appear.
  qint64 next = orderedEventIds.size() + 1;
  for (qsizetype i : unranked) rankOf.insert(i, next++);
  bool changedAny = false;
  const qint64 now = clock().nowMs();
  for (qsizetype i = 0; i < items.size(); ++i) {
    QueueItem& item = items[i];
    if (!item.hasPlace()) continue;
    // A placed item is in one of the two tables: those missing from ranks were collected above.
    // The lookup therefore never falls back to 0.
    const qint64 rank = rankOf.contains(i) ? rankOf.value(i) : ranks.value(item.event_id);
    // An unmoved item keeps its old time, like D in the example above, and an order that moves
    // nothing stores nothing.
    if (rank == item.queue_position) continue;
    item.queue_position = rank;
    item.updated_at = now;
    changedAny = true;
  }
  if (!changedAny) return;
  sortQueueItems(items);
  store(sid, std::move(items));
}

void AgentWorkQueue::setQueueItemHeld(const QString& sessionId, const QString& eventId, bool held,
                                      const QString& reason) {
  const QString sid = sessionId.trimmed();
  const QString eid = eventId.trimmed();
  if (sid.isEmpty() || eid.isEmpty()) return;
  QList<QueueItem> items = queues_.value(sid);
  const auto it = std::find_if(items.begin(), items.end(), [&](const QueueItem& i) { return i.event_id == eid; });
  if (it == items.end()) return;
  // A release clears the reason; a hold without one keeps what the item had.
  const QString newReason = !held ? QString() : (reason.isEmpty() ? it->held_reason : reason);
  // This has to come before the new time is set, since the time alone would make the list differ
  // and raise a needless change.
  if (it->held == held && it->held_reason == newReason) return;
  it->held = held;
  it->held_reason = newReason;
  it->updated_at = clock().nowMs();
  store(sid, std::move(items));
}

void AgentWorkQueue::resetForSignOut() {
  if (queues_.isEmpty()) return;
  // The session ids are copied first and the signals sent last, so a listener that reads its queue
  // on the signal already finds it empty.
  const QStringList sessions = queues_.keys();
  queues_.clear();
  ++version_;
  for (const QString& sid : sessions) Q_EMIT changed(sid);
}

}  // namespace nolu
