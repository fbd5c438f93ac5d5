/*
 * Takes agent delivery reports from the router, single or batched, and turns them into stored and
 * announced statuses. A report must first pass acceptDeliveryRevision, which drops older ones; it
 * then cancels a timeout still held for the same trigger. A timeout is itself dropped while the
 * agent streams, or held for kGraceMs while the session's output state fits that trigger. What
 * remains is written to the database, and only then does afterStored announce it, remind the user
 * and clear the working state. Error packets take a separate path without a database write.
 */
#include "im/agents/AgentDeliveryStatus.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonVariant.h"
#include "im/agents/AgentOutputStates.h"
#include "im/store/LocalDb.h"
#include "im/store/StoreGuard.h"
#include "im/streams/InboundStreams.h"

#include <vector>

namespace nolu {
namespace {

const char kChannelUnavailable[] = "agent_api_channel_unavailable";

// Log lines are built outside the coroutines: GCC 12 miscompiles
// QStringLiteral inside a coroutine body.
void logDelivery(const char* prefix, const QString& triggerId, const QString& sessionId) {
  diagnosticLog(QString::fromUtf8(prefix) + triggerId + QStringLiteral(" session=") + sessionId);
}

QString statusTag() { return QStringLiteral("updateAgentDeliveryStatusByMsgId(agent_delivery_status)"); }
QString batchTag() { return QStringLiteral("updateAgentDeliveryStatusBatch"); }
QString timeoutStatus() { return QStringLiteral("timeout"); }
QString offlineReminder() { return i18n("chat_agent_offline_reminder"); }

}  // namespace

// Matches whole values after trimming: " timeout " counts as a failure, while "failed:other" does
// not.
bool isAgentDeliveryFailure(const QString& status) {
  const QString s = status.trimmed();
  return s == QLatin1String("timeout") || s == QLatin1String("failed") ||
         s == QLatin1String("failed:channel_unavailable");
}

AgentDeliveryStatus::AgentDeliveryStatus(ImService& im, LocalDb& db, InboundStreams& streams,
                                         AgentOutputStates& outputs, AgentDeliveryStatusDeps options, QObject* parent)
    : QObject(parent),
      im_(im),
      clock_(options.clock),
      db_(db),
      streams_(streams),
      outputs_(outputs),
      toast_(std::move(options.toast)),
      storeTimeoutMs_(options.storeTimeoutMs) {
  InboundRouter& router = im_.router();
  router.setHandler(QStringLiteral("agent_delivery_status"),
                    [this](const InboundPacket& p) { return onAgentDeliveryStatus(p.payload); });
  router.setHandler(QStringLiteral("agent_delivery_status_batch"),
                    [this](const InboundPacket& p) { return applyAgentDeliveryStatusBatch(p.payload); });
  router.setHandler(QStringLiteral("agent_delivery_error"), [this](const InboundPacket& p) -> QCoro::Task<> {
    applyAgentDeliveryError(p.payload);
    co_return;
  });
  // A sign of work from the agent disproves the timeouts held for its session, so they are
  // cancelled without waiting for the grace period to end.
  connect(&streams_, &InboundStreams::agentWorking, this, &AgentDeliveryStatus::cancelDeliveryTimeouts);
}

AgentDeliveryStatus::~AgentDeliveryStatus() {
  // The timer callbacks capture this, so none may fire once the object is gone.
  for (auto& [id, grace] : grace_) cancelTimer(grace.timer);
}

void AgentDeliveryStatus::announceStatuses(std::vector<std::pair<QString, QString>> statuses) const {
  streams_.publishDeliveryStatuses(std::move(statuses));
}

bool AgentDeliveryStatus::hasAgentStreamInFlight(const QString& sessionId) const {
  return streams_.hasAgentStreamInFlight(sessionId);
}

// ---------------------------------------------------------------- revisions

std::optional<AgentDeliveryStatus::Revision> AgentDeliveryStatus::revisionOf(const QString& triggerId) const {
  auto it = revisions_.find(triggerId);
  if (it == revisions_.end()) return std::nullopt;
  return it->second.value;
}

// Accepts a report only if it is not older than the stored one, and records it. With generation 3,
// revision 5 stored, (2, 9) and (3, 5) are refused, while (3, 6) and (4, 1) pass. Revisions are
// compared only within one generation and when both are above zero, so unnumbered reports of the
// same generation pass.
bool AgentDeliveryStatus::acceptDeliveryRevision(const QString& triggerId, const Json& payload) {
  const Revision report{readJsonInt(jsonField(payload, "dispatch_generation")),
                        readJsonInt(jsonField(payload, "revision"))};
  const Revision stored = revisionOf(triggerId).value_or(Revision{});
  const qint64 g = report.generation, r = report.revision, G = stored.generation, R = stored.revision;
  if (G > 0 && (g < 1 || g < G)) return false;
  if (g == G && R > 0 && r > 0 && R >= r) return false;
  if (auto it = revisions_.find(triggerId); it != revisions_.end()) {
    it->second.value = report;  // keeps its place in the order
    return true;
  }
  revisionOrder_.push_back(triggerId);
  revisions_.emplace(triggerId, RevisionEntry{report, std::prev(revisionOrder_.end())});
  // Forgets the triggers that were first seen longest ago, so the map stays bounded. A later
  // report for a forgotten trigger is judged as if it were the first.
  while (int(revisions_.size()) > kRevisionCap) {
    revisions_.erase(revisionOrder_.front());
    revisionOrder_.pop_front();
  }
  return true;
}

// ---------------------------------------------------------------- grace

bool AgentDeliveryStatus::holdBackTimeout(const QString& triggerId, const QString& sessionId, const Json& payload,
                                          const char* kind) {
  // True tells the caller not to apply the timeout now. A running stream drops it for good; an
  // output state that fits the trigger only defers it, and without such a state the caller applies
  // it at once.
  if (hasAgentStreamInFlight(sessionId)) {
    logDelivery((QByteArray("⏭️ ") + kind + " timeout discarded (streaming active) msg_id=").constData(), triggerId,
                sessionId);
    return true;
  }
  AgentOutputStates* outputs = &outputs_;
  const std::optional<Json> state = outputs->stateOf(sessionId);
  if (!state) return false;
  const QString named = trimmedText(jsonField(*state, "trigger_msg_id"));
  // A state that names no trigger may belong to this one, so it counts as a match. A state naming
  // "m2" does not hold back a timeout of "m1".
  if (!named.isEmpty() && named != triggerId) return false;
  scheduleDeliveryTimeoutGrace(triggerId, sessionId, payload);
  return true;
}

void AgentDeliveryStatus::scheduleDeliveryTimeoutGrace(const QString& triggerId, const QString& sessionId,
                                                       const Json& payload) {
  // A trigger has at most one held timeout; the old timer must be cancelled, or it would fire
  // early on the new entry.
  if (auto it = grace_.find(triggerId); it != grace_.end()) {
    cancelTimer(it->second.timer);
    grace_.erase(it);
  }
  logDelivery("⏳ agent_delivery_status timeout deferred (grace period) msg_id=", triggerId, sessionId);
  Grace& grace = grace_[triggerId];
  grace.sessionId = sessionId;
  grace.payload = payload;
  // Both callers have just had this timeout accepted, so this is its own revision, which
  // applyAfterGrace compares with the one current by then.
  grace.revision = revisionOf(triggerId).value_or(Revision{});
  grace.timer = clock_.singleShot(kGraceMs, [this, triggerId] { applyAfterGrace(triggerId); });
}

void AgentDeliveryStatus::cancelGrace(const QString& triggerId, const char* why) {
  auto it = grace_.find(triggerId);
  if (it == grace_.end()) return;
  // Copied before the erase, because the log line still needs it.
  const QString sessionId = it->second.sessionId;
  cancelTimer(it->second.timer);
  grace_.erase(it);
  logDelivery((QByteArray("⏭️ agent_delivery_status timeout cancelled (") + why + ") msg_id=").constData(),
              triggerId, sessionId);
}

void AgentDeliveryStatus::cancelDeliveryTimeouts(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  // The ids are collected first because cancelGrace erases from grace_, which would invalidate the
  // iterator of a loop over it.
  std::vector<QString> triggers;
  for (const auto& [trigger, grace] : grace_) {
    if (grace.sessionId == sid) triggers.push_back(trigger);
  }
  for (const QString& trigger : triggers) cancelGrace(trigger, "agent active");
}

QCoro::Task<> AgentDeliveryStatus::applyAfterGrace(QString triggerId) {
  auto it = grace_.find(triggerId);
  if (it == grace_.end()) co_return;
  const QString sessionId = it->second.sessionId;
  // Everything needed is taken out of the entry before it is erased. Erasing before the await
  // below also leaves the trigger free for a new timeout to be held.
  const Json payload = std::move(it->second.payload);
  const Revision held = it->second.revision;
  cancelTimer(it->second.timer);
  grace_.erase(it);
  // Only a stream counts here. An output state that is still present does not defer the timeout
  // again, so the grace period is given once per report.
  if (!sessionId.isEmpty() && hasAgentStreamInFlight(sessionId)) {
    logDelivery("⏭️ agent_delivery_status timeout discarded after grace period (streaming active) msg_id=",
                triggerId, sessionId);
    co_return;
  }
  // A report accepted after the timeout decides: the held-back timeout must
  // never overwrite it.
  if (const auto current = revisionOf(triggerId); current && !(*current == held)) {
    logDelivery("⏭️ agent_delivery_status timeout dropped after grace period (newer report) msg_id=", triggerId,
                sessionId);
    co_return;
  }
  logDelivery("⏰ agent_delivery_status timeout applied after grace period msg_id=", triggerId, sessionId);
  co_await applyAgentDeliveryStatus(triggerId, timeoutStatus(), payload);
}

// ---------------------------------------------------------------- reports

QCoro::Task<> AgentDeliveryStatus::onAgentDeliveryStatus(Json payload) {
  const QString triggerId = trimmedText(jsonField(payload, "trigger_msg_id"));
  const QString status = trimmedText(jsonField(payload, "status"));
  if (triggerId.isEmpty() || status.isEmpty()) co_return;
  // Checked before cancelGrace, so a stale report leaves a held timeout untouched.
  if (!acceptDeliveryRevision(triggerId, payload)) co_return;
  // A newer report supersedes a timeout still held back for this trigger.
  cancelGrace(triggerId, "newer report");
  const QString sessionId = trimmedText(jsonField(payload, "session_id"));
  // A timeout without a session id cannot be checked against a stream or an output state, so it is
  // applied at once.
  if (status == timeoutStatus() && !sessionId.isEmpty() &&
      holdBackTimeout(triggerId, sessionId, payload, "agent_delivery_status")) {
    co_return;
  }
  co_await applyAgentDeliveryStatus(triggerId, status, std::move(payload));
}

void AgentDeliveryStatus::clearOutputStateAfterFailure(const QString& sessionId, const QString& triggerId) {
  AgentOutputStates* outputs = &outputs_;
  if (sessionId.isEmpty()) return;
  const std::optional<Json> state = outputs->stateOf(sessionId);
  if (!state) return;
  const QString named = trimmedText(jsonField(*state, "trigger_msg_id"));
  // The session may already be working on another message; the failure of this one must not hide
  // that.
  if (!named.isEmpty() && named != triggerId) return;
  outputs->remove(sessionId);  // the agent no longer shows as working
}

AgentDeliveryStatus::Report AgentDeliveryStatus::readReport(const QString& triggerId, const QString& status,
                                                            const Json& payload) {
  Report report;
  report.trigger = triggerId;
  report.sessionId = trimmedText(jsonField(payload, "session_id"));
  // Status "failed" with the channel code becomes "failed:channel_unavailable", and scope "direct"
  // also asks for the offline reminder. The same code with status "timeout" leaves the status as
  // it is and asks for no reminder.
  const bool channelDown = status == QLatin1String("failed") &&
                           trimmedText(jsonField(payload, "code")) == QLatin1String(kChannelUnavailable);
  report.status = channelDown ? QString::fromLatin1("failed:channel_unavailable") : status;
  report.remindOffline = channelDown && trimmedText(jsonField(payload, "scope")) == QLatin1String("direct");
  return report;
}

void AgentDeliveryStatus::afterStored(const std::vector<Report>& reports) {
  std::vector<std::pair<QString, QString>> changed;
  for (const Report& r : reports) changed.emplace_back(r.trigger, r.status);
  // All statuses of the packet are announced together, before any reminder or clearing, successes
  // included; the loop below acts on failures only.
  announceStatuses(std::move(changed));
  bool reminded = false;
  for (const Report& r : reports) {
    if (!isAgentDeliveryFailure(r.status)) continue;
    // One reminder per packet: a batch may carry several messages of one chat.
    if (r.remindOffline && !reminded && (r.sessionId.isEmpty() || !hasAgentStreamInFlight(r.sessionId))) {
      toast_(offlineReminder());
      reminded = true;
    }
    // Done for each failure, whether or not it led to a reminder.
    clearOutputStateAfterFailure(r.sessionId, r.trigger);
  }
}

QCoro::Task<> AgentDeliveryStatus::applyAgentDeliveryStatus(QString triggerId, QString status, Json payload) {
  // Taken before the await, since this object may be destroyed while the store is writing;
  // afterStored uses members and must not run then.
  const LivenessGuard alive = alive_.guard();
  const Report report = readReport(triggerId, status, payload);
  StoreGuard guard(clock_, storeTimeoutMs_);
  co_await guard.write(db_.updateAgentDeliveryStatusByMsgId(triggerId, report.status), statusTag());
  if (!alive) co_return;
  afterStored({report});
}

QCoro::Task<> AgentDeliveryStatus::applyAgentDeliveryStatusBatch(Json payload) {
  const Json& items = jsonField(payload, "items");
  if (!items.is_array() || items.empty()) co_return;
  std::vector<Report> taken;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    const QString trigger = trimmedText(jsonField(item, "trigger_msg_id"));
    const QString status = trimmedText(jsonField(item, "status"));
    if (trigger.isEmpty() || status.isEmpty()) continue;
    // Each element passes the same gates as a single report, in packet order, so an older revision
    // placed after a newer one is refused.
    if (!acceptDeliveryRevision(trigger, item)) continue;
    cancelGrace(trigger, "newer report");
    const QString sessionId = trimmedText(jsonField(item, "session_id"));
    if (status == timeoutStatus() && !sessionId.isEmpty() &&
        holdBackTimeout(trigger, sessionId, item, "agent_delivery_status_batch")) {
      // An earlier element of the same trigger stays in taken: with "queued" then a deferred
      // "timeout" for "m1", "queued" is stored now and the timeout may follow.
      continue;
    }
    // A later element of the same trigger replaces the earlier one.
    std::erase_if(taken, [&](const Report& t) { return t.trigger == trigger; });
    taken.push_back(readReport(trigger, status, item));
  }
  if (taken.empty()) co_return;

  const LivenessGuard alive = alive_.guard();
  std::vector<std::pair<QString, QString>> pairs;
  // A copy is made because the write takes the pairs over, while taken is still needed for
  // afterStored.
  for (const Report& t : taken) pairs.emplace_back(t.trigger, t.status);
  StoreGuard guard(clock_, storeTimeoutMs_);
  co_await guard.write(db_.updateAgentDeliveryStatusBatch(std::move(pairs)), batchTag());
  if (!alive) co_return;
  afterStored(taken);
}

void AgentDeliveryStatus::applyAgentDeliveryError(const Json& payload) {
  // Kept for every code, and set before the signal so that a listener reading lastDeliveryErrorMap
  // gets the new error. Only the channel code has further effects.
  lastError_ = payload;
  Q_EMIT lastDeliveryErrorChanged();
  const QString code = trimmedText(jsonField(payload, "code"));
  if (code != QLatin1String(kChannelUnavailable)) return;
  const QString scope = trimmedText(jsonField(payload, "scope"));
  const QString sessionId = trimmedText(jsonField(payload, "session_id"));
  if (scope == QLatin1String("direct")) {
    // Without a session id there is no stream to check, so the reminder is shown.
    if (sessionId.isEmpty() || !hasAgentStreamInFlight(sessionId)) toast_(offlineReminder());
  } else if (scope == QLatin1String("delegate")) {
    Q_EMIT delegateChannelUnavailable(sessionId, code);
  }
}

void AgentDeliveryStatus::markWindowMessageQueued(const QString& msgId) {
  // Only announced: neither the database nor the stored revision changes, so the first real report
  // is not held to be older.
  announceStatuses({{msgId, QStringLiteral("queued")}});
}

QVariantMap AgentDeliveryStatus::lastDeliveryErrorMap() const {
  return lastError_ ? jsonToVariant(*lastError_).toMap() : QVariantMap();
}

void AgentDeliveryStatus::resetForSignOut() {
  // Timers are cancelled before their entries go, so no held timeout is applied after sign-out.
  for (auto& [id, grace] : grace_) cancelTimer(grace.timer);
  grace_.clear();
  if (lastError_) {
    // Reset before the signal, so listeners read an empty map; with no error kept, nothing is
    // emitted.
    lastError_.reset();
    Q_EMIT lastDeliveryErrorChanged();
  }
}

}  // namespace nolu
