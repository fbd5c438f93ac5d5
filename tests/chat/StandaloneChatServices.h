#pragma once
#include <QSet>
// Every neighbour a chat controller takes, for a chat that stands on its own
// (a test or a benchmark, with no program around it): empty friend and agent
// directories, the preference services over an in-memory store, object
// storage and a session service that reach no server, the fakes of the
// clipboard and the file dialogs, and navigation, links and calls that
// record what the chat asked of them. A test replaces any of them in the
// services it gets.
#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/AgentOpenSessionCardState.h"
#include "chat/ChatServices.h"
#include "chat/actions/AgentHostPickers.h"
#include "chat/body/ChatRenderPrewarm.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Clock.h"
#include "core/http/TailnetCertificates.h"
#include "core/media/MediaFetchRoute.h"
#include "core/memory/RenderWorkers.h"
#include "core/oss/OssService.h"
#include "core/platform/NativeChannels.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/prefs/ChatSkillUsageService.h"
#include "core/prefs/ChatThinkingCollapseService.h"
#include "markdown/views/DiagramLayouts.h"
#include "media/MessageMediaPolicy.h"
#include "remote_files/server/FileServerClient.h"
#include "remote_files/transfer/DialogTransferPrompts.h"
#include "sessions/rest/SessionService.h"
#include "support/platform/FakeDesktopServices.h"
#include "support/platform/FakePreferenceStore.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <utility>

namespace nolu::test {

class NoFriendsDirectory : public ChatFriendDirectory {
 public:
  QList<ChatFriend> friends() const override { return {}; }
  QString displayNameOf(const QString&) const override { return {}; }
  QString usernameOf(const QString&) const override { return {}; }
  QString remarkNameOf(const QString&) const override { return {}; }
  QString avatarUrlOf(const QString&) const override { return {}; }
  QCoro::Task<> fetchUserProfile(QString) override { co_return; }
};

class NoAgentsDirectory : public ChatAgentDirectory {
 public:
  QList<AgentModel> ownAgents() const override { return {}; }
  QList<AgentModel> sharedAgents() const override { return {}; }
  void loadAgents() override {}
};

// Writes each navigation as a line: "pop", "reset <route>", "push <route>",
// "open <session>|<title>|<type>".
class RecordingChatNavigation : public ChatNavigation {
 public:
  QString route = QStringLiteral("/chat");
  bool poppable = true;
  QStringList navigations;

  QString currentRoute() const override { return route; }
  bool canPop() const override { return poppable; }
  void pop() override { navigations.append(QStringLiteral("pop")); }
  void resetTo(const QString& r) override { navigations.append(QStringLiteral("reset ") + r); }
  bool isHomeTabRoute(const QString& r) const override { return r == QLatin1String("/home"); }
  void push(const QString& r, const QVariantMap&, const QVariantMap&) override {
    navigations.append(QStringLiteral("push ") + r);
  }
  void openChat(const QString& sid, const QString& title, const QString& type) override {
    navigations.append(QStringLiteral("open %1|%2|%3").arg(sid, title, type));
  }
};

class FixedChatAccount : public ChatAccount {
 public:
  bool signedIn = true;
  ChatSelfProfile profile;
  QString apiBase;

  bool isSignedIn() const override { return signedIn; }
  ChatSelfProfile self() const override { return profile; }
  QString apiBaseUrl() const override { return apiBase; }
};

// Opens nothing; `open` answers a link when set, else it counts as opened.
class RecordingChatLinks : public ChatLinks {
 public:
  QStringList opened;
  std::function<QCoro::Task<bool>(QUrl)> open;

  QCoro::Task<bool> openExternalLink(QUrl url) override {
    opened.append(url.toString());
    if (open) co_return co_await open(std::move(url));
    co_return true;
  }
  QCoro::Task<bool> openCardUrl(QString url) override {
    opened.append(url);
    co_return true;
  }
};

// "<session>/<agent name>" for each voice assistant started.
class RecordingChatCalls : public ChatCalls {
 public:
  QStringList started;
  QStringList directCalls;  // "<agent id>/<agent name>"
  QStringList opened;       // sessions whose delegated call was opened
  QSet<QString> delegated;  // sessions with a delegated call
  bool voiceCall = true;
  bool voiceBrain = true;
  void startVoiceBrain(const QString& agentId, const QString& agentName, const QString& sessionId) override {
    started.append(sessionId + QLatin1Char('/') + agentName);
    agents.append(agentId);
  }
  void startDirectAiCall(const QString& agentId, const QString& agentName) override {
    directCalls.append(agentId + QLatin1Char('/') + agentName);
  }
  bool voiceCallEnabled() const override { return voiceCall; }
  bool voiceBrainEnabled() const override { return voiceBrain; }
  bool hasDelegatedCall(const QString& sessionId) const override { return delegated.contains(sessionId); }
  void openDelegatedCall(const QString& sessionId) override { opened.append(sessionId); }
  QStringList agents;  // the agents the voice assistants were started with
};

struct StandaloneChatNeighbours {
  explicit StandaloneChatNeighbours(Clock& clock) : oss(clock), sessions(clock) {}

  FakePreferenceStore store;
  NoFriendsDirectory friends;
  NoAgentsDirectory agents;
  ChatBackgroundService background{&store, [] { return QString(); }};
  ChatFontSizeService fontSize{&store};
  ChatThinkingCollapseService thinking{&store};
  ChatSkillUsageService skillUsage{&store};
  OssService oss;
  SessionService sessions;
  FakeClipboard clipboard;
  FakeFileDialogs fileDialogs;
  NativeChannels nativeChannels;  // nothing answers, as on the desktop
  // No tailnet: every media URL fetched as it is (a test sets a proxy).
  DirectMediaFetchRoute directMedia;
  MediaFetchRoute* tailnetMedia = &directMedia;
  FakeUrlLauncher urls;
  OpenSessionDrafts openSessionDrafts;
  RecordingChatNavigation navigation;
  FixedChatAccount account;
  RecordingChatLinks links;
  RecordingChatCalls calls;
  QList<std::pair<QString, bool>> toasts;
  DiagramLayouts diagrams{renderWorkers()};
  FileServerClient fileServer{std::make_shared<TailnetCertificateRule>(QList<QSslCertificate>{}), Clock::app()};
  DialogTransferPrompts transferPrompts{fileDialogs, urls, [this](const QString& text, bool error) {
                                          toasts.append({text, error});
                                        }};
  // Over the messaging features of the first services made.
  std::unique_ptr<AgentHostPickers> remoteFiles;

  // The chat's services over the messaging features and the run's clocks,
  // drafts, rendering and texts; the rest from above. No preference store:
  // drafts stay in memory.
  ChatServices services(Messaging& messaging, FrameScheduler& frames, Clock& clock, ChatDraftMemory& drafts,
                        ChatDraftIndex& draftIndex, ChatRenderPrewarm& prewarm, const MarkdownRendering& rendering,
                        Translations& translations) {
    if (!remoteFiles) {
      remoteFiles = std::make_unique<AgentHostPickers>(AgentHostPickersDeps{
          .im = messaging.im,
          .sessions = sessions,
          .server = fileServer,
          .prompts = transferPrompts,
          .preferences = store,
          .clock = clock,
      });
    }
    return ChatServices{
        .messaging = messaging,
        .sessions = sessions,
        .friends = friends,
        .agents = agents,
        .background = background,
        .fontSize = fontSize,
        .frames = frames,
        .prefs = std::nullopt,
        .clock = clock,
        .drafts = drafts,
        .draftIndex = draftIndex,
        .prewarm = prewarm,
        .rendering = rendering,
        .diagrams = diagrams,
        .translations = translations,
        .account = account,
        .navigation = navigation,
        .links = links,
        .mediaAllowed =
            [this](const QUrl& url) {
              return isAllowedMessageMediaUrl(url, QUrl(account.apiBaseUrl())) || tailnetMedia->carries(url);
            },
        .cardKindOfLink = &cardKindOfCardLink,
        .calls = calls,
        .showToast =
            [this](const QString& text, bool error) {
              toasts.append({text, error});
            },
        .isFeatureOn = [](const QString&) { return false; },
        .oss = oss,
        .clipboard = clipboard,
        .fileDialogs = fileDialogs,
        .nativeChannels = nativeChannels,
        .tailnetMedia = *tailnetMedia,
        .remoteFiles = *remoteFiles,
        .thinkingCollapse = thinking,
        .openSessionDrafts = openSessionDrafts,
        .mediaCapture = std::nullopt,
        .attachmentFolder = {},
        .skillUsage = skillUsage,
        .openAgentSessions = [](const QString&, const QString&, const QString&) -> QObject* { return nullptr; },
        .agentSessionsViewUrl = {},
        .openSkillPanel = [](SkillPanelOpening) -> QObject* { return nullptr; },
        .skillPanelViewUrl = {},
    };
  }
};

}  // namespace nolu::test
