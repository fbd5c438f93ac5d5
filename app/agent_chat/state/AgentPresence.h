#pragma once

#include "core/Clock.h"
#include "core/json/Json.h"
#include "im/ImService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace nolu {

// One agent's presence: whether its outside program holds a live connection,
// until when that lease runs, and the server's connection epoch.
struct AgentPresenceEntry {
  bool online = false;
  qint64 lease_until = 0;  // 0 while offline
  qint64 connection_epoch = 0;

  bool operator==(const AgentPresenceEntry&) const = default;
};

// The presence of every agent the server told about (agent_state_sync): an
// older connection's news is dropped by the connection epoch, and an online
// agent whose lease runs out without news turns offline by itself on one
// timer. Readers observe `version`.
class AgentPresence : public QObject, public ImFeature {
  Q_OBJECT
  Q_PROPERTY(int version READ version NOTIFY versionChanged)

 public:
  explicit AgentPresence(ImService& im, QObject* parent = nullptr);
  ~AgentPresence() override;

  void applyAgentStateSync(const Json& payload);
  // Turns every online entry whose lease has passed offline, then re-arms.
  void expirePresenceLeases();

  std::optional<AgentPresenceEntry> entryOf(const QString& agentId) const;
  // Online now: reported online and its lease still runs.
  bool isOnline(const QString& agentId) const;
  int version() const { return version_; }
  int size() const { return int(entries_.size()); }
  bool isLeaseTimerArmed() const { return leaseTimer_ != nullptr; }

  void resetForSignOut() override;

 Q_SIGNALS:
  void versionChanged();

 private:
  Clock& clock() const { return im_.linkClock(); }
  void armPresenceLeaseTimer();
  void bumpVersion();

  ImService& im_;
  QHash<QString, AgentPresenceEntry> entries_;
  std::unique_ptr<Timer> leaseTimer_;
  int version_ = 0;
};

}  // namespace nolu
