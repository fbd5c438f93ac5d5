#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QWebSocket;

namespace nolu::dev {

// The media server of the development back end: a Janus with a configuration
// of its own (a temporary folder: the WebSocket transport on a free loopback
// port, the AudioBridge plug-in only, rooms made by this server alone with
// an admin key), started on first need, or one that runs already
// (`NOLU_DEV_JANUS_URL` with `NOLU_DEV_JANUS_ADMIN_KEY`). Requests wait until
// it answers.
class DevJanus : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  // A plugin answer (`plugindata.data`) and its jsep; `error` set when none.
  struct Reply {
    Json data;
    Json jsep;
    QString error;
  };
  using ReplyCallback = std::function<void(const Reply&)>;

  explicit DevJanus(QObject* parent = nullptr);
  ~DevJanus() override;

  // Starts (or reaches) the server when it is not running yet.
  void ensureStarted();
  bool isRunning() const;
  // The WebSocket address clients join rooms on ("ws://127.0.0.1:<port>/").
  QString clientUrl() const { return clientUrl_; }
  QString adminKey() const { return adminKey_; }

  // Attaches a handle of the AudioBridge plug-in (one per participant this
  // server adds, plus one for the rooms); 0 on failure.
  void attach(std::function<void(qint64 handle)> done);
  // A message to a handle; the callback gets its answer (an event or a
  // synchronous reply).
  void message(qint64 handle, Json body, ReplyCallback done);
  void detach(qint64 handle);
  // Room requests on the server's own handle.
  void roomRequest(Json body, ReplyCallback done);

  // ---- for tests ----
  // Ends the process at once (SIGKILL), as a crash would.
  void kill();
  // The server's process id (0 when it is not ours or not running).
  qint64 processId() const { return process_ ? process_->processId() : 0; }
  // The participants of a room as the server lists them; an error when the
  // room does not exist.
  void listParticipants(const QString& room, ReplyCallback done);

 Q_SIGNALS:
  // The connection to the server went (it stopped or was killed).
  void lost();
  // A plugin event for a handle that answers no request.
  void handleEvent(qint64 handle, const nlohmann::ordered_json& data);

 private:
  struct Pending {
    QString transaction;
    Json frame;
    ReplyCallback done;
    bool wantsSession = true;
  };
  bool startProcess();
  void connectSocket();
  void onText(const QString& text);
  void send(Json frame, ReplyCallback done);
  void flush();
  void failAll(const QString& error);

  std::unique_ptr<QTemporaryDir> dir_;
  QProcess* process_ = nullptr;
  QPointer<QWebSocket> socket_;
  QString clientUrl_;
  QString adminKey_;
  qint64 session_ = 0;
  qint64 roomHandle_ = 0;
  bool connecting_ = false;
  bool external_ = false;
  int connectTries_ = 0;
  QTimer keepAlive_;
  std::vector<Pending> queued_;             // waiting for the session
  QHash<QString, ReplyCallback> inFlight_;  // by transaction
  std::vector<std::function<void()>> whenReady_;
  quint64 counter_ = 0;
};

}  // namespace nolu::dev
