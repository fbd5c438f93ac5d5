#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWebSocket;
class QWebSocketServer;

namespace nolu::dev {

class DevAgents;
class DevMessaging;

// The agent API's WebSocket on loopback: where the program behind an
// agent-API agent (the local connector runs one per local agent)
// connects. The first frame names the agent and its key,
//   {"type": "auth", "agent_id": ..., "api_key": ...}
// answered {"type": "auth_ok"} (the agent is online from then on) or a
// close. Then every text a person posts in a private session with the agent
// goes to it as {"type": "message", "session_id", "msg_id", "content"}, and
// {"type": "reply", "session_id", "content"} posts the agent's answer there.
class DevAgentApiSocket : public QObject {
  Q_OBJECT
 public:
  DevAgentApiSocket(DevAgents& agents, DevMessaging& messaging, QObject* parent = nullptr);
  ~DevAgentApiSocket() override;

  quint16 listen(quint16 port = 0);  // 127.0.0.1; 0 when the port is taken
  void close();
  QString url() const;  // "ws://127.0.0.1:<port>/v1/agent-api/ws"
  quint16 port() const { return port_; }

  // ---- for tests ----
  bool isConnected(const QString& agentId) const { return linked_.contains(agentId); }
  // Frames received, in order (their compact text, keys blanked out).
  const QStringList& received() const { return received_; }

 private:
  void onConnection();
  void onText(QWebSocket* socket, const QString& text);
  void onStored(const QString& sessionId, const QString& msgId);

  DevAgents& agents_;
  DevMessaging& messaging_;
  QWebSocketServer* server_ = nullptr;
  quint16 port_ = 0;
  QHash<QWebSocket*, QString> agentOf_;          // authenticated sockets
  QHash<QString, QPointer<QWebSocket>> linked_;  // agent id -> its socket
  QStringList received_;
};

}  // namespace nolu::dev
