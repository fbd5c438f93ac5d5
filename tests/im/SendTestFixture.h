#pragma once

// End-to-end fixture of the send road, the message window and the history
// reads: the development back end on free ports and one client (an IM service
// with the sync and send features and its own store file) on a manual clock.

#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/http/HttpClient.h"
#include "core/json/JsonText.h"
#include "im/ImService.h"
#include "im/MessagingAssembly.h"
#include "im/PostAuthSteps.h"
#include "im/history/MessageHistory.h"
#include "im/send/SendRoad.h"
#include "im/store/LocalDb.h"
#include "im/sync/InboxCursors.h"
#include "im/window/MessageWindow.h"

#include "DevServer.h"
#include "QtPrinters.h"
#include "SignedInClient.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu {
class SessionService;
}

namespace nolu::test {

class SendEndToEnd : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 10000;

  void SetUp() override {
    SignedInServer signedIn = startSignedInServer([this] { return clock_.nowMs(); });
    ASSERT_TRUE(signedIn.server);
    server_ = std::move(signedIn.server);
    token_ = signedIn.token;
    alice_ = signedIn.userId;
    msg().setDemoAgentEnabled(false);
    bob_ = server_->addUser("bob", "bob pass");
    carol_ = server_->addUser("carol", "carol pass");
    session_ = msg().createSession("private", {alice_, bob_});
    ASSERT_FALSE(session_.isEmpty());

    HttpClientOptions http;
    http.baseUrl = server_->baseUrl();
    http_ = std::make_unique<HttpClient>(http, nullptr, &Clock::app());
    http_->addInterceptor(bearerAuth([this] { return token_; }));
    startClient();
  }

  void TearDown() override { stopClient(); }

  // A stored text message from another member, as the server's rows read.
  static Json storedRow(const QString& sessionId, const QString& id, qint64 createdAt, const QString& content) {
    return Json{{"msg_id", id.toStdString()},
                {"session_id", sessionId.toStdString()},
                {"sender_id", "7"},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", content.toStdString()},
                {"created_at", createdAt}};
  }

  // A fresh client over the same store file (a restart when one ran).
  void startClient() {
    stopClient();
    db_ = std::make_unique<LocalDb>(LocalDbDeps{storeFolder_.isEmpty() ? dir_.path() : storeFolder_});
    ASSERT_TRUE(QCoro::waitFor(db_->switchUserNamespace(alice_)).hasValue());
    auto signIn =
        signedInAuth([this] { return token_; }, [this] { return alice_; }, QStringLiteral("windows_send-test"));
    signIn->tokenExpiry = [this](qint64 expiresInSec) -> QCoro::Task<> {
      tokenExpiries_.push_back(expiresInSec);
      co_return;
    };
    ImServiceDeps options(std::move(signIn));
    options.reconnectJitterMs = [] { return qint64(0); };
    // The app's own assembly: every messaging feature, wired as it runs.
    MessagingDeps deps = plainMessagingDeps(*db_, clock_, nullptr, &frames_);
    deps.historyClient = [this] { return http_.get(); };
    deps.sessionService = sessionService_;
    deps.prewarmRenders = [this](QStringList texts, int limit) -> QCoro::Task<> {
      prewarms_.emplace_back(std::move(texts), limit);
      co_return;
    };
    deps.approvalBanner = approvalBanner_;
    deps.followUps = followUps_;
    im_ = assembleImService(std::move(options), std::move(deps));
    QCoro::waitFor(im_->reloadForUser());
    im_->setEndpointUrl(server_->imUrl());
  }

  void stopClient() {
    im_.reset();
    db_.reset();
  }

  dev::DevMessaging& msg() { return *server_->messaging(); }
  dev::ImSocketServer& ims() { return *server_->imServer(); }
  SendRoad& road() { return im_->features().sendRoad; }
  MessageWindow& window() { return im_->features().window; }
  MessageHistory& history() { return im_->features().history; }

  void connectLink() {
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, kWaitMs))
        << int(im_->stage());
  }

  void dropLink() {
    ims().dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !im_->isConnected(); }, kWaitMs));
  }

  // Lets the back-off timers run until the link is authenticated again.
  bool awaitReconnect() {
    for (int i = 0; i < 40; ++i) {
      if (QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, 200)) return true;
      clock_.advance(1000);
    }
    return false;
  }

  // Enters the session and waits for its first load: the store's rows, or
  // the server's fill of an empty store.
  void enter(const QString& sessionId) {
    const std::size_t before = window().breadcrumbs().size();
    window().enterSession(sessionId);
    frames_.pumpFrame();
    const bool loaded = QTest::qWaitFor(
        [&] {
          const auto& crumbs = window().breadcrumbs();
          for (std::size_t i = before; i < crumbs.size(); ++i) {
            const WindowBreadcrumb& c = crumbs[i];
            if (c.message != QStringLiteral("loadInitialMessages complete")) continue;
            if (c.data.value(QStringLiteral("db_count")).toInt() > 0 ||
                c.data.value(QStringLiteral("phase")).toString() == QStringLiteral("backfill_reload"))
              return true;
          }
          return false;
        },
        kWaitMs);
    ASSERT_TRUE(loaded) << "first load of " << sessionId.toStdString();
  }

  void send(const QString& content, std::optional<QStringList> visibleTo = std::nullopt,
            const QString& sessionId = QString()) {
    QCoro::waitFor(road().sendTextMessage({.content = content,
                                           .sessionId = sessionId.isEmpty() ? session_ : sessionId,
                                           .visibleTo = std::move(visibleTo)}));
  }

  // The window's message with this content; an empty message when none.
  MessageModel shown(const QString& content) {
    for (const MessageModel& m : window().messageWindow()) {
      if (m.content == content) return m;
    }
    return MessageModel();
  }

  std::vector<Json> rows(const QString& sql) { return storeRows(*db_, sql); }

  std::vector<Json> storedMessages(const QString& sessionId) {
    return rows(
        QStringLiteral("SELECT * FROM messages WHERE session_id = '%1' ORDER BY created_at, msg_id").arg(sessionId));
  }

  // The send_msg frames the server received, decoded.
  std::vector<Json> sendFrames() {
    std::vector<Json> out;
    for (const QByteArray& f : ims().receivedOf(QStringLiteral("send_msg")))
      out.push_back(Json::parse(f.toStdString()));
    return out;
  }

  int framesFor(const QString& clientMsgId) {
    int n = 0;
    for (const Json& f : sendFrames()) n += f["payload"]["client_msg_id"] == clientMsgId.toStdString() ? 1 : 0;
    return n;
  }

  static QString text(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
  }

  // Build the app's whole messaging assembly instead of the send features.
  std::vector<qint64> tokenExpiries_;  // what re_auth acks set
  ManualClock clock_;
  FrameScheduler frames_{FrameScheduler::Mode::Manual};
  // The session service of the session sync; by default one not started, so
  // no session sync runs.
  Ref<SessionService> sessionService_ = unstartedSessionService();
  QTemporaryDir dir_;
  QString storeFolder_;  // the store's folder; empty: dir_
  std::unique_ptr<dev::DevServer> server_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<LocalDb> db_;
  std::unique_ptr<ImService> im_;
  // The render prewarms the window asked for: texts and limit.
  std::vector<std::pair<QStringList, int>> prewarms_;
  // The agent side's approval banner, when a test hands the assembly one.
  std::function<void(const QString&, const QString&, const QString&)> approvalBanner_;
  // What the link runs after auth and asks of the sync and toolbars (the
  // agent side's in a fixture that attaches it).
  std::shared_ptr<ImFollowUps> followUps_ = messagingFollowUps();
  QString token_;
  QString alice_;
  QString bob_;
  QString carol_;
  QString session_;
};

}  // namespace nolu::test
