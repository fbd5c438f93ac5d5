/*
 * Lets one agent turn run per session and keeps further messages in line behind it. submit either
 * starts a turn through startTurn_ or appends to waiting_; busy_ marks the session until
 * turnEnded, which has to follow each turn or the line stands still. Client requests cancel,
 * reorder, hold or edit waiting messages; they answer the sender first and then publish the new
 * snapshot to the session's people. Looking up waiting_[sid] can create an empty list, so the
 * handlers remove it again.
 */
#include "DevAgentQueue.h"

#include "DevAgentLiveState.h"
#include "DevJsonText.h"
#include "DevMessaging.h"
#include "ImSocketServer.h"

namespace nolu::dev {
namespace {

// Must match the kinds set in the constructor, as the destructor clears the handlers by it.
const char* const kQueueRequests[] = {"queue_snapshot_query", "event_cancel", "queue_clear",
                                      "queue_reorder",        "event_hold",   "queue_edit"};

std::string queueText(const QString& text) { return text.toStdString(); }

}  // namespace

DevAgentQueue::DevAgentQueue(ImSocketServer& im, DevMessaging& messaging, QObject* parent)
    : QObject(parent), im_(im), messaging_(messaging) {
  im_.setRequestHandler(QStringLiteral("queue_snapshot_query"), [this](const ImRequest& r) -> std::optional<Json> {
    const QString sid = sessionOf(r);
    im_.reply(r, QStringLiteral("queue_snapshot"), sid.isEmpty() ? Json{{"session_id", ""}} : snapshot(sid));
    return std::nullopt;
  });
  im_.setRequestHandler(QStringLiteral("event_cancel"), [this](const ImRequest& r) { return onCancel(r); });
  im_.setRequestHandler(QStringLiteral("queue_clear"), [this](const ImRequest& r) { return onClear(r); });
  im_.setRequestHandler(QStringLiteral("queue_reorder"), [this](const ImRequest& r) { return onReorder(r); });
  im_.setRequestHandler(QStringLiteral("event_hold"), [this](const ImRequest& r) { return onHold(r); });
  im_.setRequestHandler(QStringLiteral("queue_edit"), [this](const ImRequest& r) { return onEdit(r); });
}

DevAgentQueue::~DevAgentQueue() {
  for (const char* kind : kQueueRequests) im_.setRequestHandler(QString::fromLatin1(kind), {});
}

// Gives an empty id both for a missing session id and for a user who is not a member, so callers
// cannot tell the two apart.
QString DevAgentQueue::sessionOf(const ImRequest& request) const {
  const QString sid = textOf(request.payload, "session_id").trimmed();
  return !sid.isEmpty() && messaging_.isMember(sid, request.userId) ? sid : QString();
}

void DevAgentQueue::submit(const Json& trigger) {
  const QString sid = textOf(trigger, "session_id");
  if (!busy_.contains(sid) && waiting_.value(sid).isEmpty()) {
    // Set before startTurn_ so that a submit made from inside the callback waits instead of
    // starting a second turn.
    busy_.insert(sid, true);
    Q_EMIT changed(sid);
    if (startTurn_) startTurn_(trigger);
    return;
  }
  Waiting w;
  w.eventId = QStringLiteral("qe_%1").arg(nextEvent_++);
  w.trigger = trigger;
  w.content = textOf(trigger, "content");
  waiting_[sid].append(w);
  publish(sid);
}

void DevAgentQueue::turnEnded(const QString& sessionId) {
  // Ignored for a session with no turn under way. busy_ has to be cleared first, as startNext
  // refuses a busy session.
  if (!busy_.remove(sessionId)) return;
  startNext(sessionId);
  publish(sessionId);
}

// Takes the first message that is not held: from A (held), B, C it starts B and leaves A, C. If
// all are held, nothing starts and the list stays.
void DevAgentQueue::startNext(const QString& sessionId) {
  if (busy_.contains(sessionId)) return;
  QList<Waiting>& list = waiting_[sessionId];
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list[i].held) continue;
    Waiting next = list.takeAt(i);
    // list refers into waiting_, so it must not be used after this removal.
    if (list.isEmpty()) waiting_.remove(sessionId);
    busy_.insert(sessionId, true);
    Json trigger = next.trigger;
    trigger["content"] = queueText(next.content);  // an edit counts
    if (startTurn_) startTurn_(trigger);
    return;
  }
  // The lookup above creates an empty list for a session without one.
  if (list.isEmpty()) waiting_.remove(sessionId);
}

DevAgentQueue::Json DevAgentQueue::snapshot(const QString& sessionId) const {
  const DevAgentLiveState& live = messaging_.liveState();
  Json running = Json::array();
  Json runningItems = Json::array();
  // Running items come from the live state, not from busy_, so a turn whose run has not started
  // yet is not shown.
  if (live.isRunning(sessionId)) {
    running.push_back(queueText(live.eventIdOf(sessionId)));
    runningItems.push_back(Json{{"event_id", queueText(live.eventIdOf(sessionId))},
                                {"content_preview", queueText(live.previewOf(sessionId))}});
  }
  Json queued = Json::array();
  // Held messages count too: with A (held) and B waiting, B has position 2.
  int position = 1;
  for (const Waiting& w : waiting_.value(sessionId)) {
    queued.push_back(Json{{"event_id", queueText(w.eventId)},
                          {"position", position++},
                          {"content_preview", queueText(w.content.left(60))},
                          {"content", queueText(w.content)},
                          {"actions", Json::array({"cancel"})},
                          {"held", w.held},
                          {"held_reason", queueText(w.heldReason)}});
  }
  return Json{
      {"session_id", queueText(sessionId)}, {"running", running}, {"running_items", runningItems}, {"queued", queued}};
}

void DevAgentQueue::publish(const QString& sessionId) {
  const QByteArray frame =
      ImSocketServer::frame(QStringLiteral("queue_snapshot"), messaging_.now(), snapshot(sessionId));
  const QString agent = messaging_.agentUserId();
  for (const QString& member : messaging_.membersOf(sessionId)) {
    if (member != agent) im_.pushTo(member, frame);
  }
  Q_EMIT changed(sessionId);
}

std::optional<DevAgentQueue::Json> DevAgentQueue::onCancel(const ImRequest& request) {
  const QString sid = sessionOf(request);
  const QString eid = textOf(request.payload, "event_id").trimmed();
  Json result = {{"session_id", queueText(sid)}, {"event_id", queueText(eid)}};
  QList<Waiting>& list = waiting_[sid];
  const qsizetype before = list.size();
  list.removeIf([&](const Waiting& w) { return w.eventId == eid; });
  bool ok = list.size() != before;
  if (list.isEmpty()) waiting_.remove(sid);
  // The running item stops.
  if (!ok && !sid.isEmpty() && messaging_.liveState().eventIdOf(sid) == eid) ok = messaging_.liveState().stopRun(sid);
  // Stopping the running item leaves busy_ set; the next message starts when turnEnded comes.
  result["ok"] = ok;
  if (!ok) result["msg"] = "The message is no longer waiting";
  im_.reply(request, QStringLiteral("event_cancel_result"), result);
  if (ok) publish(sid);
  return std::nullopt;
}

std::optional<DevAgentQueue::Json> DevAgentQueue::onClear(const ImRequest& request) {
  const QString sid = sessionOf(request);
  Json canceled = Json::array();
  // take empties the line before the running item is stopped, so none of these messages can start
  // when its turn ends.
  for (const Waiting& w : waiting_.take(sid)) canceled.push_back(queueText(w.eventId));
  if (!sid.isEmpty() && messaging_.liveState().isRunning(sid)) {
    canceled.push_back(queueText(messaging_.liveState().eventIdOf(sid)));
    messaging_.liveState().stopRun(sid);
  }
  im_.reply(request, QStringLiteral("queue_clear_result"),
            Json{{"session_id", queueText(sid)}, {"ok", !sid.isEmpty()}, {"canceled_event_ids", canceled}});
  if (!sid.isEmpty()) publish(sid);
  return std::nullopt;
}

std::optional<DevAgentQueue::Json> DevAgentQueue::onReorder(const ImRequest& request) {
  const QString sid = sessionOf(request);
  QList<Waiting>& list = waiting_[sid];
  QList<Waiting> ordered;
  Json applied = Json::array();
  const Json& ids = request.payload.value("ordered_event_ids", Json::array());
  if (ids.is_array()) {
    // Each id found moves its message over: a line of 1, 2, 3 with the order 3, 1 gives 3, 1 and
    // leaves 2, which is added last. An unknown or repeated id finds nothing and is not listed as
    // applied.
    for (const Json& id : ids) {
      const QString eid = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
      for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].eventId == eid) {
          ordered.append(list.takeAt(i));
          applied.push_back(queueText(eid));
          break;
        }
      }
    }
  }
  ordered.append(list);  // the ones the order left out keep their order after it
  if (ordered.isEmpty()) {
    waiting_.remove(sid);
  } else {
    list = ordered;
  }
  im_.reply(request, QStringLiteral("queue_reorder_result"),
            Json{{"session_id", queueText(sid)}, {"ok", !sid.isEmpty()}, {"applied_event_ids", applied}});
  if (!sid.isEmpty()) publish(sid);
  return std::nullopt;
}

std::optional<DevAgentQueue::Json> DevAgentQueue::onHold(const ImRequest& request) {
  const QString sid = sessionOf(request);
  const QString eid = textOf(request.payload, "event_id").trimmed();
  // Only a literal true holds; a missing field or another type counts as a resume.
  const bool hold = request.payload.value("hold", Json()) == Json(true);
  bool found = false;
  for (Waiting& w : waiting_[sid]) {
    if (w.eventId != eid) continue;
    w.held = hold;
    w.heldReason = hold ? textOf(request.payload, "reason") : QString();
    found = true;
  }
  if (waiting_.value(sid).isEmpty()) waiting_.remove(sid);
  Json result = {{"session_id", queueText(sid)}, {"event_id", queueText(eid)}, {"ok", found}, {"held", found && hold}};
  if (!found) result["error"] = "not_queued";
  im_.reply(request, QStringLiteral("event_hold_result"), result);
  if (found) {
    publish(sid);
    // A resumed message may run now.
    if (!hold && !busy_.contains(sid)) {
      // startNext searches from the front, so an earlier free message may start instead of the
      // resumed one. The second publish shows the line without the message that started.
      startNext(sid);
      publish(sid);
    }
  }
  return std::nullopt;
}

std::optional<DevAgentQueue::Json> DevAgentQueue::onEdit(const ImRequest& request) {
  const QString sid = sessionOf(request);
  const QString eid = textOf(request.payload, "event_id").trimmed();
  const QString content = textOf(request.payload, "content");
  bool found = false;
  bool released = false;
  for (Waiting& w : waiting_[sid]) {
    // Blank content matches no message and is answered "not_queued", like an unknown id. A message
    // whose turn has begun is no longer in waiting_ and cannot be edited.
    if (w.eventId != eid || content.trimmed().isEmpty()) continue;
    w.content = content;
    found = true;
    // The edit that held the message is done with it.
    if (w.held && w.heldReason == u"editing") {
      // A message held for another reason takes the new text and stays held.
      w.held = false;
      w.heldReason.clear();
      released = true;
    }
  }
  if (waiting_.value(sid).isEmpty()) waiting_.remove(sid);
  Json result = {{"session_id", queueText(sid)}, {"event_id", queueText(eid)}, {"ok", found}};
  if (!found) result["error"] = "not_queued";
  im_.reply(request, QStringLiteral("queue_edit_result"), result);
  if (found) publish(sid);
  // Without this an idle session would keep the freed message waiting, since no turn is left to
  // end.
  if (released && !busy_.contains(sid)) {
    startNext(sid);
    publish(sid);
  }
  return std::nullopt;
}

}  // namespace nolu::dev
