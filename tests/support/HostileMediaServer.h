#pragma once

// A media host that misbehaves, on its own thread so that it keeps serving
// while the client's event loop is busy: "/endless..." answers 200 with a
// body that never ends, as fast as the client takes it; "/drip..." sends one
// byte every `dripMs` and never finishes; any other path answers a small
// PNG. It listens on 127.0.0.1; a test names it "127.0.0.1" or "localhost"
// to stand for two different hosts.

#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace nolu::test {

class HostileMediaServer {
 public:
  explicit HostileMediaServer(int dripMs = 1000) : dripMs_(dripMs) {
    context_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          server_ = std::make_unique<QTcpServer>();
          QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept(); });
          server_->listen(QHostAddress::LocalHost);
          port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
  }
  ~HostileMediaServer() {
    QMetaObject::invokeMethod(
        &context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  HostileMediaServer(const HostileMediaServer&) = delete;
  HostileMediaServer& operator=(const HostileMediaServer&) = delete;

  quint16 port() const { return port_; }
  QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
    return QStringLiteral("http://%1:%2%3").arg(host).arg(port_).arg(path);
  }
  // Body bytes handed to the sockets of endless replies (some may still sit
  // in the kernel's buffers when the client stops).
  qint64 endlessBytesSent() const { return endlessSent_.load(); }
  int requests() const { return requests_.load(); }
  int pictureRequests() const { return pictures_.load(); }
  int openDrips() const { return drips_.load(); }

  static QByteArray smallPng() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

 private:
  void accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      auto head = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
        if (head->endsWith("\r\n\r\n")) return;
        *head += socket->readAll();
        if (!head->contains("\r\n\r\n")) return;
        *head = head->left(head->indexOf("\r\n\r\n") + 4);
        answer(socket, head->split(' ').value(1));
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void answer(QTcpSocket* socket, const QByteArray& path) {
    ++requests_;
    if (path.startsWith("/endless")) {
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
      auto chunk = std::make_shared<QByteArray>(64 * 1024, 'x');
      auto more = [this, socket, chunk] {
        // Keep a little queued so the socket writes as fast as it is read.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
          socket->write(*chunk);
          endlessSent_ += chunk->size();
        }
      };
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
      more();
      return;
    }
    if (path.startsWith("/drip")) {
      ++drips_;
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n");
      auto* timer = new QTimer(socket);
      QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
      QObject::connect(socket, &QTcpSocket::disconnected, [this] { --drips_; });
      timer->start(dripMs_);
      return;
    }
    ++pictures_;
    const QByteArray png = smallPng();
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size()) +
                  "\r\nConnection: close\r\n\r\n" + png);
    socket->disconnectFromHost();
  }

  int dripMs_;
  QThread thread_;
  QObject context_;
  std::unique_ptr<QTcpServer> server_;
  quint16 port_ = 0;
  std::atomic<qint64> endlessSent_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> pictures_{0};
  std::atomic<int> drips_{0};
};

}  // namespace nolu::test
