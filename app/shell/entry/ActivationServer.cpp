#include "shell/entry/ActivationServer.h"

#include "core/DiagnosticLog.h"
#include "shell/entry/WindowFront.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTcpSocket>

namespace nolu {
namespace {

constexpr int kConnectTimeoutMs = 1000;

}  // namespace

ActivationServer::ActivationServer(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  connect(&server_, &QTcpServer::newConnection, this, &ActivationServer::acceptPending);
}

ActivationServer::~ActivationServer() {
  for (auto& [socket, connection] : connections_) {
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
  }
}

bool ActivationServer::start(const QString& profileDir) {
  error_.clear();
  if (!server_.listen(QHostAddress::LocalHost, 0)) {
    error_ = server_.errorString();
    return false;
  }
  QSaveFile file(QDir(profileDir).filePath(QLatin1String(kPortFileName)));
  const QByteArray content = QByteArray::number(server_.serverPort()) + '\n';
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
    error_ = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    // A listener nobody can find is of no use; later starts must not hang on it.
    server_.close();
    return false;
  }
  return true;
}

void ActivationServer::acceptPending() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (int(connections_.size()) >= kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      Q_EMIT connectionClosed();
      continue;
    }
    connections_.emplace(socket, Connection{});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket, false); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { readFrom(socket, true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
      // The peer's close is the normal end of input; `disconnected` follows
      // and reads the last line.
      if (error != QAbstractSocket::RemoteHostClosedError) finish(socket);
    });
    armIdleTimer(socket);
    // Bytes that arrived with the connection.
    if (socket->bytesAvailable() > 0) readFrom(socket, false);
  }
}

void ActivationServer::armIdleTimer(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  it->second.idle = clock_.singleShot(kIdleTimeoutMs, [this, socket] { finish(socket); });
}

void ActivationServer::readFrom(QTcpSocket* socket, bool endOfInput) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  QByteArray& pending = it->second.pending;
  pending += socket->readAll();
  // Lines end at a line feed, a carriage return or both.
  qsizetype start = 0;
  for (qsizetype i = 0; i < pending.size(); ++i) {
    const char c = pending.at(i);
    if (c != '\n' && c != '\r') continue;
    if (!handleLine(pending.mid(start, i - start))) {
      finish(socket);
      return;
    }
    // The handler may have ended this connection (or all of them).
    if (!connections_.count(socket)) return;
    start = i + 1;
  }
  pending.remove(0, start);
  if (endOfInput) {
    if (!pending.isEmpty()) handleLine(pending);
    finish(socket);
    return;
  }
  if (pending.size() > kMaxLineBytes) {
    finish(socket);
    return;
  }
  armIdleTimer(socket);
}

bool ActivationServer::handleLine(const QByteArray& line) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(line);
  if (decoder.hasError()) return false;
  if (text.trimmed() == QLatin1String("activate")) {
    diagnosticLog(QStringLiteral("🔌 Activation request received"));
    Q_EMIT activateRequested();
  }
  return true;
}

void ActivationServer::finish(QTcpSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  // The idle timer may be the one calling us: let it finish its signal first.
  if (auto& idle = it->second.idle) {
    idle->stop();
    idle.release()->deleteLater();
  }
  connections_.erase(it);
  QObject::disconnect(socket, nullptr, this, nullptr);
  socket->abort();
  socket->deleteLater();
  Q_EMIT connectionClosed();
}

bool startActivationServer(const QString& profileDir) {
  // Lives for the life of the process, like the lock it belongs to.
  static ActivationServer* server = nullptr;
  if (server && server->isListening()) return true;
  if (!server) {
    server = new ActivationServer();
    QObject::connect(server, &ActivationServer::activateRequested, server, [] { bringWindowToFront(); });
  }
  if (!server->start(profileDir)) {
    diagnosticLog(QStringLiteral("⚠️ Activation server unavailable: ") + server->errorString());
    return false;
  }
  return true;
}

ActivationOutcome activateRunningInstance(const QString& profileDir) {
  const auto failed = [](const QString& error) {
    diagnosticLog(QStringLiteral("⚠️ Activate existing instance failed: ") + error);
    return ActivationOutcome::Failed;
  };
  QFile file(QDir(profileDir).filePath(QLatin1String(ActivationServer::kPortFileName)));
  if (!file.exists()) return ActivationOutcome::NoPortFile;
  if (!file.open(QIODevice::ReadOnly)) return failed(file.errorString());
  // A port is a few digits; a larger file is not ours to read whole.
  const QString text = QString::fromUtf8(file.read(64)).trimmed();
  bool ok = false;
  const int port = text.toInt(&ok, 10);
  // Above 65535 a quint16 would wrap around to somebody else's port.
  if (!ok || port <= 0 || port > 65535) return ActivationOutcome::InvalidPort;

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, quint16(port));
  if (!socket.waitForConnected(kConnectTimeoutMs)) return failed(socket.errorString());
  socket.write("activate\n");
  socket.flush();
  if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(kConnectTimeoutMs)) {
    return failed(socket.errorString());
  }
  socket.disconnectFromHost();
  if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
  return ActivationOutcome::Sent;
}

}  // namespace nolu
