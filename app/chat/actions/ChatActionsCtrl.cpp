/*
 * Carries out what the user does with a chat's messages, cards, queued tasks, folders and profile
 * pages. Message actions start from an id, look the message up in the page's current window and
 * act on that copy. Card answers and folder binds leave as text messages over the send road, after
 * the audit data has been worked out for their session. Work that waits runs in coroutines: where
 * one goes on using this object after a wait, it first tests a guard taken before that wait. An
 * approval is marked as submitted before its answer is sent, and unmarked when the sending fails
 * or the server refuses it.
 */
#include "chat/actions/ChatActionsCtrl.h"

#include "agent_chat/AgentChat.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "chat/actions/AgentFileRequests.h"
#include "chat/actions/AgentHostPickers.h"

#include "agent_chat/cards/CardAnswers.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/actions/ChatCardTexts.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/view/ChatHeaderRules.h"
#include "core/DiagnosticLog.h"
#include "core/dialogs/DialogService.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "core/platform/Clipboard.h"
#include "core/platform/PreferenceStore.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/SessionEvents.h"
#include "im/send/SendRoad.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "remote_files/server/FileServerClient.h"
#include "sessions/records/SessionModel.h"
#include "sessions/rest/SessionService.h"

#include <QUuid>

namespace nolu {
namespace {

// Texts are made outside the coroutines (GCC 12 and QStringLiteral).
QString actionsRevokeTag() { return QStringLiteral("deleteMessage(chat_revoke_success)"); }
QString actionsDeletePath() { return QStringLiteral("/messages/delete"); }
QString actionsEditingReason() { return QStringLiteral("editing"); }
QString actionsUnknownError() { return i18n("common_unknown_error"); }
QString actionsLogDeleteFailed(const QString& m) { return QStringLiteral("Delete message failed: ") + m; }
QString actionsLogDeleteError(const QString& m) { return QStringLiteral("Delete message error: ") + m; }
QString actionsLogDeleteUnexpected(const QString& m) { return QStringLiteral("Delete message unexpected error: ") + m; }

// Matches by prefix, so a longer status that begins with the word counts too. A message without a
// status reads as an empty text and matches neither "sending" nor "failed", which makes it count
// as sent in flagsOf.
bool actionsStatusIs(const MessageModel& m, const char* prefix) {
  return m.status.value_or(QString()).trimmed().startsWith(QLatin1String(prefix));
}

}  // namespace

// ---------------------------------------------------------------- records

QString shortDirectoryLabel(const QString& path) {
  // Both kinds of separator are brought to one, and empty parts are dropped, so a trailing slash
  // does no harm: "C:\work\app\" becomes "C:/work/app/", splits into "C:", "work" and "app", and
  // gives "app". A path of separators alone, such as "/", has no parts and comes back unchanged.
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? path : parts.last();
}

// Works by exclusion: a client type not named here is supported, and an empty one is not. Case and
// outer spaces do not matter, so " Hermes " is refused like "hermes".
bool supportsQuickBind(const QString& clientType) {
  const QString t = clientType.trimmed().toLower();
  return !t.isEmpty() && t != QLatin1String("hermes") && t != QLatin1String("openclaw");
}

// ---------------------------------------------------------------- basics

ChatActionsCtrl::ChatActionsCtrl(ChatActionsDeps deps, QObject* parent)
    : QObject(parent),
      d_(std::move(deps)),
      audit_(d_.prefs.get()),
      recentBinds_(d_.prefs.get(), [page = &d_.page] { return page->ownId(); }) {
  // The panel does the steps of a quick bind through these two callbacks: the first lets the user
  // pick a folder on the agent's host, the second sends the bind. The agent is looked up when the
  // pick starts, not here, since it may still be unknown at this point.
  quickBindPanel_ =
      new QuickBindPanelState([this] { return pickRemoteOutputDirectory(quickBindAgentId()); },
                              [this](QString path) { return submitQuickBindDirectory(std::move(path)); }, this);
  connect(quickBindPanel_, &QuickBindPanelState::changed, this, &ChatActionsCtrl::quickBindChanged);
  // The chat's agent may become known after the chat opened (the session
  // list or the agent list arrives later).
  auto recheck = [this] {
    // The two lists signal changes that often have nothing to do with this chat, so the agent is
    // worked out again and compared with the last one seen; views are told only when it differs.
    const QString agent = quickBindAgentId();
    if (agent == quickBindAgent_) return;
    quickBindAgent_ = agent;
    Q_EMIT quickBindChanged();
  };
  connect(&d_.messaging.sessions, &SessionList::sessionsChanged, this, recheck);
  connect(&d_.agents, &ChatAgentDirectory::ownAgentsChanged, this, recheck);
}

// Turns the guards handed out earlier false, so a coroutine that resumes after this object is gone
// stops before it touches a member.
ChatActionsCtrl::~ChatActionsCtrl() { alive_.invalidate(); }

void ChatActionsCtrl::toast(const QString& text, bool error) { d_.showToast(text, error); }

// Finds a message by its server id or its client id, so a caller may hold either one. The search
// covers the page's current window alone; a message outside it gives nullopt. The result is a
// copy, so it stays valid across a wait even when the window changes meanwhile.
std::optional<MessageModel> ChatActionsCtrl::messageById(const QString& msgId) const {
  const QString id = msgId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  for (const MessageModel& m : d_.page.windowMessages()) {
    if (m.msg_id == id || (m.client_msg_id && *m.client_msg_id == id)) return m;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- messages

MessageActionFlags ChatActionsCtrl::flagsOf(const MessageModel& m) const {
  // The flags build on three states: streaming comes from the inbound streams, sending and failed
  // from the message's status. Selecting needs finished, non-blank content and a type other than
  // 3, but a failed message may still be selected. Revoking rules out all three states, while
  // "sent" looks at the status alone.
  MessageActionFlags f;
  const bool streaming = d_.messaging.streams.streamingMsgIds().contains(m.msg_id);
  const bool sending = actionsStatusIs(m, "sending");
  const bool failed = actionsStatusIs(m, "failed");
  f.selectable = m.msg_type != 3 && !streaming && !sending && !m.content.trimmed().isEmpty();
  f.hasText = !m.content.isEmpty();
  f.sent = !sending && !failed;
  if (!sending && !failed && !streaming) {
    // A recall takes back what the user said; an agent's reply is not theirs
    // to take back, only a group's managers may remove others' messages.
    const bool own = isOwnMessage(m, d_.page.ownId());
    // The role counts in a group only: a member with role 1 may revoke just their own messages,
    // one with role 2 or more also those of others.
    const bool manager = d_.page.isGroup() && d_.page.group().myRole() >= 2;
    f.mayRevoke = own || manager;
  }
  return f;
}

QVariantMap ChatActionsCtrl::messageActionFlags(const QString& msgId) const {
  const auto m = messageById(msgId);
  // A message that is no longer in the window gets the default flags instead of an error.
  const MessageActionFlags f = m ? flagsOf(*m) : MessageActionFlags{};
  return {{QStringLiteral("selectable"), f.selectable},
          {QStringLiteral("hasText"), f.hasText},
          {QStringLiteral("sent"), f.sent},
          {QStringLiteral("mayRevoke"), f.mayRevoke},
          {QStringLiteral("any"), f.any()}};
}

QString ChatActionsCtrl::copyTextOf(const MessageModel& m) const {
  // A message whose content parses as a card is copied as the card's readable text, not as the raw
  // content that encodes it.
  if (const auto card = parseChatMessageCard(m.content)) return cardCopyText(*card);
  return m.content;
}

bool ChatActionsCtrl::copyMessage(const QString& msgId) {
  const auto m = messageById(msgId);
  if (!m) return false;
  Clipboard* clipboard = &d_.clipboard;
  clipboard->setText(copyTextOf(*m));
  toast(i18n("chat_copy_success"), false);
  return true;
}

// Copies the stored msg_id even when the message was found by its client id, so the copied text
// can differ from the id passed in.
bool ChatActionsCtrl::copyMessageId(const QString& msgId) {
  const auto m = messageById(msgId);
  Clipboard* clipboard = &d_.clipboard;
  if (!m || !clipboard) return false;
  clipboard->setText(m->msg_id);
  toast(i18n("chat_message_id_copied"), false);
  return true;
}

bool ChatActionsCtrl::replyTo(const QString& msgId) {
  const auto m = messageById(msgId);
  // A message still sending or failed cannot be replied to. The composer gets the message itself,
  // not its id.
  if (!m || !flagsOf(*m).sent) return false;
  d_.page.composer().setReplyTarget(*m);
  return true;
}

void ChatActionsCtrl::confirmRevoke(const QString& msgId) {
  const LivenessGuard alive = alive_.guard();
  // The lambda captures nothing and takes all it needs as parameters: parameters are copied into
  // the coroutine's frame, while captures would live in the lambda object, which is gone once this
  // method returns and the dialog is still open. The guard is tested first after the wait, as the
  // chat may have been closed under the dialog.
  auto run = [](ChatActionsCtrl* self, LivenessGuard guard, QString id, QString message, QString title,
                QString confirm) -> QCoro::Task<> {
    auto asking = showConfirmDialog(message, title, QString(), confirm, true);
    const bool confirmed = co_await std::move(asking);
    if (guard && confirmed) self->revoke(id);
  };
  run(this, alive, msgId, i18n("chat_revoke_confirm_content"), i18n("chat_revoke_confirm_title"), i18n("chat_revoke"));
}

void ChatActionsCtrl::revoke(const QString& msgId) {
  const auto m = messageById(msgId);
  if (!m) return;
  // Only an own plain text can be edited again; a message sent from this
  // client keeps its local sender "me" after the server took it.
  const bool ownText = isOwnMessage(*m, d_.page.ownId()) && m->msg_type == 1;
  // The text is taken before the request, because a successful revoke removes the message and a
  // later lookup would not find it. An empty text means there is nothing to offer for editing.
  const QString reedit = ownText ? m->content : QString();
  const QString id = m->msg_id;
  const LivenessGuard alive = alive_.guard();
  auto run = [](ChatActionsCtrl* self, LivenessGuard guard, QString target, QString text) -> QCoro::Task<> {
    auto task = self->revokeMessage(target);
    const bool ok = co_await std::move(task);
    // Without the object there is no composer to fill and no one to signal, so the guard is tested
    // before both. When it holds, revokeFinished is sent for success and failure alike.
    if (!guard) co_return;
    // Offered only when the message is really gone: a failed revoke leaves
    // it in the chat, and its text in the composer would send it twice.
    if (ok && !text.isEmpty()) self->d_.page.composer().setRevokedReeditText(text);
    Q_EMIT self->revokeFinished(target, ok);
  };
  run(this, alive, id, reedit);
}

// Deletes on the server first and recalls the message locally only after that succeeded, so a
// refused request leaves the chat as it was. The session id is read once at the start: if the page
// moves to another chat during the wait, the recall still goes to the session the message belongs
// to.
QCoro::Task<bool> ChatActionsCtrl::revokeMessage(QString msgId) {
  const QString id = msgId.trimmed();
  const QString sid = d_.page.sessionId().trimmed();
  if (id.isEmpty() || sid.isEmpty()) co_return false;
  const LivenessGuard alive = alive_.guard();
  auto request = deleteMessageOnServer(sid, id);
  const bool ok = co_await std::move(request);
  // The server's answer is still reported truthfully to the caller, but the local recall and the
  // toast need this object and are skipped.
  if (!alive) co_return ok;
  if (!ok) {
    toast(i18n("chat_revoke_failed"), true);
    co_return false;
  }
  auto removal = d_.messaging.inbound.recallMessage(actionsRevokeTag(), id, sid);
  co_await std::move(removal);
  co_return true;
}

// Returns true only when the API result itself is ok. Failures are logged here and not shown;
// revokeMessage does the toast. Nothing of this object is used after the wait, so no guard is
// needed in here.
QCoro::Task<bool> ChatActionsCtrl::deleteMessageOnServer(QString sessionId, QString msgId) {
  const QString sid = sessionId.trimmed();
  const QString id = msgId.trimmed();
  if (sid.isEmpty() || id.isEmpty()) co_return false;
  SessionService* sessions = &d_.sessions;
  // The client is null while no REST client has been made; the pointer has to be tested before the
  // request is sent through it.
  HttpClient* http = sessions->httpClient();
  if (!http) {
    diagnosticLog(actionsLogDeleteUnexpected(QStringLiteral("no HTTP client")));
    co_return false;
  }
  Json body = Json::object();
  body["session_id"] = sid.toStdString();
  body["msg_id"] = id.toStdString();
  HttpRequest request = HttpRequest::post(actionsDeletePath(), std::move(body));
  auto sending = http->send(std::move(request));
  const HttpResult result = co_await std::move(sending);
  const ApiResult<> api = apiResultFromHttp(result, actionsUnknownError());
  if (api.ok) co_return true;
  const QString message = api.message.trimmed().isEmpty() ? actionsUnknownError() : api.message;
  // Two wordings keep the causes apart in the log: "failed" when the server gave a reply, "error"
  // when none came back.
  diagnosticLog(result.ok() || result.reply() ? actionsLogDeleteFailed(message) : actionsLogDeleteError(message));
  co_return false;
}

void ChatActionsCtrl::retryMessage(const QString& clientMsgId, const QString& msgId) {
  QString cid = clientMsgId.trimmed();
  const QString mid = msgId.trimmed();
  if (cid.isEmpty() && mid.isEmpty()) return;
  // A local echo carries its client id in its temporary message id.
  if (cid.isEmpty() && mid.startsWith(QLatin1String("temp_"))) cid = mid.mid(5);
  std::optional<QString> local;
  if (!cid.isEmpty()) local = cid;
  std::optional<QString> server;
  if (!mid.isEmpty()) server = mid;
  // An id that is empty after trimming goes along as nullopt, not as an empty text. At least one
  // of the two is set here, since the case with neither returned above.
  d_.messaging.sendRoad.retryFailedMessage(local, server);
}

// ---------------------------------------------------------------- queued task

void ChatActionsCtrl::editQueuedTask(const QString& eventId, const QString& text) { startQueueItemEdit(eventId, text); }

// Puts a hold on the queued task at the agent before the composer opens its text, so that the edit
// begins only on a task whose hold was accepted. True means the composer is editing this task on
// return.
QCoro::Task<bool> ChatActionsCtrl::startQueueItemEdit(QString eventId, QString text) {
  const QString id = eventId.trimmed();
  ChatComposerCtrl& composer = d_.page.composer();
  if (id.isEmpty()) co_return false;
  // A second tap on the task already being edited must not ask for another hold or overwrite what
  // the user has typed so far.
  if (composer.editingQueueEventId() == id) co_return true;
  const LivenessGuard alive = alive_.guard();
  auto hold = d_.messaging.queue.setEventHold(id, true, actionsEditingReason(), d_.page.sessionId());
  const QueueRequestResult result = co_await std::move(hold);
  if (!alive) co_return false;
  if (!result.ok) {
    // A timeout gets its own text, which tells the user that editing is unsupported; any other
    // refusal says that the edit could not begin.
    toast(result.timedOut ? i18n("chat_queue_edit_unsupported") : i18n("chat_queue_edit_failed_started"), true);
    co_return false;
  }
  // The composer is asked again after the wait, because another edit may have begun meanwhile.
  // That one is cancelled before the new one takes its place, and only now, so a refused hold
  // leaves it untouched.
  if (!composer.editingQueueEventId().isEmpty()) composer.cancelQueueEdit();
  composer.beginQueueEdit(id, text);
  co_return true;
}

// ---------------------------------------------------------------- cards

bool ChatActionsCtrl::isSessionAgentSender(const MessageModel& m) const {
  // Decides whether a card may act. The sender must be of type 2, must not be the user, and must
  // be one of the session's known agents or, in a private chat, the peer. In a group the list of
  // agents alone decides, so an agent missing from it is refused.
  if (m.sender_type != 2) return false;
  const QString sender = m.sender_id.trimmed();
  if (sender.isEmpty() || sender == d_.page.ownId()) return false;
  if (d_.page.sessionAgentIds().contains(sender)) return true;
  // A private chat's only other party is its peer.
  return !d_.page.isGroup() && !d_.page.peerId().trimmed().isEmpty() && d_.page.peerId().trimmed() == sender;
}

// True from the moment a decision is taken until it fails. An accepted decision keeps its id in
// the set, so "pending" here also covers approvals that are already answered.
bool ChatActionsCtrl::isApprovalPending(const QString& approvalId) const {
  const QString id = approvalId.trimmed();
  return !id.isEmpty() && d_.submittedApprovalIds.contains(id);
}

void ChatActionsCtrl::runCardAction(const QString& msgId, const QString& value) {
  const LivenessGuard alive = alive_.guard();
  auto run = [](ChatActionsCtrl* self, LivenessGuard guard, QString id, QString v) -> QCoro::Task<> {
    auto task = self->runCardActionOf(id, v);
    const ChatMessageCardActionResult r = co_await std::move(task);
    // The outcome goes to the views as a plain number and a message, matched by the id the caller
    // passed in, which may be a client id.
    if (guard) Q_EMIT self->cardActionFinished(id, int(r.status), r.message);
  };
  run(this, alive, msgId, value);
}

// Entry for callers that know only a message id: it parses the card from the message and hands
// both to runCardActionFor, which does the checks. A missing message or content that is no card
// ends in a default result.
QCoro::Task<ChatMessageCardActionResult> ChatActionsCtrl::runCardActionOf(QString msgId, QString value) {
  const auto m = messageById(msgId);
  if (!m) co_return ChatMessageCardActionResult{};
  const auto card = parseChatMessageCard(m->content);
  if (!card) co_return ChatMessageCardActionResult{};
  auto task = runCardActionFor(ChatMessageCardAction{*card, value, m->msg_id});
  co_return co_await std::move(task);
}

QCoro::Task<ChatMessageCardActionResult> ChatActionsCtrl::runCardActionFor(ChatMessageCardAction action) {
  using S = ChatMessageCardActionStatus;
  // The card is read again from its message: what acts is what the message
  // says, not what a view holds.
  const auto m = messageById(action.messageId);
  if (!m) co_return ChatMessageCardActionResult{};
  const auto card = parseChatMessageCard(m->content);
  // The type must still be the one the caller acted on. If the message was edited into another
  // kind of card meanwhile, a value chosen for the old card would otherwise be applied to the new
  // one.
  if (!card || card->type != action.card.type) co_return ChatMessageCardActionResult{};
  // Anyone can write a card link; only the agents of this session ask.
  if (isActionableCardType(card->type) && !isSessionAgentSender(*m)) {
    const QString why = card->type == ChatMessageCardType::execApproval
                            ? i18n("chat_message_card_exec_approval_untrusted")
                            : i18n("chat_message_card_action_untrusted");
    toast(why, true);
    co_return ChatMessageCardActionResult{S::ignored, why};
  }
  // Dispatches by the type read from the message. Approvals, questions and session cards send an
  // answer; a call request sends nothing and only signals the row it belongs to. Types without a
  // case here yield the default result.
  switch (card->type) {
    case ChatMessageCardType::execApproval: {
      auto task = submitExecApprovalDecision(*m, *card, action.action);
      co_return co_await std::move(task);
    }
    case ChatMessageCardType::callOwner:
      Q_EMIT callRequestAnswered(messageRowKey(*m));
      co_return ChatMessageCardActionResult{S::submitted, QString()};
    case ChatMessageCardType::agentQuestion: {
      auto task = submitQuestionAnswer(action.action);
      co_return co_await std::move(task);
    }
    case ChatMessageCardType::agentOpenSession: {
      // The freshly parsed card replaces the one the caller brought, so the next step works on the
      // message's own data.
      action.card = *card;
      auto task = submitOpenSessionCard(std::move(action));
      co_return co_await std::move(task);
    }
    default:
      co_return ChatMessageCardActionResult{};
  }
}

// Sends the answer as an ordinary text message without a quote. On success the result carries the
// client message id of that answer, by which the caller can recognise it later.
QCoro::Task<ChatMessageCardActionResult> ChatActionsCtrl::submitQuestionAnswer(QString replyText) {
  using S = ChatMessageCardActionStatus;
  const QString sid = d_.page.sessionId().trimmed();
  const QString text = replyText.trimmed();
  if (sid.isEmpty() || text.isEmpty()) co_return ChatMessageCardActionResult{S::failed, {}};
  const std::optional<Json> extra = withAuditExtra(sid, std::nullopt);
  const LivenessGuard alive = alive_.guard();
  auto sending = sendCardAnswer(text, sid, extra, std::nullopt);
  const QString answerId = co_await std::move(sending);
  // A closed chat gives "ignored" and not "failed", and shows no toast; the answer may well have
  // gone out.
  if (!alive) co_return ChatMessageCardActionResult{S::ignored, {}};
  if (answerId.isEmpty()) {
    const QString failed = i18n("chat_message_card_agent_question_submit_failed");
    toast(failed, true);
    co_return ChatMessageCardActionResult{S::failed, failed};
  }
  co_return ChatMessageCardActionResult{S::submitted, {}, answerId};
}

QCoro::Task<ChatMessageCardActionResult> ChatActionsCtrl::submitOpenSessionCard(ChatMessageCardAction action) {
  using S = ChatMessageCardActionStatus;
  const QString sid = d_.page.sessionId().trimmed();
  const QString link = action.action.trimmed();
  if (sid.isEmpty() || link.isEmpty()) co_return ChatMessageCardActionResult{S::failed, {}};
  const QString quoted = action.messageId.trimmed();
  const std::optional<Json> extra = withAuditExtra(sid, std::nullopt);
  const LivenessGuard alive = alive_.guard();
  // The link is sent back as the answer and quotes the card's message, which ties the two
  // together. An empty message id is passed as nullopt, so no empty quote is sent.
  auto sending = sendCardAnswer(link, sid, extra, quoted.isEmpty() ? std::nullopt : std::optional<QString>(quoted));
  const QString answerId = co_await std::move(sending);
  if (!alive) co_return ChatMessageCardActionResult{S::ignored, {}};
  if (answerId.isEmpty()) {
    const QString failed = i18n("chat_message_card_agent_open_session_submit_failed");
    toast(failed, true);
    co_return ChatMessageCardActionResult{S::failed, failed};
  }
  // Remembered only after the sending succeeded. When the link yields an empty path,
  // applyBindDirectory does nothing.
  applyBindDirectory(bindDirectoryPathFromLink(link));
  co_return ChatMessageCardActionResult{S::submitted, {}, answerId};
}

// Chooses whose host a card's browse button opens, the best evidence first: the agent that sent
// the card, then in a group the single mentioned agent, and in a private chat the peer if it is an
// agent. An empty result means there is no host to browse.
QString ChatActionsCtrl::cardBrowseAgentId(const QString& msgId) const {
  if (const auto m = messageById(msgId); m && m->sender_type == 2 && !m->sender_id.trimmed().isEmpty())
    return m->sender_id.trimmed();
  if (d_.page.isGroup()) return mentionedAgentId();
  const auto record = d_.page.sessionRecord();
  if (record && record->peer_type == 2) return record->peer_id.trimmed();
  return QString();
}

// Receives the server's verdict on a sent message. Ids not in decisionAnswers_ belong to other
// messages and are passed over. The entry is removed on either verdict, so a repeated one has no
// effect; on acceptance the approval id stays marked and blocks a second decision.
void ChatActionsCtrl::answerSettled(const QString& answerId, bool accepted) {
  const auto it = decisionAnswers_.find(answerId);
  if (it == decisionAnswers_.end()) return;
  const QString approvalId = *it;
  decisionAnswers_.erase(it);
  if (accepted) return;
  // Refused by the server: the approval is open for another decision.
  d_.submittedApprovalIds.remove(approvalId);
  toast(i18n("chat_message_card_exec_approval_submit_failed"), true);
  Q_EMIT approvalsChanged();
}

// Takes an approval through its states: marked before sending, unmarked if no text can be made or
// the sending fails, and otherwise linked to its answer until answerSettled hears the verdict.
// Each change of the mark is followed by approvalsChanged, so that views can redraw their buttons.
QCoro::Task<ChatMessageCardActionResult> ChatActionsCtrl::submitExecApprovalDecision(MessageModel message,
                                                                                     ChatMessageCard card,
                                                                                     QString decision) {
  using S = ChatMessageCardActionStatus;
  const QString sid = d_.page.sessionId().trimmed();
  // A decision the card does not offer is refused before any mark is set, so it leaves no state
  // behind.
  if (sid.isEmpty() || !approvalAllowsDecision(card, decision)) co_return ChatMessageCardActionResult{S::failed, {}};
  Q_UNUSED(message);
  const QString approvalId = card.text("approval_id");
  if (approvalId.isEmpty()) co_return ChatMessageCardActionResult{S::ignored, {}};
  // Checked and marked before the first wait: a second tap finds it taken.
  if (d_.submittedApprovalIds.contains(approvalId)) {
    toast(i18n("chat_message_card_exec_approval_already_submitted"), false);
    co_return ChatMessageCardActionResult{S::ignored, {}};
  }
  d_.submittedApprovalIds.insert(approvalId);
  Q_EMIT approvalsChanged();
  // The mark is already set here, so this early exit has to take it back; otherwise the approval
  // would stay blocked although nothing was sent.
  const std::optional<QString> text = approvalResolutionText(card, decision);
  if (!text) {
    d_.submittedApprovalIds.remove(approvalId);
    Q_EMIT approvalsChanged();
    const QString failed = i18n("chat_message_card_exec_approval_submit_failed");
    toast(failed, true);
    co_return ChatMessageCardActionResult{S::failed, failed};
  }
  const std::optional<Json> extra = withAuditExtra(sid, std::nullopt);
  const LivenessGuard alive = alive_.guard();
  auto sending = sendCardAnswer(*text, sid, extra, std::nullopt);
  const QString answerId = co_await std::move(sending);
  if (!alive) co_return ChatMessageCardActionResult{S::ignored, {}};
  if (answerId.isEmpty()) {
    // Lost on the way: the approval may be answered again.
    d_.submittedApprovalIds.remove(approvalId);
    Q_EMIT approvalsChanged();
    const QString failed = i18n("chat_message_card_exec_approval_submit_failed");
    toast(failed, true);
    co_return ChatMessageCardActionResult{S::failed, failed};
  }
  // Sent or stored: the server's answer to the message settles it.
  decisionAnswers_.insert(answerId, approvalId);
  co_return ChatMessageCardActionResult{S::submitted, {}, answerId};
}

QCoro::Task<> ChatActionsCtrl::clearSessionHistory() {
  const QString sid = d_.page.sessionId().trimmed();
  if (sid.isEmpty()) co_return;
  // Only the current chat's session is reset; without a session id the call ends before reaching
  // the session events.
  co_await d_.messaging.events.resetSessionHistory(sid);
}

QCoro::Task<bool> ChatActionsCtrl::sendChatMessage(QString content, QString sessionId, std::optional<Json> extra,
                                                   bool announce) {
  auto task = d_.messaging.sendRoad.sendTextMessage(
      {.content = content, .sessionId = sessionId, .extra = std::move(extra), .announce = announce});
  co_return co_await std::move(task);
}

// Makes the client id itself, before sending, so that the caller can later match the server's
// verdict to this answer. An empty text stands for failure, which lets one value carry both
// success and id. After the wait only the local id is used, so no guard is needed.
QCoro::Task<QString> ChatActionsCtrl::sendCardAnswer(QString content, QString sessionId, std::optional<Json> extra,
                                                     std::optional<QString> quotedMessageId) {
  const QString clientMsgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto task = d_.messaging.sendRoad.sendTextMessage({.content = content,
                                                     .sessionId = sessionId,
                                                     .extra = std::move(extra),
                                                     .quotedMessageId = std::move(quotedMessageId),
                                                     .announce = false,
                                                     .clientMsgId = clientMsgId});
  const bool sent = co_await std::move(task);
  co_return sent ? clientMsgId : QString();
}

// Opens what a card points to: a profile page for a user or agent, a chat for a conversation.
// Cards of other types are left alone. Unlike the card actions, this asks for no session agent as
// sender, since nothing is sent.
void ChatActionsCtrl::openCard(const QString& msgId) {
  const auto m = messageById(msgId);
  if (!m) return;
  const auto card = parseChatMessageCard(m->content);
  if (!card) return;
  if (card->type == ChatMessageCardType::userProfile) {
    const QString sid = d_.page.sessionId().trimmed();
    const QString userId = card->text("user_id");
    if (sid.isEmpty() || userId.isEmpty()) return;
    // Only the exact text "2" marks an agent; a missing or unknown value is treated as a person.
    const int peerType = card->text("peer_type") == QLatin1String("2") ? 2 : 1;
    ChatFriendDirectory* friends = &d_.friends;
    QString nickname = card->text("nickname");
    // The name falls back step by step: the card's own, then the one known here, then the bare id,
    // so the page has a title in each case.
    if (nickname.isEmpty()) nickname = peerType == 2 ? d_.page.agentNameOf(userId) : friends->displayNameOf(userId);
    if (nickname.trimmed().isEmpty()) nickname = userId;
    QString avatar = card->text("avatar_url");
    // An agent's picture is looked for among the user's own agents, a person's in the friend
    // directory. If the card had one, neither is asked.
    if (avatar.isEmpty() && peerType == 2) {
      for (const AgentModel& a : d_.agents.ownAgents()) {
        if (a.id.trimmed() == userId) avatar = a.profile.avatar_url.trimmed();
      }
    } else if (avatar.isEmpty()) {
      avatar = friends->avatarUrlOf(userId).trimmed();
    }
    // Asks for the profile to be fetched but does not wait; the page opens at once with an empty
    // picture.
    if (avatar.isEmpty()) Q_EMIT profileWanted(userId);
    const QString username = peerType == 2 ? QString() : friends->usernameOf(userId);
    // The key names the peer, not the current chat: an agent with id 77 gives "private:2:77".
    openProfilePage({{QStringLiteral("group_key"), QStringLiteral("private:%1:%2").arg(peerType).arg(userId)},
                     {QStringLiteral("session_id"), sid},
                     {QStringLiteral("peer_id"), userId},
                     {QStringLiteral("peer_type"), QString::number(peerType)},
                     {QStringLiteral("nickname"), nickname.trimmed()},
                     {QStringLiteral("username"), username.trimmed()},
                     {QStringLiteral("avatar_url"), avatar},
                     {QStringLiteral("title"), nickname.trimmed()}});
  } else if (card->type == ChatMessageCardType::conversation) {
    openConversationCard(*card, isOwnMessage(*m, d_.page.ownId()));
  }
}

// Opens a chat only if the session list already knows it and its type agrees with the card. Each
// of the two refusals has its own toast; an empty session id ends silently.
QCoro::Task<> ChatActionsCtrl::openConversationCard(ChatMessageCard card, bool own) {
  const QString sid = card.text("session_id").trimmed();
  if (sid.isEmpty()) co_return;
  // Any type but "group" is read as private, so a card without a type can open private sessions
  // only.
  const QString type = card.text("session_type").trimmed() == QLatin1String("group") ? QStringLiteral("group")
                                                                                     : QStringLiteral("private");
  SessionList& sessions = d_.messaging.sessions;
  const std::optional<SessionModel> session = sessions.findSession(sid);
  if (!session) {
    toast(i18n("chat_conversation_card_not_found"), true);
    co_return;
  }
  if (session->type.trimmed().toLower() != type) {
    toast(i18n("chat_conversation_card_type_mismatch"), true);
    co_return;
  }
  // The title is whatever the card's sender wrote: only the user's own card
  // may name a session that has no title here; another's opens under the
  // title known here.
  const QString title = own ? conversationCardTitle(card) : QString();
  // The local session is put in place before the chat opens. The guard is tested after this wait,
  // because the navigation below is reached through this object.
  if (own && !sessions.hasSessionTitled(sid)) {
    const LivenessGuard alive = alive_.guard();
    co_await sessions.ensureLocalSession(sid, title, type);
    if (!alive) co_return;
  }
  d_.navigation.openChat(sid, title, type);
}

// ---------------------------------------------------------------- audit

QString ChatActionsCtrl::mentionedAgentId() const {
  if (!d_.page.isGroup()) return QString();
  const QString text = d_.page.composer().text();
  QSet<QString> agents;
  for (const QString& id : d_.page.mention().collectMentionIds(text)) {
    if (d_.agentMemberIds.contains(id.trimmed())) agents.insert(id.trimmed());
  }
  return agents.size() == 1 ? *agents.cbegin() : QString();
}

bool ChatActionsCtrl::auditFeatureOn() const { return d_.isFeatureOn(QStringLiteral("conversation_audit")); }

// In a group the answer follows the composer's text and is worked out anew at each call. In a
// private chat the first agent found is cached and kept; an empty result is not, so a later call
// tries again once the session list or the toolbar knows more.
QString ChatActionsCtrl::auditTargetAgentId() {
  if (d_.page.isGroup()) return mentionedAgentId();
  if (!peerIdCache_.isEmpty()) return peerIdCache_;
  if (const auto record = d_.page.sessionRecord()) {
    if (record->peer_type == 2 && !record->peer_id.trimmed().isEmpty()) {
      peerIdCache_ = record->peer_id.trimmed();
      return peerIdCache_;
    }
  }
  // A chat the session list does not know yet: the agent of its toolbar.
  if (AgentChat* agentSide = d_.messaging.agentChat.get()) {
    if (const auto snapshot = agentSide->toolbars.agentToolbarFor(d_.page.sessionId())) {
      if (!snapshot->agent_id.trimmed().isEmpty()) peerIdCache_ = snapshot->agent_id.trimmed();
    }
  }
  return peerIdCache_;
}

QString ChatActionsCtrl::agentIdForSession(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return QString();
  // For the open chat the richer lookup applies, with mentions and the toolbar. Other sessions are
  // judged by their record alone: a private one with an agent as peer gives that agent, a group
  // gives none.
  if (sid == d_.page.sessionId().trimmed()) return auditTargetAgentId();
  const auto record = d_.messaging.sessions.findSession(sid);
  if (record && record->type.trimmed().toLower() == QLatin1String("private") && record->peer_type == 2)
    return record->peer_id.trimmed();
  return QString();
}

// Prepares the extra data for a message about to be sent to this session. With the feature off the
// agent is not looked up at all and an empty id is passed on. The callers run this before their
// wait, so it reflects the moment of the user's action.
std::optional<Json> ChatActionsCtrl::withAuditExtra(const QString& sessionId, const std::optional<Json>& extra) {
  const bool on = auditFeatureOn();
  return auditedExtra(audit_, on, on ? agentIdForSession(sessionId) : QString(), d_.page.ownId(), extra);
}

bool ChatActionsCtrl::auditAvailable() {
  // Needs the feature, a signed-in user and an agent together, because the setting is stored per
  // agent and user. In a group it therefore comes and goes with the mention in the composer.
  return auditFeatureOn() && !d_.page.ownId().isEmpty() && !auditTargetAgentId().isEmpty();
}

bool ChatActionsCtrl::auditEnabled() {
  return auditAvailable() && audit_.isEnabled(auditTargetAgentId(), d_.page.ownId());
}

void ChatActionsCtrl::setAuditEnabled(bool on) {
  // Setting the value it already has stores nothing and sends no signal, which keeps a bound
  // switch from triggering itself.
  if (!auditAvailable() || auditEnabled() == on) return;
  audit_.setEnabled(auditTargetAgentId(), d_.page.ownId(), on);
  Q_EMIT auditChanged();
}

// ---------------------------------------------------------------- quick bind

QString ChatActionsCtrl::quickBindAgentId() const {
  if (d_.page.isGroup()) return QString();
  const auto record = d_.page.sessionRecord();
  if (!record || record->peer_type != 2) return QString();
  const QString peer = record->peer_id.trimmed();
  if (peer.isEmpty() || peer == QLatin1String("0")) return QString();
  for (const AgentModel& a : d_.agents.ownAgents()) {
    if (a.id.trimmed() == peer) return supportsQuickBind(a.agent_client_type) ? peer : QString();
  }
  return QString();
}

// The wider choice used for remembering folders and browsing: it also takes a group's single
// mentioned agent, and asks neither for ownership nor for the client type. It can return "0",
// which applyBindDirectory and remoteBrowseAgentId filter out.
QString ChatActionsCtrl::bindAgentId() const {
  if (d_.page.isGroup()) return mentionedAgentId();
  const auto record = d_.page.sessionRecord();
  if (record && record->peer_type == 2) return record->peer_id.trimmed();
  return QString();
}

// Known for the user's own agents only; for others the name is empty. Recent folders are stored
// and read with this name beside the agent id, so both sides must get it from here to find the
// same records.
QString ChatActionsCtrl::agentHostname(const QString& agentId) const {
  const QString id = agentId.trimmed();
  if (id.isEmpty()) return QString();
  for (const AgentModel& a : d_.agents.ownAgents()) {
    if (a.id.trimmed() == id) return a.host_name.trimmed();
  }
  return QString();
}

QList<AgentWorkspaceRecord> ChatActionsCtrl::quickBindRecentDirectories(const QString& agentId) const {
  return recentBinds_.recentFor(agentId, agentHostname(agentId));
}

// The full path is what gets bound; the label is only its last part, so two entries may show the
// same label and still differ in their path.
QVariantList ChatActionsCtrl::quickBindEntries() const {
  QVariantList out;
  for (const AgentWorkspaceRecord& r : quickBindRecentDirectories(quickBindAgentId()))
    out.append(QVariantMap{{QStringLiteral("path"), r.path}, {QStringLiteral("label"), shortDirectoryLabel(r.path)}});
  return out;
}

void ChatActionsCtrl::bindDirectory(const QString& path) { quickBindPanel_->bindRecent(path); }

bool ChatActionsCtrl::binding() const { return quickBindPanel_->isBinding(); }

// Lets the user choose one folder on the agent's host. Nullopt covers a cancelled dialog, an empty
// choice and a picker that could not open, so the caller needs a single test. Nothing of this
// object is used after the wait.
QCoro::Task<std::optional<QString>> ChatActionsCtrl::pickRemoteOutputDirectory(QString agentId) {
  const QString agent = agentId.trimmed();
  if (agent.isEmpty() || d_.page.sessionId().trimmed().isEmpty()) co_return std::nullopt;
  // One folder, no transfers: the picker remembers the folder last shown.
  RemoteFilePickerOptions options{.target = RemotePickTarget::Directories,
                                  .multiple = false,
                                  .lastPathKey = lastOutputDirectoryKey(agent),
                                  .fileServerBase = {}};
  auto picking = openRemotePicker(agent, std::move(options));
  const std::optional<QList<RemoteFileEntry>> picked = co_await std::move(picking);
  if (!picked || picked->isEmpty()) co_return std::nullopt;
  const QString path = picked->first().path.trimmed();
  if (path.isEmpty()) co_return std::nullopt;
  co_return path;
}

// Binds a folder by sending an open-session link as a message, without announcing it. The session
// id is fixed before the wait, and true is returned only after the message went out and the folder
// was handed on to be remembered.
QCoro::Task<bool> ChatActionsCtrl::submitQuickBindDirectory(QString path) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString p = path.trimmed();
  if (sid.isEmpty() || p.isEmpty()) co_return false;
  const auto built = buildOpenSessionLink(p);
  // The builder returns either a link or something else in its place; without a link there is
  // nothing to send.
  if (!std::holds_alternative<QString>(built)) co_return false;
  const QString text = std::get<QString>(built);
  const std::optional<Json> extra = withAuditExtra(sid, std::nullopt);
  const LivenessGuard alive = alive_.guard();
  auto sending = sendChatMessage(text, sid, extra, false);
  const bool sent = co_await std::move(sending);
  if (!alive) co_return false;
  if (!sent) {
    // The link went nowhere: the folder is not remembered as bound.
    toast(i18n("chat_message_card_agent_open_session_submit_failed"), true);
    co_return false;
  }
  applyBindDirectory(p);
  co_return true;
}

// Adds the folder to the recent ones of the chat's current agent, with the time of use. In a group
// without a single mentioned agent there is no one to file it under, so it is dropped silently.
void ChatActionsCtrl::applyBindDirectory(const QString& path) {
  const QString p = path.trimmed();
  if (p.isEmpty()) return;
  const QString agent = bindAgentId();
  if (agent.isEmpty() || agent == QLatin1String("0")) return;
  recentBinds_.remember(agent, agentHostname(agent), p, d_.clock.nowMs());
}

// ---------------------------------------------------------------- host files

QString ChatActionsCtrl::remoteBrowseAgentId() const {
  const QString agent = bindAgentId();
  return agent == QLatin1String("0") ? QString() : agent;
}

QString ChatActionsCtrl::agentFileServerBase(const QString& agentId) const {
  const QString id = agentId.trimmed();
  if (id.isEmpty()) return QString();
  // Own agents come first in the joined list, so if an id were in both, the own entry would
  // decide. The first match ends the search, even when its address gives no usable base.
  for (const AgentModel& a : d_.agents.ownAgents() + d_.agents.sharedAgents()) {
    if (a.id.trimmed() == id) return fileServerBaseUrl(a.tailnet_ip, a.file_server_port, a.file_server_https_port);
  }
  return QString();
}

// Puts the paths picked on the agent's host into the composer at the caret. The picker opens only
// for a chat the session list knows; the attachment panel is closed in any case.
void ChatActionsCtrl::browseRemoteFiles() {
  d_.page.composer().closeAttachmentPanel();
  const QString agent = remoteBrowseAgentId();
  if (agent.isEmpty() || !d_.messaging.sessions.findSession(d_.page.sessionId().trimmed())) return;
  RemoteFilePickerOptions options{.target = RemotePickTarget::Both,
                                  .multiple = true,
                                  .lastPathKey = lastAttachDirectoryKey(agent),
                                  .fileServerBase = agentFileServerBase(agent)};
  const LivenessGuard alive = alive_.guard();
  // The lambda captures nothing, because its object dies at the end of this statement while the
  // coroutine waits on. The picker's task is moved in as a parameter and so lives in the
  // coroutine's frame.
  [](ChatActionsCtrl* self, LivenessGuard alive,
     QCoro::Task<std::optional<QList<RemoteFileEntry>>> picking) -> QCoro::Task<> {
    const std::optional<QList<RemoteFileEntry>> picked = co_await std::move(picking);
    if (!alive || !picked) co_return;
    QStringList paths;
    for (const RemoteFileEntry& e : *picked) {
      const QString p = e.path.trimmed();
      if (!p.isEmpty()) paths.append(p);
    }
    if (paths.isEmpty()) co_return;
    // The paths go in as one text, joined by commas without spaces: "/data/a.txt" and "/data/b"
    // become "/data/a.txt,/data/b".
    self->d_.page.composer().insertAtCaret(paths.join(u','));
  }(this, alive, openRemotePicker(agent, std::move(options)));
}

// Runs a picker from opening to result and owns it in remotePicker_ meanwhile. One can be open at
// a time: a second request ends with nullopt and no toast, and leaves the first alone. Nullopt is
// also the answer when no picker could be made or the chat closed during the wait.
QCoro::Task<std::optional<QList<RemoteFileEntry>>> ChatActionsCtrl::openRemotePicker(QString agentId,
                                                                                     RemoteFilePickerOptions options) {
  const QString agent = agentId.trimmed();
  const QString sid = d_.page.sessionId().trimmed();
  if (agent.isEmpty() || sid.isEmpty() || remotePicker_) co_return std::nullopt;
  std::unique_ptr<RemoteFilePicker> picker = d_.remoteFiles.open(agent, sid, std::move(options));
  if (!picker) {
    toast(i18n("remote_files_unavailable"), true);
    co_return std::nullopt;
  }
  const LivenessGuard alive = alive_.guard();
  // The raw pointer is taken before ownership moves to the member. It serves to start the picker
  // and, after the wait, to tell whether the member still holds this one.
  RemoteFilePicker* shown = picker.get();
  remotePicker_ = std::move(picker);
  // A previewed host file opens in the chat's text document viewer.
  connect(shown, &RemoteFilePicker::textOpened, this,
          [this](const QByteArray& bytes, const TextDocumentDescriptor& descriptor) {
            d_.page.openTextDocument(bytes, descriptor);
          });
  // Started after the connection is in place, so no opened text is missed, and after the member is
  // set, so views that react to remotePickerChanged find the picker there.
  shown->start();
  Q_EMIT remotePickerChanged();
  auto waiting = shown->result();
  std::optional<QList<RemoteFileEntry>> picked = co_await std::move(waiting);
  // Tested before remotePicker_ is read, since the member is gone together with this object.
  if (!alive) co_return std::nullopt;
  // The dialog lets go of it in this event; it goes afterwards.
  if (remotePicker_.get() == shown) remotePicker_.release()->deleteLater();
  // By now the member is empty, so views drop the dialog on this signal, while the picker itself
  // lives until control is back in the event loop.
  Q_EMIT remotePickerChanged();
  co_return picked;
}

// ---------------------------------------------------------------- profiles

void ChatActionsCtrl::openProfilePage(const QVariantMap& args) {
  ChatNavigation& nav = d_.navigation;
  // A second tap while a profile is open must not stack another page on it.
  if (nav.currentRoute() == QLatin1String("/account-info")) return;
  QVariantMap query;
  // The page gets all the fields as its arguments; the query repeats just the four that identify
  // the peer and leaves out names and pictures.
  for (const char* key : {"group_key", "session_id", "peer_id", "peer_type"})
    query.insert(QString::fromLatin1(key), args.value(QString::fromLatin1(key)));
  nav.push(QStringLiteral("/account-info"), args, query);
}

// Finds the user's own agent through the session stored with it. It serves as a fallback for
// private chats whose record is missing or names no peer.
QString ChatActionsCtrl::ownAgentIdForSession(const QString& sessionId) const {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return QString();
  for (const AgentModel& a : d_.agents.ownAgents()) {
    if (a.session_id.trimmed() == sid) return a.id.trimmed();
  }
  return QString();
}

// Splits by the sender's type: 2 goes to the agent's profile, 1 is a person, anything else is
// ignored. In a private chat a tap on a person opens the chat's own info page, so the sender's
// fields below are needed for groups alone.
void ChatActionsCtrl::openSenderProfile(const QString& avatarUrl, const QString& senderId, const QString& senderName,
                                        int senderType) {
  if (senderType == 2) {
    openAgentProfile(avatarUrl, senderId, senderName);
    return;
  }
  if (senderType != 1) return;
  if (!d_.page.isGroup()) {
    openChatInfo();
    return;
  }
  const QString sid = d_.page.sessionId().trimmed();
  const QString id = senderId.trimmed();
  if (sid.isEmpty() || id.isEmpty()) return;
  ChatFriendDirectory* friends = &d_.friends;
  QString avatar = avatarUrl.trimmed();
  if (avatar.isEmpty()) avatar = friends->avatarUrlOf(id).trimmed();
  if (avatar.isEmpty()) Q_EMIT profileWanted(id);
  QString username;
  // The group's member record is asked first for the username; the friend directory fills in when
  // the sender is no known member or has none there.
  if (const Json* member = d_.page.findMember(id, 1)) username = d_.page.names().memberUsername(*member);
  if (username.isEmpty()) username = friends->usernameOf(id).trimmed();
  QString nickname = senderName.trimmed();
  if (nickname.isEmpty()) nickname = friends->displayNameOf(id).trimmed();
  if (nickname.isEmpty()) nickname = id;
  // Here the key names the group's session, not the person; who is meant follows from peer_id and
  // peer_type.
  openProfilePage({{QStringLiteral("group_key"), QStringLiteral("session:") + sid},
                   {QStringLiteral("session_id"), sid},
                   {QStringLiteral("peer_id"), id},
                   {QStringLiteral("peer_type"), QStringLiteral("1")},
                   {QStringLiteral("nickname"), nickname},
                   {QStringLiteral("username"), username},
                   {QStringLiteral("avatar_url"), avatar},
                   {QStringLiteral("title"), nickname}});
}

void ChatActionsCtrl::openAgentProfile(const QString& avatarUrl, const QString& agentId, const QString& name) {
  const QString sid = d_.page.sessionId().trimmed();
  if (sid.isEmpty()) return;
  QString id = agentId.trimmed();
  // An empty id or "me" does not name an agent. In a private chat the peer of the record takes its
  // place, or else the own agent stored with this session; in a group nothing can stand in, so the
  // call ends below.
  if (id.isEmpty() || id == QLatin1String("me")) {
    id.clear();
    if (!d_.page.isGroup()) {
      const auto record = d_.page.sessionRecord();
      id = record ? record->peer_id.trimmed() : QString();
      if (id.isEmpty()) id = ownAgentIdForSession(sid);
    }
  }
  if (id.isEmpty()) return;
  QString title = name.trimmed();
  if (title.isEmpty()) title = d_.page.agentNameOf(id).trimmed();
  // The session's title and the peer's picture may stand in for the agent's only in a private
  // chat, where the chat and the agent are the same party; in a group they would show the group
  // instead.
  if (title.isEmpty() && !d_.page.isGroup()) title = d_.page.names().sessionTitle().trimmed();
  if (title.isEmpty()) title = id;
  QString avatar = avatarUrl.trimmed();
  if (avatar.isEmpty()) {
    for (const AgentModel& a : d_.agents.ownAgents()) {
      if (a.id.trimmed() == id) avatar = a.profile.avatar_url.trimmed();
    }
  }
  if (avatar.isEmpty() && !d_.page.isGroup()) avatar = d_.page.peerAvatarUrl().trimmed();
  // In session 5 with agent 77, a group gives the key "session:5" and a private chat
  // "private:2:77".
  openProfilePage({{QStringLiteral("group_key"),
                    d_.page.isGroup() ? QStringLiteral("session:") + sid : QStringLiteral("private:2:") + id},
                   {QStringLiteral("session_id"), sid},
                   {QStringLiteral("peer_id"), id},
                   {QStringLiteral("peer_type"), QStringLiteral("2")},
                   {QStringLiteral("nickname"), title},
                   {QStringLiteral("username"), QString()},
                   {QStringLiteral("avatar_url"), avatar},
                   {QStringLiteral("title"), title}});
}

void ChatActionsCtrl::openGroupReport() {
  ChatGroupCtrl& group = d_.page.group();
  ChatNavigation& nav = d_.navigation;
  if (!group.hasGroupSession()) return;
  // The report names the group as both its target and its source, and the user field stays empty
  // because no single person is reported.
  const QString sid = d_.page.sessionId().trimmed();
  const int count = group.ruleState().memberCount;
  const QString subtitle = chatMemberCountText(count);
  nav.push(QStringLiteral("/report"),
           QVariantMap{{QStringLiteral("target_type"), QStringLiteral("group")},
                       {QStringLiteral("target_user_id"), QString()},
                       {QStringLiteral("target_session_id"), sid},
                       {QStringLiteral("source_session_id"), sid},
                       {QStringLiteral("title"), d_.page.names().sessionTitle()},
                       {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("avatar_url"), QString()}},
           QVariantMap());
}

void ChatActionsCtrl::openAudit(const QString& msgId) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString id = msgId.trimmed();
  // An echo the server has not acknowledged has no recorded turn yet.
  if (sid.isEmpty() || id.isEmpty() || id.startsWith(QLatin1String("temp_"))) return;
  d_.navigation.push(QStringLiteral("/audit/detail"),
                     QVariantMap{{QStringLiteral("session_id"), sid}, {QStringLiteral("msg_id"), id}}, QVariantMap());
}

// Opens the group page or the peer's profile, depending on the chat. Missing pieces do not stop
// it: each field of the private case has fallbacks, and the page opens even when the peer is not
// known yet.
void ChatActionsCtrl::openChatInfo() {
  const QString sid = d_.page.sessionId().trimmed();
  if (sid.isEmpty()) return;
  ChatNavigation& nav = d_.navigation;
  if (d_.page.isGroup()) {
    if (nav.currentRoute() == QLatin1String("/group-info")) return;
    nav.push(
        QStringLiteral("/group-info"),
        QVariantMap{{QStringLiteral("session_id"), sid}, {QStringLiteral("title"), d_.page.names().sessionTitle()}},
        QVariantMap{{QStringLiteral("session_id"), sid}});
    return;
  }
  const auto record = d_.page.sessionRecord();
  // A missing record or a type below 1 counts as a person, so the peer type is at least 1.
  const int peerType = std::max<int>(1, record ? int(record->peer_type) : 1);
  QString peerId;
  if (peerType == 2) {
    peerId = record ? record->peer_id.trimmed() : QString();
    if (peerId.isEmpty()) peerId = ownAgentIdForSession(sid);
  } else {
    peerId = d_.page.peerUserId().trimmed();
    // Asks for the missing id to be found without waiting for it; this opening goes on with an
    // empty id.
    if (peerId.isEmpty()) Q_EMIT privatePeerIdWanted();
  }
  // The peer's name in the chat comes first, then the session's, then an agent's own name, the id
  // and at last the title.
  QString nickname = d_.page.peerName().trimmed();
  if (nickname.isEmpty()) nickname = d_.page.sessionPeerName().trimmed();
  if (nickname.isEmpty() && peerType == 2 && !peerId.isEmpty()) nickname = d_.page.agentNameOf(peerId).trimmed();
  if (nickname.isEmpty()) nickname = peerId;
  if (nickname.isEmpty()) nickname = d_.page.names().sessionTitle();
  ChatFriendDirectory* friends = &d_.friends;
  QString username;
  QString avatar;
  if (peerType == 2) {
    for (const AgentModel& a : d_.agents.ownAgents()) {
      if (!peerId.isEmpty() && a.id.trimmed() == peerId) avatar = a.profile.avatar_url.trimmed();
    }
  } else {
    username = record ? record->peer_username.trimmed() : QString();
    if (username.isEmpty() && !peerId.isEmpty()) username = friends->usernameOf(peerId).trimmed();
    if (!peerId.isEmpty()) avatar = friends->avatarUrlOf(peerId).trimmed();
  }
  // Without a peer id the session has to identify the page, as "session:" plus its id; with one
  // the key is built from type and peer, such as "private:1:42".
  const QString key =
      peerId.isEmpty() ? QStringLiteral("session:") + sid : QStringLiteral("private:%1:%2").arg(peerType).arg(peerId);
  openProfilePage({{QStringLiteral("group_key"), key},
                   {QStringLiteral("session_id"), sid},
                   {QStringLiteral("peer_id"), peerId},
                   {QStringLiteral("peer_type"), QString::number(peerType)},
                   {QStringLiteral("nickname"), nickname},
                   {QStringLiteral("username"), username},
                   {QStringLiteral("avatar_url"), avatar},
                   {QStringLiteral("title"), d_.page.names().sessionTitle()}});
}

}  // namespace nolu
