#pragma once
// Some other program on a loopback port: it answers every HTTP request with
// one canned reply (or the reply set for the start of its path) and records
// what it was sent (method, the path as sent, headers and body), so a test
// can tell what reached it.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace nolu::test {

class RecordingHttpListener : public QObject {
 public:
  struct Request {
    QByteArray method;
    QByteArray rawPath;  // with the query, as it was written
    QByteArray head;     // the request line and headers
    QByteArray body;
  };

  explicit RecordingHttpListener(int status = 200, QByteArray body = "{}") : status_(status), body_(std::move(body)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  bool listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }
  quint16 port() const { return server_.serverPort(); }
  // Requests whose path starts with `pathStart` get this reply (the latest
  // set for the same start replaces the earlier one).
  void answer(const QByteArray& pathStart, int status, QByteArray body) {
    replies_.removeIf([&](const Reply& r) { return r.pathStart == pathStart; });
    replies_.prepend({pathStart, status, std::move(body)});
  }
  const QList<Request>& requests() const { return requests_; }
  bool received(const QByteArray& text) const {
    for (const Request& r : requests_)
      if (r.head.contains(text) || r.body.contains(text)) return true;
    return false;
  }

 private:
  void read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    if (buffer.size() < end + 4 + length) return;
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    requests_.append({first.value(0), first.value(1), head, buffer.mid(end + 4, length)});
    buffers_.remove(socket);
    int status = status_;
    QByteArray body = body_;
    for (const Reply& r : replies_) {
      if (!first.value(1).startsWith(r.pathStart)) continue;
      status = r.status;
      body = r.body;
      break;
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  int status_;
  QByteArray body_;
  struct Reply {
    QByteArray pathStart;
    int status;
    QByteArray body;
  };
  QList<Reply> replies_;
  QList<Request> requests_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace nolu::test
