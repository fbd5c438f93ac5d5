#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <map>
#include <memory>

class QTcpSocket;

namespace nolu {

// The running instance's loopback listener. A later start of the same
// profile connects and sends the line "activate"; every such line (trimmed)
// asks for the window to come to the front. The server never writes.
//
// Each connection is closed at the end of its input, on an error, on
// malformed UTF-8, on a line longer than kMaxLineBytes and after
// kIdleTimeoutMs without input, and at most kMaxConnections are open at once
// (further ones are closed at once), so that stray or hostile local clients
// cannot pile up sockets or memory.
class ActivationServer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr qsizetype kMaxLineBytes = 4096;
  static constexpr qint64 kIdleTimeoutMs = 30'000;
  static constexpr const char* kPortFileName = "ipc_port";

  explicit ActivationServer(Clock& clock = Clock::app(), QObject* parent = nullptr);
  ~ActivationServer() override;

  // Binds 127.0.0.1 on a port the system picks and writes the port, in
  // decimal and a line feed, to "ipc_port" in the folder. On failure the
  // server is not listening and errorString() says why.
  bool start(const QString& profileDir);
  bool isListening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  QString errorString() const { return error_; }
  int connectionCount() const { return int(connections_.size()); }

 Q_SIGNALS:
  // One per line that reads "activate" after trimming white space.
  void activateRequested();
  // A connection was closed by us (end of input, error, idle, over the cap).
  void connectionClosed();

 private:
  struct Connection {
    QByteArray pending;  // bytes of the line not yet ended
    std::unique_ptr<Timer> idle;
  };

  void acceptPending();
  void readFrom(QTcpSocket* socket, bool endOfInput);
  bool handleLine(const QByteArray& line);
  void armIdleTimer(QTcpSocket* socket);
  void finish(QTcpSocket* socket);

  Clock& clock_;
  QTcpServer server_;
  QString error_;
  std::map<QTcpSocket*, Connection> connections_;
};

// Starts the process-wide activation server for the profile folder; its
// "activate" lines run bringWindowToFront. Failures are logged
// ("⚠️ Activation server unavailable: ...") and the process goes on without.
bool startActivationServer(const QString& profileDir);

enum class ActivationOutcome {
  Sent,         // "activate" was delivered to the port in "ipc_port"
  NoPortFile,   // nothing to connect to
  InvalidPort,  // the port file holds no port number (0, text, nothing)
  Failed,       // unreadable file, no listener, connect time-out (logged)
};

// Asks the instance that holds the profile's lock to come to the front: reads
// "ipc_port" in the profile folder, connects to that loopback port (1 s
// connect time-out) and sends "activate\n".
ActivationOutcome activateRunningInstance(const QString& profileDir);

}  // namespace nolu
