/*
 * Launches a Janus server, or uses one named by the environment, and speaks its JSON protocol over
 * one WebSocket. The first request sets off a chain: start the server, connect with retries,
 * create a session and attach an audiobridge handle shared by room requests. Requests made before
 * the session exists wait in a queue and get their ids when it is flushed; later ones go out
 * directly. An outgoing request carries a transaction name, under which its callback waits for the
 * reply. When the socket is lost, the ids are cleared and the waiting callbacks get an error.
 */
#include "DevJanus.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <csignal>
#endif

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

// Port 0 lets the system choose. The probe closes on return, so the number is a likely free port
// and not a reserved one.
quint16 freeTcpPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

// 18 bytes give 24 Base64 characters without padding. The URL alphabet has no quote or backslash,
// so the key fits into a quoted configuration string.
QString randomKey() {
  QByteArray bytes(18, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The file closes on return, so its text is written out before the server starts.
bool writeFile(const QString& path, const QString& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(text.toUtf8()) >= 0;
}

// Reads an error of the protocol itself; an error from the plugin comes inside plugindata and is
// picked up in onText().
QString errorOf(const Json& frame) {
  const Json error = frame.value("error", Json::object());
  return QString::fromStdString(error.value("reason", std::string("janus error")));
}

constexpr int kConnectTries = 200;  // 25 ms apart: 5 s for the server to come up

}  // namespace

DevJanus::DevJanus(QObject* parent) : QObject(parent) {
  // The configuration written below ends a session after 60 s of silence. At 25 s two frames fall
  // into that time, so one may be late.
  keepAlive_.setInterval(25'000);
  connect(&keepAlive_, &QTimer::timeout, this, [this] {
    if (!socket_ || session_ == 0) return;
    // The fixed name "ka" cannot match a waiting callback, whose names start with "d", so replies
    // to it are ignored.
    Json frame = {{"janus", "keepalive"}, {"session_id", session_}, {"transaction", "ka"}};
    socket_->sendTextMessage(QString::fromStdString(frame.dump()));
  });
}

DevJanus::~DevJanus() {
  if (socket_) {
    // Signals are disconnected first, so that the abort does not run the loss handling on an
    // object being destroyed.
    socket_->disconnect(this);
    socket_->abort();
    delete socket_.data();
  }
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    // Waits for the process to end, at most 2 s, before the temporary folder it uses is removed
    // with the members.
    process_->waitForFinished(2000);
    delete process_;
  }
}

// Turns true as soon as the session is created, which is before the room handle is attached.
bool DevJanus::isRunning() const {
  return socket_ && socket_->state() == QAbstractSocket::ConnectedState && session_ != 0;
}

// Requests call this first; it returns at once when the connection is up or on its way.
void DevJanus::ensureStarted() {
  if (isRunning() || connecting_) return;
  const QString externalUrl = qEnvironmentVariable("NOLU_DEV_JANUS_URL");
  // With an outside server no process is launched, and the admin key has to come from the
  // environment too.
  if (!externalUrl.isEmpty()) {
    external_ = true;
    clientUrl_ = externalUrl;
    adminKey_ = qEnvironmentVariable("NOLU_DEV_JANUS_ADMIN_KEY");
  } else if (!startProcess()) {
    failAll(QStringLiteral("the media server did not start"));
    return;
  }
  // Set before connecting, so that further requests queue up and do not start a second attempt.
  connecting_ = true;
  connectTries_ = 0;
  connectSocket();
}

bool DevJanus::startProcess() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("janus"));
  if (program.isEmpty()) {
    qWarning("nolu-devserver: janus is not installed; calls have no media room");
    return false;
  }
  const quint16 wsPort = freeTcpPort();
  if (wsPort == 0) return false;
  dir_ = std::make_unique<QTemporaryDir>();
  if (!dir_->isValid()) return false;
  adminKey_ = randomKey();
  // Media ports in a block of their own, so that servers side by side seldom
  // meet.
  const int block = 20000 + int(QRandomGenerator::global()->bounded(40)) * 1000;
  const QString folder = dir_->path();
  const QString libs = QStringLiteral("/usr/lib/x86_64-linux-gnu/janus");
  // The port block is split in two: 23000 gives 23000 to 23499 here and 23500 to 23999 to the
  // audiobridge, so the ranges do not overlap. The admin secret is random and not kept, as nothing
  // in this class uses it.
  const QString general =
      QStringLiteral(
          "general: {\n configs_folder = \"%1\"\n plugins_folder = \"%2/plugins\"\n transports_folder = "
          "\"%2/transports\"\n"
          " events_folder = \"%2/events\"\n loggers_folder = \"%2/loggers\"\n debug_level = 3\n"
          " admin_secret = \"%3\"\n session_timeout = 60\n}\n"
          "certificates: {}\n"
          "media: { rtp_port_range = \"%4-%5\" }\n"
          "nat: { nice_debug = false ignore_mdns = true ice_enforce_list = \"127.0.0.1\" }\n"
          "plugins: { disable = \"libjanus_voicemail.so,libjanus_recordplay.so,libjanus_sip.so,libjanus_nosip.so,"
          "libjanus_streaming.so,libjanus_textroom.so,libjanus_videocall.so,libjanus_videoroom.so,"
          "libjanus_echotest.so,libjanus_lua.so,libjanus_duktape.so\" }\n"
          "transports: { disable = \"libjanus_http.so,libjanus_mqtt.so,libjanus_nanomsg.so,libjanus_pfunix.so,"
          "libjanus_rabbitmq.so\" }\n"
          "events: { broadcast = false }\n"
          "loggers: { disable = \"libjanus_jsonlog.so\" }\n")
          .arg(folder, libs, randomKey())
          .arg(block)
          .arg(block + 499);
  // The WebSocket transport is the one the client uses, so its port must be the one put into
  // clientUrl_.
  const QString transport =
      QStringLiteral(
          "general: { json = \"compact\" ws = true ws_port = %1 ws_ip = \"127.0.0.1\" wss = false ws_logging = \"\" }\n"
          "admin: { admin_ws = false admin_wss = false }\n")
          .arg(wsPort);
  // The key must equal adminKey_, which roomRequest() adds to its bodies. String ids are on
  // because rooms are named by text, as in listParticipants().
  const QString audiobridge =
      QStringLiteral(
          "general: { admin_key = \"%1\" string_ids = true rtp_port_range = \"%2-%3\" local_ip = \"127.0.0.1\""
          " events = false }\n")
          .arg(adminKey_)
          .arg(block + 500)
          .arg(block + 999);
  if (!writeFile(folder + QStringLiteral("/janus.jcfg"), general) ||
      !writeFile(folder + QStringLiteral("/janus.transport.websockets.jcfg"), transport) ||
      !writeFile(folder + QStringLiteral("/janus.plugin.audiobridge.jcfg"), audiobridge))
    return false;

  process_ = new QProcess(this);
  process_->setProgram(program);
  process_->setArguments({QStringLiteral("-C"), folder + QStringLiteral("/janus.jcfg"), QStringLiteral("-F"), folder,
                          QStringLiteral("-L"), folder + QStringLiteral("/janus.log"),
                          QStringLiteral("--disable-colors")});
  // Console output is discarded; the log goes to a file in the temporary folder.
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
  // The server goes with the back end, also when the back end is killed.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
  connect(process_, &QProcess::finished, this, [this] {
    session_ = 0;
    roomHandle_ = 0;
    if (socket_) socket_->abort();
  });
  process_->start();
  // This waits for the program to start, not for its port to open; the retries in connectSocket()
  // cover that.
  if (!process_->waitForStarted(5000)) {
    delete process_;
    process_ = nullptr;
    return false;
  }
  clientUrl_ = QStringLiteral("ws://127.0.0.1:%1/").arg(wsPort);
  return true;
}

void DevJanus::connectSocket() {
  // Each attempt uses a new socket. The old one is disconnected from this object first, and
  // deleted later because the call may come from inside one of its signals.
  if (socket_) {
    socket_->disconnect(this);
    socket_->deleteLater();
  }
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  connect(socket_, &QWebSocket::textMessageReceived, this, &DevJanus::onText);
  connect(socket_, &QWebSocket::connected, this, [this] {
    Json create = {{"janus", "create"}};
    send(create, [this](const Reply& reply) {
      if (!reply.error.isEmpty()) {
        connecting_ = false;
        failAll(reply.error);
        return;
      }
      session_ = reply.data.value("id", qint64(0));
      // Attaching needs the session id, so it can be sent only from the reply to create.
      Json attachFrame = {{"janus", "attach"}, {"plugin", "janus.plugin.audiobridge"}, {"session_id", session_}};
      send(attachFrame, [this](const Reply& attached) {
        connecting_ = false;
        if (!attached.error.isEmpty()) {
          failAll(attached.error);
          return;
        }
        roomHandle_ = attached.data.value("id", qint64(0));
        keepAlive_.start();
        // Flushing waits for the room handle, because queued messages with handle 0 take it over
        // there.
        flush();
      });
    });
  });
  // A refused connection reports an error and no disconnect; a dropped one
  // both: handled once per socket.
  auto gone = [this, socket = socket_.data()] {
    // The lambda knows its own socket, so a signal from one already replaced is ignored.
    if (socket != socket_.data() || socket->property("gone").toBool()) return;
    socket->setProperty("gone", true);
    // Read before the session is cleared; it separates the loss of a working connection from a
    // failed attempt.
    const bool wasRunning = session_ != 0;
    session_ = 0;
    roomHandle_ = 0;
    keepAlive_.stop();
    // Retries apply while no session has existed and, for an own process, while it still runs. The
    // counter goes up before the comparison, so 200 attempts are made in all.
    if (connecting_ && !wasRunning && ++connectTries_ < kConnectTries &&
        (external_ || (process_ && process_->state() != QProcess::NotRunning))) {
      // Not listening yet.
      QTimer::singleShot(25, this, [this] { connectSocket(); });
      return;
    }
    // Cleared before the callbacks run, so that one which asks again can start a new connection.
    connecting_ = false;
    failAll(QStringLiteral("the media server went away"));
    if (wasRunning) Q_EMIT lost();
  };
  connect(socket_, &QWebSocket::disconnected, this, gone);
  connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, gone);
  QWebSocketHandshakeOptions options;
  // Janus serves its API over WebSockets under this subprotocol name.
  options.setSubprotocols({QStringLiteral("janus-protocol")});
  socket_->open(QNetworkRequest(QUrl(clientUrl_)), options);
}

// The counter makes names unique: d1, d2 and so on. Without a callback nothing is stored, and
// onText() drops the reply.
void DevJanus::send(Json frame, ReplyCallback done) {
  const QString transaction = QStringLiteral("d%1").arg(++counter_);
  frame["transaction"] = transaction.toStdString();
  if (done) inFlight_.insert(transaction, std::move(done));
  if (socket_) socket_->sendTextMessage(QString::fromStdString(frame.dump()));
}

void DevJanus::flush() {
  // The queue is moved aside first, so anything queued meanwhile goes into a fresh list. The
  // explicit clear is needed because a moved-from vector has no specified content.
  std::vector<Pending> queued = std::move(queued_);
  queued_.clear();
  for (Pending& p : queued) {
    p.frame["session_id"] = session_;
    // Handle 0 stands for the shared room handle, unknown when the message was queued. Attach
    // frames have no handle_id and are left alone.
    if (p.frame.contains("handle_id") && p.frame["handle_id"] == 0) p.frame["handle_id"] = roomHandle_;
    send(std::move(p.frame), std::move(p.done));
  }
  auto ready = std::move(whenReady_);
  whenReady_.clear();
  for (auto& f : ready) f();
}

// The lists are emptied before the callbacks run, since a callback may make a new request that
// must not fail with the old ones. Functions in whenReady_ are dropped uncalled.
void DevJanus::failAll(const QString& error) {
  const auto inFlight = inFlight_;
  inFlight_.clear();
  std::vector<Pending> queued = std::move(queued_);
  queued_.clear();
  whenReady_.clear();
  for (const auto& done : inFlight) done(Reply{Json(), Json(), error});
  // Queued requests may have no callback, whereas send() does not store an empty one in inFlight_.
  for (Pending& p : queued)
    if (p.done) p.done(Reply{Json(), Json(), error});
}

void DevJanus::onText(const QString& text) {
  const Json frame = Json::parse(text.toStdString(), nullptr, false);
  if (!frame.is_object()) return;
  const std::string kind = frame.value("janus", std::string());
  const QString transaction = QString::fromStdString(frame.value("transaction", std::string()));
  // An ack says that the request was accepted; the result follows under the same transaction, so
  // the callback has to stay.
  if (kind == "ack") return;
  // An event that no request waits for was sent by the plugin on its own, and goes out as a signal
  // with the handle it came from.
  if (kind == "event" && (transaction.isEmpty() || !inFlight_.contains(transaction))) {
    const Json data = frame.value("plugindata", Json::object()).value("data", Json::object());
    Q_EMIT handleEvent(frame.value("sender", qint64(0)), data);
    return;
  }
  if (!inFlight_.contains(transaction)) return;
  // Taken out before it is called, so it runs once and may send new requests.
  const ReplyCallback done = inFlight_.take(transaction);
  if (kind == "error") {
    done(Reply{Json(), Json(), errorOf(frame)});
    return;
  }
  Reply reply;
  if (frame.contains("plugindata")) {
    reply.data = frame["plugindata"].value("data", Json::object());
    // The plugin reports failure inside an ordinary event. The value is dumped as JSON, so a text
    // keeps its quotes; the data stays available beside the error.
    if (reply.data.contains("error")) reply.error = QString::fromStdString(reply.data["error"].dump());
  } else {
    reply.data = frame.value("data", Json::object());
  }
  reply.jsep = frame.value("jsep", Json());
  done(reply);
}

// The caller gets a handle of its own, or 0 when the request failed.
void DevJanus::attach(std::function<void(qint64)> done) {
  ensureStarted();
  Json frame = {{"janus", "attach"}, {"plugin", "janus.plugin.audiobridge"}};
  ReplyCallback callback = [done](const Reply& reply) {
    done(reply.error.isEmpty() ? reply.data.value("id", qint64(0)) : 0);
  };
  if (isRunning()) {
    frame["session_id"] = session_;
    send(std::move(frame), std::move(callback));
  } else {
    // The session id is left out here; flush() adds it.
    queued_.push_back({QString(), std::move(frame), std::move(callback)});
  }
}

// Handle 0 addresses the shared room handle, filled in here when running and otherwise by flush().
void DevJanus::message(qint64 handle, Json body, ReplyCallback done) {
  ensureStarted();
  Json frame = {{"janus", "message"}, {"handle_id", handle}, {"body", std::move(body)}};
  if (isRunning()) {
    frame["session_id"] = session_;
    if (handle == 0) frame["handle_id"] = roomHandle_;
    send(std::move(frame), std::move(done));
  } else {
    queued_.push_back({QString(), std::move(frame), std::move(done)});
  }
}

void DevJanus::detach(qint64 handle) {
  // Handles belong to a session, so without one there is nothing to detach and nothing is queued.
  if (!isRunning() || handle == 0) return;
  send({{"janus", "detach"}, {"session_id", session_}, {"handle_id", handle}}, nullptr);
}

void DevJanus::roomRequest(Json body, ReplyCallback done) {
  // Must come before the key is read, because starting the server is what creates it; the call
  // inside message() would be too late.
  ensureStarted();
  body["admin_key"] = adminKey_.toStdString();
  message(0, std::move(body), std::move(done));
}

void DevJanus::kill() {
  // Affects a process launched here; with an outside server there is none and nothing happens.
  if (process_) process_->kill();
}

// Goes through message() directly, so the admin key is not added.
void DevJanus::listParticipants(const QString& room, ReplyCallback done) {
  message(0, {{"request", "listparticipants"}, {"room", room.toStdString()}}, std::move(done));
}

}  // namespace nolu::dev
