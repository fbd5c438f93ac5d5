#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Maybe.h"
#include "core/wiring/Ref.h"
#include "sessions/records/AgentModel.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace nolu {

// What the chat hands the skill panel of one toolbar item: the item, the
// snapshot it came with, the chat session, and how a picked command and a
// text reach the composer.
struct SkillPanelOpening {
  AgentToolbarItem item;
  AgentToolbarSnapshot snapshot;
  QString sessionId;
  Callback<void(const AgentToolbarCommand& command)> commandChosen;
  Callback<void(const QString& text)> insertText;
};

class AgentHostPickers;
class ChatBackgroundService;
class ChatSkillUsageService;
class ChatThinkingCollapseService;
class OpenSessionDrafts;
class ChatFontSizeService;
class ChatRenderPrewarm;
class ChatDraftIndex;
struct ChatDraftMemory;
class Clipboard;
class Clock;
class FileDialogs;
class NativeChannels;
class FrameScheduler;
class OssService;
class ImService;
struct Messaging;
class MediaCapture;
class MediaFetchRoute;
struct MarkdownRendering;
class DiagramLayouts;
class PreferenceStore;
class SessionService;
class Translations;

// A friend as the friend directory lists it.
struct ChatFriend {
  QString userId;
  QString username;
  QString nickname;
  QString remarkName;
  QString avatarUrl;
};

// What the chat reads of the friend service.
class ChatFriendDirectory : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QList<ChatFriend> friends() const = 0;
  // A friend's nickname, else its username; for others the cached profile's.
  virtual QString displayNameOf(const QString& userId) const = 0;
  virtual QString usernameOf(const QString& userId) const = 0;
  virtual QString remarkNameOf(const QString& userId) const = 0;
  virtual QString avatarUrlOf(const QString& userId) const = 0;
  // Fills the profile cache; completes whether or not it succeeded.
  virtual QCoro::Task<> fetchUserProfile(QString userId) = 0;
  // Loads the friend list when it is empty (a list that has friends stays).
  virtual void loadFriendsIfEmpty() {}
  virtual bool isFriend(const QString& userId) const {
    Q_UNUSED(userId);
    return false;
  }
  // The friend pin of a peer's conversations on the server; true when done.
  virtual QCoro::Task<bool> setFriendPinned(QString userId, bool pinned) {
    Q_UNUSED(userId);
    Q_UNUSED(pinned);
    co_return false;
  }

 Q_SIGNALS:
  void friendsChanged();
  void directoryChanged();
};

// What the chat reads of the agent service.
class ChatAgentDirectory : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QList<AgentModel> ownAgents() const = 0;
  virtual QList<AgentModel> sharedAgents() const = 0;
  // Reloads the agent list (a load in flight is shared).
  virtual void loadAgents() = 0;

 Q_SIGNALS:
  void ownAgentsChanged();
  void sharedAgentsChanged();
};

// The signed-in user as the chat shows them.
struct ChatSelfProfile {
  QString id;
  QString nickname;
  QString username;
  QString avatarUrl;
};

// Navigation as the chat uses it (the root navigator and the app's one chat
// opener).
class ChatNavigation {
 public:
  virtual ~ChatNavigation() = default;
  virtual QString currentRoute() const = 0;
  virtual bool canPop() const = 0;
  virtual void pop() = 0;
  virtual void resetTo(const QString& route) = 0;
  virtual bool isHomeTabRoute(const QString& route) const = 0;
  // Opens a page over the chat (profile, group information).
  virtual void push(const QString& route, const QVariantMap& arguments, const QVariantMap& query) = 0;
  // Opens the chat of another session over this one through the app's one
  // chat opener, so that the chat below comes back when it closes.
  virtual void openChat(const QString& sessionId, const QString& title, const QString& type) = 0;
};

// The signed-in account as the chat reads it (the auth service).
class ChatAccount {
 public:
  virtual ~ChatAccount() = default;
  virtual bool isSignedIn() const = 0;
  virtual ChatSelfProfile self() const = 0;
  // The API base URL in use: media on its host may be fetched even when it
  // is a local address (the development back end).
  virtual QString apiBaseUrl() const = 0;
};

// What the chat opens outside the app, each through the app's one link check.
class ChatLinks {
 public:
  virtual ~ChatLinks() = default;
  // A body's web, mail and phone links and a file tile's address; false
  // when it could not be opened (a link the user chose not to open is no
  // failure).
  virtual QCoro::Task<bool> openExternalLink(QUrl url) = 0;
  // A card's web address: http and https only; a doubtful or unknown
  // verdict asks first.
  virtual QCoro::Task<bool> openCardUrl(QString url) = 0;
};

// The calls the chat starts and shows (the calls service).
class ChatCalls : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The voice assistant of a text agent in its chat (a call card's Answer,
  // the composer's voice brain entry).
  virtual void startVoiceBrain(const QString& agentId, const QString& agentName, const QString& sessionId) = 0;
  // A call with a voice agent (the composer's voice call entry).
  virtual void startDirectAiCall(const QString& agentId, const QString& agentName) = 0;
  // Whether the server enables the voice call and the voice brain.
  virtual bool voiceCallEnabled() const = 0;
  virtual bool voiceBrainEnabled() const = 0;
  // A call an agent answers for the user in this chat (the header's listen
  // entry), and watching it.
  virtual bool hasDelegatedCall(const QString& sessionId) const = 0;
  virtual void openDelegatedCall(const QString& sessionId) = 0;

 Q_SIGNALS:
  // The delegated calls or the flags changed.
  void changed();
};

// Everything a chat controller takes from outside; each one is there (the
// composition fills every field), except what a machine may lack, which
// says so in its type.
struct ChatServices {
  Ref<Messaging> messaging;
  Ref<SessionService> sessions;
  Ref<ChatFriendDirectory> friends;
  Ref<ChatAgentDirectory> agents;
  Ref<ChatBackgroundService> background;
  Ref<ChatFontSizeService> fontSize;
  Ref<FrameScheduler> frames;
  // Absent where the machine keeps no preferences: drafts stay in memory.
  Maybe<PreferenceStore> prefs;
  Ref<Clock> clock;
  // The drafts kept for the life of the process and the index of sessions
  // with a draft (the conversation list reads it too).
  Ref<ChatDraftMemory> drafts;
  Ref<ChatDraftIndex> draftIndex;
  // The one prewarm all chats share (a newer chat's set replaces an older
  // one's).
  Ref<ChatRenderPrewarm> prewarm;
  // What renders and keeps the message bodies.
  Ref<const MarkdownRendering> rendering;
  // Lays out and paints the bodies' diagrams, heavy ones off the UI thread.
  Ref<DiagramLayouts> diagrams;
  // The texts the chat's labels are read from (its rows follow its changes).
  Ref<Translations> translations;
  Ref<ChatAccount> account;
  Ref<ChatNavigation> navigation;
  Ref<ChatLinks> links;
  // The rules of the message bodies: where a message's pictures, videos and
  // audio may be fetched from (the program's: public hosts, the back end and
  // the tailnet hosts its media proxy carries), and the kind of the card a card link carries
  // ("": its payload is refused, it shows as text).
  Callback<bool(const QUrl& url)> mediaAllowed;
  Callback<QString(const QString& href)> cardKindOfLink;
  Ref<ChatCalls> calls;
  // An error-style toast (error false: a success toast).
  Callback<void(const QString& text, bool error)> showToast;
  // Whether a server feature flag is on.
  Callback<bool(const QString& flag)> isFeatureOn;
  // Attachments: object storage, the clipboard, the file dialogs.
  Ref<OssService> oss;
  Ref<Clipboard> clipboard;
  Ref<FileDialogs> fileDialogs;
  // The native channels: a text document opened from a message is written
  // back to and let go by the host that supplied it.
  Ref<NativeChannels> nativeChannels;
  // Where message media is fetched from: a tailnet host's through the
  // loopback media proxy, which is also what lets such media be shown.
  Ref<MediaFetchRoute> tailnetMedia;
  // The file picker over a chat agent's host (attachments from it, its
  // working folder).
  Ref<AgentHostPickers> remoteFiles;
  // The one fold of every thinking card.
  Ref<ChatThinkingCollapseService> thinkingCollapse;
  // What was typed into open-session cards, for the life of the process.
  Ref<OpenSessionDrafts> openSessionDrafts;
  // The camera; absent on a machine without one: the camera source is not
  // offered.
  Maybe<MediaCapture> mediaCapture;
  // The private (0700) folder for staged and draft attachment files; the
  // profile's "chat_draft_attach" folder when empty.
  QString attachmentFolder;
  // The recently used skills (the toolbar's commands count as uses).
  Ref<ChatSkillUsageService> skillUsage;
  // An agent's work sessions for the toolbar: a panel object for the view
  // at agentSessionsViewUrl (null when the agent has none to list).
  Callback<QObject*(const QString& agentId, const QString& clientType, const QString& chatSessionId)> openAgentSessions;
  QString agentSessionsViewUrl;
  // The skill panel of a toolbar's command list: a panel object for the
  // view at skillPanelViewUrl.
  Callback<QObject*(SkillPanelOpening opening)> openSkillPanel;
  QString skillPanelViewUrl;
};

}  // namespace nolu
