/*
 * Tracks one agent run per session in `outputs`, fed by status reports, answers to a status query
 * and stop acknowledgements. After the stale checks, an active report replaces the stored state,
 * and a final one ends the reply's stream and removes the state. An accepted stop marks the state
 * "stopping", which makes `applyAgentOutputStatus` ignore late active reports of that run. States
 * whose end is not reported are removed by one timer, armed again whenever a state is stored or
 * marked.
 */
#include "agent_chat/state/AgentRunOutput.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/agents/AgentOutputStates.h"
#include "im/send/SessionActivities.h"
#include "im/store/LocalStoreChangeBus.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"

#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

namespace nolu {
namespace {

const QString kStopping = QStringLiteral("stopping");

QString orDash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

QString textOf(const Json& state, const char* key) { return trimmedText(jsonField(state, key)); }
qint64 intOf(const Json& state, const char* key) { return readJsonInt(jsonField(state, key)); }

}  // namespace

// Exact lower-case words after trimming. "stopping" is not final: such a run still waits for its
// end.
bool isTerminalRunState(const QString& state) {
  const QString s = state.trimmed();
  return s == QLatin1String("stopped") || s == QLatin1String("completed") || s == QLatin1String("failed");
}

Json agentOutputStateFromPayload(const Json& p) {
  const auto text = [&p](const char* key) { return trimmedText(jsonField(p, key)).toStdString(); };
  const Json& canStop = jsonField(p, "can_stop");
  Json s = Json::object();
  s["state"] = text("state");
  s["run_id"] = text("run_id");
  s["session_id"] = text("session_id");
  s["dispatch_generation"] = readJsonInt(jsonField(p, "dispatch_generation"));
  s["revision"] = readJsonInt(jsonField(p, "revision"));
  s["scope"] = text("scope");
  s["owner_id"] = text("owner_id");
  s["agent_id"] = text("agent_id");
  s["trigger_msg_id"] = text("trigger_msg_id");
  s["stream_msg_id"] = text("stream_msg_id");
  // Only a real boolean true allows a stop; the text "true" or a number counts as false.
  s["can_stop"] = canStop.is_boolean() && canStop.get<bool>();
  s["stop_reason"] = text("stop_reason");
  s["updated_at"] = readJsonInt(jsonField(p, "updated_at"));
  return s;
}

QString describeAgentOutputState(const Json* state) {
  if (!state) return QStringLiteral("state=- run_id=- stream_msg_id=- can_stop=false updated_at=0");
  const Json& canStop = jsonField(*state, "can_stop");
  return QStringLiteral("state=%1 run_id=%2 stream_msg_id=%3 can_stop=%4 updated_at=%5")
      .arg(orDash(textOf(*state, "state")), orDash(textOf(*state, "run_id")), orDash(textOf(*state, "stream_msg_id")),
           canStop.is_boolean() && canStop.get<bool>() ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(intOf(*state, "updated_at"));
}

AgentRunOutput::AgentRunOutput(AgentRunOutputDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
  InboundRouter& router = d_.im.router();
  router.setHandler(QStringLiteral("agent_output_status"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyAgentOutputStatus(p.payload);
    co_return;
  });
  router.setHandler(QStringLiteral("agent_output_get_resp"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyAgentOutputGetResp(p.payload);
    co_return;
  });
  router.setHandler(QStringLiteral("agent_output_stop_ack"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyAgentOutputStopAck(p.payload);
    co_return;
  });
  if (LocalStoreChangeBus* bus = &d_.storeChanges) {
    connect(bus, &LocalStoreChangeBus::changed, this, [this](const LocalStoreChange& change) {
      if (const auto* removed = std::get_if<LocalMessageRevoked>(&change))
        clearAgentOutputForDeletedMessage(removed->msgId, removed->sid);
    });
  }
}

AgentRunOutput::~AgentRunOutput() {
  if (pruneTimer_) pruneTimer_->stop();
}

// ---------------------------------------------------------------- agent_output_status

void AgentRunOutput::applyAgentOutputStatus(const Json& payload) {
  const QString S = trimmedText(jsonField(payload, "session_id"));
  const QString T = trimmedText(jsonField(payload, "state"));
  if (S.isEmpty() || T.isEmpty()) return;
  const QString R = trimmedText(jsonField(payload, "run_id"));
  const qint64 G = readJsonInt(jsonField(payload, "dispatch_generation"));
  const qint64 V = readJsonInt(jsonField(payload, "revision"));
  const QString M = trimmedText(jsonField(payload, "stream_msg_id"));
  const qint64 U = readJsonInt(jsonField(payload, "updated_at"));

  // Names ending in 0 hold the stored values. With nothing stored they are empty or 0, and none of
  // the stale checks applies. With generation 3 stored, a report with 2 or 0 is dropped and one
  // with 4 goes on.
  const std::optional<Json> stored = d_.outputs.stateOf(S);
  const QString T0 = stored ? textOf(*stored, "state") : QString();
  const QString R0 = stored ? textOf(*stored, "run_id") : QString();
  const qint64 G0 = stored ? intOf(*stored, "dispatch_generation") : 0;
  const qint64 V0 = stored ? intOf(*stored, "revision") : 0;
  const qint64 U0 = stored ? intOf(*stored, "updated_at") : 0;

  if (T == kStopping || T0 == kStopping || !M.isEmpty()) {
    diagnosticLog(QStringLiteral("📥 agent_output_status session=%1 run_id=%2 state=%3 stream_msg_id=%4 updated_at=%5 "
                                 "existing_state=%6 existing_run_id=%7")
                      .arg(S, orDash(R), T, orDash(M))
                      .arg(U)
                      .arg(orDash(T0), orDash(R0)));
  }

  // Stale reports, in this order.
  if (G0 >= 1 && (G <= 0 || G < G0)) return;
  // One generation belongs to one run: within it, another run id, or none, is refused once a run
  // id is stored.
  if (G > 0 && G == G0 && !R0.isEmpty() && R != R0) return;
  // Repeats are dropped along with older revisions: with 7 stored, 6 and 7 stop here and 8 passes.
  // A revision of 0 on either side is not judged.
  if (G == G0 && R == R0 && V > 0 && V0 > 0 && V <= V0) return;
  // Update times decide only when neither side has a generation; an equal time passes.
  if (G <= 0 && G0 <= 0 && U >= 1 && U0 >= 1 && U < U0) return;

  const bool terminal = isTerminalRunState(T);
  // A run being stopped ignores late active reports of itself; a newer
  // revision of it or another known run still gets through.
  if (T0 == kStopping && T != kStopping && !terminal) {
    // With run r1 stopping at revision 4, an active report of r1 at revision 5 passes, and so does
    // one of r2; a report of r1 without a usable revision is ignored.
    const bool newerRevision = R == R0 && V > 0 && V0 > 0 && V > V0;
    const bool otherRun = !R.isEmpty() && !R0.isEmpty() && R != R0;
    if (!newerRevision && !otherRun) {
      diagnosticLog(QStringLiteral("⚠️ agent_output_status ignored by stopping guard session=%1 run_id=%2 "
                                   "incoming_state=%3 existing_state=%4")
                        .arg(S, orDash(R), T, T0));
      return;
    }
  }

  if (!terminal) {
    if (T == kStopping && !M.isEmpty()) {
      // Stopping names the reply it streams into: the partial reply goes. A
      // reply that no longer streams means the report is late: ignored.
      if (!d_.streams.streamingMsgIds().contains(M)) return;
      withdrawPartialReply(M, S);
    }
    // The state is replaced, not merged, so a field that the report leaves out loses its stored
    // value. The local time goes along for expiry when the report has no time of its own.
    d_.outputs.set(S, agentOutputStateFromPayload(payload), clock().nowMs());
    d_.cancelDeliveryTimeouts(S);
    scheduleOutputStatePrune();
    return;
  }

  // A final report ends only the run that is stored, so the late end of an earlier run cannot
  // remove the present one. Two empty run ids count as equal.
  if (!stored || R != R0) return;
  endStreamTracking(M.isEmpty() ? textOf(*stored, "stream_msg_id") : M);
  QString agent = trimmedText(jsonField(payload, "agent_id"));
  if (agent.isEmpty()) agent = textOf(*stored, "agent_id");
  if (!agent.isEmpty()) {
    d_.recordSenderSeen(S, agent, QStringLiteral("agent"), U);
    d_.activity.clearComposingActivityOf(S, QString(), agent, 2);
  }
  d_.outputs.remove(S);
}

void AgentRunOutput::withdrawPartialReply(const QString& msgId, const QString& sessionId) {
  d_.streams.withdrawStreamedReply(msgId, sessionId);
}

// ---------------------------------------------------------------- agent_output_get_resp

void AgentRunOutput::applyAgentOutputGetResp(const Json& payload) {
  const QString S = trimmedText(jsonField(payload, "session_id"));
  if (S.isEmpty()) return;
  const Json& active = jsonField(payload, "active");
  const Json& status = jsonField(payload, "status");
  // An active run takes the same path as a pushed report, stale checks included. Any other answer,
  // even `active` true without a status object, is read as no run in progress.
  if (active.is_boolean() && active.get<bool>() && status.is_object()) {
    applyAgentOutputStatus(status);
    return;
  }
  const std::optional<Json> stored = d_.outputs.stateOf(S);
  if (!stored) return;
  const qint64 resolvedAt = readJsonInt(jsonField(payload, "resolved_at"));
  // Compared only when both times are known: with 1000 stored, an answer resolved at 900 is
  // dropped, while 1000 or 0 clears the state.
  const qint64 storedAt = intOf(*stored, "updated_at");
  // The run the server calls over is older than the one stored here.
  if (resolvedAt >= 1 && storedAt >= 1 && resolvedAt < storedAt) return;
  const QString agent = textOf(*stored, "agent_id");
  if (!agent.isEmpty()) {
    d_.recordSenderSeen(S, agent, QStringLiteral("agent"), resolvedAt < 1 ? clock().nowMs() : resolvedAt);
  }
  // Streams are closed for the session as a whole, which would also hit a local inference run, so
  // they are left alone while there is one.
  if (!d_.hasLocalInferenceRun(S)) endSessionStreams(S);
  d_.outputs.remove(S);
}

// ---------------------------------------------------------------- agent_output_stop_ack

void AgentRunOutput::applyAgentOutputStopAck(const Json& payload) {
  const QString S = trimmedText(jsonField(payload, "session_id"));
  const Json& acceptedValue = jsonField(payload, "accepted");
  const bool accepted = acceptedValue.is_boolean() && acceptedValue.get<bool>();
  const QString msg = trimmedText(jsonField(payload, "msg"));
  const QString run = trimmedText(jsonField(payload, "run_id"));
  const qint64 updatedAt = readJsonInt(jsonField(payload, "updated_at"));
  diagnosticLog(
      QStringLiteral("📥 agent_output_stop_ack session=%1 run_id=%2 accepted=%3 msg=%4 updated_at=%5")
          .arg(orDash(S), orDash(run), accepted ? QStringLiteral("true") : QStringLiteral("false"), orDash(msg))
          .arg(updatedAt));
  if (!accepted) {
    // Shown before the session check, so a refusal that names no session still reaches the user.
    d_.toast(msg.isEmpty() ? i18n(QStringLiteral("chat_agent_output_stop_failed")) : msg);
    if (S.isEmpty()) return;
    const std::optional<Json> stored = d_.outputs.stateOf(S);
    if (stored && !textOf(*stored, "stream_msg_id").isEmpty()) {
      diagnosticLog(QStringLiteral("↩️ agent_output_stop_ack restore session=%1").arg(S));
      d_.outputs.remove(S);
    }
    return;
  }
  if (S.isEmpty()) return;
  // An acknowledgement does not create a state: the run may have ended before it came, and a
  // "stopping" mark without a run would stay until it expires.
  if (!d_.outputs.contains(S)) {
    diagnosticLog(
        QStringLiteral("⚠️ agent_output_stop local mark skipped session=%1 reason=no_active_state").arg(S));
    return;
  }
  // The run id, generation and revision stay as stored, so later reports can still be compared
  // with this run. Without a new time the stored one is kept.
  d_.outputs.edit(S, [updatedAt](Json& state) {
    if (updatedAt > 0) state["updated_at"] = updatedAt;
    state["state"] = "stopping";
    state["can_stop"] = false;
  });
  const std::optional<Json> now = d_.outputs.stateOf(S);
  diagnosticLog(QStringLiteral("✅ agent_output_stop_ack applied session=%1 state=%2")
                    .arg(S, describeAgentOutputState(now ? &*now : nullptr)));
  scheduleOutputStatePrune();
}

// ---------------------------------------------------------------- streams

void AgentRunOutput::endStreamTracking(const QString& msgId) { d_.streams.endStreamTracking(msgId); }

void AgentRunOutput::endSessionStreams(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  QSet<QString>& streaming = d_.streams.streamingMsgIds();
  if (sid.isEmpty() || streaming.isEmpty()) return;
  QStringList ids;
  const auto take = [&ids, &sid](const MessageModel& m) {
    const QString id = m.msg_id.trimmed();
    // Takes each message of the session, streaming or not, and only once when the window and the
    // placeholders both hold it.
    if (m.session_id.trimmed() == sid && !id.isEmpty() && !ids.contains(id)) ids.append(id);
  };
  for (const MessageModel& m : d_.window.messageWindow()) take(m);
  for (const MessageModel& m : d_.streams.placeholders().streamMessagesOf(sid)) take(m);
  // The ids are gathered before anything is dropped, so the loops above do not walk lists that
  // dropping may change.
  for (const QString& id : std::as_const(ids)) {
    streaming.remove(id);
    d_.streams.dropStreamForSession(id);
    d_.streams.clearAgentRunState(id);
  }
}

void AgentRunOutput::clearAgentOutputForDeletedMessage(const QString& msgId, const QString& sessionId) {
  const QString id = msgId.trimmed();
  const QString sid = sessionId.trimmed();
  if (id.isEmpty() || sid.isEmpty()) return;
  const std::optional<Json> state = d_.outputs.stateOf(sid);
  if (!state) return;
  const QString stream = textOf(*state, "stream_msg_id");
  // Two cases clear the state: the deleted message is the reply it names, or it names no reply and
  // is "stopping", when any deleted message of the session will do. An active state without a
  // reply id stays.
  if ((!stream.isEmpty() && stream == id) || (stream.isEmpty() && textOf(*state, "state") == kStopping)) {
    d_.outputs.remove(sid);
  }
}

bool AgentRunOutput::hasAgentStreamInFlight(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return false;
  const QSet<QString>& streaming = d_.streams.streamingMsgIds();
  const auto isStream = [&](const MessageModel& m) {
    const QString id = m.msg_id.trimmed();
    return m.session_id == sid && m.sender_type == 2 && m.msg_type == 4 && !id.isEmpty() && streaming.contains(id);
  };
  const auto& window = d_.window.messageWindow();
  if (std::any_of(window.begin(), window.end(), isStream)) return true;
  return d_.streams.hasAgentStreamInFlight(sid);
}

// ---------------------------------------------------------------- expiry

qint64 AgentRunOutput::expiryBasisOf(const QString& sessionId, const Json& state) const {
  // The server's time goes first; the local time of receipt lets a state without one expire as
  // well.
  const qint64 reported = intOf(state, "updated_at");
  return reported >= 1 ? reported : d_.outputs.receivedAtOf(sessionId);
}

void AgentRunOutput::scheduleOutputStatePrune() {
  cancelTimer(pruneTimer_);
  pruneDelayMs_ = 0;
  qint64 earliest = 0;
  d_.outputs.forEachState([&](const QString& sid, const Json& state) {
    const qint64 basis = expiryBasisOf(sid, state);
    // A state with neither time sets no due time, but the next pass treats it as stale.
    if (basis < 1) return;
    const qint64 due = basis + kStateLifetimeMs;
    if (earliest == 0 || due < earliest) earliest = due;
  });
  if (earliest == 0) return;
  // A state kept past its due time by a running stream gives a negative wait; the lower bound then
  // spaces the retries and prevents a tight loop. If the upper bound cuts the wait short, the pass
  // finds nothing due and arms the timer again.
  pruneDelayMs_ = std::clamp(earliest - clock().nowMs(), kPruneMinDelayMs, kPruneMaxDelayMs);
  pruneTimer_ = clock().singleShot(pruneDelayMs_, [this] { pruneStaleOutputStates(); });
}

void AgentRunOutput::pruneStaleOutputStates() {
  cancelTimer(pruneTimer_);
  const qint64 now = clock().nowMs();
  std::vector<std::pair<QString, qint64>> stale;  // session, reported time
  // Only gathered here and removed after the walk, so the store does not change under
  // `forEachState`.
  d_.outputs.forEachState([&](const QString& sid, const Json& state) {
    const qint64 basis = expiryBasisOf(sid, state);
    // An age equal to the lifetime is already stale, so a timer that fires exactly at the due time
    // finds its state.
    if (basis < 1 || now - basis >= kStateLifetimeMs) stale.emplace_back(sid, intOf(state, "updated_at"));
  });
  QStringList gone;
  for (const auto& [sid, reportedAt] : stale) {
    // A long reply may bring no report for a whole lifetime. While it streams, its state stays and
    // is checked again on the next pass.
    if (!sid.isEmpty() && hasAgentStreamInFlight(sid)) continue;
    diagnosticLog(QStringLiteral("🧹 pruned stale agent output state session=%1 updated_at=%2 now=%3")
                      .arg(sid)
                      .arg(reportedAt)
                      .arg(now));
    gone.append(sid);
  }
  // One notification for the pass: the chat list repaints once, not per session.
  d_.outputs.removeAll(gone);
  if (d_.outputs.size() > 0) scheduleOutputStatePrune();
}

}  // namespace nolu
