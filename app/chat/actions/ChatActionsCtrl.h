#pragma once

#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/RecentBindDirectories.h"
#include "chat/ChatPage.h"
#include "chat/ChatServices.h"
#include "chat/actions/ConversationAudit.h"
#include "chat/composer/ChatPanelActions.h"
#include "core/AppEnums.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/records/MessageModel.h"
#include "remote_files/picker/RemoteFilePicker.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class AgentHostPickers;
class ChatComposerCtrl;
class RemoteFilePicker;
struct RemoteFilePickerOptions;
class ChatGroupCtrl;
class ChatMentionCtrl;
class ChatNamesCtrl;
class Clock;
struct SessionModel;

// What the actions of one chat use: the messaging features, the clock, the
// outside services (a missing one makes its action do nothing), the chat's
// identity and peer as the controller knows them, and the neighbour parts
// (made on first use, so reached through functions). What the controller
// must do in answer it hears by the part's signals.
struct ChatActionsDeps {
  Messaging& messaging;
  Clock& clock;
  Maybe<PreferenceStore> prefs;
  Clipboard& clipboard;
  SessionService& sessions;
  ChatFriendDirectory& friends;
  ChatAgentDirectory& agents;
  ChatNavigation& navigation;
  AgentHostPickers& remoteFiles;
  Callback<void(const QString& text, bool error)> showToast;
  Callback<bool(const QString& flag)> isFeatureOn;
  ChatPage& page;
  // The approvals sent and not yet answered (kept by the controller).
  QSet<QString>& submittedApprovalIds;
  const QSet<QString>& agentMemberIds;
};

// Which entries the message menu offers for one message.
struct MessageActionFlags {
  bool selectable = false;  // forward, select multiple
  bool hasText = false;     // copy
  bool sent = false;        // reply
  bool mayRevoke = false;   // revoke
  bool any() const { return selectable || hasText || sent || mayRevoke; }
};

// The label of a directory: its last non-empty segment ("\" read as "/").
QString shortDirectoryLabel(const QString& path);
// Agents whose client type can bind a working directory.
bool supportsQuickBind(const QString& clientType);

// The chat's actions on messages and cards: the message menu's entries
// (copy, reply, revoke with its re-edit offer), retry of failed messages,
// card actions with exec approval decisions, the audit switch of the chat's
// agent, the quick bind of a working directory, and the profile and chat
// info pages reached from the chat.
class ChatActionsCtrl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatCtrl")
  Q_PROPERTY(bool auditAvailable READ auditAvailable NOTIFY auditChanged)
  Q_PROPERTY(bool auditEnabled READ auditEnabled WRITE setAuditEnabled NOTIFY auditChanged)
  Q_PROPERTY(QString quickBindAgentId READ quickBindAgentId NOTIFY quickBindChanged)
  Q_PROPERTY(bool binding READ binding NOTIFY quickBindChanged)
  // The quick-bind panel's actions and its folder browser.
  Q_PROPERTY(nolu::QuickBindPanelState* quickBindPanel READ quickBindPanel CONSTANT)
  // The file picker open over the agent's host (null when none is).
  Q_PROPERTY(nolu::RemoteFilePicker* remotePicker READ remotePicker NOTIFY remotePickerChanged)

 public:
  ChatActionsCtrl(ChatActionsDeps deps, QObject* parent);
  const ChatActionsDeps& deps() const { return d_; }
  ~ChatActionsCtrl() override;

  // ---- messages ----
  std::optional<MessageModel> messageById(const QString& msgId) const;
  MessageActionFlags flagsOf(const MessageModel& message) const;
  // {selectable, hasText, sent, mayRevoke} of a message of the window.
  Q_INVOKABLE QVariantMap messageActionFlags(const QString& msgId) const;
  QString copyTextOf(const MessageModel& message) const;
  Q_INVOKABLE bool copyMessage(const QString& msgId);
  Q_INVOKABLE bool copyMessageId(const QString& msgId);
  Q_INVOKABLE bool replyTo(const QString& msgId);
  // The menu's revoke: asks first, then revokes.
  Q_INVOKABLE void confirmRevoke(const QString& msgId);
  // After the user confirmed: the server delete, then the local removal.
  Q_INVOKABLE void revoke(const QString& msgId);
  QCoro::Task<bool> revokeMessage(QString msgId);
  QCoro::Task<bool> deleteMessageOnServer(QString sessionId, QString msgId);
  // The retry link of a failed own message.
  Q_INVOKABLE void retryMessage(const QString& clientMsgId, const QString& msgId);

  // ---- queued task edit ----
  // Holds the queued task, then puts its text in the composer. No answer
  // within the hold's 5 s: "chat_queue_edit_unsupported".
  Q_INVOKABLE void editQueuedTask(const QString& eventId, const QString& text);
  QCoro::Task<bool> startQueueItemEdit(QString eventId, QString text);

  // ---- cards ----
  // A card view's action on the card of a message of this chat; the result
  // arrives as cardActionFinished.
  Q_INVOKABLE void runCardAction(const QString& msgId, const QString& value);
  QCoro::Task<ChatMessageCardActionResult> runCardActionOf(QString msgId, QString value);
  // A card view's action (the card as shown, its value and message).
  QCoro::Task<ChatMessageCardActionResult> runCardActionFor(ChatMessageCardAction action);
  // A question card's reply link, sent into the chat.
  QCoro::Task<ChatMessageCardActionResult> submitQuestionAnswer(QString replyText);
  // An open-session card's link, sent quoting the card's message; its folder
  // is remembered for the chat's agent.
  QCoro::Task<ChatMessageCardActionResult> submitOpenSessionCard(ChatMessageCardAction action);
  // The agent whose host an open-session card of this message browses: the
  // message's agent sender, the group's agent, the private chat's agent
  // peer; "" when there is none.
  QString cardBrowseAgentId(const QString& msgId) const;
  // An answer message of a card was acknowledged or refused: a refused
  // approval may be decided again.
  void answerSettled(const QString& answerId, bool accepted);
  Q_INVOKABLE bool isApprovalPending(const QString& approvalId) const;
  // Approvals are honoured only from the agents of this session.
  bool isSessionAgentSender(const MessageModel& message) const;

  // ---- audit ----
  bool auditFeatureOn() const;
  // The one agent mentioned in a group's input (none or several: empty).
  QString mentionedAgentId() const;
  QString auditTargetAgentId();
  QString agentIdForSession(const QString& sessionId);
  std::optional<Json> withAuditExtra(const QString& sessionId, const std::optional<Json>& extra);
  bool auditAvailable();
  bool auditEnabled();
  void setAuditEnabled(bool on);
  ConversationAuditPrefs& auditPrefs() { return audit_; }

  // ---- quick bind ----
  QString quickBindAgentId() const;
  QString bindAgentId() const;
  QString agentHostname(const QString& agentId) const;
  // The signed-in user's recent bind directories.
  RecentBindDirectoryStore& recentBindDirectories() { return recentBinds_; }
  const RecentBindDirectoryStore& recentBindDirectories() const { return recentBinds_; }
  QList<AgentWorkspaceRecord> quickBindRecentDirectories(const QString& agentId) const;
  // {path, label} of the panel's entries.
  Q_INVOKABLE QVariantList quickBindEntries() const;
  Q_INVOKABLE void bindDirectory(const QString& path);
  QCoro::Task<bool> submitQuickBindDirectory(QString path);
  void applyBindDirectory(const QString& path);
  bool binding() const;
  QuickBindPanelState* quickBindPanel() const { return quickBindPanel_; }
  // The browser on the agent's host, from the folder last chosen with that
  // agent; the trimmed chosen path, none when cancelled or empty.
  QCoro::Task<std::optional<QString>> pickRemoteOutputDirectory(QString agentId);
  static QString lastOutputDirectoryKey(const QString& agentId) {
    return QStringLiteral("remote_file_picker_last_path_output_dir_") + agentId;
  }
  static QString lastAttachDirectoryKey(const QString& agentId) {
    return QStringLiteral("remote_file_picker_last_path_attach_") + agentId;
  }

  // ---- the agent host's files ----
  // The agent whose host the attachment panel browses: the peer agent of a
  // private chat, the one agent the composer mentions in a group.
  QString remoteBrowseAgentId() const;
  // Opens the picker over that agent's host; the paths picked go into the
  // composer at the caret, joined by ",".
  Q_INVOKABLE void browseRemoteFiles();
  // Opens the picker over an agent's host; none when dismissed, when one is
  // open already or when it cannot open.
  QCoro::Task<std::optional<QList<RemoteFileEntry>>> openRemotePicker(QString agentId, RemoteFilePickerOptions options);
  RemoteFilePicker* remotePicker() const { return remotePicker_.get(); }
  // The file server of the agent's host as its record advertises it; empty
  // when it has none or the agent is not listed.
  QString agentFileServerBase(const QString& agentId) const;

  // ---- profiles and chat info ----
  Q_INVOKABLE void openSenderProfile(const QString& avatarUrl, const QString& senderId, const QString& senderName,
                                     int senderType);
  Q_INVOKABLE void openAgentProfile(const QString& avatarUrl, const QString& agentId, const QString& name);
  Q_INVOKABLE void openChatInfo();
  // The report page for the open group (nothing outside a group).
  Q_INVOKABLE void openGroupReport();
  // The audit of the agent turn an own audited message started.
  Q_INVOKABLE void openAudit(const QString& msgId);
  Q_INVOKABLE void openCard(const QString& msgId);
  // Opens the conversation a card names, when it is one of the user's and
  // of the card's type; else says why not. `own`: the user's own card,
  // whose title may name a session that has none here.
  QCoro::Task<> openConversationCard(ChatMessageCard card, bool own);
  QString ownAgentIdForSession(const QString& sessionId) const;

  // The chat menu's delete: this device's history of the session goes.
  QCoro::Task<> clearSessionHistory();

  // The text put into the chat with sendChatMessage's rules; false when it
  // was neither stored nor written to the link.
  QCoro::Task<bool> sendChatMessage(QString content, QString sessionId, std::optional<Json> extra, bool announce);
  // A card's answer: sent without announcing it, under a client id it
  // names; "" when it was neither stored nor written to the link.
  QCoro::Task<QString> sendCardAnswer(QString content, QString sessionId, std::optional<Json> extra,
                                      std::optional<QString> quotedMessageId);

 Q_SIGNALS:
  void cardActionFinished(const QString& msgId, int status, const QString& message);
  // The set of approvals answered from this chat changed.
  void approvalsChanged();
  void revokeFinished(const QString& msgId, bool ok);
  void auditChanged();
  void quickBindChanged();
  void remotePickerChanged();
  // A call request card's answer button was tapped (its row key).
  void callRequestAnswered(const QString& rowKey);
  // A user's profile is wanted (the avatar is unknown).
  void profileWanted(const QString& userId);
  // The private peer's id is unknown; the controller looks it up.
  void privatePeerIdWanted();

 private:
  void toast(const QString& text, bool error);
  QCoro::Task<ChatMessageCardActionResult> submitExecApprovalDecision(MessageModel message, ChatMessageCard card,
                                                                      QString decision);
  void openProfilePage(const QVariantMap& args);

  ChatActionsDeps d_;
  ConversationAuditPrefs audit_;
  QString peerIdCache_;
  RecentBindDirectoryStore recentBinds_;
  // Client id of an approval's decision message -> the approval id.
  QHash<QString, QString> decisionAnswers_;
  QuickBindPanelState* quickBindPanel_ = nullptr;
  QString quickBindAgent_;  // as last announced
  std::unique_ptr<RemoteFilePicker> remotePicker_;
  AliveFlag alive_;
};

}  // namespace nolu
