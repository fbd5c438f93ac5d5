/*
 * Speaks the Janus JSON protocol over one WebSocket: it opens a session, attaches plugins, sends
 * requests and passes on what the server reports unasked. Each request carries a fresh transaction
 * id and parks a waiter under it in waiters_; onText() finds the waiter by that id and wakes the
 * suspended coroutine. Timeouts, a dropped connection and close() finish waiters the same way,
 * with an error text. open() must succeed before the other calls are of use, and an object opens
 * only once.
 */
#include "calls/media/JanusSignalling.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include <QCoroSignal>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace nolu {

struct JanusSignalling::Waiter {
  JanusWakeup wakeup;
  std::optional<JanusReply> reply;
  std::unique_ptr<Timer> timeout;
  bool acceptsAck = false;  // a request whose ack is its whole answer

  // The reply is set once, so a timeout and an answer that race cannot overwrite each other. It is
  // stored before the wakeup, because the resumed coroutine reads it at once.
  void finish(JanusReply r) {
    if (reply) return;
    reply = std::move(r);
    if (timeout) timeout->stop();
    Q_EMIT wakeup.done();
  }
};

namespace {

QString errorTextOf(const Json& frame) {
  const Json& error = jsonField(frame, "error");
  const QString reason = jsonTextOrEmpty(jsonField(error, "reason"));
  const QString code = jsonTextOrEmpty(jsonField(error, "code"));
  if (reason.isEmpty() && code.isEmpty()) return QStringLiteral("janus error");
  // With the code "7" and the reason "busy" this gives "7: busy".
  return code.isEmpty() ? reason : code + QStringLiteral(": ") + reason;
}

// A plugin's own error inside its data ("error_code", "error").
QString pluginErrorOf(const Json& data) {
  const Json& error = jsonField(data, "error");
  if (error.is_null()) return {};
  const QString code = jsonTextOrEmpty(jsonField(data, "error_code"));
  const QString text = jsonTextOrEmpty(error);
  return code.isEmpty() ? text : code + QStringLiteral(": ") + text;
}

}  // namespace

JanusSignalling::JanusSignalling(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

JanusSignalling::~JanusSignalling() {
  closing_ = true;
  finishWaiters(QStringLiteral("closed"));
  if (socket_) {
    // Handlers on this object are cut first, so abort() cannot call back into it while it is being
    // destroyed.
    socket_->disconnect(this);
    socket_->abort();
    delete socket_;
  }
}

bool JanusSignalling::isOpen() const {
  // Needs a session as well as a connected socket, so it is still false while open() waits for the
  // session to be created.
  return socket_ && socket_->state() == QAbstractSocket::ConnectedState && session_ != 0 && !closing_;
}

QString JanusSignalling::nextTransaction() {
  // The counter keeps ids distinct within this object; the random part is written in base 36, so a
  // first call drawing 35 gives "t1_z".
  return QStringLiteral("t%1_%2").arg(++counter_).arg(QRandomGenerator::global()->generate(), 0, 36);
}

QCoro::Task<JanusReply> JanusSignalling::open(QUrl url) {
  auto alive = alive_.guard();
  // The socket is kept after a failed attempt too, so trying again takes a new object.
  if (socket_) co_return JanusReply{{}, std::nullopt, QStringLiteral("already open")};
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket_->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
  socket_->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
  QObject::connect(socket_, &QWebSocket::textMessageReceived, this, &JanusSignalling::onText);

  // This waiter is not in waiters_, as no transaction belongs to it; the socket signals and the
  // timer finish it.
  auto opened = std::make_shared<Waiter>();
  opened->timeout = clock_.singleShot(kRequestTimeoutMs, [opened] {
    opened->finish(JanusReply{{}, std::nullopt, QStringLiteral("the media server did not answer in time")});
  });
  QObject::connect(socket_, &QWebSocket::connected, this, [opened] { opened->finish(JanusReply{}); });
  QObject::connect(
      socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
      [this, opened](QAbstractSocket::SocketError) {
        opened->finish(JanusReply{{}, std::nullopt, socket_ ? socket_->errorString() : QStringLiteral("socket error")});
      });
  QObject::connect(socket_, &QWebSocket::disconnected, this, [this, opened] {
    opened->finish(JanusReply{{}, std::nullopt, QStringLiteral("the media server closed the connection")});
    // After close() the end is expected, so no closed signal follows.
    if (closing_) return;
    keepAlive_.reset();
    finishWaiters(QStringLiteral("the media server closed the connection"));
    // Without a session, open() itself returns the error, so closed is emitted only when there was
    // one to lose. session_ is cleared first, so listeners see isOpen() as false.
    const bool wasOpen = session_ != 0;
    session_ = 0;
    if (wasOpen) Q_EMIT closed(QStringLiteral("signal_closed"));
  });
  QWebSocketHandshakeOptions options;
  options.setSubprotocols({QStringLiteral("janus-protocol")});
  socket_->open(QNetworkRequest(url), options);
  if (!opened->reply) co_await qCoro(&opened->wakeup, &JanusWakeup::done);
  if (!alive) co_return JanusReply{{}, std::nullopt, QStringLiteral("closed")};
  if (!opened->reply->ok()) co_return *opened->reply;

  Json create = Json::object();
  create["janus"] = "create";
  JanusReply created = co_await request(std::move(create));
  if (!alive) co_return JanusReply{{}, std::nullopt, QStringLiteral("closed")};
  if (!created.ok()) co_return created;
  session_ = readJsonInt(jsonField(created.body, "id"));
  if (session_ == 0) co_return JanusReply{{}, std::nullopt, QStringLiteral("no session id")};
  keepAlive_ = clock_.createTimer();
  keepAlive_->setSingleShot(false);
  // Janus drops sessions that stay silent, hence the repeated frame. No waiter is registered for
  // it, so its ack is ignored in onText().
  QObject::connect(keepAlive_.get(), &Timer::timeout, this, [this] {
    if (!isOpen()) return;
    Json frame = Json::object();
    frame["janus"] = "keepalive";
    frame["session_id"] = session_;
    frame["transaction"] = nextTransaction().toStdString();
    socket_->sendTextMessage(jsonText(frame));
  });
  keepAlive_->start(kKeepAliveMs);
  co_return created;
}

QCoro::Task<JanusReply> JanusSignalling::attach(QString plugin) {
  Json frame = Json::object();
  frame["janus"] = "attach";
  frame["plugin"] = plugin.toStdString();
  co_return co_await request(std::move(frame));
}

QCoro::Task<JanusReply> JanusSignalling::message(qint64 handle, Json body, std::optional<Json> jsep) {
  Json frame = Json::object();
  frame["janus"] = "message";
  frame["handle_id"] = handle;
  frame["body"] = std::move(body);
  if (jsep) frame["jsep"] = std::move(*jsep);
  co_return co_await request(std::move(frame));
}

void JanusSignalling::trickle(qint64 handle, Json candidate) {
  // Candidates are sent without waiting for a reply, and dropped silently when there is no open
  // session.
  if (!isOpen()) return;
  Json frame = Json::object();
  frame["janus"] = "trickle";
  frame["session_id"] = session_;
  frame["handle_id"] = handle;
  frame["transaction"] = nextTransaction().toStdString();
  frame["candidate"] = std::move(candidate);
  socket_->sendTextMessage(jsonText(frame));
}

// Sends one frame and suspends until its waiter is finished. Failures come back in the reply's
// error.
QCoro::Task<JanusReply> JanusSignalling::request(Json frame) {
  auto alive = alive_.guard();
  // isOpen() would not do here: the "create" request has to pass while session_ is still 0.
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState || closing_)
    co_return JanusReply{{}, std::nullopt, QStringLiteral("not connected to the media server")};
  const QString transaction = nextTransaction();
  frame["transaction"] = transaction.toStdString();
  if (session_ != 0) frame["session_id"] = session_;
  auto waiter = std::make_shared<Waiter>();
  waiter->timeout = clock_.singleShot(kRequestTimeoutMs, [waiter] {
    waiter->finish(JanusReply{{}, std::nullopt, QStringLiteral("the media server did not answer in time")});
  });
  // Registered before sending, so the answer always finds its waiter.
  waiters_.insert(transaction, waiter);
  socket_->sendTextMessage(jsonText(frame));
  if (!waiter->reply) co_await qCoro(&waiter->wakeup, &JanusWakeup::done);
  // waiters_ belongs to this object, so it may be touched only if the object still exists; the
  // local pointer keeps the waiter itself valid.
  if (!alive) co_return JanusReply{{}, std::nullopt, QStringLiteral("closed")};
  waiters_.remove(transaction);
  co_return *waiter->reply;
}

void JanusSignalling::onText(const QString& text) {
  std::optional<Json> parsed = parseJsonObject(text, u"janus");
  if (!parsed) return;
  const Json& frame = *parsed;
  const QString kind = jsonTextOrEmpty(jsonField(frame, "janus"));
  const QString transaction = jsonTextOrEmpty(jsonField(frame, "transaction"));
  const qint64 sender = readJsonInt(jsonField(frame, "sender"));
  std::shared_ptr<Waiter> waiter = transaction.isEmpty() ? nullptr : waiters_.value(transaction);

  // An ack only says that the request was taken in. The real answer follows as an event with the
  // same transaction, so the waiter normally stays parked.
  if (kind == QLatin1String("ack")) {
    if (waiter && waiter->acceptsAck) waiter->finish(JanusReply{});
    return;
  }
  if (kind == QLatin1String("success")) {
    // The request has already given up, for instance after its timeout, so a late success is
    // dropped.
    if (!waiter) return;
    const Json& plugindata = jsonField(frame, "plugindata");
    // A plugin's direct answer is nested in plugindata, while create and attach answer in a
    // top-level "data": {"data":{"id":5}} gives the body {"id":5}.
    if (plugindata.is_object()) {
      const Json& data = jsonField(plugindata, "data");
      const QString error = pluginErrorOf(data);
      waiter->finish(JanusReply{data, std::nullopt, error});
    } else {
      waiter->finish(JanusReply{jsonField(frame, "data"), std::nullopt, {}});
    }
    return;
  }
  if (kind == QLatin1String("error")) {
    if (waiter) waiter->finish(JanusReply{{}, std::nullopt, errorTextOf(frame)});
    return;
  }
  if (kind == QLatin1String("event")) {
    const Json& data = jsonField(jsonField(frame, "plugindata"), "data");
    // With a known transaction the event is the answer to a request, perhaps with a session
    // description. Otherwise it is news from the plugin; that includes the answer to a request
    // whose waiter is gone.
    if (waiter) {
      std::optional<Json> jsep;
      if (jsonField(frame, "jsep").is_object()) jsep = jsonField(frame, "jsep");
      waiter->finish(JanusReply{data, std::move(jsep), pluginErrorOf(data)});
      return;
    }
    if (data.is_object()) Q_EMIT pluginEvent(sender, data);
    return;
  }
  if (kind == QLatin1String("webrtcup")) {
    Q_EMIT webrtcUp(sender);
    return;
  }
  if (kind == QLatin1String("hangup")) {
    Q_EMIT hangup(sender, jsonTextOrEmpty(jsonField(frame, "reason")));
    return;
  }
  if (kind == QLatin1String("timeout")) {
    // The server dropped the session.
    session_ = 0;
    // The session id is cleared before this, so a close() from a listener sends no destroy for a
    // session the server has already dropped.
    finishWaiters(QStringLiteral("the media session timed out"));
    Q_EMIT closed(QStringLiteral("session_timeout"));
  }
}

void JanusSignalling::finishWaiters(const QString& error) {
  // Works on a copy, because finishing a waiter can resume request(), which removes its entry from
  // waiters_ during the loop.
  const auto waiters = waiters_;
  for (const auto& waiter : waiters) waiter->finish(JanusReply{{}, std::nullopt, error});
}

// Ends the session from this side; a second call does nothing. closing_ goes up first, so requests
// made by the woken waiters are refused. The destroy frame is sent before the socket closes and
// its answer is not awaited.
void JanusSignalling::close() {
  if (closing_) return;
  closing_ = true;
  keepAlive_.reset();
  finishWaiters(QStringLiteral("closed"));
  if (!socket_) return;
  if (socket_->state() == QAbstractSocket::ConnectedState && session_ != 0) {
    Json frame = Json::object();
    frame["janus"] = "destroy";
    frame["session_id"] = session_;
    frame["transaction"] = nextTransaction().toStdString();
    socket_->sendTextMessage(jsonText(frame));
  }
  session_ = 0;
  socket_->close();
}

}  // namespace nolu
