#include "shell/routes/ChatBinding.h"

#include "shell/links/AppLinks.h"

#include "agent_chat/cardviews/AgentOpenSessionCardState.h"
#include "agent_chat/cardviews/CardLinkOpening.h"
#include "auth/AuthService.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatServices.h"
#include "chat/composer/ChatDraftIndex.h"
#include "conversations/workdir/SessionListPanel.h"
#include "conversations/workdir/SessionListPanels.h"
#include "core/links/LinkSafety.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/oss/OssService.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/MediaCapture.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/UrlLauncher.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/ChatSkillUsageService.h"
#include "core/prefs/ChatThinkingCollapseService.h"
#include "core/prefs/FeatureFlagService.h"
#include "core/routes/BindingScope.h"
#include "core/routes/ChatRouteTag.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/agents/InboundAgentReplies.h"
#include "sessions/rest/SessionService.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/links/AppLinks.h"
#include "shell/markdown/AppRendering.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/AroundBindings.h"
#include "shell/routes/ConversationDrafts.h"
#include "shell/routes/OpenChatPage.h"

#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"

#include <QGuiApplication>
#include <QPointer>

namespace nolu {

ChatServices chatServicesFrom(Container& container) {
  ChatServices s;
  s.messaging = messagingOf(container.find<ImService>());
  s.frames = &FrameScheduler::app();
  ChatDrafts& drafts = chatDraftsOf(container);
  s.drafts = &drafts.memory;
  s.draftIndex = &drafts.index;
  s.prewarm = &appChatRenderPrewarm();
  s.rendering = &appMarkdownRendering();
  s.diagrams = &appDiagramLayouts();
  s.translations = &Translations::app();
  s.sessions = container.find<SessionService>();
  s.friends = container.find<ChatFriendDirectory>();
  s.agents = container.find<ChatAgentDirectory>();
  s.background = container.find<ChatBackgroundService>();
  s.fontSize = container.find<ChatFontSizeService>();
  s.prefs = Platform::app().get<PreferenceStore>();
  s.clock = &Clock::app();
  s.oss = container.find<OssService>();
  s.clipboard = Platform::app().get<Clipboard>();
  // Every link goes through the one link check, looked up at each click, so a
  // chat opened before the deferred start made it still uses it once it is.
  // A link the user chose not to open is no failure to report.
  s.openExternalLink = [&container](QUrl url) -> QCoro::Task<bool> {
    QCoro::Task<ExternalLinkOutcome> opening =
        openExternalLinkOutcome(appExternalLinkDeps(container), url.toString(QUrl::FullyEncoded));
    co_return (co_await opening) != ExternalLinkOutcome::failed;
  };
  // A card's web address: http(s) only, then the same check.
  s.openCardUrl = [&container](QString url) { return openCardUrl(appExternalLinkDeps(container), std::move(url)); };
  s.thinkingCollapse = container.find<ChatThinkingCollapseService>();
  // What was typed into open-session cards lives as long as the process.
  static OpenSessionDrafts openSessionDrafts;
  s.openSessionDrafts = &openSessionDrafts;
  s.fileDialogs = Platform::app().get<FileDialogs>();
  s.mediaCapture = Platform::app().get<MediaCapture>();
  if (AuthService* found = container.find<AuthService>()) {
    QPointer<AuthService> auth(found);
    s.isSignedIn = [auth] { return auth && auth->isLoggedIn(); };
    s.self = [auth] {
      ChatSelfProfile p;
      if (!auth || !auth->currentUser()) return p;
      const UserProfile& u = *auth->currentUser();
      p.id = u.id;
      p.nickname = u.nickname;
      p.username = u.username;
      p.avatarUrl = u.avatarUrlText();
      return p;
    };
    s.apiBaseUrl = [auth] { return auth ? auth->apiBaseUrl() : QString(); };
  }
  s.navigation.currentRoute = [] {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    return nav ? nav->currentRoute() : QString();
  };
  s.navigation.canPop = [] {
    RootRouteNavigator* nav = RootRouteNavigator::root();
    return nav && nav->canPop();
  };
  s.navigation.pop = [] {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->pop();
  };
  s.navigation.resetTo = [](const QString& route) {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->resetTo(route);
  };
  s.navigation.isHomeTabRoute = [](const QString& route) {
    return AppRoutes::homeRoutes().contains(routePathOf(route));
  };
  s.navigation.push = [](const QString& route, const QVariantMap& arguments, const QVariantMap& query) {
    if (RootRouteNavigator* nav = RootRouteNavigator::root()) nav->push(route, arguments, query);
  };
  s.navigation.openChat = [](const QString& sessionId, const QString& title, const QString& type) {
    openChatPage(sessionId, title, type);
  };
  if (FeatureFlagService* found = container.find<FeatureFlagService>()) {
    QPointer<FeatureFlagService> flags(found);
    s.isFeatureOn = [flags](const QString& flag) { return flags && flags->isEnabled(flag); };
  }
  s.showToast = [](const QString& text, bool error) { showToast(text, error); };
  if (container.isRegistered<ChatSkillUsageService>()) s.skillUsage = container.find<ChatSkillUsageService>();
  // The agent toolbar's work sessions: the conversation list's panel, shown
  // by its own view.
  s.openAgentSessions = [&container](const QString& agentId, const QString& clientType,
                                     const QString& chatSessionId) -> QObject* {
    SessionListPanels* panels =
        container.isRegistered<SessionListPanels>() ? container.find<SessionListPanels>() : nullptr;
    return panels ? panels->open(agentId, clientType, chatSessionId) : nullptr;
  };
  s.agentSessionsViewUrl = QStringLiteral("qrc:/Nolu/Conversations/qml/SessionListPanelView.qml");
  if (ImService* found = container.find<ImService>(); found && s.messaging) {
    QPointer<ImService> im(found);
    InboundAgentReplies* replies = &s.messaging->replies;
    s.delegateEntryOf = [im, replies](const QString& sessionId) -> std::optional<Json> {
      return im ? replies->delegateOf(sessionId) : std::nullopt;
    };
  }
  return s;
}

void ChatBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  const RouteArguments route = scope.route();
  const QString tag = chatControllerTag(route).value_or(QString());
  scope.lazy<ChatCtrl>(
      [container, route] {
        ChatServices services = chatServicesFrom(*container);
        if (!services.messaging) return std::unique_ptr<ChatCtrl>();
        auto chat = std::make_unique<ChatCtrl>(std::move(services), route);
        // Paused: the draft is written at once; resumed: the toolbar is asked for.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
          QObject::connect(app, &QGuiApplication::applicationStateChanged, chat.get(),
                           &ChatCtrl::onAppLifecycleChanged);
        return chat;
      },
      tag);
  scope.expose<ChatCtrl>(QStringLiteral("chatCtrl"), tag);
  bindChatMenu(scope, tag, menuExtras_);
}

}  // namespace nolu
