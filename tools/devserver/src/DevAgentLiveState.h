#pragma once

#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class ImSocketServer;
struct ImRequest;

// The demo agent's runs while they last, one per session, and the answers to
// the live-state queries a client makes when it opens a chat: who is writing
// (`session_activity_list`), the agent's output state (`agent_output_get`),
// its toolbar (`agent_toolbar_get`) and its work queue
// (`queue_snapshot_query`, answered with a `queue_snapshot` packet). A user
// who is not a member of the session gets an empty answer.
class DevAgentLiveState {
 public:
  using Json = nlohmann::ordered_json;
  using IsMember = std::function<bool(const QString& sessionId, const QString& userId)>;

  static constexpr qint64 kActivityLifetimeMs = 60'000;
  static constexpr qint64 kPresenceLeaseMs = 600'000;

  DevAgentLiveState(ImSocketServer& im, IsMember isMember, std::function<qint64()> nowMs);
  ~DevAgentLiveState();
  DevAgentLiveState(const DevAgentLiveState&) = delete;
  DevAgentLiveState& operator=(const DevAgentLiveState&) = delete;

  // Where the run reports go: the members of a session, and the demo agent
  // whose presence is announced to every user who signs in (none: no
  // presence). Without it the runs are only answered when asked.
  void setReporting(std::function<QStringList(const QString& sessionId)> membersOf, std::function<QString()> agentId);

  // The agent took the trigger message (its delivery "received").
  void runStarted(const QString& sessionId, const QString& agentId, const QString& triggerMsgId,
                  const QString& contentPreview);
  // A chunk of the run's streamed reply went out.
  void chunkSent(const QString& sessionId, const QString& streamMsgId);
  // The reply was delivered ("responded").
  void runEnded(const QString& sessionId);

  bool isRunning(const QString& sessionId) const { return runs_.contains(sessionId); }
  // The user stopped the run whose reply streams as this message.
  bool wasStopped(const QString& streamMsgId) const { return stoppedStreams_.contains(streamMsgId); }
  // The run's work item, as the queue reports it; empty when none runs.
  QString eventIdOf(const QString& sessionId) const { return runs_.value(sessionId).eventId; }
  QString previewOf(const QString& sessionId) const { return runs_.value(sessionId).preview; }
  // Stops the session's run (its reply ends where it is); false when none runs.
  bool stopRun(const QString& sessionId);

 private:
  struct Run {
    QString agentId;
    QString triggerMsgId;
    QString eventId;
    QString streamMsgId;
    QString preview;
    qint64 startedAt = 0;
    qint64 updatedAt = 0;
    int revision = 0;
  };

  // Pushes of the run to the session's people: its output state and the
  // agent's composing activity.
  void reportRun(const QString& sessionId, const Run& run, const char* state);
  void reportComposing(const QString& sessionId, const Run& run, bool active);
  void pushToPeople(const QString& sessionId, const QByteArray& frame);
  void announcePresence(const QString& userId);
  std::optional<Json> stopOutput(const ImRequest& request);

  // The run of a session the requesting user belongs to; null otherwise.
  const Run* visibleRun(const ImRequest& request, QString* sessionId) const;
  Json activityList(const ImRequest& request) const;
  Json outputState(const ImRequest& request) const;
  Json toolbar(const ImRequest& request) const;
  Json queueSnapshot(const ImRequest& request) const;

  ImSocketServer& im_;
  IsMember isMember_;
  std::function<qint64()> nowMs_;
  QHash<QString, Run> runs_;  // by session id
  QSet<QString> stoppedStreams_;
  std::function<QStringList(const QString&)> membersOf_;
  std::function<QString()> agentId_;
  QMetaObject::Connection authWatch_;
  qint64 nextEventId_ = 70001;
};

}  // namespace nolu::dev
