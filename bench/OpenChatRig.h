#pragma once
// An open chat as the user has it, for benchmarks that push into it: the
// development back end on a thread of its own, the client signed in over its
// IM link with the messaging assembly, and the chat's message list
// (ChatMessageList.qml, its rows, bubbles and tiles) in an offscreen window
// with the chat controller. The back end pushes messages as a peer would.
#include "BenchEventLoop.h"
#include "BenchServerThread.h"
#include "ChatBenchStore.h"
#include "chat/ChatCtrl.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"

#include "DevServer.h"

#include <QCoroTask>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace nolu::bench {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline qint64 statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
  return 0;
}

// Starts the resident high-water mark afresh (Linux: "5" to clear_refs).
inline void resetPeakResident() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

class OpenChatRig {
 public:
  static constexpr const char* kPeer = "10002";

  // A peer's message of the rig's session.
  Json message(const std::string& id, qint64 seq, const std::string& content) const {
    return Json{{"msg_id", id},
                {"session_id", session_},
                {"sender_id", kPeer},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", content},
                {"created_at", 1760000000000LL + seq},
                {"inbox_seq", seq},
                {"session_type", "private"}};
  }

  // Signs in and makes the session exist (one message in it), as before
  // the user opens it. `started()` tells whether that worked.
  explicit OpenChatRig(std::string session) : session_(std::move(session)) {
    dev::DevServer::Settings settings;
    settings.userName = "alice";
    settings.password = "alice pass";
    host_ = std::make_unique<ServerThread>(settings);
    if (!host_->started()) return;
    QString imUrl;
    QByteArray grantText;
    host_->run([&] {
      host_->server().messaging()->setDemoAgentEnabled(false);
      grantText = host_->server().issueSessionFor("alice");
      imUrl = host_->server().imUrl();
    });
    const Json grant = Json::parse(grantText.toStdString());
    const QString token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId_ = QString::fromStdString(grant["user"]["id"].get<std::string>());
    db_ = std::make_unique<LocalDb>(LocalDbDeps{dir_.path()});
    QCoro::waitFor(db_->switchUserNamespace(userId_));
    auto signIn = std::make_shared<test::TestImSignIn>();
    ImServiceDeps options(signIn);
    signIn->tokenValidFor = [](qint64) { return true; };
    signIn->token = [token] { return token; };
    signIn->deviceId = [] { return QStringLiteral("windows_bench"); };
    const QString userId = userId_;
    signIn->userId = [userId] { return userId; };
    im_ = assembleImService(std::move(options), plainMessagingDeps(*db_, clock_, nullptr, &frames_));
    im_->connectTo(imUrl);
    const auto pulled = [&] {
      bool seen = false;
      host_->run([&] { seen = !host_->server().imServer()->receivedOf("pull_sync").isEmpty(); });
      return seen;
    };
    if (!spinUntil(pulled, 10000)) return;
    push(message("4000000", 1, "the first message of the chat"));
    started_ = spinUntil([&] { return acked("4000000"); }, 10000);
  }

  ~OpenChatRig() {
    close();
    if (im_) im_->disconnect();
  }

  bool started() const { return started_; }
  const QString& userId() const { return userId_; }
  const QTemporaryDir& folder() const { return dir_; }
  Messaging& messaging() { return im_->features(); }

  // The back end pushes a message to the client.
  void push(const Json& message) {
    const QByteArray frame = dev::ImSocketServer::frame("push_msg", 1, message);
    pushFrame(frame);
  }
  void pushFrame(const QByteArray& frame) {
    ServerThread* host = host_.get();
    host->post([host, frame] { host->server().imServer()->push(frame); });
  }

  bool acked(const std::string& id) {
    bool seen = false;
    host_->run([&] {
      for (const QByteArray& f : host_->server().imServer()->receivedOf("push_ack"))
        if (Json::parse(f.toStdString())["payload"]["msg_id"] == id) seen = true;
    });
    return seen;
  }

  // Whether the open chat's message window holds the message.
  bool shown(const std::string& id) const {
    for (const auto& m : im_->features().window.messageWindow())
      if (m.msg_id == QString::fromStdString(id)) return true;
    return false;
  }

  // Opens the chat in its list; `adjust` may change the chat's services or
  // neighbours first. False when the chat did not show its first message.
  bool open(const std::function<void(ChatServices&, test::StandaloneChatNeighbours&)>& adjust = {}) {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    window_ = std::make_unique<QQuickWindow>();
    engine_->setIncubationController(window_->incubationController());
    window_->resize(800, 900);
    QQmlComponent component(engine_.get());
    component.setData(R"(
import QtQuick
import Nolu.Chat
Item {
  width: 800; height: 900
  property alias ctrl: list.ctrl
  ChatMessageList { id: list; anchors.fill: parent }
})",
                      QUrl());
    root_.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!root_) {
      std::printf("%s\n", qPrintable(component.errorString()));
      return false;
    }
    root_->setParentItem(window_->contentItem());
    window_->show();
    frames_.attachWindow(window_.get());
    neighbours_ = std::make_unique<test::StandaloneChatNeighbours>(clock_);
    ChatServices services = chatBenchServices(im_->features(), frames_, clock_, userId_, *neighbours_);
    if (adjust) adjust(services, *neighbours_);
    RouteArguments route;
    route.name = route.path = QStringLiteral("/chat");
    route.arguments = QVariantMap{{QStringLiteral("session_id"), QString::fromStdString(session_)}};
    chat_ = std::make_unique<ChatCtrl>(services, route);
    chat_->onInit();
    root_->setProperty("ctrl", QVariant::fromValue(chat_.get()));
    chat_->onReady();
    const bool ready = spinUntil(
        [&] {
          clock_.advance(ChatCtrl::kEnterDelayMs);
          return shown("4000000");
        },
        10000);
    spinUntil([] { return false; }, 300);
    return ready;
  }

  // Closes the chat: its controller, list, window and engine go.
  void close() {
    if (chat_) chat_->onClose();
    if (root_) root_->setProperty("ctrl", QVariant());
    chat_.reset();
    neighbours_.reset();
    root_.reset();
    window_.reset();
    engine_.reset();
  }

 private:
  std::string session_;
  QString userId_;
  std::unique_ptr<ServerThread> host_;
  QTemporaryDir dir_;
  std::unique_ptr<LocalDb> db_;
  ManualClock clock_;
  FrameScheduler frames_;
  std::unique_ptr<ImService> im_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
  std::unique_ptr<test::StandaloneChatNeighbours> neighbours_;  // before the chat: it goes first
  std::unique_ptr<ChatCtrl> chat_;
  bool started_ = false;
};

}  // namespace nolu::bench
