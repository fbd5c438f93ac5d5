#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace nolu::dev {

// One request frame from an authenticated connection, as a handler sees it.
// `userId` is the connection's authenticated user: handlers act as that user
// and never take an identity from the payload.
struct ImRequest {
  QString userId;
  quint64 connectionId = 0;
  QString cmd;
  nlohmann::ordered_json seq;      // null when the frame had none
  nlohmann::ordered_json payload;  // an empty object when missing
};

// The IM side of the development back end: a WebSocket endpoint on loopback
// that speaks the client's packet frames. It answers auth (checking the access
// token with the REST side), ping, re_auth and requests: a kind with a
// registered handler goes to it, any other request is echoed as `<kind>_resp`
// with the request's seq. Tests push scripted frames, kick, drop or stall.
class ImSocketServer : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  // The user id of a valid access token, none otherwise.
  using TokenCheck = std::function<std::optional<QString>(const QString& token)>;
  // Answers a request; a value is sent back as `<kind>_resp` with the seq.
  using RequestHandler = std::function<std::optional<Json>(const ImRequest& request)>;

  explicit ImSocketServer(TokenCheck checkToken, QObject* parent = nullptr);
  ~ImSocketServer() override;

  quint16 listen(quint16 port = 0);  // 127.0.0.1; 0 when the port is taken
  void close();
  quint16 port() const { return port_; }
  QString url() const;  // "ws://127.0.0.1:<port>/ws"

  // ---- for the server's features ----
  // Requests of this kind (after auth) go to the handler instead of the echo.
  void setRequestHandler(const QString& kind, RequestHandler handler);
  // `latest_inbox_seq` of a user for auth_ack; left out when unset.
  void setLatestInboxSeq(std::function<qint64(const QString& userId)> latest) { latestInboxSeq_ = std::move(latest); }
  // A frame {cmd, seq, payload}; no seq key when `seq` is null.
  static QByteArray frame(const QString& cmd, const Json& seq, const Json& payload);
  // Sends a frame to the connection a request came from (with the request's seq).
  void reply(const ImRequest& request, const QString& cmd, const Json& payload);
  // Sends to every authenticated connection of the user but `exceptConnection`;
  // returns how many connections it reached.
  int pushTo(const QString& userId, const QByteArray& text, quint64 exceptConnection = 0);
  bool isOnline(const QString& userId) const;
  // The authenticated user of a connection; empty when none.
  QString userOf(quint64 connectionId) const;

  // ---- hooks for tests ----
  // Frames received from clients, in order (their compact text).
  const QList<QByteArray>& received() const { return received_; }
  QList<QByteArray> receivedOf(const QString& cmd) const;
  void clearReceived() { received_.clear(); }
  int connectionCount() const;
  int authenticatedCount() const { return int(users_.size()); }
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
  // A connection of this user was accepted (after its auth_ack went out).
  void userAuthenticated(const QString& userId);

 private:
  void onNewConnection();
  void onText(QWebSocket* socket, const QString& text);
  void send(QWebSocket* socket, const QByteArray& text);
  void handleRequest(QWebSocket* socket, const QString& cmd, const Json& seq, const Json& payload);

  TokenCheck checkToken_;
  QWebSocketServer* server_ = nullptr;
  quint16 port_ = 0;
  QList<QPointer<QWebSocket>> sockets_;
  QHash<QWebSocket*, QString> users_;  // authenticated connections
  QHash<QWebSocket*, quint64> ids_;
  quint64 nextConnectionId_ = 1;
  QHash<QString, RequestHandler> handlers_;
  std::function<qint64(const QString&)> latestInboxSeq_;
  QList<QByteArray> received_;
  QList<int> authFailures_;
  QSet<QString> ignoredRequests_;
  bool stalled_ = false;
  bool answerPings_ = true;
  bool refuse_ = false;
};

}  // namespace nolu::dev
