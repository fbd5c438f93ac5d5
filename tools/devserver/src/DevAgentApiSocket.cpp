/*
 * Links agent programs to the messaging store over WebSocket. A socket can neither post nor
 * receive until onText accepts its auth frame; from then on agentOf_ and linked_ map it both ways,
 * and the two must change together. Stored messages go out through onStored, while replies come in
 * through onText and are posted as the agent. When an agent's current socket is lost, the agent
 * goes offline.
 */
#include "DevAgentApiSocket.h"

#include "DevAgentApi.h"
#include "DevJsonText.h"
#include "DevMessaging.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>

namespace nolu::dev {

namespace {

using Json = nlohmann::ordered_json;

void sendAgentApiFrame(QWebSocket* socket, const Json& frame) {
  if (socket) socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

}  // namespace

DevAgentApiSocket::DevAgentApiSocket(DevAgents& agents, DevMessaging& messaging, QObject* parent)
    : QObject(parent), agents_(agents), messaging_(messaging) {
  connect(&messaging_, &DevMessaging::messageStored, this, &DevAgentApiSocket::onStored);
}

DevAgentApiSocket::~DevAgentApiSocket() { close(); }

quint16 DevAgentApiSocket::listen(quint16 port) {
  close();
  server_ = new QWebSocketServer(QStringLiteral("nolu-dev-agent-api"), QWebSocketServer::NonSecureMode, this);
  connect(server_, &QWebSocketServer::newConnection, this, &DevAgentApiSocket::onConnection);
  // Port 0 lets the system choose a free port, which is why the real one is read back from the
  // server afterwards. A failed listen leaves server_ null.
  if (!server_->listen(QHostAddress::LocalHost, port)) {
    delete server_;
    server_ = nullptr;
    return 0;
  }
  port_ = server_->serverPort();
  return port_;
}

void DevAgentApiSocket::close() {
  // The keys are copied first because abort() can run the disconnected handler, which takes
  // entries out of agentOf_ during the loop.
  const auto sockets = agentOf_.keys();
  for (QWebSocket* s : sockets) s->abort();
  if (server_) {
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
  }
}

QString DevAgentApiSocket::url() const { return QStringLiteral("ws://127.0.0.1:%1/v1/agent-api/ws").arg(port_); }

void DevAgentApiSocket::onConnection() {
  while (server_ && server_->hasPendingConnections()) {
    QWebSocket* socket = server_->nextPendingConnection();
    // The server is the parent of its pending sockets, so they move here to outlive its deletion.
    socket->setParent(this);
    if (socket->requestUrl().path() != u"/v1/agent-api/ws") {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
      socket->deleteLater();
      continue;
    }
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
      // Empty for a socket that never authenticated or that a newer one replaced. The check
      // against linked_ keeps a late disconnect of an old socket from marking the agent offline.
      const QString agentId = agentOf_.take(socket);
      if (!agentId.isEmpty() && linked_.value(agentId) == socket) {
        linked_.remove(agentId);
        agents_.setAgentOnline(agentId, false);
      }
      socket->deleteLater();
    });
  }
}

void DevAgentApiSocket::onText(QWebSocket* socket, const QString& text) {
  // Malformed text yields a discarded value instead of an exception, and is then dropped because
  // it is no object.
  const Json frame = Json::parse(text.toStdString(), nullptr, false);
  if (!frame.is_object()) return;
  const QString type = textOf(frame, "type");
  Json shown = frame;
  if (shown.contains("api_key")) shown["api_key"] = "…";
  // Recorded before the key is checked, so refused auth frames are listed too.
  received_ << QString::fromStdString(shown.dump());
  if (type == u"auth") {
    const QString agentId = textOf(frame, "agent_id");
    if (!agents_.checkApiKey(agentId, textOf(frame, "api_key"))) {
      sendAgentApiFrame(socket, Json{{"type", "auth_failed"}});
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad key"));
      return;
    }
    if (QWebSocket* earlier = linked_.value(agentId); earlier && earlier != socket) {
      // The old socket is forgotten before it closes, so its disconnect finds no agent and leaves
      // the new link online.
      agentOf_.remove(earlier);
      earlier->close();
    }
    agentOf_.insert(socket, agentId);
    linked_.insert(agentId, socket);
    agents_.setAgentOnline(agentId, true);
    sendAgentApiFrame(socket, Json{{"type", "auth_ok"}});
    return;
  }
  const QString agentId = agentOf_.value(socket);
  if (agentId.isEmpty()) return;
  if (type == u"reply") {
    const QString sessionId = textOf(frame, "session_id");
    const QString content = textOf(frame, "content");
    if (content.trimmed().isEmpty() || !messaging_.isMember(sessionId, agentId)) return;
    messaging_.postMessage(sessionId, agentId, 2, content);
  }
}

void DevAgentApiSocket::onStored(const QString& sessionId, const QString& msgId) {
  if (linked_.isEmpty() || messaging_.sessionType(sessionId) != u"private") return;
  const Json message = messaging_.messageById(msgId);
  if (!message.is_object() || message.value("sender_type", 0) != 1 || message.value("msg_type", 0) != 1) return;
  const QString sender = textOf(message, "sender_id");
  for (const QString& member : messaging_.membersOf(sessionId)) {
    if (member == sender) continue;
    if (QWebSocket* socket = linked_.value(member))
      sendAgentApiFrame(socket, Json{{"type", "message"},
                                     {"session_id", sessionId.toStdString()},
                                     {"msg_id", msgId.toStdString()},
                                     {"content", message.value("content", "")}});
  }
}

}  // namespace nolu::dev
