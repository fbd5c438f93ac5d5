#pragma once

#include "DevHttp.h"
#include "ImSocketServer.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class DevMessaging;

// Local inference on the development back end: the OpenAI-compatible
// chat completions endpoint a local model would serve (POST
// /v1/chat/completions, server-sent events), the `local_inference` hint a
// send_ack carries for a session with a local-model agent (provider type 2),
// and the relay the sending client answers with (relay_local_stream_start,
// _chunk, _finish): the finished answer is stored as the agent's message.
class DevLocalInference : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  // What the relay of one stream message brought.
  struct Relay {
    QString sessionId;
    QString agentId;
    QList<qint64> chunkSeqs;
    QString chunkText;
    std::optional<QString> finalContent;
  };

  // agentRecord: an agent's record by id (null when none).
  DevLocalInference(DevMessaging& messaging, ImSocketServer& im, std::function<Json(const QString& id)> agentRecord,
                    QObject* parent = nullptr);

  // The completions route.
  void serveCompletion(const DevHttpRequest& request, const DevResponder& responder);
  // The hint for a message `senderId` sent in the session, none when no
  // member is a local-model agent.
  std::optional<Json> hintFor(const QString& sessionId, const QString& senderId, const QString& msgId) const;

  // ---- settings and test controls ----
  // The endpoint hints name (the back end's own base URL).
  void setEndpoint(const QString& url) { endpoint_ = url; }
  QString endpoint() const { return endpoint_; }
  // The answer streamed for a request; empty: one made from the question.
  void setAnswer(const QString& text) { answer_ = text; }
  // Time between two writes of the event stream, and their size in bytes.
  void setStreamPacing(int intervalMs, int bytesPerWrite);
  // The stream sends one piece and then nothing more, the connection open.
  void setStall(bool stall) { stall_ = stall; }
  // The next `count` relay_local_stream_start get no acknowledgement.
  void dropNextStartAcks(int count) { dropStartAcks_ = count; }
  // The next relay_local_stream_start is answered only when the held
  // acknowledgements are released (a late acknowledgement).
  void holdNextStartAck() { holdStartAcks_ = 1; }
  void releaseHeldStartAcks();
  int heldStartAcks() const { return int(heldAcks_.size()); }
  int startCount() const { return starts_; }
  int completionRequests() const { return completions_; }
  Json lastCompletionBody() const { return lastBody_; }
  const QMap<QString, Relay>& relays() const { return relays_; }
  // The events of an answer, as the endpoint streams them.
  static QByteArray eventStream(const QString& answer);

 Q_SIGNALS:
  void relayFinished(const QString& msgId);

 private:
  std::optional<Json> onStart(const ImRequest& r);
  std::optional<Json> onChunk(const ImRequest& r);
  std::optional<Json> onFinish(const ImRequest& r);
  QString answerFor(const Json& body) const;

  DevMessaging& messaging_;
  ImSocketServer& im_;
  std::function<Json(const QString&)> agentRecord_;
  QString endpoint_;
  QString answer_;
  int intervalMs_ = 15;
  int bytesPerWrite_ = 23;
  bool stall_ = false;
  int dropStartAcks_ = 0;
  int holdStartAcks_ = 0;
  QList<std::pair<ImRequest, Json>> heldAcks_;
  int starts_ = 0;
  int completions_ = 0;
  Json lastBody_;
  QMap<QString, Relay> relays_;
};

}  // namespace nolu::dev
