#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace nolu::dev {

// One parsed HTTP/1.1 request.
struct DevHttpRequest {
  QByteArray method;
  QString path;        // decoded path without the query
  QByteArray rawPath;  // the path as sent, still percent-encoded
  QList<QPair<QString, QString>> query;
  QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, in arrival order
  QByteArray body;

  QByteArray header(const QByteArray& lowerName) const;
  QString queryValue(const QString& key) const;
};

struct DevHttpResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  static DevHttpResponse json(int status, const QByteArray& body);
};

// One part of a multipart/form-data body.
struct DevFormPart {
  QString name;
  QString fileName;
  QByteArray contentType;
  QByteArray data;
};

// Splits a multipart/form-data body; false when it is malformed.
bool parseMultipartForm(const QByteArray& contentType, const QByteArray& body, QList<DevFormPart>* parts);

class DevConnection;

// The answer channel of one request. It may be used at once or later (a
// stalled route keeps it); a copy shares the channel. Answers after the
// client went away are dropped.
class DevResponder {
 public:
  DevResponder() = default;
  explicit DevResponder(DevConnection* connection);
  // A responder whose one answer goes to `sink` instead of a connection
  // (streams are not kept); open until it answered.
  static DevResponder capturing(std::function<void(const DevHttpResponse&)> sink);

  void respond(const DevHttpResponse& response) const;
  // Chunked streaming: begin once, then chunks, then end.
  void beginStream(int status, const QList<QPair<QByteArray, QByteArray>>& headers) const;
  void writeChunk(const QByteArray& data) const;
  void endStream() const;
  // Drops the connection without an answer.
  void abort() const;
  bool isOpen() const;

 private:
  std::shared_ptr<QPointer<DevConnection>> connection_;
  std::shared_ptr<std::function<void(const DevHttpResponse&)>> sink_;
};

using DevHandler = std::function<void(const DevHttpRequest& request, const DevResponder& responder)>;

// A small HTTP/1.1 server on loopback: keep-alive, Content-Length and chunked
// request bodies, answers now or later, chunked streaming answers. Written for
// the development back end and its tests, where a route must be able to stall
// or stream.
class DevHttpServer : public QObject {
  Q_OBJECT
 public:
  explicit DevHttpServer(DevHandler handler, QObject* parent = nullptr);
  ~DevHttpServer() override;

  // Binds 127.0.0.1 (port 0: any free port); returns the port or 0.
  quint16 listen(quint16 port);
  void close();
  quint16 port() const;
  int openConnections() const;

  // Takes over connections whose first request asks to upgrade to a
  // WebSocket (the socket is handed over unread).
  void setUpgradeHandler(std::function<void(QTcpSocket*)> handler) { upgradeHandler_ = std::move(handler); }

 private:
  friend class DevConnection;
  void onNewConnection();

  DevHandler handler_;
  std::function<void(QTcpSocket*)> upgradeHandler_;
  QTcpServer* server_;
  QList<QPointer<DevConnection>> connections_;
};

}  // namespace nolu::dev
