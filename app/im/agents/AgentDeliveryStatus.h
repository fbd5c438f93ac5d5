#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nolu {

class AgentOutputStates;
class InboundStreams;
class LocalDb;

// "timeout", "failed" and "failed:channel_unavailable" (trimmed).
bool isAgentDeliveryFailure(const QString& status);

struct AgentDeliveryStatusDeps {
  Clock& clock;  // the link's
  // Tells the user the agent is offline.
  Callback<void(const QString& text)> toast;
  qint64 storeTimeoutMs = 6000;
};

// How the delivery of a user's message to its agent goes, as the server
// reports it per trigger message: stored on the message row and on the open
// window's copy. Stale reports are dropped by a (generation, revision) gate;
// a "timeout" while the agent visibly works is held back for 20 s.
class AgentDeliveryStatus : public QObject, public ImFeature {
  Q_OBJECT
  Q_PROPERTY(QVariantMap lastDeliveryError READ lastDeliveryErrorMap NOTIFY lastDeliveryErrorChanged)

 public:
  static constexpr qint64 kGraceMs = 20'000;
  static constexpr int kRevisionCap = 4096;

  struct Revision {
    qint64 generation = 0;
    qint64 revision = 0;
    bool operator==(const Revision&) const = default;
  };

  AgentDeliveryStatus(ImService& im, LocalDb& db, InboundStreams& streams, AgentOutputStates& outputs,
                      AgentDeliveryStatusDeps options, QObject* parent = nullptr);
  ~AgentDeliveryStatus() override;

  QCoro::Task<> onAgentDeliveryStatus(Json payload);
  QCoro::Task<> applyAgentDeliveryStatus(QString triggerId, QString status, Json payload);
  QCoro::Task<> applyAgentDeliveryStatusBatch(Json payload);
  // agent_delivery_error: the last error, the offline reminder, the
  // delegate's channel mark.
  void applyAgentDeliveryError(const Json& payload);

  // True when the report is not stale (and records it).
  bool acceptDeliveryRevision(const QString& triggerId, const Json& payload);
  void scheduleDeliveryTimeoutGrace(const QString& triggerId, const QString& sessionId, const Json& payload);
  // The agent is active in the session: its held-back timeouts go.
  void cancelDeliveryTimeouts(const QString& sessionId);
  void markWindowMessageQueued(const QString& msgId);

  bool isGracePending(const QString& triggerId) const { return grace_.count(triggerId) > 0; }
  std::optional<Revision> revisionOf(const QString& triggerId) const;
  int revisionCount() const { return int(revisions_.size()); }
  std::optional<Json> lastDeliveryError() const { return lastError_; }
  QVariantMap lastDeliveryErrorMap() const;

  void resetForSignOut() override;

 Q_SIGNALS:
  // The delegate of the session cannot be reached (its channel is down).
  void delegateChannelUnavailable(const QString& sessionId, const QString& code);
  void lastDeliveryErrorChanged();

 private:
  struct Grace {
    QString sessionId;
    Json payload;
    Revision revision;  // the report held back
    std::unique_ptr<Timer> timer;
  };
  // One report as it is stored: "failed" with the channel code becomes
  // "failed:channel_unavailable", the same for the single and the batch form.
  struct Report {
    QString trigger;
    QString status;
    QString sessionId;
    bool remindOffline = false;  // the direct channel is down
  };
  struct RevisionEntry {
    Revision value;
    std::list<QString>::iterator order;
  };

  // "timeout" for a session whose agent is visibly working: discarded while
  // it streams, held back while its output state names the trigger. True
  // when the report was consumed here.
  bool holdBackTimeout(const QString& triggerId, const QString& sessionId, const Json& payload, const char* kind);
  void cancelGrace(const QString& triggerId, const char* why);
  QCoro::Task<> applyAfterGrace(QString triggerId);
  bool hasAgentStreamInFlight(const QString& sessionId) const;
  // Tells the open chat, through the streams feature's events.
  void announceStatuses(std::vector<std::pair<QString, QString>> statuses) const;
  static Report readReport(const QString& triggerId, const QString& status, const Json& payload);
  // The window, the offline reminder and the output states follow stored reports.
  void afterStored(const std::vector<Report>& reports);
  // Removes the session's output state unless it names another trigger.
  void clearOutputStateAfterFailure(const QString& sessionId, const QString& triggerId);

  ImService& im_;
  Clock& clock_;
  LocalDb& db_;
  InboundStreams& streams_;
  AgentOutputStates& outputs_;
  Callback<void(const QString&)> toast_;
  qint64 storeTimeoutMs_;
  std::unordered_map<QString, RevisionEntry> revisions_;
  std::list<QString> revisionOrder_;  // first inserted first
  std::unordered_map<QString, Grace> grace_;
  std::optional<Json> lastError_;
  AliveFlag alive_;
};

}  // namespace nolu
