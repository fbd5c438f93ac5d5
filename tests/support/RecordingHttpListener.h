#pragma once
// Some other program on a loopback port: it answers every HTTP request with
// one canned reply and records what it was sent (method, the path as sent,
// headers and body), so a test can tell what reached it.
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
    socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                  " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body_.size()) +
                  "\r\nConnection: close\r\n\r\n" + body_);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  int status_;
  QByteArray body_;
  QList<Request> requests_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace nolu::test
