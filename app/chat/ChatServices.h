#pragma once

#include "core/json/Json.h"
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
class FrameScheduler;
class OssService;
class ImService;
struct Messaging;
class MediaCapture;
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

// What the chat reads of the friend service. The chat works without one.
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

// What the chat reads of the agent service. The chat works without one.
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

// Navigation as the chat uses it; empty entries do nothing.
struct ChatNavigationDeps {
  std::function<QString()> currentRoute;
  std::function<bool()> canPop;
  std::function<void()> pop;
  std::function<void(const QString& route)> resetTo;
  std::function<bool(const QString& route)> isHomeTabRoute;
  // Opens a page over the chat (profile, group information).
  std::function<void(const QString& route, const QVariantMap& arguments, const QVariantMap& query)> push;
  // Opens the chat of another session over this one through the app's one
  // chat opener, so that the chat below comes back when it closes.
  std::function<void(const QString& sessionId, const QString& title, const QString& type)> openChat;
};

// Everything a chat controller takes from outside. The messaging features,
// the clock and the frame scheduler are required; services that are not
// registered stay null and the rules that read them fall through to their
// next step.
struct ChatServices {
  Messaging* messaging = nullptr;
  SessionService* sessions = nullptr;
  ChatFriendDirectory* friends = nullptr;
  ChatAgentDirectory* agents = nullptr;
  ChatBackgroundService* background = nullptr;  // the default style when none
  ChatFontSizeService* fontSize = nullptr;      // the chat's texts at scale 1.0 when none
  FrameScheduler* frames = nullptr;             // required: the composition passes it
  PreferenceStore* prefs = nullptr;             // drafts stay in memory when none
  Clock* clock = nullptr;                       // required: the composition passes it
  // The drafts kept for the life of the process and the index of sessions
  // with a draft (the conversation list reads it too); required.
  ChatDraftMemory* drafts = nullptr;
  ChatDraftIndex* draftIndex = nullptr;
  // The one prewarm all chats share (a newer chat's set replaces an older
  // one's); none: no text is rendered before its row asks.
  ChatRenderPrewarm* prewarm = nullptr;
  // What renders and keeps the message bodies; none: bodies show the light
  // render only.
  const MarkdownRendering* rendering = nullptr;
  // Lays out and paints the bodies' diagrams, off the UI thread when heavy;
  // required with `rendering`.
  DiagramLayouts* diagrams = nullptr;
  // The texts the chat's labels are read from (its rows follow its
  // changes); required: the composition passes it.
  Translations* translations = nullptr;
  std::function<bool()> isSignedIn;
  std::function<ChatSelfProfile()> self;
  ChatNavigationDeps navigation;
  // An error-style toast (error false: a success toast).
  std::function<void(const QString& text, bool error)> showToast;
  // The session's delegate entry (agent_id, active, max_consecutive_replies,
  // ...); none: no delegate.
  std::function<std::optional<Json>(const QString& sessionId)> delegateEntryOf;
  // Starts the voice assistant with the chat's agent (the calls service).
  std::function<void(const QString& sessionId, const QString& agentName)> startVoiceBrain;
  // The API base URL in use: media on its host may be fetched even when it
  // is a local address (the development back end).
  std::function<QString()> apiBaseUrl;
  // Whether a server feature flag is on; none: every flag is off.
  std::function<bool(const QString& flag)> isFeatureOn;
  // Flushes the composer's draft of a session now (the composer).
  std::function<void(const QString& sessionId)> flushDraft;
  // Attachments: object storage, the clipboard and the file dialogs; none of
  // them makes the matching source do nothing.
  OssService* oss = nullptr;
  Clipboard* clipboard = nullptr;
  FileDialogs* fileDialogs = nullptr;
  // Opens a body's web, mail and phone links and a file tile's address
  // after the link check, answering false when it could not be opened (a
  // link the user chose not to open is no failure); none: they open nowhere.
  std::function<QCoro::Task<bool>(QUrl url)> openExternalLink;
  // Opens a card's web address (http and https only, after the link check;
  // a doubtful or unknown verdict asks first); none: cards open nothing.
  std::function<QCoro::Task<bool>(QString url)> openCardUrl;
  // The one fold of every thinking card; none: each card folds alone.
  ChatThinkingCollapseService* thinkingCollapse = nullptr;
  // What was typed into open-session cards, for the life of the process;
  // none: nothing is kept when a card goes.
  OpenSessionDrafts* openSessionDrafts = nullptr;
  // The camera; none: nothing can be taken with a camera.
  MediaCapture* mediaCapture = nullptr;
  // The private (0700) folder for staged and draft attachment files; the
  // profile's "chat_draft_attach" folder when empty.
  QString attachmentFolder;
  // The recently used skills (the toolbar's commands count as uses); none:
  // uses are not recorded.
  ChatSkillUsageService* skillUsage = nullptr;
  // An agent's work sessions for the toolbar: a panel object for the view
  // at agentSessionsViewUrl; none: the toolbar's session list opens nothing.
  std::function<QObject*(const QString& agentId, const QString& clientType, const QString& chatSessionId)>
      openAgentSessions;
  QString agentSessionsViewUrl;
};

}  // namespace nolu
