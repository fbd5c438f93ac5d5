#include "DevAgentLiveState.h"

#include "DevJsonText.h"
#include "ImSocketServer.h"

namespace nolu::dev {
namespace {

const char* const kLiveStateQueries[] = {"session_activity_list", "agent_output_get", "agent_toolbar_get",
                                         "queue_snapshot_query"};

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
}

DevAgentLiveState::~DevAgentLiveState() {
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
  runs_.insert(sessionId, run);
}

void DevAgentLiveState::chunkSent(const QString& sessionId, const QString& streamMsgId) {
  auto it = runs_.find(sessionId);
  if (it == runs_.end()) return;
  it->streamMsgId = streamMsgId;
  it->updatedAt = nowMs_();
}

void DevAgentLiveState::runEnded(const QString& sessionId) { runs_.remove(sessionId); }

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
  const Json status = {{"session_id", liveStateText(sid)},
                       {"state", run->streamMsgId.isEmpty() ? "running" : "streaming"},
                       {"updated_at", run->updatedAt},
                       {"run_id", liveStateText(run->eventId)},
                       {"dispatch_generation", 1},
                       {"revision", 1},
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
  return Json{{"session_id", liveStateText(sid)},
              {"running", running},
              {"running_items", runningItems},
              {"queued", Json::array()}};
}

}  // namespace nolu::dev
