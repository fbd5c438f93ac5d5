#include "shell/entry/ActivationServer.h"

#include "core/DiagnosticLog.h"
#include "core/platform/DeepLinks.h"
#include "core/platform/Platform.h"
#include "shell/entry/WindowFront.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringDecoder>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace nolu {
namespace {

constexpr int kConnectTimeoutMs = 1000;

QString socketPathIn(const QString& profileDir) {
#ifdef Q_OS_WIN
  // A named pipe, which lives outside the folder: named after the folder.
  const QByteArray folder = QDir(profileDir).absolutePath().toUtf8();
  return QStringLiteral("nolu-activation-") +
         QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(32));
#else
  return QDir(profileDir).filePath(QLatin1String(ActivationServer::kSocketFileName));
#endif
}

bool serverMayExist(const QString& path) {
#ifdef Q_OS_WIN
  Q_UNUSED(path);
  return true;
#else
  return QFileInfo::exists(path);
#endif
}

// The folder and the socket's mode already keep other users out; where the
// system names the peer, a peer of another user is refused as well.
bool peerIsThisUser(QLocalSocket* socket) {
#ifdef Q_OS_LINUX
  struct ucred credentials {};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::geteuid();
#else
  Q_UNUSED(socket);
  return true;
#endif
}

}  // namespace

ActivationServer::ActivationServer(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &ActivationServer::acceptPending);
}

ActivationServer::~ActivationServer() {
  for (auto& [socket, connection] : connections_) {
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
  }
}

bool ActivationServer::start(const QString& profileDir) {
  error_.clear();
  if (!QFileInfo(profileDir).isDir()) {
    error_ = QStringLiteral("no profile folder %1").arg(profileDir);
    return false;
  }
  const QString path = socketPathIn(profileDir);
  // Whatever is there is a leftover: the caller holds the profile's lock.
  QLocalServer::removeServer(path);
  if (!server_.listen(path)) {
    error_ = QStringLiteral("cannot listen on %1: %2").arg(path, server_.errorString());
    return false;
  }
  return true;
}

void ActivationServer::acceptPending() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    if (int(connections_.size()) >= kMaxConnections || !peerIsThisUser(socket)) {
      socket->abort();
      socket->deleteLater();
      Q_EMIT connectionClosed();
      continue;
    }
    Connection& connection = connections_[socket];
    // One deadline per connection, not renewed by input: a client that
    // trickles bytes cannot keep its slot.
    connection.deadline = clock_.singleShot(kConnectionDeadlineMs, [this, socket] { finish(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket, false); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { readFrom(socket, true); });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket](QLocalSocket::LocalSocketError error) {
      // The peer's close is the normal end of input; `disconnected` follows
      // and reads the last line.
      if (error != QLocalSocket::PeerClosedError) finish(socket);
    });
    // Bytes that arrived with the connection.
    if (socket->bytesAvailable() > 0) readFrom(socket, false);
  }
}

void ActivationServer::readFrom(QLocalSocket* socket, bool endOfInput) {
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
  if (pending.size() > kMaxLineBytes) finish(socket);
}

bool ActivationServer::handleLine(const QByteArray& line) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(line);
  if (decoder.hasError()) return false;
  const QString trimmed = text.trimmed();
  if (trimmed == QLatin1String("activate")) {
    diagnosticLog(QStringLiteral("🔌 Activation request received"));
    Q_EMIT activateRequested();
  } else if (trimmed.startsWith(QLatin1String("open "))) {
    // What the link is is checked where it is read.
    Q_EMIT linkRequested(trimmed.mid(5).trimmed());
  }
  return true;
}

void ActivationServer::finish(QLocalSocket* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  // The deadline timer may be the one calling us: let it finish its signal first.
  if (auto& deadline = it->second.deadline) {
    deadline->stop();
    deadline.release()->deleteLater();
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
    server = new ActivationServer(Clock::app());
    QObject::connect(server, &ActivationServer::activateRequested, server, [] { bringWindowToFront(); });
    QObject::connect(server, &ActivationServer::linkRequested, server, [](const QString& link) {
      if (DeepLinks* links = Platform::app().get<DeepLinks>()) links->deliver(link);
    });
  }
  if (!server->start(profileDir)) {
    diagnosticLog(QStringLiteral("⚠️ Activation server unavailable: ") + server->errorString());
    return false;
  }
  return true;
}

ActivationOutcome activateRunningInstance(const QString& profileDir, const QStringList& links) {
  const auto failed = [](const QString& error) {
    diagnosticLog(QStringLiteral("⚠️ Activate existing instance failed: ") + error);
    return ActivationOutcome::Failed;
  };
  const QString path = socketPathIn(profileDir);
  if (!serverMayExist(path)) return ActivationOutcome::NoServer;

  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return failed(socket.errorString());
  for (const QString& link : links) {
    // One line each: a link with a line break in it is no link.
    if (link.contains(u'\n') || link.contains(u'\r')) continue;
    socket.write("open " + link.toUtf8() + '\n');
  }
  socket.write("activate\n");
  socket.flush();
  if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(kConnectTimeoutMs)) {
    return failed(socket.errorString());
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectTimeoutMs);
  return ActivationOutcome::Sent;
}

QString activationSocketPath(const QString& profileDir) { return socketPathIn(profileDir); }

}  // namespace nolu
