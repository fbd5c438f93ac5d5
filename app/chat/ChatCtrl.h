#pragma once

#include "chat/ChatGroupRules.h"
#include "chat/ChatPage.h"
#include "chat/ChatServices.h"
#include "chat/ChatViewModel.h"
#include "core/TextDocument.h"
#include "core/lifecycle/PageController.h"
#include "core/routes/RouteArguments.h"
#include "core/theme/AppTheme.h"
#include "im/Messaging.h"
#include "im/send/SessionActivities.h"
#include "markdown/views/MarkdownViewServices.h"
#include "sessions/records/SessionModel.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

class ChatActionsCtrl;
class ChatCardStates;
class ChatComposerCtrl;
class ChatDelegateCtrl;
class ChatGroupCtrl;
class ChatLifecycleCtrl;
class ChatMentionCtrl;
class ChatAttachmentCtrl;
class ChatNamesCtrl;
class ChatScrollSurface;
class ChatSelectionCtrl;
class ChatThreadsCtrl;
class ChatToolbarCtrl;
class FrameScheduler;
class MessageWindow;
class MessageWindowModel;
class SessionList;

// Friend or sender information as it was last rendered.
struct ChatProfileSnapshot {
  QString name;  // remark or name
  QString nickname;
  QString username;
  QString avatarUrl;
  bool operator==(const ChatProfileSnapshot&) const = default;
};

// The controller of one open chat ("chat:" + session id in the container):
// the chat's life (ready, session entry, close), the viewport over its
// scroll surface and the paging, the view model, names, group state, the
// member upkeep, the activity line and the target list. Each concern lives
// in a part object made on first use; the fields the page shows are
// properties here.
class ChatCtrl : public PageController, public ChatPage {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat route")
  Q_PROPERTY(QString sessionId READ sessionId CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  // What the message bodies act with (copy, open a link, save a formula).
  Q_PROPERTY(nolu::MarkdownViewServices* markdownViews READ markdownViews CONSTANT)
  // A text attachment is being fetched for the document page.
  Q_PROPERTY(bool textDocumentLoading READ textDocumentLoading NOTIFY textDocumentLoadingChanged)
  // The open text document's state; the page opens when it is set.
  Q_PROPERTY(QObject* textDocument READ textDocument NOTIFY textDocumentChanged)
  Q_PROPERTY(QString sessionType READ sessionType NOTIFY sessionTypeChanged)
  Q_PROPERTY(int viewModelRevision READ viewModelRevision NOTIFY viewModelChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY pagingChanged)
  Q_PROPERTY(bool hasMoreOlder READ hasMoreOlder NOTIFY pagingChanged)
  Q_PROPERTY(QString peerName READ peerName NOTIFY peerChanged)
  Q_PROPERTY(QString peerId READ peerId NOTIFY peerChanged)
  Q_PROPERTY(QString peerAvatarUrl READ peerAvatarUrl NOTIFY peerChanged)
  Q_PROPERTY(int groupMemberCount READ groupMemberCount NOTIFY groupChanged)
  Q_PROPERTY(bool allMembersMuted READ allMembersMuted NOTIFY groupChanged)
  Q_PROPERTY(bool allowMemberInvite READ allowMemberInvite NOTIFY groupChanged)
  Q_PROPERTY(int memberInviteThreshold READ memberInviteThreshold NOTIFY groupChanged)
  Q_PROPERTY(bool isVisitorSession READ isVisitorSession NOTIFY visitorChanged)
  Q_PROPERTY(QVariantMap visitorInfo READ visitorInfoMap NOTIFY visitorChanged)
  Q_PROPERTY(int maxConsecutiveReplies READ maxConsecutiveReplies NOTIFY delegateChanged)
  Q_PROPERTY(bool maxConsecutiveRepliesDirty READ maxConsecutiveRepliesDirty NOTIFY delegateChanged)
  Q_PROPERTY(bool delegatePanelOpen READ delegatePanelOpen NOTIFY delegateChanged)
  Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY titleChanged)
  // The header's title line.
  Q_PROPERTY(QString sessionTitle READ sessionTitle NOTIFY titleChanged)
  // The members a group's header avatar draws (maps of member_id,
  // member_type, display_name, avatar_url); empty for a private chat.
  Q_PROPERTY(QVariantList headerAvatarMembers READ headerAvatarMembers NOTIFY groupMembersChanged)
  // The user's chat text size (1.0: the standard size).
  Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
  Q_PROPERTY(QString activityText READ activityText NOTIFY activityChanged)
  // In a chat with one agent: stopping, working, online or offline ("" when
  // nothing is known).
  Q_PROPERTY(QString agentStateText READ agentStateText NOTIFY activityChanged)
  Q_PROPERTY(bool agentWorking READ agentWorking NOTIFY activityChanged)
  Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
  // The message the chat was opened at (a search result), marked for a
  // moment once it is in view; empty otherwise.
  Q_PROPERTY(QString focusedMsgId READ focusedMsgId NOTIFY focusedMessageChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
  Q_PROPERTY(bool linkConnected READ linkConnected NOTIFY linkConnectedChanged)
  Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY groupChanged)
  Q_PROPERTY(QColor headerSubtitleColor READ headerSubtitleColor NOTIFY linkConnectedChanged)
  Q_PROPERTY(bool hasDelegate READ hasDelegate NOTIFY delegateChanged)
  // The delegate's channel is offline (its messages cannot reach it).
  Q_PROPERTY(bool delegateChannelUnavailable READ delegateChannelUnavailable NOTIFY delegateChanged)
  // A voice agent answers this chat's voice calls for the user.
  Q_PROPERTY(bool hasVoiceDelegate READ hasVoiceDelegate NOTIFY voiceDelegateChanged)
  // The composer's call entries in a private chat with an agent, and the
  // header's entry to a call an agent answers for the user here.
  Q_PROPERTY(bool voiceCallEntry READ voiceCallEntry NOTIFY callEntriesChanged)
  // The attachment panel offers the agent host's files (a private agent chat,
  // or a group whose composer mentions one agent).
  Q_PROPERTY(bool remoteBrowseEntry READ remoteBrowseEntry NOTIFY remoteBrowseEntryChanged)
  Q_PROPERTY(bool voiceBrainEntry READ voiceBrainEntry NOTIFY callEntriesChanged)
  Q_PROPERTY(bool delegatedCallListenable READ delegatedCallListenable NOTIFY callEntriesChanged)
  // The agents that may answer this chat for the user: [{id, name, provider}].
  Q_PROPERTY(QVariantList delegateAgentChoices READ delegateAgentChoices NOTIFY delegateAgentsChanged)
  // The same for the voice calls: voice agents only.
  Q_PROPERTY(QVariantList voiceDelegateAgentChoices READ voiceDelegateAgentChoices NOTIFY delegateAgentsChanged)
  Q_PROPERTY(QObject* messageModel READ messageModel CONSTANT)
  Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl CONSTANT)
  Q_PROPERTY(QString headerAvatarSeed READ headerAvatarSeed NOTIFY titleChanged)
  Q_PROPERTY(QString visitorBannerText READ visitorBannerText NOTIFY visitorChanged)
  Q_PROPERTY(bool isPrivateAgentChat READ isPrivateAgentChat NOTIFY titleChanged)
  // The page's background: the user's colour and, when set, an image drawn
  // over it (empty: none).
  Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY backgroundChanged)
  Q_PROPERTY(QString backgroundImageUrl READ backgroundImageUrl NOTIFY backgroundChanged)
  // Ink of the texts drawn straight on that background (the empty chat,
  // times, the history header, status lines): the shown theme's, or the
  // other theme's where that reads on a colour the user chose.
  Q_PROPERTY(QColor backgroundInk READ backgroundInk NOTIFY backgroundChanged)
  Q_PROPERTY(QColor backgroundSecondaryInk READ backgroundSecondaryInk NOTIFY backgroundChanged)
  Q_PROPERTY(QColor backgroundMutedInk READ backgroundMutedInk NOTIFY backgroundChanged)
  Q_MOC_INCLUDE("chat/composer/ChatComposerCtrl.h")
  Q_MOC_INCLUDE("chat/composer/ChatMentionCtrl.h")
  Q_PROPERTY(nolu::ChatComposerCtrl* composer READ composerPart CONSTANT)
  Q_PROPERTY(nolu::ChatMentionCtrl* mention READ mentionPart CONSTANT)
  Q_MOC_INCLUDE("chat/attachments/ChatAttachmentCtrl.h")
  Q_PROPERTY(nolu::ChatAttachmentCtrl* attachments READ attachmentsPart CONSTANT)
  Q_MOC_INCLUDE("chat/actions/ChatActionsCtrl.h")
  Q_MOC_INCLUDE("chat/actions/ChatSelectionCtrl.h")
  Q_PROPERTY(nolu::ChatActionsCtrl* actions READ actionsPart CONSTANT)
  Q_PROPERTY(nolu::ChatSelectionCtrl* selection READ selectionPart CONSTANT)
  Q_MOC_INCLUDE("agent_chat/cardviews/ChatCardStates.h")
  // The state of every card the window shows, by message.
  Q_PROPERTY(nolu::ChatCardStates* cardStates READ cardStatesPart CONSTANT)
  Q_MOC_INCLUDE("chat/toolbar/ChatToolbarCtrl.h")
  Q_PROPERTY(nolu::ChatToolbarCtrl* toolbar READ toolbarPart CONSTANT)

 public:
  static constexpr qint64 kWindowReactionDebounceMs = 80;
  // Opened at a message: at most this many older pages are read to find it
  // (then the chat opens at its end), and its mark shows this long.
  static constexpr int kMaxFocusPages = 40;
  static constexpr qint64 kFocusMarkMs = 2500;
  static constexpr qint64 kActivityDebounceMs = 80;
  static constexpr qint64 kFriendsDebounceMs = 16;
  static constexpr qint64 kEnterDelayMs = 330;
  static constexpr qint64 kStaleRunMs = 4999;
  static constexpr int kMaxInitialAvatarMembers = 9;

  ChatCtrl(ChatServices services, RouteArguments route, QObject* parent = nullptr);
  ~ChatCtrl() override;

  // Container hooks.
  void onInit() override;
  void onReady() override;
  void onClose() override;

  // ---- part objects (made on first use) ----
  ChatLifecycleCtrl& lifecycle() override;
  ChatNamesCtrl& names() override;
  ChatGroupCtrl& group() override;
  ChatDelegateCtrl& delegate();
  ChatThreadsCtrl& threads() override;
  ChatComposerCtrl& composer() override;
  ChatMentionCtrl& mention() override;
  ChatComposerCtrl* composerPart() { return &composer(); }
  ChatMentionCtrl* mentionPart() { return &mention(); }
  ChatAttachmentCtrl& attachments() override;
  ChatAttachmentCtrl* attachmentsPart() { return &attachments(); }
  // Message and card actions; selection and forwarding.
  ChatActionsCtrl& actions() override;
  ChatActionsCtrl& actions() const { return const_cast<ChatCtrl*>(this)->actions(); }
  ChatSelectionCtrl& selection();
  ChatActionsCtrl* actionsPart() { return &actions(); }
  ChatSelectionCtrl* selectionPart() { return &selection(); }
  ChatCardStates& cardStates();
  ChatCardStates* cardStatesPart() { return &cardStates(); }
  // The agent toolbar above the composer and what it opens.
  ChatToolbarCtrl& toolbar();
  ChatToolbarCtrl* toolbarPart() { return &toolbar(); }
  // The send button, Ctrl/Meta+Enter and the expanded input.
  Q_INVOKABLE bool submitComposer();

  // ---- identity and route ----
  QString sessionId() const override { return sessionId_; }
  QString routeTitle() const override { return title_; }
  bool isClosed() const override { return PageController::isClosed(); }
  LivenessGuard guard() const override { return PageController::guard(); }
  QColor backgroundColor() const;
  QString backgroundImageUrl() const;
  QColor backgroundInk() const { return backgroundTextTheme().colours.textPrimary; }
  QColor backgroundSecondaryInk() const { return backgroundTextTheme().colours.textSecondary; }
  QColor backgroundMutedInk() const { return backgroundTextTheme().colours.textMuted; }
  QString title() const { return title_; }
  QString sessionType() const override { return sessionType_; }
  bool isGroup() const override { return sessionType_ == QLatin1String("group"); }
  QString setSessionType(const QString& type);
  const QList<MentionMember>& initialGroupAvatarMembers() const { return initialGroupAvatarMembers_; }
  const RouteArguments& route() const { return route_; }

  // ---- services ----
  const ChatServices& services() const { return services_; }
  // Made from the services; none without the render services.
  MarkdownViewServices* markdownViews() const { return markdownViews_.get(); }
  Messaging& messaging() const { return *services_.messaging; }
  ImService& im() const { return services_.messaging->im; }
  MessageWindow& window() const { return services_.messaging->window; }
  SessionList& sessionList() const { return services_.messaging->sessions; }
  FrameScheduler& frames() const;
  Clock& clockRef() { return clock(); }
  ChatSelfProfile self() const override;
  QString ownId() const override { return self().id.trimmed(); }
  const std::vector<MessageModel>& windowMessages() const override;

  // ---- view model ----
  // Built on first read after the window changed, so a page of inserts
  // costs one build; the announcement follows once per event-loop turn.
  const ChatViewModel& viewModel() const;
  int viewModelRevision() const { return viewModelRevision_; }
  int viewModelBuilds() const { return viewModelBuilds_; }
  ChatViewModelBuilder& viewModelBuilder() { return builder_; }
  void rebuildViewModel();
  void markViewModelStale();
  // The newest texts rendered ahead into the render cache, 96 ms after that
  // set last changed.
  void scheduleRenderPrewarm();
  QSet<QString>& selectedKeys() { return selectedKeys_; }
  QHash<QString, bool>& rowFlags() { return rowFlags_; }
  bool selectionMode() const { return selectionMode_; }
  void setSelectionMode(bool on);
  int selectedCount() const { return int(selectedKeys_.size()); }
  // Ends multi-select: the flag and every selection mark are cleared.
  Q_INVOKABLE void exitChatSelection();
  // What one Escape on the page did, innermost first.
  enum EscapeStep {
    EscapeClosed,           // a picker, the attachment panel or multi-select closed
    EscapeReleaseComposer,  // the page takes the keyboard back from the composer
    EscapeLeave,            // nothing left open: the chat is left
  };
  Q_ENUM(EscapeStep)
  // Closes the innermost open thing: the mention picker, the attachment
  // panel, the visible-to picker, then multi-select. With none open, a
  // composer that holds the keyboard and some text lets go of it first, so
  // Escape never leaves the chat from under a half-written message.
  Q_INVOKABLE nolu::ChatCtrl::EscapeStep closeInnermost(bool composerHoldsText);
  // Saves the composer's draft of this chat now (no delay).
  Q_INVOKABLE void flushChatDraft();
  // The header's back: save the draft, then go back one route, else to the
  // home route unless a home tab shows the chat.
  Q_INVOKABLE void goBack();
  QSet<QString>& submittedApprovalIds() { return submittedApprovalIds_; }
  // An outgoing extra to `sessionId` with the audit marker when the user
  // audits that session's agent.
  std::optional<Json> withAuditExtra(const QString& sessionId, const std::optional<Json>& extra) override;
  void openTextDocument(QByteArray bytes, TextDocumentDescriptor descriptor) override {
    showTextDocument(std::move(bytes), std::move(descriptor), {});
  }

  // ---- paging mirror ----
  bool loadingOlder() const { return loadingOlder_; }
  bool hasMoreOlder() const override { return hasMoreOlder_; }
  QString focusedMsgId() const { return focusedMsgId_; }
  // The message the chat still looks for to open at; empty once found or
  // given up.
  QString pendingFocusMsgId() const { return focusMsgId_; }
  // Brings a message of the session into view (reading older pages for it)
  // and marks it, as a chat opened at it does.
  void focusMessage(const QString& msgId);
  void setLoadingOlder(bool v);
  void setHasMoreOlder(bool v);
  // Copies the window's more-older flag.
  void mirrorHasMoreOlder();

  // ---- scroll surface (the page's list, or a fake in tests) ----
  void setScrollSurface(ChatScrollSurface* surface);
  ChatScrollSurface* scrollSurface() const { return surface_; }

  // ---- sender revisions ----
  int senderRevision(bool isOwn, const QString& senderId, qint64 senderType);
  int senderRevisionOf(const QString& key) const { return senderRevisions_.value(key); }
  const QHash<QString, int>& senderRevisions() const { return senderRevisions_; }
  void bumpSenderRevisions(const QStringList& ids);
  void bumpAllSenderRevisions();
  QSet<QString> humanSendersOfWindow() const;

  // ---- peer and member upkeep ----
  QString peerName() const override { return peerName_; }
  QString peerId() const override { return peerId_; }
  QString peerAvatarUrl() const override { return peerAvatarUrl_; }
  void setPeerFields(const QString& name, const QString& id, const QString& avatar);
  void setPeerName(const QString& v) { setPeerFields(v, peerId_, peerAvatarUrl_); }
  void setPeerId(const QString& v) { setPeerFields(peerName_, v, peerAvatarUrl_); }
  void setPeerAvatarUrl(const QString& v) { setPeerFields(peerName_, peerId_, v); }
  void refreshPeerName(bool fetch = true);
  void refreshPeerAvatar(bool fetch = true);
  void requestProfile(const QString& userId);
  QSet<QString> refreshFriendSnapshots();
  QSet<QString> refreshSenderSnapshots();
  void refreshMemberState(bool force = false, std::optional<QStringList> changedIds = std::nullopt);
  const QSet<QString>& profileRequests() const { return profileRequests_; }
  const QHash<QString, ChatProfileSnapshot>& friendSnapshots() const { return friendSnapshots_; }
  const QHash<QString, ChatProfileSnapshot>& senderSnapshots() const { return senderSnapshots_; }
  // Asks for the profiles the window mentions or shows as senders.
  void requestUnknownProfiles();
  QStringList& visibleToIds() { return visibleToIds_; }
  const QStringList& visibleToIdsConst() const { return visibleToIds_; }
  QHash<QString, bool>& visibleToChecks() { return visibleToChecks_; }

  // ---- group state ----
  int groupMemberCount() const override { return groupMemberCount_; }
  bool allMembersMuted() const override { return allMembersMuted_; }
  bool allowMemberInvite() const { return allowMemberInvite_; }
  int memberInviteThreshold() const { return memberInviteThreshold_; }
  const std::vector<Json>& groupMembers() const { return groupMembers_; }
  const QSet<QString>& agentMemberIds() const { return agentMemberIds_; }
  QHash<QString, QString>& memberNames() { return memberNames_; }
  void setGroupDetail(int count, bool muted, bool invite, int threshold);
  void setGroupMembers(std::vector<Json> members);
  void resetGroupMemberState();
  // What the group rules read: the group's fields, my agents and friends.
  ChatGroupRuleState groupRuleState() const;
  bool isVisitorSession() const override { return isVisitorSession_; }
  const Json& visitorInfo() const { return visitorInfo_; }
  QVariantMap visitorInfoMap() const;
  void applyVisitorInfo(const std::optional<Json>& detail);
  bool& lostGroupHandled() { return lostGroupHandled_; }
  bool& peerInfoLoading() { return peerInfoLoading_; }
  QCoro::Task<> probePrivatePeerId();
  const Json* findMember(const QString& id, qint64 type) const override;
  const Json* findHumanMember(const QString& id) const override { return findMember(id, 1); }
  QString agentMemberNickname(const QString& agentId) const;
  QString agentNameOf(const QString& agentId) const override;
  QString memberAvatar(const Json& member) const override;
  QStringList memberNamesFor(const QStringList& ids) const;
  QString visibleToNamesText(const QStringList& visibleTo, const QString& senderId) const override;
  QString peerUserId() override;
  QString sessionPeerName() const override;
  // The session of this chat in the session list.
  std::optional<SessionModel> sessionRecord() const override;
  // Leaves a group the user lost (the access-revoked counter grew).
  QCoro::Task<> handleSessionRemoved();

  // ---- delegate ----
  int maxConsecutiveReplies() const { return maxConsecutiveReplies_; }
  bool maxConsecutiveRepliesDirty() const { return maxConsecutiveRepliesDirty_; }
  bool delegatePanelOpen() const { return delegatePanelOpen_; }
  void setDelegateState(int limit, bool dirty, bool panelOpen);
  // The delegate panel edits the local limit.
  Q_INVOKABLE void editMaxConsecutiveReplies(int limit);
  // The panel's stepper: one more or fewer reply in a row, within 1..50;
  // nothing without a delegate agent.
  Q_INVOKABLE void adjustDelegateRounds(int step);
  // Sends the edited limit; the edit counts as saved only once it went out
  // (a dropped packet keeps it unsaved and says so).
  Q_INVOKABLE void saveDelegateRounds();
  // Composition calls this when the IM service's delegate entries change.
  Q_INVOKABLE void onDelegateEntriesChanged();

  // ---- texts ----
  bool linkConnected() const;
  QString headerSubtitle() const;
  QColor headerSubtitleColor() const;
  bool hasDelegate() const;
  bool delegateChannelUnavailable() const;
  bool hasVoiceDelegate() const;
  Q_INVOKABLE void toggleDelegatePanel();
  // Own agents, then shared ones not among them, each with its provider's
  // text.
  QVariantList delegateAgentChoices() const;
  Q_INVOKABLE void reloadDelegateAgents();
  // The agent answers for the user from now on, 10 replies in a row; the
  // entry arrives with the server's acknowledgement.
  Q_INVOKABLE void startDelegate(const QString& agentId);
  Q_INVOKABLE void stopDelegate();
  QVariantList voiceDelegateAgentChoices() const;
  // A voice agent answers the chat's voice calls, or no longer does; the
  // menu changes with the server's acknowledgement.
  Q_INVOKABLE void startVoiceDelegate(const QString& agentId);
  Q_INVOKABLE void stopVoiceDelegate();
  // A delegate packet the link dropped (down or not signed in).
  void tellNotSent();
  // The long message viewer's state for `fullText` (a LongMessageViewerState
  // copying to the app's clipboard), or null for no text. The chat keeps the
  // latest one; a new one replaces it.
  Q_INVOKABLE QObject* longMessageViewer(const QString& fullText);
  // A message's file (not a picture) opens with the system's opener through
  // the chat's checked link road; addresses a message may not make the
  // client fetch (other schemes, private hosts) do nothing.
  Q_INVOKABLE void openAttachmentFile(const QString& mediaUrl);
  // A message's file by its name and mime type: a text file opens in the
  // text document page (textDocumentOpened), anything else as
  // openAttachmentFile.
  Q_INVOKABLE void openAttachment(const QString& mediaUrl, const QString& fileName,
                                  const QString& contentType = QString());
  // The open text document's state (a TextDocumentEditorState), or null.
  QObject* textDocument() const;
  bool textDocumentLoading() const { return openingTextDocument_; }
  // The page left the document: its state goes, and the host lets it go.
  Q_INVOKABLE void closeTextDocument();
  // The window's list model: the message list's model.
  QObject* messageModel() const;
  QString apiBaseUrl() const { return services_.account->apiBaseUrl(); }
  // Keyboard scrolling of the list: by `pages` viewport heights (negative:
  // up), or to the loaded top or the end.
  Q_INVOKABLE void scrollByPages(double pages);
  Q_INVOKABLE void scrollToLoadedTop();
  Q_INVOKABLE void scrollToEnd();
  // A streamed reply grew: a chat that follows its end stays there.
  Q_INVOKABLE void onStreamTextGrew();
  QString headerAvatarSeed();
  QString visitorBannerText() const;
  bool isPrivateAgentChat() const;
  // The agents of this session: the group's agent members, or the peer of
  // a private agent chat.
  QSet<QString> sessionAgentIds() const override;
  // The text with user-id mentions ("@" + id) written out as names.
  QString expandMentionsForDisplay(const QString& text) const override;
  // The text a message's bubble renders (its render is cached and stored
  // under it).
  QString bodyTextOf(const MessageModel& message) const;
  QString headerTitle();
  QString sessionTitle();
  QList<MentionMember> headerAvatarMemberList();
  QVariantList headerAvatarMembers();
  double textScale() const;
  QString activityText();
  QString agentStateText() const;
  bool agentWorking() const;

  // ---- call request cards ----
  // A tap on a call request card's answer button. Starts the voice assistant
  // only for a card in this chat's session sent by an agent of it; a card
  // that merely appeared on screen never starts anything.
  Q_INVOKABLE bool acceptCallRequestCard(const QString& rowKey);
  bool voiceCallEntry() const;
  bool remoteBrowseEntry();
  bool voiceBrainEntry() const;
  bool delegatedCallListenable() const;
  // The entries' actions: a call with the chat's voice agent, the voice
  // assistant of its text agent, watching the call its agent answers.
  Q_INVOKABLE void startVoiceCall();
  Q_INVOKABLE void startVoiceBrainCall();
  Q_INVOKABLE void listenToDelegatedCall();

  // ---- application ----
  void onAppLifecycleChanged(Qt::ApplicationState state);
  // The chat never holds the application open.
  bool onExitRequested() const { return true; }

  void reloadAgents();
  int lastMemberChangeCount() const { return lastMemberChangeCount_; }
  int lastAccessRevokedCount() const { return lastAccessRevokedCount_; }

 Q_SIGNALS:
  void textDocumentChanged();
  void textDocumentLoadingChanged();
  void focusedMessageChanged();
  void delegateAgentsChanged();
  void sessionTypeChanged();
  void viewModelChanged();
  void backgroundChanged();
  void textScaleChanged();
  void pagingChanged();
  void peerChanged();
  void groupChanged();
  void groupMembersChanged();
  void visitorChanged();
  void delegateChanged();
  void voiceDelegateChanged();
  void callEntriesChanged();
  void remoteBrowseEntryChanged();
  void titleChanged();
  void activityChanged();
  void selectionChanged();
  void linkConnectedChanged();
  // A sender's rows rebuild.
  void senderRevisionChanged(const QString& key);

 private:
  // Opens the text document page on these bytes (a fetch that stopped at the
  // size bound gives its error instead).
  void showTextDocument(QByteArray bytes, TextDocumentDescriptor descriptor, QString openError);
  const AppTheme& backgroundTextTheme() const;
  void initFromRoute();
  void createWorkers();
  void runWindowReaction();
  // Brings the message the chat was opened at into view, reading older
  // pages until the window holds it; true while the search goes on.
  bool revealFocusMessage();
  void onMemberChangeCounter();
  void onAccessRevokedCounter();
  int memberChangeCountNow() const;
  int accessRevokedCountNow() const;
  void debounce(std::unique_ptr<Timer>& timer, qint64 ms, std::function<void()> action);
  void bumpKey(const QString& key);

  ChatServices services_;
  std::unique_ptr<MarkdownViewServices> markdownViews_;
  RouteArguments route_;
  QString sessionId_;
  QString title_;
  QString sessionType_ = QStringLiteral("private");
  QList<MentionMember> initialGroupAvatarMembers_;

  std::unique_ptr<ChatLifecycleCtrl> lifecycle_;
  std::unique_ptr<ChatNamesCtrl> names_;
  std::unique_ptr<ChatGroupCtrl> group_;
  std::unique_ptr<ChatDelegateCtrl> delegate_;
  std::unique_ptr<ChatThreadsCtrl> threads_;
  // QObject parts: owned through the object tree, made on first use.
  ChatComposerCtrl* composer_ = nullptr;
  ChatMentionCtrl* mention_ = nullptr;
  ChatAttachmentCtrl* attachments_ = nullptr;
  ChatActionsCtrl* actions_ = nullptr;
  ChatSelectionCtrl* selection_ = nullptr;
  ChatCardStates* cardStates_ = nullptr;
  ChatToolbarCtrl* toolbar_ = nullptr;
  ChatScrollSurface* surface_ = nullptr;

  // The card states follow the cards the view model shows.
  void syncCardStates();
  void buildViewModelNow() const;
  // The window's row changes since the last build, replayed on the view
  // model's own messages at the next one: a page load copies its page, not
  // the window. Each replaces `removed` rows from `first` with `rows`.
  struct WindowEdit {
    int first = 0;
    int removed = 0;
    std::vector<MessageModel> rows;
  };
  void followWindowEdits(MessageWindowModel* model);
  void noteWindowEdit(WindowEdit edit);
  std::vector<MessageModel> replayWindowEdits() const;
  void flushViewModel();
  void announceViewModel();
  mutable ChatViewModelBuilder builder_;
  mutable ChatViewModel viewModel_;
  mutable bool viewModelStale_ = true;
  // Changes of the window so far, counted ahead of every reader of the view
  // model, and the count the view model was last built at: a change told
  // again after a read that already took it in leaves the view model as is.
  quint64 windowChanges_ = 0;
  mutable quint64 viewModelBuiltAt_ = 0;
  bool viewModelHoldsWindow() const { return !viewModelStale_ && viewModelBuiltAt_ == windowChanges_; }
  mutable std::vector<WindowEdit> windowEdits_;
  // The edits since the last build are all there (false: copy the window).
  mutable bool windowEditsComplete_ = false;
  bool windowEditsFollowed_ = false;
  bool viewModelFlushPending_ = false;
  int viewModelRevision_ = 0;
  mutable int viewModelBuilds_ = 0;
  QSet<QString> selectedKeys_;
  QHash<QString, bool> rowFlags_;
  bool selectionMode_ = false;
  QSet<QString> submittedApprovalIds_;
  bool loadingOlder_ = false;
  bool hasMoreOlder_ = true;
  QString focusMsgId_;    // still to bring into view
  QString focusedMsgId_;  // in view and marked
  int focusPages_ = 0;
  int focusTries_ = 0;

  QHash<QString, int> senderRevisions_;
  QHash<QString, ChatProfileSnapshot> friendSnapshots_;
  QHash<QString, ChatProfileSnapshot> senderSnapshots_;
  QSet<QString> profileRequests_;
  QStringList visibleToIds_;
  QHash<QString, bool> visibleToChecks_;

  QString peerName_;
  QString peerId_;
  QString peerAvatarUrl_;
  bool peerInfoLoading_ = false;
  int groupMemberCount_ = 0;
  std::vector<Json> groupMembers_;
  QHash<QString, QString> memberNames_;
  QSet<QString> agentMemberIds_;
  bool allMembersMuted_ = false;
  bool allowMemberInvite_ = false;
  int memberInviteThreshold_ = 0;
  bool lostGroupHandled_ = false;
  bool isVisitorSession_ = false;
  Json visitorInfo_ = Json::object();

  int maxConsecutiveReplies_ = 10;
  bool maxConsecutiveRepliesDirty_ = false;
  bool delegatePanelOpen_ = false;
  QPointer<QObject> longViewer_;
  QPointer<QObject> textDocument_;    // the open text document's state
  bool openingTextDocument_ = false;  // the latest long message viewer's state

  int lastMemberChangeCount_ = 0;
  int lastAccessRevokedCount_ = 0;
  bool readyDone_ = false;
  std::unique_ptr<Timer> windowDebounce_;
  std::unique_ptr<Timer> focusMarkTimer_;
  std::unique_ptr<Timer> agentRunDebounce_;
  std::unique_ptr<Timer> activityDebounce_;
  std::unique_ptr<Timer> friendsDebounce_;
};

QString chatSessionTypeGroupOrPrivate(const QString& type);

}  // namespace nolu
