/*
 * Gathers what a chat needs from the container, the platform and the app-wide singletons into one
 * ChatServices value, and registers the chat controller built from it for a route. The binding
 * hands over a factory; the controller's first lookup runs it, and that is when chatServicesFrom
 * resolves the services. Some fields refer to objects that live outside the chat, others are
 * callbacks that look up their target when called, so the session panels may be registered after
 * the chat is built. Drafts and neighbours are shared by the chats of one container.
 */
#include "shell/routes/ChatBinding.h"

#include "shell/links/AppLinks.h"

#include "agent_chat/AgentChat.h"
#include "agent_chat/cardviews/AgentOpenSessionCardState.h"
#include "agent_chat/cardviews/CardLinkOpening.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "audit_skills/skills/SkillLibraryPanelState.h"
#include "auth/AuthService.h"
#include "chat/ChatCtrl.h"
#include "chat/ChatServices.h"
#include "chat/composer/ChatDraftIndex.h"
#include "conversations/workdir/SessionListPanel.h"
#include "conversations/workdir/SessionListPanels.h"
#include "core/dialogs/DialogService.h"
#include "core/links/LinkSafety.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/oss/OssService.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/MediaCapture.h"
#include "core/platform/NativeChannels.h"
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
#include "media/MessageMediaPolicy.h"
#include "remote_files/media/LocalTailnetMediaProxy.h"
#include "sessions/rest/SessionService.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/links/AppLinks.h"
#include "shell/markdown/AppRendering.h"
#include "shell/routes/AppRoutes.h"
#include "shell/routes/AroundBindings.h"
#include "shell/routes/ChatNeighbours.h"
#include "shell/routes/ConversationDrafts.h"
#include "shell/routes/OpenChatPage.h"
#include "shell/services/DeferredServices.h"

#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"

#include <QGuiApplication>
#include <QPointer>

namespace nolu {

ChatServices chatServicesFrom(Container& container) {
  ImService& im = container.need<ImService>();
  // The messaging features hang off the IM service and can be absent even when the service is
  // there. The check has to stay ahead of the initializer below, which dereferences the pointer.
  Messaging* messaging = messagingOf(&im);
  if (!messaging) missingNeighbour("the messaging features", std::source_location::current());
  ChatDrafts& drafts = chatDraftsOf(container);
  ChatNeighbours& neighbours = ChatNeighbours::of(container);
  // What was typed into open-session cards lives as long as the process.
  static OpenSessionDrafts openSessionDrafts;
  // Held weakly because isFeatureOn copies it and may be called long after this function returns.
  // Once the flag service is gone, each flag reads as off.
  QPointer<FeatureFlagService> flags(&container.need<FeatureFlagService>());
  // Designated initializers must keep the order in which ChatServices declares its fields. The
  // preference store and the media capture are fetched with get and wrapped in Maybe, so a
  // platform without them still gets a chat.
  return ChatServices{
      .messaging = *messaging,
      .sessions = container.need<SessionService>(),
      .friends = container.need<ChatFriendDirectory>(),
      .agents = container.need<ChatAgentDirectory>(),
      .background = container.need<ChatBackgroundService>(),
      .fontSize = container.need<ChatFontSizeService>(),
      .frames = FrameScheduler::app(),
      .prefs = Maybe<PreferenceStore>::fromPointer(Platform::app().get<PreferenceStore>()),
      .clock = Clock::app(),
      .drafts = drafts.memory,
      .draftIndex = drafts.index,
      .prewarm = appChatRenderPrewarm(),
      .rendering = appMarkdownRendering(),
      .diagrams = appDiagramLayouts(),
      .translations = Translations::app(),
      .account = neighbours.account(),
      .navigation = neighbours.navigation(),
      .links = neighbours.links(),
      // A tailnet host's media (the chat agent's own, usually) is shown too:
      // it is fetched only through the proxy, which keeps to the tailnet.
      .mediaAllowed =
          [account = &neighbours.account(), proxy = &neighbours.mediaProxy()](const QUrl& url) {
            // The API base URL is read at each check, so a changed server address counts at once.
            // The proxy is asked only about URLs the message policy refuses. Both captured
            // pointers lead into the container's neighbours, which have to outlive the chat.
            return isAllowedMessageMediaUrl(url, QUrl(account->apiBaseUrl())) || proxy->carries(url);
          },
      .cardKindOfLink = &cardKindOfCardLink,
      .calls = neighbours.calls(),
      .showToast = [](const QString& text, bool error) { showToast(text, error); },
      .isFeatureOn = [flags](const QString& flag) { return flags && flags->isEnabled(flag); },
      .oss = ossService(container),
      .clipboard = Platform::app().need<Clipboard>(),
      .fileDialogs = Platform::app().need<FileDialogs>(),
      .nativeChannels = Platform::app().need<NativeChannels>(),
      .tailnetMedia = neighbours.mediaProxy(),
      .remoteFiles = neighbours.remoteFiles(),
      .thinkingCollapse = container.need<ChatThinkingCollapseService>(),
      .openSessionDrafts = openSessionDrafts,
      .mediaCapture = Maybe<MediaCapture>::fromPointer(Platform::app().get<MediaCapture>()),
      .attachmentFolder = {},
      .skillUsage = container.need<ChatSkillUsageService>(),
      // The agent toolbar's work sessions: the conversation list's panel,
      // shown by its own view (registered with the home page).
      .openAgentSessions = [&container](const QString& agentId, const QString& clientType,
                                        const QString& chatSessionId) -> QObject* {
        // Looked up at each opening and not when the chat is built, since the panels may be
        // registered later. Without them the callback returns null and no panel opens.
        SessionListPanels* panels =
            container.isRegistered<SessionListPanels>() ? container.find<SessionListPanels>() : nullptr;
        return panels ? panels->open(agentId, clientType, chatSessionId) : nullptr;
      },
      .agentSessionsViewUrl = QStringLiteral("qrc:/Nolu/Conversations/qml/SessionListPanelView.qml"),
      // The agent's skills over the IM link; a refresh shows in the bar at once.
      .openSkillPanel = [&container, messaging](SkillPanelOpening opening) -> QObject* {
        // The agent side is read from messaging at the moment of opening; while there is none,
        // null is returned and no panel is made.
        AgentChat* agentSide = messaging->agentChat.get();
        if (!agentSide) return nullptr;
        AgentToolbars* toolbars = &agentSide->toolbars;
        // The request callback keeps a plain pointer to the toolbars inside the agent side, so
        // that side must stay alive as long as the panel can still receive answers. The two
        // callbacks are moved out of opening here; the inputs below read only its other fields.
        SkillPanelDeps deps{
            .requests = AgentSkillRequests(
                container.need<ImService>(),
                [toolbars](const Json& payload) { return toolbars->applyAgentToolbarSnapshot(payload); }),
            .usage = container.need<ChatSkillUsageService>(),
            .onCommandSelected = std::move(opening.commandChosen),
            .insertText = std::move(opening.insertText),
            .showToast = [](const QString& text, bool error) { showToast(text, error); },
            .confirm = [](QString title, QString message, QString cancel, QString confirm) -> QCoro::Task<bool> {
              // The arguments change places on purpose: this callback receives the title before
              // the message, while showConfirmDialog takes the message first. All four are
              // strings, so a mix-up would compile without a warning.
              auto asking =
                  showConfirmDialog(std::move(message), std::move(title), std::move(cancel), std::move(confirm), false);
              co_return co_await std::move(asking);
            },
        };
        // The title falls back to the tooltip only when the label is empty: label "" with tooltip
        // "Skills" gives "Skills", while a label made of spaces is kept as it is.
        SkillPanelInputs inputs{
            .title = opening.item.label.isEmpty() ? opening.item.tooltip : opening.item.label,
            .commands = opening.item.commands,
            .librarySkills = opening.snapshot.library_skills,
            .toolbarItemId = opening.item.item_id,
            .agentId = opening.snapshot.agent_id,
            .sessionId = opening.sessionId,
        };
        // Created without a parent, so whoever called openSkillPanel receives the only pointer to
        // it and has to see to its lifetime.
        return new SkillLibraryPanelState(std::move(deps), std::move(inputs));
      },
      .skillPanelViewUrl = QStringLiteral("qrc:/Nolu/AuditSkills/qml/SkillLibraryPanel.qml"),
  };
}

// The factory runs after this function has returned, so it captures the container's address and a
// copy of the route, never the scope itself.
void ChatBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  const RouteArguments route = scope.route();
  // The same tag goes to the registration, the exposure and the menu. If one of them used another,
  // the page or its menu would miss the controller registered here.
  const QString tag = chatControllerTag(route).value_or(QString());
  scope.lazy<ChatCtrl>(
      [container, route] {
        // The controller is also the context object of the connection, so Qt drops the connection
        // when the chat is destroyed. Under a plain QCoreApplication the cast gives null, and the
        // chat is built without hearing of application state changes.
        auto chat = std::make_unique<ChatCtrl>(chatServicesFrom(*container), route);
        // Paused: the draft is written at once; resumed: the toolbar is asked for.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
          QObject::connect(app, &QGuiApplication::applicationStateChanged, chat.get(),
                           &ChatCtrl::onAppLifecycleChanged);
        return chat;
      },
      tag);
  scope.expose<ChatCtrl>(QStringLiteral("chatCtrl"), tag);
  // The extras are the ones given to the binding's constructor, so each chat opened through this
  // binding gets the same additional entries.
  bindChatMenu(scope, tag, menuExtras_);
}

}  // namespace nolu
