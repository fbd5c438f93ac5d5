#pragma once

// A chat controller over the real messaging assembly, its own store file
// and the development back end, with a fake scroll surface, the manual clock
// and the hand-pumped frame scheduler.

#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Container.h"
#include "core/i18n/Translations.h"
#include "core/memory/RenderWorkers.h"
#include "core/routes/ChatRouteTag.h"
#include "im/MessageRows.h"
#include "im/Messaging.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/store/LocalStoreChangeBus.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/DiagramLayouts.h"
#include "sessions/rest/SessionService.h"

#include "FakeChatScrollSurface.h"
#include "im/SendTestFixture.h"

#include <QCoreApplication>

namespace nolu::test {

class ChatEndToEnd : public SendEndToEnd {
 protected:
  void SetUp() override {
    SendEndToEnd::SetUp();
    sessions_ = std::make_unique<SessionService>(clock_);
    sessions_->start(server_->baseUrl(), [this](HttpClient* client) {
      HttpInterceptor bearer;
      bearer.onRequest = [this](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
        request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token_);
        co_return InterceptorVerdict::next(std::move(request));
      };
      client->addInterceptor(std::move(bearer));
    });
  }

  void TearDown() override {
    closeChat();
    // Every controller a test left open (a page torn down without closing
    // its chat) closes while the messaging core it was built over stands:
    // the container, a member, would otherwise close them after it is gone.
    container_.reset();
    sessions_.reset();
    SendEndToEnd::TearDown();
  }

  ChatServices services() {
    ChatServices s;
    s.messaging = &im_->features();
    s.sessions = sessions_.get();
    s.frames = &frames_;
    s.clock = &clock_;
    s.drafts = &ChatDraftMemory::app();
    s.draftIndex = &ChatDraftIndex::app();
    s.prefs = prefs_;
    s.agents = agents_;
    s.prewarm = prewarm_;
    s.rendering = &rendering_;
    s.diagrams = &diagrams_;
    s.translations = &Translations::app();
    s.isSignedIn = [] { return true; };
    s.self = [this] { return ChatSelfProfile{alice_, QStringLiteral("Alice"), QStringLiteral("alice"), {}}; };
    s.navigation.currentRoute = [this] { return route_; };
    s.navigation.canPop = [this] { return canPop_; };
    s.navigation.pop = [this] { navigations_.append(QStringLiteral("pop")); };
    s.navigation.resetTo = [this](const QString& r) { navigations_.append(QStringLiteral("reset ") + r); };
    s.navigation.isHomeTabRoute = [](const QString& r) { return r == QLatin1String("/home"); };
    s.navigation.openChat = [this](const QString& sid, const QString& title, const QString& type) {
      navigations_.append(QStringLiteral("open %1|%2|%3").arg(sid, title, type));
    };
    s.showToast = [this](const QString& text, bool error) { toasts_.append({text, error}); };
    s.oss = oss_;
    s.clipboard = clipboard_;
    s.fileDialogs = fileDialogs_;
    s.mediaCapture = mediaCapture_;
    s.attachmentFolder = attachmentFolder_;
    s.isFeatureOn = [this](const QString& flag) { return featureFlags_.contains(flag); };
    s.delegateEntryOf = [this](const QString& sid) { return im_->features().replies.delegateOf(sid); };
    return s;
  }

  // Opens the chat as the route binding does: registered under its tag, its
  // ready hook after the next frame, the surface attached by the page.
  ChatCtrl& openChat(const QString& sessionId, const QString& type = QStringLiteral("private"),
                     const QString& title = QStringLiteral("Bob")) {
    RouteArguments route;
    route.name = route.path = QStringLiteral("/chat");
    route.arguments = QVariantMap{
        {QStringLiteral("session_id"), sessionId}, {QStringLiteral("title"), title}, {QStringLiteral("type"), type}};
    tag_ = chatTagFor(sessionId);
    ChatCtrl* ctrl = container_.put(std::make_unique<ChatCtrl>(services(), route), {tag_});
    surface_ = std::make_unique<FakeChatScrollSurface>(window().model());
    ctrl->setScrollSurface(surface_.get());
    frames_.pumpFrame();                // ready
    QCoreApplication::processEvents();  // the session entry
    frames_.pumpFrame();                // the window's post-frame load
    return *ctrl;
  }

  ChatCtrl* chat() { return container_.find<ChatCtrl>(tag_); }

  void closeChat() {
    if (!tag_.isEmpty()) container_.remove<ChatCtrl>(tag_, true);
    surface_.reset();
  }

  // Lets the load delay pass and waits until the window holds messages.
  void loadWindow() {
    clock_.advance(ChatCtrl::kEnterDelayMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window().messageWindow().empty(); }, kWaitMs));
    settle();
  }

  // Runs frames and the debounces until nothing moves any more.
  void settle(int frames = 6) {
    for (int i = 0; i < frames; ++i) {
      QCoreApplication::processEvents();
      clock_.advance(20);
      pumpFrame();
    }
    clock_.advance(ChatCtrl::kWindowReactionDebounceMs);
    pumpFrame();
  }

  // The frame callbacks, unless a test holds them back for a while (to make
  // them wait for a real window's frame).
  void pumpFrame() {
    if (!framesHeld_) frames_.pumpFrame();
  }

  // Waits for a running page load and the frame after it.
  void finishPaging() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          pumpFrame();
          return !chat()->lifecycle().pagingBusy();
        },
        kWaitMs));
  }

  void announce(const QString& sessionId, const std::vector<Json>& rows) {
    LocalMessagesInserted event;
    event.sid = sessionId;
    for (const Json& r : rows) {
      event.msgIds.append(QString::fromStdString(r["msg_id"].get<std::string>()));
      event.messages.push_back(messageRow(r).message);
    }
    db_->changes().publish(event);
  }

  static Json rowOf(const QString& sessionId, const QString& id, qint64 createdAt, const QString& sender = "7",
                    const QString& content = "c") {
    return Json{{"msg_id", id.toStdString()},
                {"session_id", sessionId.toStdString()},
                {"sender_id", sender.toStdString()},
                {"sender_type", 1},
                {"msg_type", 1},
                {"content", content.toStdString()},
                {"created_at", createdAt}};
  }

  std::unique_ptr<SessionService> sessions_;
  ChatAgentDirectory* agents_ = nullptr;  // the user's agents; none: no agent is known
  PreferenceStore* prefs_ = nullptr;      // the composer's drafts; none: memory only
  ChatRenderPrewarm* prewarm_ = nullptr;  // none: nothing is rendered ahead
  // The chat's own memory level for its message bodies.
  MarkdownRenderCache renderCache_;
  MarkdownRendering rendering_{renderCache_, ChatMarkdownPipeline::shared(), {}};
  DiagramLayouts diagrams_{renderWorkers()};
  // Attachments (AttachmentTestFixture.h fills them).
  OssService* oss_ = nullptr;
  Clipboard* clipboard_ = nullptr;
  FileDialogs* fileDialogs_ = nullptr;
  MediaCapture* mediaCapture_ = nullptr;
  QString attachmentFolder_;
  QSet<QString> featureFlags_;  // the server features that are on
  Container container_{frames_};
  std::unique_ptr<FakeChatScrollSurface> surface_;
  bool framesHeld_ = false;
  QString tag_;
  QString route_ = QStringLiteral("/chat");
  bool canPop_ = true;
  QStringList navigations_;
  QList<std::pair<QString, bool>> toasts_;
};

}  // namespace nolu::test
