/*
 * A WebSocket server on the loopback address that speaks JSON frames of `cmd`, optional `seq` and
 * `payload`. onNewConnection() registers each accepted socket under a number, and onText() records
 * each frame and dispatches it. A successful "auth" ties the socket to a user, and until then only
 * "auth" and "ping" are answered. Later requests go to a registered handler or are echoed. The
 * socket list and the maps to number and user are cleared together when a socket disconnects.
 */
#include "ImSocketServer.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Kinds the client writes that expect no reply of the generic request road.
bool isPlainKind(const std::string& cmd) {
  // Asked only after the handlers, so a handler registered for one of these kinds still runs and
  // can answer.
  static const char* kinds[] = {"push_ack", "app_state_set", "pull_sync", "delegate_list", "send_msg"};
  for (const char* k : kinds) {
    if (cmd == k) return true;
  }
  return cmd.rfind("call:", 0) == 0;
}

}  // namespace

ImSocketServer::ImSocketServer(TokenCheck checkToken, QObject* parent)
    : QObject(parent), checkToken_(std::move(checkToken)) {}

ImSocketServer::~ImSocketServer() { close(); }

// A null seq is left out, which is how pushed frames differ from replies. Invalid UTF-8 is
// replaced, since dump() would otherwise throw on it.
QByteArray ImSocketServer::frame(const QString& cmd, const Json& seq, const Json& payload) {
  Json f = Json::object();
  f["cmd"] = cmd.toStdString();
  if (!seq.is_null()) f["seq"] = seq;
  f["payload"] = payload;
  return QByteArray::fromStdString(f.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// An empty handler unregisters the kind, which then falls back to silence or the echo in onText().
void ImSocketServer::setRequestHandler(const QString& kind, RequestHandler handler) {
  if (handler) {
    handlers_.insert(kind, std::move(handler));
  } else {
    handlers_.remove(kind);
  }
}

// For a handler that returned nothing and answers later. The connection is looked up by number,
// not by a kept socket pointer, so a reply to one that has gone is dropped.
void ImSocketServer::reply(const ImRequest& request, const QString& cmd, const Json& payload) {
  for (auto it = ids_.constBegin(); it != ids_.constEnd(); ++it) {
    if (it.value() == request.connectionId) {
      send(it.key(), frame(cmd, request.seq, payload));
      return;
    }
  }
}

// Returns how many sockets were written to; a user with two connections counts twice.
// exceptConnection lets a sender's own connection be left out.
int ImSocketServer::pushTo(const QString& userId, const QByteArray& text, quint64 exceptConnection) {
  int reached = 0;
  // A copy, because the disconnect slot edits sockets_.
  const auto sockets = sockets_;
  for (const auto& socket : sockets) {
    if (!socket || users_.value(socket) != userId || ids_.value(socket) == exceptConnection) continue;
    if (socket->state() != QAbstractSocket::ConnectedState) continue;
    socket->sendTextMessage(QString::fromUtf8(text));
    ++reached;
  }
  return reached;
}

bool ImSocketServer::isOnline(const QString& userId) const {
  for (auto it = users_.constBegin(); it != users_.constEnd(); ++it) {
    if (it.value() == userId && it.key()->state() == QAbstractSocket::ConnectedState) return true;
  }
  return false;
}

// Empty both for an unknown connection and for one that has not authenticated.
QString ImSocketServer::userOf(quint64 connectionId) const {
  for (auto it = ids_.constBegin(); it != ids_.constEnd(); ++it) {
    if (it.value() == connectionId) return users_.value(it.key());
  }
  return {};
}

// Calling it again replaces the running server. Port 0 lets the system choose, so the real port is
// read back; a return of 0 means listening failed.
quint16 ImSocketServer::listen(quint16 port) {
  close();
  server_ = new QWebSocketServer(QStringLiteral("nolu-dev-im"), QWebSocketServer::NonSecureMode, this);
  connect(server_, &QWebSocketServer::newConnection, this, &ImSocketServer::onNewConnection);
  if (!server_->listen(QHostAddress::LocalHost, port)) {
    delete server_;
    server_ = nullptr;
    return 0;
  }
  port_ = server_->serverPort();
  return port_;
}

// Handlers and recorded frames survive this. deleteLater is used because a slot on clientConnected
// may call close() while the server is still emitting newConnection.
void ImSocketServer::close() {
  dropConnections();
  if (server_) {
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
  }
}

QString ImSocketServer::url() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_); }

int ImSocketServer::connectionCount() const {
  int n = 0;
  for (const auto& s : sockets_) n += s && s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
  return n;
}

// Reads the raw record, so it includes frames that came before "auth" or while the server was
// stalled; text that is not a JSON object is skipped.
QList<QByteArray> ImSocketServer::receivedOf(const QString& cmd) const {
  QList<QByteArray> out;
  const std::string wanted = cmd.toStdString();
  for (const QByteArray& text : received_) {
    Json f = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (f.is_object() && f.value("cmd", Json()).is_string() && f["cmd"].get<std::string>() == wanted) out.append(text);
  }
  return out;
}

void ImSocketServer::onNewConnection() {
  // server_ is tested on each round because a slot on clientConnected may have called close().
  while (server_ && server_->hasPendingConnections()) {
    QWebSocket* socket = server_->nextPendingConnection();
    if (refuse_) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The socket starts as a child of the server; taking it over keeps it from being deleted along
    // with the server.
    socket->setParent(this);
    sockets_.append(socket);
    ids_.insert(socket, nextConnectionId_++);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
      users_.remove(socket);
      ids_.remove(socket);
      sockets_.removeAll(socket);
      // Deferred, since the socket is still emitting this signal.
      socket->deleteLater();
    });
    Q_EMIT clientConnected();
  }
}

void ImSocketServer::send(QWebSocket* socket, const QByteArray& text) {
  if (socket && socket->state() == QAbstractSocket::ConnectedState) socket->sendTextMessage(QString::fromUtf8(text));
}

void ImSocketServer::onText(QWebSocket* socket, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // Recording and the signal come before the stall check, so a stalled server still shows what it
  // was sent.
  received_.append(bytes);
  Json f = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  // Anything without a text `cmd` becomes "" and returns below, which also keeps f.value() from
  // throwing on a non-object.
  const std::string cmd = f.is_object() && f.value("cmd", Json()).is_string() ? f["cmd"].get<std::string>() : "";
  Q_EMIT frameReceived(QString::fromStdString(cmd));
  if (stalled_ || cmd.empty()) return;
  const Json seq = f.value("seq", Json());
  const Json payload = f.value("payload", Json::object());

  if (cmd == "auth") {
    // Each queued code refuses one attempt: with 401 and 403 queued, two attempts fail and the
    // third has its token checked.
    if (!authFailures_.isEmpty()) {
      const int code = authFailures_.takeFirst();
      send(socket, frame("auth_ack", seq, {{"code", code}, {"msg", "refused"}}));
      return;
    }
    const QString token = payload.is_object() && payload.value("token", Json()).is_string()
                              ? QString::fromStdString(payload["token"].get<std::string>())
                              : QString();
    // Without a token check, each login is refused.
    const std::optional<QString> userId = checkToken_ ? checkToken_(token) : std::nullopt;
    if (!userId) {
      send(socket, frame("auth_ack", seq, {{"code", 401}, {"msg", "invalid token"}}));
      return;
    }
    // The user is set and the ack sent before the signal, so anything a listener pushes in
    // response reaches the client after its ack.
    users_.insert(socket, *userId);
    Json ack = {{"code", 0}, {"msg", "ok"}, {"user_id", userId->toStdString()}};
    if (latestInboxSeq_) ack["latest_inbox_seq"] = latestInboxSeq_(*userId);
    send(socket, frame("auth_ack", seq, ack));
    Q_EMIT userAuthenticated(*userId);
    return;
  }
  if (cmd == "ping") {
    if (answerPings_) send(socket, frame("pong", seq, Json::object()));
    return;
  }
  if (!users_.contains(socket)) return;  // nothing else before auth
  if (cmd == "re_auth") {
    const QString token = payload.is_object() && payload.value("token", Json()).is_string()
                              ? QString::fromStdString(payload["token"].get<std::string>())
                              : QString();
    // Only the token is checked; the connection stays with the user that "auth" gave it.
    if (checkToken_ && checkToken_(token)) {
      send(socket, frame("re_auth_ack", seq, {{"code", 0}, {"expires_in", accessTokenTtlSec}}));
    } else {
      send(socket, frame("re_auth_ack", seq, {{"code", 401}, {"msg", "invalid token"}}));
    }
    return;
  }
  // Tested before the handlers, so an ignored kind gets no reply even when it has one.
  if (ignoredRequests_.contains(QString::fromStdString(cmd))) return;
  if (handlers_.contains(QString::fromStdString(cmd))) {
    handleRequest(socket, QString::fromStdString(cmd), seq, payload);
    return;
  }
  if (isPlainKind(cmd)) return;
  // Every other kind is a request: echo it back as its reply, same seq.
  send(socket, frame(QString::fromStdString(cmd + "_resp"), seq, {{"ok", true}, {"echo", payload}}));
}

void ImSocketServer::handleRequest(QWebSocket* socket, const QString& cmd, const Json& seq, const Json& payload) {
  ImRequest request;
  request.userId = users_.value(socket);
  request.connectionId = ids_.value(socket);
  request.cmd = cmd;
  request.seq = seq;
  request.payload = payload.is_null() ? Json::object() : payload;
  // Copied: a handler may replace itself.
  const RequestHandler handler = handlers_.value(cmd);
  // No answer means nothing is sent now; the handler may keep the request and call reply() later.
  if (std::optional<Json> answer = handler(request)) send(socket, frame(cmd + "_resp", seq, *answer));
}

// Reaches sockets that have not authenticated too, unlike pushTo().
void ImSocketServer::push(const QByteArray& text) {
  for (const auto& socket : sockets_) send(socket, text);
}

// Uses close() rather than abort(), so the "kicked" frame can still go out before the connection
// ends.
void ImSocketServer::kick(const std::optional<QString>& reason) {
  Json payload = Json::object();
  if (reason) payload["reason"] = reason->toStdString();
  push(frame("kicked", Json(), payload));
  for (const auto& socket : sockets_) {
    if (socket) socket->close();
  }
}

// abort() ends the connection without a closing handshake. It can run the disconnect slot at once,
// which removes the socket from sockets_, so the loop walks a copy.
void ImSocketServer::dropConnections() {
  const auto sockets = sockets_;
  for (const auto& socket : sockets) {
    if (socket) socket->abort();
  }
}

}  // namespace nolu::dev
