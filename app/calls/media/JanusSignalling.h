#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QWebSocket;

namespace nolu {

// Wakes a coroutine waiting for a Janus answer.
class JanusWakeup : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void done();
};

// The answer to one Janus request: the reply (success data, or the plugin
// event with its jsep), or why there is none.
struct JanusReply {
  Json body;                 // `data` of a success, `plugindata.data` of an event
  std::optional<Json> jsep;  // an event's jsep
  QString error;             // empty on success
  bool ok() const { return error.isEmpty(); }
};

// A client of Janus's JSON API over its WebSocket transport (subprotocol
// "janus-protocol"): one session, plugin handles, requests matched to their
// answers by transaction, keep-alives, and the events Janus sends on its own.
// Every frame from the server is bounded (256 KB) and read as JSON once.
class JanusSignalling : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kRequestTimeoutMs = 10'000;
  static constexpr qint64 kKeepAliveMs = 25'000;  // Janus drops a session after 60 s of silence
  static constexpr qint64 kMaxFrameBytes = 256 * 1024;

  explicit JanusSignalling(Clock& clock, QObject* parent = nullptr);
  ~JanusSignalling() override;

  // Opens the socket and creates the session.
  QCoro::Task<JanusReply> open(QUrl url);
  // Attaches a plugin; the reply's body holds "id", the handle.
  QCoro::Task<JanusReply> attach(QString plugin);
  // Sends a plugin message and waits for its event (or for a synchronous
  // plugin answer).
  QCoro::Task<JanusReply> message(qint64 handle, Json body, std::optional<Json> jsep = std::nullopt);
  void trickle(qint64 handle, Json candidate);
  // Destroys the session (best effort) and closes the socket; no closed()
  // signal follows.
  void close();
  bool isOpen() const;

 Q_SIGNALS:
  // A plugin event that answers no request of ours (another participant came
  // or went, the room was destroyed).
  void pluginEvent(qint64 handle, const nolu::Json& data);
  void webrtcUp(qint64 handle);
  void hangup(qint64 handle, const QString& reason);
  // The socket went without our asking.
  void closed(const QString& reason);

 private:
  struct Waiter;
  QCoro::Task<JanusReply> request(Json frame);
  void onText(const QString& text);
  void finishWaiters(const QString& error);
  QString nextTransaction();

  Clock& clock_;
  QWebSocket* socket_ = nullptr;
  qint64 session_ = 0;
  QHash<QString, std::shared_ptr<Waiter>> waiters_;
  std::unique_ptr<Timer> keepAlive_;
  bool closing_ = false;
  quint64 counter_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
