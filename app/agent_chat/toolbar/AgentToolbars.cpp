/*
 * Holds the toolbar state of each chat session: the last snapshot, the item waiting for an answer
 * and, for groups, the target agent. Inbound packets replace snapshots, and sendAgentToolbarAction
 * marks an item pending until a snapshot, a refusing ack or a failed send clears the mark. Changes
 * to this state go through bump, which tells listeners to read again. Session rules are applied
 * twice, when a snapshot arrives and again in agentToolbarFor, because the session's type or
 * target may become known or change in between.
 */
#include "agent_chat/toolbar/AgentToolbars.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/agents/AgentOutputStates.h"
#include "im/packets/ImFrame.h"
#include "im/sessionlist/SessionList.h"

#include <QUuid>

namespace nolu {
namespace {

std::string toolbarUtf8(const QString& text) { return text.toStdString(); }

QString toolbarOrDash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

}  // namespace

AgentToolbars::AgentToolbars(AgentToolbarsDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
  InboundRouter& router = d_.im.router();
  for (const char* kind : {"agent_toolbar_get_resp", "agent_toolbar_sync"}) {
    // A large snapshot is parsed with its lists cut to the reader's largest bound.
    router.boundListsWhileParsing(QString::fromLatin1(kind), AgentToolbarLimits::kSkills);
    router.setHandler(QString::fromLatin1(kind), [this](const InboundPacket& p) -> QCoro::Task<> {
      // A refused snapshot leaves the stored one and the pending mark as they were; only the log
      // shows it.
      if (p.payload.is_object() && !applyAgentToolbarSnapshot(p.payload)) {
        diagnosticLog(QStringLiteral("❌ Parse error: ") + p.cmd + QStringLiteral(" with a malformed item list"));
      }
      co_return;
    });
  }
  router.setHandler(QStringLiteral("agent_toolbar_action_ack"), [this](const InboundPacket& p) -> QCoro::Task<> {
    if (p.payload.is_object()) applyAgentToolbarActionAck(p.payload);
    co_return;
  });
}

AgentToolbars::~AgentToolbars() = default;

// The version rises before the signal, so a listener that reads it already sees the new value. An
// empty id is sent when all sessions are reset.
void AgentToolbars::bump(const QString& sessionId) {
  ++version_;
  Q_EMIT changed(sessionId);
}

void AgentToolbars::toast(const QString& text) const {
  // Blank texts are dropped here, so callers can pass a server message without checking it.
  if (!text.trimmed().isEmpty()) d_.toast(text.trimmed());
}

// ---------------------------------------------------------------- inbound

bool AgentToolbars::applyAgentToolbarSnapshot(const Json& payload) {
  std::optional<AgentToolbarSnapshot> parsed = parseAgentToolbarSnapshot(payload);
  if (!parsed) return false;
  AgentToolbarSnapshot& snapshot = *parsed;
  const QString sid = snapshot.session_id;
  // True means the payload was well formed, not that it was stored. Snapshots dropped here and
  // below must not be logged as parse errors.
  if (sid.isEmpty()) return true;
  const QString target = toolbarTargetAgentId(sid);
  if (!sessionHasAgentToolbar(sid, target)) return true;
  // A group shows only the toolbar of the agent its composer targets.
  if (!target.isEmpty() && snapshot.agent_id != target) return true;
  bool stored = false;
  if (const auto it = snapshots_.constFind(sid); it == snapshots_.constEnd() || !(*it == snapshot)) {
    snapshots_.insert(sid, snapshot);
    stored = true;
  }
  const AgentToolbarItem* queueItem = snapshot.findItem(QStringLiteral("show_queue"));
  // Each arg call fills the lowest markers left: the first takes %1 to %3, the revision %4 and the
  // last %5 and %6.
  diagnosticLog(QStringLiteral("[queue-debug] front toolbar_snapshot session=%1 agent=%2 visible=%3 revision=%4 "
                               "has_show_queue=%5 queue_badge=\"%6\"")
                    .arg(sid, snapshot.agent_id, snapshot.visible ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(snapshot.revision)
                    .arg(queueItem ? QStringLiteral("true") : QStringLiteral("false"),
                         queueItem ? queueItem->badge_text : QString()));
  // A snapshot equal to the stored one still answers a pending action. In that case `stored` is
  // false but `hadPending` is true, and the bump lets the item stop spinning.
  const bool hadPending = pending_.remove(sid) > 0;
  if (stored || hadPending) bump(sid);
  return true;
}

void AgentToolbars::applyAgentToolbarActionAck(const Json& payload) {
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString code = trimmedText(jsonField(payload, "code"));
  const QString msg = trimmedText(jsonField(payload, "msg"));
  if (sid.isEmpty()) return;
  // Accepted: the item spins until the next snapshot.
  if (jsonField(payload, "accepted") == Json(true)) return;
  clearAgentToolbarPending(sid);
  // These refusals mean the toolbar held here no longer fits the server's, so a new one is
  // requested in place of showing the message.
  if (ackNeedsToolbarRefresh(code, msg)) {
    requestAgentToolbar(sid);
    return;
  }
  toast(msg);
}

// Two codes are enough by themselves; "action_failed" also needs a fitting message. "Toolbar not
// found" asks for a refresh, while "Agent offline" returns false and is shown to the user.
bool AgentToolbars::ackNeedsToolbarRefresh(const QString& code, const QString& msg) {
  const QString c = code.toLower();
  if (c == QLatin1String("toolbar_mismatch") || c == QLatin1String("invalid_action")) return true;
  if (c != QLatin1String("action_failed")) return false;
  const QString m = msg.toLower();
  return m.contains(QLatin1String("toolbar")) &&
         (m.contains(QLatin1String("invalid")) || m.contains(QLatin1String("mismatch")) ||
          m.contains(QLatin1String("not found")));
}

// ---------------------------------------------------------------- operations

bool AgentToolbars::sendAgentToolbarAction(const QString& event, const AgentToolbarItem& item, const QString& sessionId,
                                           const AgentToolbarSnapshot& snapshot, const QString& optionId) {
  const QString sid = sessionId.trimmed();
  // Returns before any mark is set, and without a toast, unlike a failed send further down.
  if (sid.isEmpty() || snapshot.toolbar_id.isEmpty() || item.item_id.isEmpty()) return false;
  const QString actionId =
      d_.newActionId ? d_.newActionId() : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  // Pending before the send, so the item spins at once.
  pending_.insert(sid, item.item_id);
  // pending_ holds one item per session, so a second action replaces the first one's mark.
  bump(sid);
  const bool stop = item.action_id.trimmed() == QLatin1String("stop_output");
  if (stop) {
    // The output state is read for the log line alone; the packet is the same without it.
    const std::optional<Json> state = d_.outputs.stateOf(sid);
    const QString runId = state ? trimmedText(jsonField(*state, "run_id")) : QString();
    const QString runState = state ? trimmedText(jsonField(*state, "state")) : QString();
    diagnosticLog(QStringLiteral("[stop-trace] frontend toolbar stop_output click session=%1 item=%2 "
                                 "client_action_id=%3 run_id=%4 state=%5")
                      .arg(sid, item.item_id, actionId, toolbarOrDash(runId), toolbarOrDash(runState)));
  }
  Json payload = Json::object();
  payload["session_id"] = toolbarUtf8(sid);
  // Left out when there is no agent, while option_id is sent even when empty.
  if (!snapshot.agent_id.trimmed().isEmpty()) payload["target_agent_id"] = toolbarUtf8(snapshot.agent_id.trimmed());
  payload["toolbar_id"] = toolbarUtf8(snapshot.toolbar_id);
  // Toolbar id and revision come from the snapshot the caller passed, not from snapshots_, which
  // may hold a newer one by now.
  payload["revision"] = snapshot.revision;
  payload["item_id"] = toolbarUtf8(item.item_id);
  payload["action_id"] = toolbarUtf8(item.action_id);
  payload["client_action_id"] = toolbarUtf8(actionId);
  payload["event"] = toolbarUtf8(event);
  payload["option_id"] = toolbarUtf8(optionId);
  const bool sent = d_.im.sendPacket(
      makeImFrame(QStringLiteral("agent_toolbar_action"), d_.im.linkClock().nowMs(), std::move(payload)), true);
  if (stop) {
    diagnosticLog(QStringLiteral("[stop-trace] frontend toolbar stop_output %1 session=%2 client_action_id=%3 "
                                 "connected=%4 authenticated=%5")
                      .arg(sent ? QStringLiteral("sent") : QStringLiteral("NOT sent"), sid, actionId,
                           d_.im.isConnected() ? QStringLiteral("true") : QStringLiteral("false"),
                           d_.im.isAuthenticated() ? QStringLiteral("true") : QStringLiteral("false")));
  }
  // The mark is compared with this item first, because a listener of the change signalled above
  // may have started another action whose mark must stay.
  if (!sent) {
    // Nothing left: no answer will ever clear the mark.
    if (pending_.value(sid) == item.item_id) clearAgentToolbarPending(sid);
    toast(i18n("chat_toolbar_action_not_sent"));
  }
  return sent;
}

void AgentToolbars::clearAgentToolbarPending(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  // Signals only when a mark was really removed, so repeated clearing causes no redraw.
  if (!sid.isEmpty() && pending_.remove(sid) > 0) bump(sid);
}

// Tells whether a session may have a toolbar. A session not yet in the list counts as yes, so an
// early snapshot isn't lost; agentToolbarFor checks it once the session is known. A private chat
// needs peer type 2 or a visitor, a group needs a target agent, and other types have none.
bool AgentToolbars::sessionHasAgentToolbar(const QString& sessionId, const QString& targetAgentId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return false;
  const std::optional<SessionModel> session = d_.sessions.findSession(sid);
  if (!session) return true;
  const QString type = session->type.trimmed().toLower();
  if (type == QLatin1String("private")) {
    // The session's own flag and the list's set of visitor ids are separate sources; either one is
    // enough.
    return session->peer_type == 2 || session->is_visitor || d_.sessions.visitorSessionIds().contains(sid);
  }
  if (type == QLatin1String("group")) return !targetAgentId.trimmed().isEmpty();
  return false;
}

QString AgentToolbars::toolbarTargetAgentId(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  return sid.isEmpty() ? QString() : targets_.value(sid).trimmed();
}

// False covers both a session without a toolbar and a packet that wasn't sent.
bool AgentToolbars::requestAgentToolbar(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  const QString target = toolbarTargetAgentId(sid);
  if (!sessionHasAgentToolbar(sid, target)) return false;
  Json payload = Json{{"session_id", toolbarUtf8(sid)}};
  if (!target.isEmpty()) payload["target_agent_id"] = toolbarUtf8(target);
  return d_.im.sendPacket(
      makeImFrame(QStringLiteral("agent_toolbar_get"), d_.im.linkClock().nowMs(), std::move(payload)), true);
}

void AgentToolbars::setToolbarTargetAgent(const QString& sessionId, const QString& agentId) {
  const QString sid = sessionId.trimmed();
  const QString agent = agentId.trimmed();
  if (sid.isEmpty()) return;
  const std::optional<SessionModel> session = d_.sessions.findSession(sid);
  // Unlike sessionHasAgentToolbar, an unknown session is refused here, so a target set before the
  // group is listed is not kept.
  if (!session || session->type.trimmed().toLower() != QLatin1String("group")) return;
  // Setting the same agent again must not send another request or signal a change.
  if (agent == toolbarTargetAgentId(sid)) return;
  if (!agent.isEmpty()) {
    targets_.insert(sid, agent);
    // The former agent's snapshot stays stored, but agentToolbarFor hides it because its agent id
    // differs from the new target. The bar is therefore empty from this signal until the new
    // agent's snapshot arrives.
    bump(sid);
    requestAgentToolbar(sid);
    return;
  }
  // Without a target the group has no toolbar, so its snapshot and pending mark go too, and a
  // later target starts afresh.
  targets_.remove(sid);
  snapshots_.remove(sid);
  pending_.remove(sid);
  bump(sid);
}

// Gives a copy of what is stored without the session checks; agentToolbarFor is the one that
// applies them.
std::optional<AgentToolbarSnapshot> AgentToolbars::snapshotOf(const QString& sessionId) const {
  const auto it = snapshots_.constFind(sessionId.trimmed());
  if (it == snapshots_.constEnd()) return std::nullopt;
  return *it;
}

std::optional<AgentToolbarSnapshot> AgentToolbars::agentToolbarFor(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return std::nullopt;
  std::optional<AgentToolbarSnapshot> snapshot = snapshotOf(sid);
  if (!snapshot) return std::nullopt;
  const std::optional<SessionModel> session = d_.sessions.findSession(sid);
  if (!session) return snapshot;
  const QString type = session->type.trimmed().toLower();
  if (type == QLatin1String("group")) {
    const QString target = toolbarTargetAgentId(sid);
    // Checked on reading as well, since the target may have changed after the snapshot was stored.
    if (target.isEmpty() || snapshot->agent_id.trimmed() != target) return std::nullopt;
    return snapshot;
  }
  if (type == QLatin1String("private")) {
    const bool visitor = session->is_visitor || d_.sessions.visitorSessionIds().contains(sid);
    // Catches a snapshot stored while the session was still unknown and which turns out to belong
    // to an ordinary private chat.
    if (session->peer_type != 2 && !visitor) return std::nullopt;
  }
  return snapshot;
}

void AgentToolbars::resetForSignOut() {
  // With nothing stored there is nothing to redraw, so no signal is sent.
  if (snapshots_.isEmpty() && pending_.isEmpty() && targets_.isEmpty()) return;
  snapshots_.clear();
  pending_.clear();
  targets_.clear();
  // Comes after all three maps are cleared, so listeners reading back find no toolbar for any
  // session.
  bump(QString());
}

}  // namespace nolu
