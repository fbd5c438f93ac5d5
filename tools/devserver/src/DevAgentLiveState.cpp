/*
 * Holds the current run of each session in runs_ and turns its changes into pushed frames.
 * runStarted creates the record, chunkSent notes the reply's stream, and runEnded or stopRun
 * removes it, so being in the map is what makes a run active. The client queries read the same
 * record through visibleRun, which also checks membership. Pushes about a run need setReporting
 * first; the query answers do not. The handlers capture this object and its destructor uses the
 * server, so the server must outlive it.
 */
#include "DevAgentLiveState.h"

#include "DevJsonText.h"
#include "ImSocketServer.h"

namespace nolu::dev {
namespace {

// The destructor clears the handlers by this list, so it must name every kind the constructor
// registers; one left out would keep a callback to a destroyed object.
const char* const kLiveStateQueries[] = {"session_activity_list", "agent_output_get", "agent_toolbar_get",
                                         "queue_snapshot_query", "agent_output_stop"};

std::string liveStateText(const QString& text) { return text.toStdString(); }

}  // namespace

DevAgentLiveState::DevAgentLiveState(ImSocketServer& im, IsMember isMember, std::function<qint64()> nowMs)
    : im_(im), isMember_(std::move(isMember)), nowMs_(std::move(nowMs)) {
  im_.setRequestHandler(QStringLiteral("session_activity_list"),
                        [this](const ImRequest& r) -> std::optional<Json> { return activityList(r); });
  im_.setRequestHandler(QStringLiteral("agent_output_get"),
                        [this](const ImRequest& r) -> std::optional<Json> { return outputState(r); });
  im_.setRequestHandler(QStringLiteral("agent_toolbar_get"),
                        [this](const ImRequest& r) -> std::optional<Json> { return toolbar(r); });
  // The queue is not answered as "<kind>_resp": the client rebuilds it from
  // the snapshot packet the server also pushes on its own.
  im_.setRequestHandler(QStringLiteral("queue_snapshot_query"), [this](const ImRequest& r) -> std::optional<Json> {
    im_.reply(r, QStringLiteral("queue_snapshot"), queueSnapshot(r));
    return std::nullopt;
  });
  im_.setRequestHandler(QStringLiteral("agent_output_stop"),
                        [this](const ImRequest& r) -> std::optional<Json> { return stopOutput(r); });
}

DevAgentLiveState::~DevAgentLiveState() {
  // The connection has im_ as its context, because this class is no QObject, so Qt does not cut it
  // when this object goes.
  QObject::disconnect(authWatch_);
  for (const char* kind : kLiveStateQueries) im_.setRequestHandler(QString::fromLatin1(kind), {});
}

void DevAgentLiveState::runStarted(const QString& sessionId, const QString& agentId, const QString& triggerMsgId,
                                   const QString& contentPreview) {
  Run run;
  run.agentId = agentId;
  run.triggerMsgId = triggerMsgId;
  run.eventId = QStringLiteral("ev_%1").arg(nextEventId_++);
  run.preview = contentPreview.left(60);
  run.startedAt = run.updatedAt = nowMs_();
  // Revisions grow with each reported output state: 1 for running, 2 for the first chunk, 3 for
  // completed or stopped. A run that ends without a chunk goes from 1 straight to 2.
  run.revision = 1;
  runs_.insert(sessionId, run);
  reportRun(sessionId, run, "running");
  reportComposing(sessionId, run, true);
}

void DevAgentLiveState::chunkSent(const QString& sessionId, const QString& streamMsgId) {
  // A chunk that comes after the run was stopped or ended finds nothing and changes nothing.
  auto it = runs_.find(sessionId);
  if (it == runs_.end()) return;
  // Read before the id is stored: only the first chunk reports "streaming", while later ones just
  // move updatedAt.
  const bool first = it->streamMsgId.isEmpty();
  it->streamMsgId = streamMsgId;
  it->updatedAt = nowMs_();
  if (first) {
    ++it->revision;
    reportRun(sessionId, *it, "streaming");
  }
}

void DevAgentLiveState::runEnded(const QString& sessionId) {
  auto it = runs_.find(sessionId);
  if (it == runs_.end()) return;
  // A copy, since erase invalidates the iterator. The run leaves the map before the reports go
  // out, so a query handled from then on no longer sees it. A run that was stopped has already
  // left the map and is not reported as completed as well.
  Run run = *it;
  runs_.erase(it);
  ++run.revision;
  run.updatedAt = nowMs_();
  reportRun(sessionId, run, "completed");
  reportComposing(sessionId, run, false);
}

// ---- reports pushed while a run lasts ----

void DevAgentLiveState::setReporting(std::function<QStringList(const QString&)> membersOf,
                                     std::function<QString()> agentId) {
  membersOf_ = std::move(membersOf);
  agentId_ = std::move(agentId);
  // Cuts the connection of an earlier call, otherwise each sign-in would be announced twice.
  QObject::disconnect(authWatch_);
  authWatch_ = QObject::connect(&im_, &ImSocketServer::userAuthenticated, &im_,
                                [this](const QString& userId) { announcePresence(userId); });
}

void DevAgentLiveState::pushToPeople(const QString& sessionId, const QByteArray& frame) {
  if (!membersOf_) return;
  const QString agent = agentId_ ? agentId_() : QString();
  for (const QString& member : membersOf_(sessionId)) {
    if (member != agent) im_.pushTo(member, frame);
  }
}

void DevAgentLiveState::reportRun(const QString& sessionId, const Run& run, const char* state) {
  // The state text also decides can_stop: true for "running" and "streaming", false for
  // "completed" and "stopped". string_view makes the comparison one of characters, not of
  // pointers.
  const Json status = {{"session_id", liveStateText(sessionId)},
                       {"state", state},
                       {"updated_at", run.updatedAt},
                       {"run_id", liveStateText(run.eventId)},
                       {"dispatch_generation", 1},
                       {"revision", run.revision},
                       {"stream_msg_id", liveStateText(run.streamMsgId)},
                       {"can_stop", std::string_view(state) != "completed" && std::string_view(state) != "stopped"},
                       {"agent_id", liveStateText(run.agentId)},
                       {"trigger_msg_id", liveStateText(run.triggerMsgId)}};
  pushToPeople(sessionId, ImSocketServer::frame(QStringLiteral("agent_output_status"), nowMs_(), status));
}

// An active report carries an expiry one minute ahead: at now = 1000 it is 61000. The report that
// ends the activity carries 0.
void DevAgentLiveState::reportComposing(const QString& sessionId, const Run& run, bool active) {
  const qint64 now = nowMs_();
  const Json activity = {{"session_id", liveStateText(sessionId)},
                         {"kind", "composing"},
                         {"active", active},
                         {"actor_id", liveStateText(run.agentId)},
                         {"actor_type", "agent"},
                         {"source", "agent_run"},
                         {"ref_msg_id", liveStateText(run.triggerMsgId)},
                         {"ref_event_id", liveStateText(run.eventId)},
                         {"updated_at", now},
                         {"expires_at", active ? now + kActivityLifetimeMs : 0}};
  pushToPeople(sessionId, ImSocketServer::frame(QStringLiteral("session_activity_sync"), now, activity));
}

// Tells a user who has just signed in that the agent is online, with a lease of ten minutes
// (600000 ms) from now. The agent's own sign-in is skipped.
void DevAgentLiveState::announcePresence(const QString& userId) {
  const QString agent = agentId_ ? agentId_() : QString();
  if (agent.isEmpty() || userId == agent) return;
  const qint64 now = nowMs_();
  const Json extra = {{"lease_until", now + kPresenceLeaseMs}, {"connected", true}, {"connection_epoch", 1}};
  im_.pushTo(userId,
             ImSocketServer::frame(QStringLiteral("agent_state_sync"), now,
                                   Json{{"agent_id", liveStateText(agent)}, {"state", "online"}, {"extra", extra}}));
}

std::optional<DevAgentLiveState::Json> DevAgentLiveState::stopOutput(const ImRequest& request) {
  QString sid;
  const Run* found = visibleRun(request, &sid);
  // visibleRun fills sid even when it returns null, so the refusal can still name the session.
  if (!found) {
    im_.reply(request, QStringLiteral("agent_output_stop_ack"),
              Json{{"session_id", liveStateText(sid)}, {"accepted", false}, {"msg", ""}});
    return std::nullopt;
  }
  // The ack goes out before stopRun because found points into runs_ and dangles once the run is
  // erased. This also puts the ack ahead of the pushed "stopped" report.
  im_.reply(request, QStringLiteral("agent_output_stop_ack"),
            Json{{"session_id", liveStateText(sid)},
                 {"accepted", true},
                 {"run_id", liveStateText(found->eventId)},
                 {"updated_at", nowMs_()}});
  stopRun(sid);
  return std::nullopt;
}

// Ends the run without a "completed" report. Its stream id, if a chunk ever went out, stays in
// stoppedStreams_ so that wasStopped still answers after the record is gone. Until a new run
// starts, a later chunkSent or runEnded for the session does nothing.
bool DevAgentLiveState::stopRun(const QString& sessionId) {
  auto it = runs_.find(sessionId);
  if (it == runs_.end()) return false;
  Run run = *it;
  runs_.erase(it);
  run.updatedAt = nowMs_();
  // The reply stops where it is; the run ends as stopped.
  if (!run.streamMsgId.isEmpty()) stoppedStreams_.insert(run.streamMsgId);
  ++run.revision;
  reportRun(sessionId, run, "stopped");
  reportComposing(sessionId, run, false);
  return true;
}

// A missing session id, a user who is no member and a session with no run all give null, so the
// answers do not tell them apart. The pointer is good only until runs_ next changes.
const DevAgentLiveState::Run* DevAgentLiveState::visibleRun(const ImRequest& request, QString* sessionId) const {
  *sessionId = textOf(request.payload, "session_id").trimmed();
  if (sessionId->isEmpty() || !isMember_(*sessionId, request.userId)) return nullptr;
  auto it = runs_.constFind(*sessionId);
  return it == runs_.constEnd() ? nullptr : &*it;
}

DevAgentLiveState::Json DevAgentLiveState::activityList(const ImRequest& request) const {
  QString sid;
  const Run* run = visibleRun(request, &sid);
  Json activities = Json::array();
  if (run) {
    // The expiry counts from the time of the query, not from updated_at, so asking late in a long
    // run still gives a full minute.
    const qint64 now = nowMs_();
    activities.push_back(Json{{"session_id", liveStateText(sid)},
                              {"kind", "composing"},
                              {"active", true},
                              {"actor_id", liveStateText(run->agentId)},
                              {"actor_type", "agent"},
                              {"source", "agent_run"},
                              {"ref_msg_id", liveStateText(run->triggerMsgId)},
                              {"ref_event_id", liveStateText(run->eventId)},
                              {"updated_at", run->updatedAt},
                              {"expires_at", now + kActivityLifetimeMs}});
  }
  return Json{{"session_id", liveStateText(sid)}, {"activities", activities}};
}

DevAgentLiveState::Json DevAgentLiveState::outputState(const ImRequest& request) const {
  QString sid;
  const Run* run = visibleRun(request, &sid);
  if (!run) return Json{{"session_id", liveStateText(sid)}, {"active", false}, {"resolved_at", nowMs_()}};
  // The run stores no state of its own: a set streamMsgId means streaming. Ended runs leave the
  // map, so whatever is found here can be stopped.
  const Json status = {{"session_id", liveStateText(sid)},
                       {"state", run->streamMsgId.isEmpty() ? "running" : "streaming"},
                       {"updated_at", run->updatedAt},
                       {"run_id", liveStateText(run->eventId)},
                       {"dispatch_generation", 1},
                       {"revision", run->revision},
                       {"stream_msg_id", liveStateText(run->streamMsgId)},
                       {"can_stop", true},
                       {"agent_id", liveStateText(run->agentId)},
                       {"trigger_msg_id", liveStateText(run->triggerMsgId)}};
  return Json{{"session_id", liveStateText(sid)}, {"active", true}, {"status", status}};
}

DevAgentLiveState::Json DevAgentLiveState::toolbar(const ImRequest& request) const {
  QString sid;
  const Run* run = visibleRun(request, &sid);
  Json snapshot = {{"session_id", liveStateText(sid)}, {"running", run != nullptr}};
  if (run) snapshot["agent_id"] = liveStateText(run->agentId);
  return Json{{"session_id", liveStateText(sid)}, {"snapshot", snapshot}};
}

DevAgentLiveState::Json DevAgentLiveState::queueSnapshot(const ImRequest& request) const {
  QString sid;
  const Run* run = visibleRun(request, &sid);
  Json running = Json::array();
  Json runningItems = Json::array();
  if (run) {
    running.push_back(liveStateText(run->eventId));
    runningItems.push_back(
        Json{{"event_id", liveStateText(run->eventId)}, {"content_preview", liveStateText(run->preview)}});
  }
  // queued is empty here because runs_ holds one run per session and nothing that waits.
  return Json{{"session_id", liveStateText(sid)},
              {"running", running},
              {"running_items", runningItems},
              {"queued", Json::array()}};
}

}  // namespace nolu::dev
