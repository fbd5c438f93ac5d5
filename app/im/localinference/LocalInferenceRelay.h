#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"
#include "im/localinference/LocalLlmService.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nolu {

class InboundStreams;
class LocalDb;

// What the relay is given by the composition.
struct LocalInferenceDeps {
  // The model endpoint the user configured for a local agent; empty when the
  // agent has none (or is not known here).
  Callback<QString(const QString& agentId)> configuredEndpoint;
  // Says to the user that the service named an endpoint the client refused.
  Callback<void(const QString& endpoint)> endpointRefused;
};

// Whether a completion may be run against `endpoint` for an agent whose
// configured endpoint is `configured`: the configured one itself, or any
// http(s) endpoint on this machine's loopback. Everything else (another host
// of the network, a file or other scheme) is refused, so a service cannot aim
// the client and the stored messages it sends at a host of its choosing.
bool isAllowedLocalEndpoint(const QString& endpoint, const QString& configured);

// One local inference start that waits for its acknowledgement.
struct LocalInferenceRequest {
  QString sessionId;
  QString agentId;
  QString triggerMsgId;
  QString endpoint;
  QString modelName;
  QList<LocalChatMessage> messages;
  QString replyToMsgId;
  int startAttempts = 0;
};

// Runs the completions the service asks the sending client for: the
// `local_inference` hint of a send_ack asks for a stream message
// (relay_local_stream_start, sent up to three times 3 s apart), the answer
// streams from the local endpoint into the chat as an agent stream does, and
// it goes to the service in numbered chunks (at most one per session per
// 50 ms) and a finish packet. Relay packets go only on an authenticated link:
// what could not be sent (chunks and the finish alike) is kept and sent after
// the link authenticates again, in order.
class LocalInferenceRelay : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr qint64 kStartAckTimeoutMs = 3'000;
  static constexpr int kMaxStartAttempts = 3;
  static constexpr qint64 kFlushIntervalMs = 50;
  static constexpr int kStoredContextMessages = 30;

  LocalInferenceRelay(ImService& im, LocalDb& db, InboundStreams& streams, LocalLlmService& llm,
                      LocalInferenceDeps deps, QObject* parent = nullptr);
  ~LocalInferenceRelay() override;

  void startLocalInference(const Json& hint, const QString& ackedMsgId);
  // While a session's answer is asked for, streams, or waits to be delivered
  // (the agent output handling keeps its hands off its stream state).
  bool hasActiveRun(const QString& sessionId) const;
  bool isInFlight(const QString& sessionId) const { return inFlight_.contains(sessionId); }
  int pendingStartCount() const { return int(pending_.size()); }
  // Finishes (with their unsent chunks) that wait for the link.
  int undeliveredCount() const { return int(undelivered_.size()); }

  static QString requestKey(const QString& sessionId, const QString& agentId, const QString& triggerMsgId);

  void resetForSignOut() override;

 private:
  struct Stream {
    QString msgId;
    QString agentId;
    QString replyTo;
    qint64 chunkSeq = 0;
    QString buffer;
  };
  // What an ended stream still owes the service.
  struct Undelivered {
    QString sessionId;
    QString msgId;
    qint64 chunkSeq = 0;
    QString tail;
    QString finalContent;
  };

  QCoro::Task<> begin(QString key, Json hint, QString sessionId, std::optional<QString> systemPrompt);
  QCoro::Task<QList<LocalChatMessage>> buildContext(Json hint, QString sessionId, QString prompt);
  void sendStart(const QString& key);
  QCoro::Task<> onStartAck(Json payload);
  std::optional<LocalInferenceRequest> takePending(const QString& agentId, const QString& sessionId,
                                                   const QString& triggerId);
  void run(const LocalInferenceRequest& request, const QString& msgId);
  void onDelta(const QString& sessionId, const QString& delta);
  void onEnded(const QString& sessionId, const QString& finalText, bool failed, const QString& error);
  void flushAll();
  void flush(const QString& sessionId);
  bool sendChunk(qint64 seq, const QString& delta, const QString& msgId, const QString& sessionId);
  bool sendFinish(const QString& finalContent, const QString& msgId, const QString& sessionId);
  void deliverUndelivered();
  void fail(const QString& key, const QString& reason);
  void reconnectUnlessUp();
  Json streamPayload(const QString& sessionId, const Stream& s) const;

  ImService& im_;
  LocalDb& db_;
  InboundStreams& streams_;
  LocalLlmService& llm_;
  LocalInferenceDeps deps_;
  QSet<QString> inFlight_;
  std::map<QString, LocalInferenceRequest> pending_;
  std::map<QString, std::unique_ptr<Timer>> ackTimers_;
  std::map<QString, Stream> streamsBySession_;
  QList<Undelivered> undelivered_;
  std::unique_ptr<Timer> flushTimer_;
  AliveFlag alive_;
};

}  // namespace nolu
