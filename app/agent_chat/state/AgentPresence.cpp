/*
 * Keeps an online or offline entry for each agent named in `agent_state_sync` packets. A report
 * that passes the epoch check replaces the entry, bumps `version` and re-arms the one timer for
 * the earliest lease end. When it fires, `expirePresenceLeases` turns ended leases offline and
 * arms the next.
 */
#include "agent_chat/state/AgentPresence.h"

#include "core/json/JsonReaders.h"

namespace nolu {

AgentPresence::AgentPresence(ImService& im, QObject* parent) : QObject(parent), im_(im) {
  im_.router().setHandler(QStringLiteral("agent_state_sync"), [this](const InboundPacket& p) -> QCoro::Task<> {
    if (p.payload.is_object()) applyAgentStateSync(p.payload);
    co_return;
  });
}

AgentPresence::~AgentPresence() {
  if (leaseTimer_) leaseTimer_->stop();
}

void AgentPresence::applyAgentStateSync(const Json& payload) {
  const QString agent = trimmedText(jsonField(payload, "agent_id"));
  if (agent.isEmpty()) return;
  const Json& extraValue = jsonField(payload, "extra");
  const Json extra = extraValue.is_object() ? extraValue : Json::object();
  const qint64 leaseUntil = readJsonInt(jsonField(extra, "lease_until"));
  const qint64 epoch = readJsonInt(jsonField(extra, "connection_epoch"));
  const bool connected = readJsonBool(jsonField(extra, "connected"));

  // An unknown agent gives a default entry with epoch 0, which lets any report through. With 5
  // stored, 5 and 6 pass, while 4 and 0 are dropped.
  const qint64 storedEpoch = entries_.value(agent).connection_epoch;
  // News of an older connection than the one known.
  if (!(storedEpoch < 1 || (epoch > 0 && epoch >= storedEpoch))) return;

  const bool online = trimmedText(jsonField(payload, "state")).toLower() == QLatin1String("online") && connected &&
                      leaseUntil > clock().nowMs();
  entries_.insert(agent, AgentPresenceEntry{online, online ? leaseUntil : 0, epoch > 0 ? epoch : 0});
  bumpVersion();
  armPresenceLeaseTimer();
}

void AgentPresence::armPresenceLeaseTimer() {
  cancelTimer(leaseTimer_);
  const qint64 now = clock().nowMs();
  qint64 earliest = 0;
  for (const AgentPresenceEntry& e : std::as_const(entries_)) {
    if (e.online && e.lease_until > now && (earliest == 0 || e.lease_until < earliest)) earliest = e.lease_until;
  }
  if (earliest == 0) return;
  leaseTimer_ = clock().singleShot(earliest - now, [this] { expirePresenceLeases(); });
}

void AgentPresence::expirePresenceLeases() {
  cancelTimer(leaseTimer_);
  const qint64 now = clock().nowMs();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // The epoch stays, so news of an older connection is still refused after the lease has ended.
    if (it->online && it->lease_until <= now) *it = AgentPresenceEntry{false, 0, it->connection_epoch};
  }
  bumpVersion();
  armPresenceLeaseTimer();
}

std::optional<AgentPresenceEntry> AgentPresence::entryOf(const QString& agentId) const {
  auto it = entries_.constFind(agentId.trimmed());
  return it == entries_.cend() ? std::nullopt : std::optional<AgentPresenceEntry>(*it);
}

bool AgentPresence::isOnline(const QString& agentId) const {
  const auto e = entryOf(agentId);
  // The lease is compared with the clock here too, so the answer is right even before the timer
  // has run.
  return e && e->online && e->lease_until > clock().nowMs();
}

void AgentPresence::resetForSignOut() {
  cancelTimer(leaseTimer_);
  // The epochs go as well: the next report of an agent is then accepted whatever its epoch.
  entries_.clear();
  if (version_ == 0) return;
  version_ = 0;
  Q_EMIT versionChanged();
}

void AgentPresence::bumpVersion() {
  ++version_;
  Q_EMIT versionChanged();
}

}  // namespace nolu
