#pragma once

// A chat controller over the real messaging assembly, its own store file
// and the development back end, with a fake scroll surface, the manual clock
// and the hand-pumped frame scheduler.

#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Container.h"
#include "core/i18n/Translations.h"
#include "core/routes/ChatRouteTag.h"
#include "im/MessageRows.h"
#include "im/Messaging.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/store/LocalStoreChangeBus.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "sessions/rest/SessionService.h"

#include "FakeChatScrollSurface.h"
#include "chat/StandaloneChatServices.h"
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

  // The chat's navigation over the fixture's route, pop flag and log.
  class FixtureNavigation : public ChatNavigation {
   public:
    explicit FixtureNavigation(ChatEndToEnd& f) : f_(f) {}
    QString currentRoute() const override { return f_.route_; }
    bool canPop() const override { return f_.canPop_; }
    void pop() override { f_.navigations_.append(QStringLiteral("pop")); }
    void resetTo(const QString& r) override { f_.navigations_.append(QStringLiteral("reset ") + r); }
    bool isHomeTabRoute(const QString& r) const override { return r == QLatin1String("/home"); }
    void push(const QString&, const QVariantMap&, const QVariantMap&) override {}
    void openChat(const QString& sid, const QString& title, const QString& type) override {
      f_.navigations_.append(QStringLiteral("open %1|%2|%3").arg(sid, title, type));
    }

   private:
    ChatEndToEnd& f_;
  };

  ChatServices services() {
    standalone_.account.profile = ChatSelfProfile{alice_, QStringLiteral("Alice"), QStringLiteral("alice"), {}};
    ChatServices s =
        standalone_.services(im_->features(), frames_, clock_, ChatDraftMemory::app(), ChatDraftIndex::app(),
                             prewarm_ ? *prewarm_ : ownPrewarm_, rendering_, Translations::app());
    s.sessions = *sessions_;
    s.prefs = Maybe<PreferenceStore>::fromPointer(prefs_);
    if (agents_) s.agents = *agents_;
    s.navigation = navigation_;
    s.showToast = [this](const QString& text, bool error) { toasts_.append({text, error}); };
    if (oss_) s.oss = *oss_;
    if (clipboard_) s.clipboard = *clipboard_;
    if (fileDialogs_) s.fileDialogs = *fileDialogs_;
    if (nativeChannels_) s.nativeChannels = *nativeChannels_;
    // The hosts' pickers over this fixture's link and signed-in REST client.
    remoteFiles_ = std::make_unique<AgentHostPickers>(AgentHostPickersDeps{
        .im = *im_,
        .sessions = *sessions_,
        .server = standalone_.fileServer,
        .prompts = standalone_.transferPrompts,
        .preferences = Maybe<PreferenceStore>::fromPointer(prefs_),
        .clock = clock_,
    });
    s.remoteFiles = *remoteFiles_;
    s.mediaCapture = Maybe<MediaCapture>::fromPointer(mediaCapture_);
    s.attachmentFolder = attachmentFolder_;
    s.isFeatureOn = [this](const QString& flag) { return featureFlags_.contains(flag); };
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
  std::unique_ptr<AgentHostPickers> remoteFiles_;
  ChatAgentDirectory* agents_ = nullptr;  // the user's agents; none: no agent is known
  PreferenceStore* prefs_ = nullptr;      // the composer's drafts; none: memory only
  ChatRenderPrewarm* prewarm_ = nullptr;  // none: the fixture's own, which renders into a memory no body reads
  // The chat's own memory level for its message bodies.
  MarkdownRenderCache renderCache_;
  MarkdownRendering rendering_{renderCache_, ChatMarkdownPipeline::shared(), {}};
  MarkdownRenderCache aheadCache_;
  ChatRenderPrewarm ownPrewarm_{MarkdownRendering{aheadCache_, ChatMarkdownPipeline::shared(), {}}};
  // The chat's other neighbours (before the container: its chats go first).
  FixtureNavigation navigation_{*this};
  StandaloneChatNeighbours standalone_{clock_};
  // Attachments (AttachmentTestFixture.h fills them; none: the fixture's own).
  OssService* oss_ = nullptr;
  Clipboard* clipboard_ = nullptr;
  FileDialogs* fileDialogs_ = nullptr;
  NativeChannels* nativeChannels_ = nullptr;  // none: nothing answers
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
