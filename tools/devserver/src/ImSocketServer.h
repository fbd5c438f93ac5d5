#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace nolu::dev {

// The IM side of the development back end: a WebSocket endpoint on loopback
// that speaks the client's packet frames. It answers auth (checking the access
// token with the REST side), ping, re_auth and requests (`<kind>_resp` with the
// request's seq), and lets tests push scripted frames, kick, drop or stall.
class ImSocketServer : public QObject {
  Q_OBJECT
 public:
  // The user id of a valid access token, none otherwise.
  using TokenCheck = std::function<std::optional<QString>(const QString& token)>;

  explicit ImSocketServer(TokenCheck checkToken, QObject* parent = nullptr);
  ~ImSocketServer() override;

  quint16 listen(quint16 port = 0);  // 127.0.0.1; 0 when the port is taken
  void close();
  quint16 port() const { return port_; }
  QString url() const;  // "ws://127.0.0.1:<port>/ws"

  // ---- hooks for tests ----
  // Frames received from clients, in order (their compact text).
  const QList<QByteArray>& received() const { return received_; }
  QList<QByteArray> receivedOf(const QString& cmd) const;
  void clearReceived() { received_.clear(); }
  int connectionCount() const;
  int authenticatedCount() const { return int(authenticated_.size()); }
  // Sends a text frame to every open connection as it stands.
  void push(const QByteArray& text);
  // Sends `kicked` with the reason (none: no reason key) and closes.
  void kick(const std::optional<QString>& reason);
  // Closes every connection from the server side.
  void dropConnections();
  // Stops answering anything (auth, ping, requests) while set.
  void setStalled(bool stalled) { stalled_ = stalled; }
  // Stops answering pings while set.
  void setAnswerPings(bool answer) { answerPings_ = answer; }
  // The next auth packets are answered with these codes (then normal again).
  void failNextAuths(QList<int> codes) { authFailures_ = std::move(codes); }
  // Requests of these kinds get no reply.
  void ignoreRequests(const QString& kind) { ignoredRequests_.insert(kind); }
  // Refuses the WebSocket handshake while set (the attempt fails).
  void setRefuseConnections(bool refuse) { refuse_ = refuse; }
  qint64 accessTokenTtlSec = 7200;

 Q_SIGNALS:
  void frameReceived(const QString& cmd);
  void clientConnected();

 private:
  void onNewConnection();
  void onText(QWebSocket* socket, const QString& text);
  void send(QWebSocket* socket, const QByteArray& text);

  TokenCheck checkToken_;
  QWebSocketServer* server_ = nullptr;
  quint16 port_ = 0;
  QList<QPointer<QWebSocket>> sockets_;
  QSet<QWebSocket*> authenticated_;
  QList<QByteArray> received_;
  QList<int> authFailures_;
  QSet<QString> ignoredRequests_;
  bool stalled_ = false;
  bool answerPings_ = true;
  bool refuse_ = false;
};

}  // namespace nolu::dev
