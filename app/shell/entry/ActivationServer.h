#pragma once

#include "core/Clock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QLocalSocket;

namespace nolu {

// The running instance's listener: a Unix-domain socket ("activation.sock")
// in the profile folder, which only the user can reach (the folder is
// private and the socket made user-only; a peer of another user is refused
// where the system names it). A later start of the same profile connects
// and sends the line "activate"; every such line (trimmed) asks for the
// window to come to the front, and a line "open <link>" hands on the link
// that start was given. The server never writes.
//
// Each connection is closed at the end of its input, on an error, on
// malformed UTF-8, on a line longer than kMaxLineBytes and at the latest
// kConnectionDeadlineMs after it was accepted (however it trickles), and at
// most kMaxConnections are open at once (further ones are closed at once),
// so that stray or hostile clients cannot pile up sockets or memory, nor
// hold every slot.
class ActivationServer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr qsizetype kMaxLineBytes = 4096;
  static constexpr qint64 kConnectionDeadlineMs = 5'000;
  static constexpr const char* kSocketFileName = "activation.sock";

  explicit ActivationServer(Clock& clock, QObject* parent = nullptr);
  ~ActivationServer() override;

  // Listens on "activation.sock" in the folder (a socket left by an instance
  // that ended without cleaning up is replaced: the caller holds the
  // profile's lock). On failure the server is not listening and
  // errorString() says why.
  bool start(const QString& profileDir);
  bool isListening() const { return server_.isListening(); }
  QString socketPath() const { return server_.fullServerName(); }
  QString errorString() const { return error_; }
  int connectionCount() const { return int(connections_.size()); }

 Q_SIGNALS:
  // One per line that reads "activate" after trimming white space.
  void activateRequested();
  // One per line "open <link>": a link the later start was given.
  void linkRequested(const QString& link);
  // A connection was closed by us (end of input, error, deadline, over the cap).
  void connectionClosed();

 private:
  struct Connection {
    QByteArray pending;  // bytes of the line not yet ended
    std::unique_ptr<Timer> deadline;
  };

  void acceptPending();
  void readFrom(QLocalSocket* socket, bool endOfInput);
  bool handleLine(const QByteArray& line);
  void finish(QLocalSocket* socket);

  Clock& clock_;
  QLocalServer server_;
  QString error_;
  std::map<QLocalSocket*, Connection> connections_;
};

// Where the running instance of the profile in that folder listens.
QString activationSocketPath(const QString& profileDir);

// Starts the process-wide activation server for the profile folder; its
// "activate" lines run bringWindowToFront. Failures are logged
// ("⚠️ Activation server unavailable: ...") and the process goes on without.
bool startActivationServer(const QString& profileDir);

enum class ActivationOutcome {
  Sent,      // "activate" was delivered
  NoServer,  // no socket in the profile folder: nothing to connect to
  Failed,    // no listener behind it, connect time-out (logged)
};

// Asks the instance that holds the profile's lock to come to the front:
// connects to "activation.sock" in the profile folder (1 s time-out), sends
// "open <link>\n" for each link this start was given, then "activate\n".
ActivationOutcome activateRunningInstance(const QString& profileDir, const QStringList& links = {});

}  // namespace nolu
