/*
 * Sends hold and edit requests for queued events and gives each caller one result. setEventHold
 * and queueEdit check the ids, build the packet and hand it to registerPendingReply, which files a
 * shared reply under session and event, sends, and suspends until woken. An answer from the router
 * reaches the reply through settle; the timer, a newer request, sign-out and the destructor reach
 * it by their own routes. All of them end in complete, where the first result sticks and the
 * caller wakes.
 */
#include "im/agents/AgentQueueRequests.h"

#include "core/json/JsonReaders.h"
#include "im/packets/ImFrame.h"

#include <QCoroSignal>

namespace nolu {

// Shared by the registry and the suspended caller, so the result can still be read once the
// registry entry is gone.
struct AgentQueueRequests::PendingReply {
  std::optional<QueueRequestResult> result;
  RequestWakeup wake;
  std::unique_ptr<Timer> timer;
};

namespace {

// Texts are built outside the coroutines: GCC 12 miscompiles QStringLiteral
// inside a coroutine body.
QString badRequest() { return QStringLiteral("bad_request"); }
QString emptyContent() { return QStringLiteral("empty_content"); }
QString keyOf(const QString& sessionId, const QString& eventId) { return sessionId + QStringLiteral("|") + eventId; }

}  // namespace

AgentQueueRequests::AgentQueueRequests(ImService& im, AgentQueueRequestsDeps options, QObject* parent)
    : QObject(parent), im_(im), clock_(options.clock), setQueueItemHeld_(std::move(options.setQueueItemHeld)) {
  InboundRouter& router = im_.router();
  // The apply method runs to its end before co_return, so the packet reference is not used across
  // a suspension.
  router.setHandler(QStringLiteral("event_hold_result"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyEventHoldResult(p.payload);
    co_return;
  });
  router.setHandler(QStringLiteral("queue_edit_result"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyQueueEditResult(p.payload);
    co_return;
  });
}

void AgentQueueRequests::resetForSignOut() {
  // Raised before any caller wakes: a woken request finds its own number outdated and skips its
  // failure hook, so no snapshot query goes out.
  ++generation_;
  for (Registry* registry : {&eventHoldWaiters_, &queueEditWaiters_}) {
    // Moved out first, because completing a reply can resume its caller, which may file a new
    // request and change the map under the loop.
    Registry pending = std::move(*registry);
    registry->clear();
    for (auto& [key, reply] : pending) complete(reply, QueueRequestResult::timeout());
  }
}

AgentQueueRequests::~AgentQueueRequests() {
  alive_.invalidate();  // resumed callers must not call back into us
  // Callers still waiting get their one result.
  for (Registry* registry : {&eventHoldWaiters_, &queueEditWaiters_}) {
    Registry pending = std::move(*registry);
    registry->clear();
    for (auto& [key, reply] : pending) complete(reply, QueueRequestResult::timeout());
  }
}

void AgentQueueRequests::complete(const std::shared_ptr<PendingReply>& reply, const QueueRequestResult& result) {
  if (!reply || reply->result) return;
  reply->result = result;
  if (reply->timer) {
    reply->timer->stop();
    reply->timer.release()->deleteLater();  // it may be the timer that fired
  }
  Q_EMIT reply->wake.done();
}

QCoro::Task<QueueRequestResult> AgentQueueRequests::registerPendingReply(QString key, Registry& registry,
                                                                         std::function<void()> send,
                                                                         std::function<void()> onFailure) {
  if (auto it = registry.find(key); it != registry.end()) {
    std::shared_ptr<PendingReply> replaced = std::move(it->second);
    registry.erase(it);
    complete(replaced, QueueRequestResult::timeout());  // a newer request wins
  }
  auto reply = std::make_shared<PendingReply>();
  registry[key] = reply;
  const LivenessGuard alive = alive_.guard();
  const int generation = generation_;
  send();
  // Weak, since the reply owns the timer and a shared pointer in the callback would form a cycle.
  std::weak_ptr<PendingReply> weak = reply;
  reply->timer = clock_.singleShot(kReplyTimeoutMs, [&registry, key, weak] {
    std::shared_ptr<PendingReply> mine = weak.lock();
    if (!mine) return;
    // The key may belong to a newer request by now, so the entry is removed only if it still holds
    // this very reply.
    if (auto it = registry.find(key); it != registry.end() && it->second == mine) registry.erase(it);
    complete(mine, QueueRequestResult::timeout());
  });
  // send() may have settled the reply already. Waiting for a signal that has already been emitted
  // would hang, and the timer could not help, as complete ignores a second result.
  if (!reply->result) {
    auto waiting = qCoro(&reply->wake, &RequestWakeup::done);
    co_await std::move(waiting);
  }
  const QueueRequestResult result = reply->result.value_or(QueueRequestResult::timeout());
  // alive is tested before generation_, a member that may be read only while the object exists. A
  // replaced request gets here too, with a timeout.
  if (!result.ok && onFailure && alive && generation == generation_) onFailure();
  co_return result;
}

QCoro::Task<QueueRequestResult> AgentQueueRequests::setEventHold(QString eventId, bool hold, QString reason,
                                                                 QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString eid = eventId.trimmed();
  if (sid.isEmpty() || eid.isEmpty()) co_return QueueRequestResult::refused(badRequest());
  // The queue shows the change before the answer comes.
  if (setQueueItemHeld_) setQueueItemHeld_(sid, eid, hold, reason);
  const Json payload{{"session_id", sid.toStdString()},
                     {"event_id", eid.toStdString()},
                     {"hold", hold},
                     {"reason", reason.toStdString()}};
  // Named locals: GCC 12 destroys temporaries of a co_await expression twice.
  std::function<void()> send = [this, payload] {
    im_.sendPacket(makeImFrame(QString::fromLatin1("event_hold"), clock_.nowMs(), payload), true);
  };
  // A refused or lost hold leaves the flag shown above in doubt, so the server's queue is asked
  // for again.
  std::function<void()> refresh = [this, sid] { sendQueueSnapshotQuery(sid); };
  const QString key = keyOf(sid, eid);
  auto reply = registerPendingReply(key, eventHoldWaiters_, std::move(send), std::move(refresh));
  co_return co_await std::move(reply);
}

QCoro::Task<QueueRequestResult> AgentQueueRequests::queueEdit(QString content, QString eventId, QString sessionId) {
  const QString sid = sessionId.trimmed();
  const QString eid = eventId.trimmed();
  if (sid.isEmpty() || eid.isEmpty()) co_return QueueRequestResult::refused(badRequest());
  // Trimming serves only this test: " hi " is sent with its spaces.
  if (content.trimmed().isEmpty()) co_return QueueRequestResult::refused(emptyContent());
  const Json payload{
      {"session_id", sid.toStdString()}, {"event_id", eid.toStdString()}, {"content", content.toStdString()}};
  std::function<void()> send = [this, payload] {
    im_.sendPacket(makeImFrame(QString::fromLatin1("queue_edit"), clock_.nowMs(), payload), true);
  };
  const QString key = keyOf(sid, eid);
  // No failure hook, since an edit shows nothing ahead of its answer. Holds have their own
  // registry, so a hold and an edit of one event can be pending under the same key.
  auto reply = registerPendingReply(key, queueEditWaiters_, std::move(send));
  co_return co_await std::move(reply);
}

void AgentQueueRequests::settle(Registry& registry, const QString& key, const QueueRequestResult& result) {
  auto it = registry.find(key);
  if (it == registry.end()) return;  // late or unknown: the caller already has its result
  std::shared_ptr<PendingReply> reply = std::move(it->second);
  // Erased before the caller wakes, so a new request it files under the same key is not the one
  // removed here.
  registry.erase(it);
  complete(reply, result);
}

void AgentQueueRequests::applyEventHoldResult(const Json& payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString eid = trimmedText(jsonField(payload, "event_id"));
  const bool ok = jsonField(payload, "ok") == Json(true);
  const bool held = jsonField(payload, "held") == Json(true);
  const QString error = jsonTextOrEmpty(jsonField(payload, "error"));
  // Runs even when no caller waits any more, as a late answer still tells the event's state. A
  // refusal changes nothing here; the waiting caller's refresh deals with it.
  if (ok && !sid.isEmpty() && !eid.isEmpty() && setQueueItemHeld_) setQueueItemHeld_(sid, eid, held, QString());
  settle(eventHoldWaiters_, keyOf(sid, eid), {ok, held, error, false});
}

void AgentQueueRequests::applyQueueEditResult(const Json& payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString eid = trimmedText(jsonField(payload, "event_id"));
  const bool ok = jsonField(payload, "ok") == Json(true);
  const QString error = jsonTextOrEmpty(jsonField(payload, "error"));
  settle(queueEditWaiters_, keyOf(sid, eid), {ok, false, error, false});
}

void AgentQueueRequests::sendQueueSnapshotQuery(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  im_.sendPacket(
      makeImFrame(QStringLiteral("queue_snapshot_query"), clock_.nowMs(), Json{{"session_id", sid.toStdString()}}),
      true);
}

}  // namespace nolu
