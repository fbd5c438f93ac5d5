#pragma once

#include "core/Clock.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class AgentOutputStates;
class InboundStreams;
class LocalStoreChangeBus;
class MessageWindow;
class SessionActivities;

// "stopped", "completed" and "failed" (trimmed, exact): the run is over and
// its state is never stored.
bool isTerminalRunState(const QString& state);

// One `agent_output_status` payload as the stored state map: the 13 keys, texts
// trimmed, integers read leniently, `can_stop` only for the JSON value true.
Json agentOutputStateFromPayload(const Json& payload);

// "state=... run_id=... stream_msg_id=... can_stop=... updated_at=..." with "-"
// for empty texts; the text of no state when none.
QString describeAgentOutputState(const Json* state);

// What the run output rules are given of the messaging features.
struct AgentRunOutputDeps {
  ImService& im;
  AgentOutputStates& outputs;
  InboundStreams& streams;
  MessageWindow& window;
  SessionActivities& activity;
  // The sender was seen writing in the session at that time (below 1: now).
  Callback<void(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs)>
      recordSenderSeen;
  // The agent is evidently active: its held-back delivery time-outs go.
  Callback<void(const QString& sessionId)> cancelDeliveryTimeouts;
  // A local model run of the session is in flight (its streams are its own).
  Callback<bool(const QString& sessionId)> hasLocalInferenceRun;
  // An error toast.
  Callback<void(const QString& text)> toast;
  // The store's changes: a removed message may take its run state with it.
  LocalStoreChangeBus& storeChanges;
};

// The state of each session's agent run as the server reports it
// (agent_output_status, agent_output_get_resp, agent_output_stop_ack): stale
// and out-of-order reports are dropped, a run being stopped is guarded
// against late reports of the same run, a terminal report ends the run's
// stream bookkeeping, and forgotten states expire on one timer.
class AgentRunOutput : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kStateLifetimeMs = 90'000;
  static constexpr qint64 kPruneMinDelayMs = 1'000;
  static constexpr qint64 kPruneMaxDelayMs = 90'000;

  explicit AgentRunOutput(AgentRunOutputDeps deps, QObject* parent = nullptr);
  ~AgentRunOutput() override;

  // ---- inbound ----
  void applyAgentOutputStatus(const Json& payload);
  void applyAgentOutputGetResp(const Json& payload);
  void applyAgentOutputStopAck(const Json& payload);

  // ---- used by other rules ----
  void endStreamTracking(const QString& msgId);
  void endSessionStreams(const QString& sessionId);
  // A deleted message takes the run state that streams into it (or a
  // stopping state without a stream) with it.
  void clearAgentOutputForDeletedMessage(const QString& msgId, const QString& sessionId);
  // An agent's streamed reply of this session is in the open window or among
  // the placeholders and still streaming.
  bool hasAgentStreamInFlight(const QString& sessionId) const;

  // ---- expiry ----
  void scheduleOutputStatePrune();
  void pruneStaleOutputStates();
  bool isPruneArmed() const { return pruneTimer_ != nullptr; }
  qint64 pruneDelayMs() const { return pruneDelayMs_; }

 private:
  Clock& clock() const { return d_.im.linkClock(); }
  // The time a state's expiry counts from: its report's time, else when it
  // arrived here.
  qint64 expiryBasisOf(const QString& sessionId, const Json& state) const;
  void withdrawPartialReply(const QString& msgId, const QString& sessionId);

  AgentRunOutputDeps d_;
  std::unique_ptr<Timer> pruneTimer_;
  qint64 pruneDelayMs_ = 0;
};

}  // namespace nolu
