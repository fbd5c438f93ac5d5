/*
 * Takes an outgoing text from its stored echo to a settled answer and sends it again when the link
 * comes back. sendTextMessage stores the echo, arms a timer and writes the packet; then send_ack,
 * send_nack or the timeout decides what becomes of the row, found by its client id. After an
 * accepted auth the open session's pending rows go out first, then those of the whole store, and
 * writtenOnLink_ keeps the two passes from writing the same id twice. Coroutines that use members
 * after an await take a LivenessGuard beforehand, since a sign-out can happen while they are
 * suspended.
 */
#include "im/send/SendRoad.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "core/toast/ToastService.h"
#include "im/packets/ImFrame.h"
#include "im/records/MessageModel.h"
#include "im/store/LocalDb.h"
#include "im/window/MessageWindow.h"

#include <QUuid>
#include <algorithm>

namespace nolu {
namespace {

// These texts are matched by prefix and substring below, so their spelling matters:
// failed_delegate counts as a delegate but not as pending, and a status such as "sending_delegate"
// would count as both.
const QString kSending = QStringLiteral("sending");
const QString kFailed = QStringLiteral("failed");
const QString kFailedDelegate = QStringLiteral("failed_delegate");

bool isPending(const QString& status) { return status.startsWith(QLatin1String("sending")); }
bool isDelegate(const QString& status) { return status.contains(QLatin1String("delegate")); }

// Log lines are built outside coroutine bodies (GCC 12 and QStringLiteral).
void logStaleNack(const QString& cid, const QString& status, qint64 code, const QString& msg) {
  // The two-text arg fills %1 and %2 in one pass. The message text goes in last, so a percent sign
  // inside it is not taken for a placeholder.
  diagnosticLog(QStringLiteral("ℹ️ ignore stale send_nack: client_msg_id=%1 effective_status=%2 code=%3 msg=%4")
                    .arg(cid, status)
                    .arg(code)
                    .arg(msg));
}

void logNack(const QString& cid, qint64 code, const QString& msg) {
  diagnosticLog(QStringLiteral("❌ send_nack: client_msg_id=%1 code=%2 msg=%3").arg(cid).arg(code).arg(msg));
}

void logSendText(const char* prefix, const QString& rest) { diagnosticLog(QString::fromUtf8(prefix) + rest); }

// A task that is already finished, for a handler that must return one but has nothing to wait for.
QCoro::Task<> nothing() { co_return; }

// The echo's row: every column of the record, its client id as local_seq.
MessageRow echoRow(const MessageModel& echo, const QString& clientMsgId) {
  MessageRow row;
  row.message = echo;
  // The answers and the timeout look the row up by local_seq, so without this column a send_ack
  // could not find its echo.
  row.local_seq = clientMsgId;
  return row;
}

}  // namespace

// Matches the trimmed refusal exactly, case included. An unknown text comes back as it was
// received, untrimmed, so the user still sees some reason.
QString sendErrorText(const QString& refusal) {
  const QString t = refusal.trimmed();
  if (t == QLatin1String("message too large")) return i18n("chat_send_error_too_large");
  if (t == QLatin1String("send too fast")) return i18n("chat_send_error_too_fast");
  if (t == QLatin1String("duplicate content detected")) return i18n("chat_send_error_duplicate");
  if (t == QLatin1String("message content rejected")) return i18n("chat_send_error_rejected");
  if (t == QLatin1String("member is muted")) return i18n("chat_send_blocked_member_muted");
  if (t == QLatin1String("group is muted")) return i18n("chat_send_blocked_all_members_muted");
  return refusal;
}

// Merges both sources through one add step, which keeps the first position of an id. A caller list
// of [5, "7", 5] with the content "@7 and @9" gives 5, 7, 9.
std::vector<qint64> collectMentionUserIds(const Json& callerValue, const QString& content) {
  std::vector<qint64> ids;
  auto add = [&ids](qint64 id) {
    if (id >= 1 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  if (callerValue.is_array()) {
    // Entries that are neither number nor text become 0, which add refuses, so a malformed list
    // cannot break the send.
    for (const Json& v : callerValue) add(v.is_number() || v.is_string() ? readJsonInt(v) : 0);
  }
  // One "@" and one digit are the least a mention can have.
  if (content.size() < 2) return ids;
  // An "@" inside a word ("a@123.com", "x.@9") mentions nobody.
  auto asciiWord = [](QChar c) {
    // Only ASCII counts as part of a word, so a mention written directly after a Chinese
    // character, without a space, is still found.
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
  };
  for (qsizetype i = 0; i < content.size(); ++i) {
    if (content[i] != QLatin1Char('@')) continue;
    if (i > 0) {
      const QChar before = content[i - 1];
      if (asciiWord(before) || before == QLatin1Char('+') || before == QLatin1Char('-') || before == QLatin1Char('.'))
        continue;
    }
    // Walks j to the first character that is not a digit. For "@42," at i = 0 it stops at 3 and
    // mid(1, 2) gives "42"; a bare "@" leaves j at i + 1 and is skipped.
    qsizetype j = i + 1;
    while (j < content.size() && content[j] >= QLatin1Char('0') && content[j] <= QLatin1Char('9')) ++j;
    if (j == i + 1) continue;
    bool ok = false;
    // A run of digits too long for 64 bits clears ok and is dropped instead of becoming a wrong
    // id.
    const qint64 id = content.mid(i + 1, j - i - 1).toLongLong(&ok);
    if (ok) add(id);
  }
  return ids;
}

// The result keeps the trimmed text, not the number: {" 7 ", "x", "0", "7"} gives {"7"}. Both a
// missing list and one without a usable entry give an empty result, which sendMessagePacket leaves
// out of the packet.
QStringList normalizeVisibleTo(const std::optional<QStringList>& list) {
  QStringList out;
  if (!list) return out;
  for (const QString& raw : *list) {
    const QString t = raw.trimmed();
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (t.isEmpty() || !ok || n < 1 || out.contains(t)) continue;
    out.append(t);
  }
  return out;
}

SendRoad::SendRoad(ImService& im, LocalDb& db, MessageWindow& window, SendRoadDeps deps, qint64 guardTimeoutMs)
    : im_(im), db_(db), window_(&window), guard_(im.linkClock(), guardTimeoutMs), links_(std::move(deps)) {
  im_.router().setHandler(QStringLiteral("send_ack"), [this](const InboundPacket& p) { return onSendAck(p.payload); });
  im_.router().setHandler(QStringLiteral("send_nack"), [this](const InboundPacket& p) {
    const QString cid = trimmedText(jsonField(p.payload, "client_msg_id"));
    // Without a client id there is no row to settle, so the nack is dropped and the timeout streak
    // stays as it is.
    if (cid.isEmpty()) return nothing();
    resetAckTimeoutStreak();
    return onSendNack(cid, readJsonInt(jsonField(p.payload, "code")), jsonTextOrEmpty(jsonField(p.payload, "msg")));
  });
  connect(&im_, &ImService::linkAuthenticated, this, [this](const Json&) {
    // Has to come before the resend: ids left from the previous link would make carriedOnThisLink
    // skip the very messages that need sending again.
    writtenOnLink_.clear();
    resetAckTimeoutStreak();
    resendAfterAuth();
  });
  // Being authenticated again on a link does not empty writtenOnLink_, so nothing already written
  // on it goes out twice.
  connect(&im_, &ImService::reAuthAccepted, this, [this] { resetAckTimeoutStreak(); });
}

SendRoad::~SendRoad() {
  // Stopping is enough here, as the map's unique_ptrs delete the timers right after.
  for (auto& [cid, timer] : sendAckTimers_) timer->stop();
}

void SendRoad::resetForSignOut() {
  // Coroutines suspended at this moment find their guard false when they resume and return before
  // touching the state reset below.
  alive_.invalidate();
  for (auto& [cid, timer] : sendAckTimers_) {
    timer->stop();
    // Ownership leaves the map and the event loop deletes the timer later, so no timer is
    // destroyed while its own signal may still be running.
    timer.release()->deleteLater();
  }
  sendAckTimers_.clear();
  ackTimeoutStreak_ = 0;
  dbResendRunning_ = false;
  dbResendAgain_ = false;
  writtenOnLink_.clear();
}

void SendRoad::onLinkLost(bool takenDown) {
  for (auto& [cid, timer] : sendAckTimers_) {
    timer->stop();
    timer.release()->deleteLater();
  }
  // writtenOnLink_ is not touched here; the next accepted auth empties it. The messages keep their
  // pending status in the store, which is what the resend looks for.
  sendAckTimers_.clear();
  if (takenDown) return;
  dbResendRunning_ = false;
  ackTimeoutStreak_ = 0;
}

bool SendRoad::linkReady() const { return im_.isConnected() && im_.isAuthenticated() && im_.hasChannel(); }

// An unknown session counts as private, and for a private session sendMessagePacket strips the
// mention ids.
QString SendRoad::sessionTypeOf(const QString& sessionId) const {
  const QString type = links_.sessionTypeOf(sessionId).trimmed();
  return type.isEmpty() ? QStringLiteral("private") : type;
}

bool SendRoad::carriedOnThisLink(const QString& clientMsgId) const { return writtenOnLink_.contains(clientMsgId); }

// The texts are taken by value because they must outlive the caller's variables while the task is
// suspended.
QCoro::Task<> SendRoad::touchSession(QString sessionId, QString lastMessage, qint64 timeMs) {
  co_await links_.touchSession(sessionId, lastMessage, timeMs, sessionTypeOf(sessionId));
}

// ---------------------------------------------------------------- sending

QCoro::Task<bool> SendRoad::sendTextMessage(OutgoingMessage message) {
  const QString sid = message.sessionId.trimmed();
  const QString content = message.content;
  // These references point into message, which lives in the coroutine frame, so they stay valid
  // across the awaits below.
  const std::optional<Json>& extra = message.extra;
  const std::optional<QString>& quotedMessageId = message.quotedMessageId;
  const std::optional<QStringList>& visibleTo = message.visibleTo;
  if (sid.isEmpty()) co_return false;
  const LivenessGuard alive = alive_.guard();
  links_.stopComposing(sid);
  const QString cid =
      message.clientMsgId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : message.clientMsgId;
  MessageModel echo;
  // A placeholder until the server's msg_id arrives with send_ack; until then the client id is
  // what identifies the message.
  echo.msg_id = QString::fromLatin1("temp_") + cid;
  echo.session_id = sid;
  echo.sender_id = QString::fromLatin1("me");
  echo.sender_type = 1;
  echo.msg_type = 1;
  echo.content = content;
  // Anything but an object is replaced by an empty one, so readers of the echo can rely on fields
  // being looked up in an object.
  echo.extra = extra && extra->is_object() ? *extra : Json::object();
  echo.created_at = clock().nowMs();
  echo.client_msg_id = cid;
  echo.status = kSending;
  echo.quoted_message_id = quotedMessageId;
  if (visibleTo && !visibleTo->isEmpty()) echo.visible_to = visibleTo;
  MessageRow row = echoRow(echo, cid);
  // The store announces the echo once stored; the open window shows it from
  // there. Without announce it is only stored.
  QCoro::Task<DbResult<Done>> write =
      message.announce ? db_.storeEcho(std::move(row)) : db_.insertMessageRecordRow(std::move(row));
  const DbResult<Done> stored = co_await std::move(write);
  if (!alive) co_return false;
  // A failed store does not stop the send: the packet may still get through, only no later link
  // could resend it.
  if (stored.failed()) logSendText("Local stub error: ", stored.error());
  // At the message's own time: a history delete made while it was being
  // stored keeps the session out of the list.
  co_await touchSession(sid, content, echo.created_at);
  // After a sign-out nothing more is written, and the result depends on the store alone.
  if (!alive) co_return !stored.failed();
  // A resend after an auth during the awaits above may have carried the
  // stored echo already.
  if (carriedOnThisLink(cid)) co_return true;
  // Armed before the write and even when the link is down. In that case the timeout finds no link
  // and leaves the message pending for the resend.
  armSendAckTimer(cid);
  const bool written = sendMessagePacket(cid, content, extra, quotedMessageId, sid, visibleTo);
  // False only if both ways failed, for example a store error while the link is still
  // authenticating.
  co_return written || !stored.failed();
}

bool SendRoad::sendMessagePacket(const QString& clientMsgId, const QString& content, const std::optional<Json>& extra,
                                 const std::optional<QString>& quotedMessageId, const QString& sessionId,
                                 const std::optional<QStringList>& visibleTo) {
  bool written = false;
  if (linkReady()) {
    Json payload = Json::object();
    payload["session_id"] = sessionId.toStdString();
    payload["client_msg_id"] = clientMsgId.toStdString();
    payload["msg_type"] = 1;
    payload["content"] = content.toStdString();
    if (quotedMessageId && !quotedMessageId->isEmpty()) payload["quoted_message_id"] = quotedMessageId->toStdString();
    // Works on a copy, so the mention ids computed here do not reach the caller's extra or the
    // stored echo.
    Json copy = extra && extra->is_object() ? *extra : Json::object();
    if (sessionTypeOf(sessionId) == QLatin1String("group")) {
      // The list is worked out anew on every write, resends included. With mention_user_ids [5]
      // and the content "@7 hi" the packet carries [5, 7]; with no ids the key is removed rather
      // than sent empty.
      const std::vector<qint64> ids = collectMentionUserIds(jsonField(copy, "mention_user_ids"), content);
      if (ids.empty()) {
        copy.erase("mention_user_ids");
      } else {
        copy["mention_user_ids"] = ids;
      }
    } else {
      // Mentions belong to groups only; erasing a key that is not there does nothing.
      copy.erase("mention_user_ids");
    }
    if (!copy.empty()) payload["extra"] = copy;
    const QStringList visible = normalizeVisibleTo(visibleTo);
    if (!visible.isEmpty()) {
      Json list = Json::array();
      for (const QString& v : visible) list.push_back(v.toStdString());
      payload["visible_to"] = list;
    }
    written = im_.sendPacket(makeImFrame(QStringLiteral("send_msg"), clock().nowMs(), std::move(payload)), true);
  }
  if (written) {
    // Recorded only after a successful write. An id noted too early would be skipped by both
    // resend passes for as long as this link lasts.
    writtenOnLink_.insert(clientMsgId);
    return true;
  }
  // A link that is connected but still authenticating is left alone: a
  // reconnect would throw its handshake away, and the resend after the auth
  // carries the message.
  if (!im_.isConnected() && !im_.endpointUrl().isEmpty()) im_.scheduleReconnect();
  return false;
}

void SendRoad::armSendAckTimer(const QString& clientMsgId, qint64 timeoutMs) {
  // One timer per client id: arming again replaces the running one, so a resend starts the full
  // wait afresh.
  cancelSendTimeout(clientMsgId);
  sendAckTimers_[clientMsgId] = clock().singleShot(timeoutMs, [this, clientMsgId] {
    // The entry is removed before the timeout runs, because onSendAckTimeout may arm a new timer
    // under the same id, and removing it afterwards would drop that one.
    auto it = sendAckTimers_.find(clientMsgId);
    if (it != sendAckTimers_.end()) {
      it->second.release()->deleteLater();  // we are inside its signal
      sendAckTimers_.erase(it);
    }
    onSendAckTimeout(clientMsgId);
  });
}

void SendRoad::cancelSendTimeout(const QString& clientMsgId) {
  auto it = sendAckTimers_.find(clientMsgId);
  // Having no timer is normal, for instance when an answer comes after the timeout or after the
  // link was lost.
  if (it == sendAckTimers_.end()) return;
  it->second->stop();
  it->second.release()->deleteLater();
  sendAckTimers_.erase(it);
}

// ---------------------------------------------------------------- answers

QCoro::Task<> SendRoad::onSendAck(Json payload) {
  const Json& cidValue = jsonField(payload, "client_msg_id");
  const Json& msgIdValue = jsonField(payload, "msg_id");
  // An ack missing either id cannot be tied to a row and is ignored before any state changes.
  if (cidValue.is_null() || msgIdValue.is_null()) co_return;
  const QString cid = jsonTextForm(cidValue);
  const QString msgId = jsonTextForm(msgIdValue);
  if (cid.isEmpty() || msgId.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  // Any identified answer shows that the link still delivers, so the count towards a reconnect
  // starts over.
  resetAckTimeoutStreak();
  const std::optional<MessageModel> row =
      co_await guard_.read(db_.getMessageRecordByLocalSeq(cid), QString::fromUtf8("getMessageByLocalSeq(send_ack)"),
                           std::optional<MessageModel>());
  // Everything that changes state comes after this check, so an ack that straddles a sign-out
  // moves neither the cursor nor a row.
  if (!alive) co_return;
  const qint64 inboxSeq = readJsonInt(jsonField(payload, "inbox_seq"));
  const qint64 createdAt = normalizeEpochMillis(readJsonInt(jsonField(payload, "created_at")));
  links_.advanceInboxCursor(inboxSeq);
  cancelSendTimeout(cid);
  const QString rowSid = row ? row->session_id.trimmed() : QString();
  // An echo the store never held is announced to the open chat.
  const QString announceSid = row ? rowSid : (window_ ? window_->currentSessionId() : QString());
  co_await guard_.write(db_.acknowledgeEcho(announceSid, cid, msgId, inboxSeq, createdAt),
                        QString::fromUtf8("updateAckMsg(send_ack)"));
  if (!alive) co_return;
  // Emitted after the store write has been awaited, so a listener that reads the row does not run
  // ahead of the update.
  Q_EMIT echoSettled(cid, true);
  // Without a server time or a known session the list entry keeps what sendTextMessage gave it.
  if (createdAt > 0 && !rowSid.isEmpty()) {
    co_await touchSession(rowSid, row->content, createdAt);
    if (!alive) co_return;
  }
  const Json& local = jsonField(payload, "local_inference");
  // The callback is optional; without it a local_inference block is ignored.
  if (local.is_object() && links_.startLocalInference) (*links_.startLocalInference)(local, msgId);
}

// Fails a message only while it still counts as pending. The timer goes first, so it cannot fire
// during the awaits that follow.
QCoro::Task<> SendRoad::onSendNack(QString clientMsgId, qint64 code, QString msg) {
  const LivenessGuard alive = alive_.guard();
  cancelSendTimeout(clientMsgId);
  const std::optional<MessageModel> row =
      co_await guard_.read(db_.getMessageRecordByLocalSeq(clientMsgId),
                           QString::fromUtf8("getMessageByLocalSeq(send_nack)"), std::optional<MessageModel>());
  if (!alive) co_return;
  // The open chat's copy keeps the state of an echo the store no longer
  // finds by its client id (acknowledged meanwhile).
  const std::optional<MessageModel> copy = window_ ? window_->windowMessageByClientId(clientMsgId) : std::nullopt;
  const QString memory = copy ? copy->status.value_or(QString()) : QString();
  const QString stored = row ? row->status.value_or(QString()).trimmed() : QString();
  // The stored status wins and the window's copy is used only when that is empty. A stored
  // "failed" beside a window copy still on "sending" therefore makes the nack stale.
  const QString effective = stored.isEmpty() ? memory : stored;
  if (!isPending(effective)) {
    logStaleNack(clientMsgId, effective, code, msg);
    co_return;
  }
  // A delegate mark in either copy is enough, so the failure keeps its delegate form even if the
  // other copy lacks it.
  const QString status = isDelegate(memory) || isDelegate(stored) ? kFailedDelegate : kFailed;
  const QString sid = row ? row->session_id.trimmed() : (copy ? copy->session_id : QString());
  const QString echoId = row ? row->msg_id : (copy ? copy->msg_id : QString());
  co_await guard_.write(db_.setEchoStatus(sid, echoId, clientMsgId, status),
                        QString::fromUtf8("setMessageStatusByLocalSeq(send_nack)"));
  if (!alive) co_return;
  logNack(clientMsgId, code, msg);
  Q_EMIT echoSettled(clientMsgId, false);
  // A refusal without text still marks the message as failed, but shows no toast.
  if (!msg.isEmpty()) showToast(sendErrorText(msg));
}

// Decides between failing, waiting longer and replacing the link. An ordinary message is never
// marked as failed here; it stays pending so that a later link can carry it.
QCoro::Task<> SendRoad::onSendAckTimeout(QString clientMsgId) {
  const LivenessGuard alive = alive_.guard();
  const std::optional<MessageModel> row =
      co_await guard_.read(db_.getMessageRecordByLocalSeq(clientMsgId),
                           QString::fromUtf8("getMessageByLocalSeq(send_ack_timeout)"), std::optional<MessageModel>());
  if (!alive) co_return;
  const std::optional<MessageModel> copy = window_ ? window_->windowMessageByClientId(clientMsgId) : std::nullopt;
  const QString memory = copy ? copy->status.value_or(QString()) : QString();
  const QString stored = row ? row->status.value_or(QString()).trimmed() : QString();
  const QString effective = stored.isEmpty() ? memory : stored;
  if (!isPending(effective)) co_return;
  // Delegates are not resent by this road, so waiting on would leave them pending for good; they
  // fail at the first timeout.
  if (isDelegate(memory) || isDelegate(stored)) {
    const QString sid = row ? row->session_id.trimmed() : QString();
    const QString msgId = row ? row->msg_id : QString();
    co_await guard_.write(db_.setEchoStatus(sid, msgId, clientMsgId, kFailedDelegate),
                          QString::fromUtf8("setMessageStatusByLocalSeq(send_ack_timeout)"));
    if (alive) Q_EMIT echoSettled(clientMsgId, false);
    co_return;
  }
  logSendText("⚠️ send_ack timeout client_msg_id=", clientMsgId + QString::fromUtf8(", keep pending"));
  // Without an authenticated link a missing ack says nothing about the server, so the streak does
  // not grow.
  if (!(im_.isConnected() && im_.isAuthenticated())) co_return;
  ++ackTimeoutStreak_;
  // The streak is shared by all messages. A single unanswered one reaches 1 after 15 s, gets 5 s
  // more and a pull, and at 20 s reaches 2 and recycles the link; a second message timing out in
  // between does the same sooner. The packet itself is not written again here.
  if (ackTimeoutStreak_ == 1) {
    armSendAckTimer(clientMsgId, kAckRetryMs);
    links_.requestPullSync();
    co_return;
  }
  diagnosticLog(QString::fromUtf8("⚠️ repeated send_ack timeout, reconnect websocket"));
  // The message keeps its pending status across the close, and the resend after the next auth
  // picks it up.
  im_.setLinkWanted(true);
  im_.closeSocket(ImConnectionStage::reconnecting);
}

// ---------------------------------------------------------------- resends

QCoro::Task<> SendRoad::resendAfterAuth() {
  // The open session comes first so that what the user is looking at goes out ahead of the
  // backlog; the store pass then skips those ids.
  const LivenessGuard alive = alive_.guard();
  co_await resendSendingInMemory();
  if (!alive) co_return;
  co_await resendPendingFromDb();
}

// The window only tells which session is open; the rows themselves are read from the store.
// Without an open session there is nothing to do, and the store pass covers the rest.
QCoro::Task<> SendRoad::resendSendingInMemory() {
  if (!linkReady() || !window_) co_return;
  const QString open = window_->currentSessionId().trimmed();
  if (open.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  DbResult<std::vector<MessageModel>> pending = co_await db_.getPendingEchoes(open);
  if (!alive) co_return;
  if (pending.failed()) logSendText("❌ resend pending messages error: ", pending.error());
  // A failed read is logged and turns into an empty list, which leaves the work to the store pass.
  const std::vector<MessageModel> messages = std::move(pending).valueOr({});
  for (const MessageModel& m : messages) {
    const QString status = m.status.value_or(QString());
    const QString cid = m.client_msg_id.value_or(QString());
    if (!isPending(status) || cid.isEmpty()) continue;
    // A message can come from a delegate while its status is plain "sending"; this flag in extra
    // catches that case.
    const Json& origin = jsonField(m.extra, "delegate_origin");
    if (isDelegate(status) || (origin.is_boolean() && origin.get<bool>())) {
      co_await guard_.write(db_.setEchoStatus(m.session_id, m.msg_id, cid, kFailedDelegate),
                            QString::fromUtf8("setMessageStatusByLocalSeq(resend_memory)"));
      if (!alive) co_return;
      continue;
    }
    // Checked per message right before the write, since sendTextMessage or the other pass may have
    // written it during an await.
    if (carriedOnThisLink(cid)) continue;
    armSendAckTimer(cid);
    sendMessagePacket(cid, m.content, m.extra, m.quoted_message_id, m.session_id, m.visible_to);
  }
}

QCoro::Task<> SendRoad::resendPendingFromDb() {
  if (dbResendRunning_) {
    // A newer link asked while an older pass runs: one more pass follows, so
    // rows stored since that pass read them are not left behind.
    dbResendAgain_ = true;
    co_return;
  }
  if (!linkReady()) co_return;
  const LivenessGuard alive = alive_.guard();
  dbResendRunning_ = true;
  do {
    // Cleared at the start of a pass, so a request that arrives during its awaits is still set at
    // the end and causes one more.
    dbResendAgain_ = false;
    // Each page continues after the last row's created_at and local_seq. The second key separates
    // rows that share a millisecond, which a time alone would skip or repeat.
    std::optional<std::pair<qint64, QString>> after;
    for (;;) {
      QCoro::Task<DbResult<std::vector<Json>>> read =
          after ? db_.getPendingOutboundRowsAfter(after->first, after->second) : db_.getPendingOutboundRows();
      DbResult<std::vector<Json>> page = co_await std::move(read);
      if (!alive) co_return;
      if (page.failed()) logSendText("❌ resend pending messages error: ", page.error());
      // After a failed read this is empty, which counts as a short page and ends the loop instead
      // of retrying without pause.
      const std::vector<Json> rows = std::move(page).valueOr({});
      co_await resendRows(rows);
      if (!alive) co_return;
      // Pages of 200: a longer backlog is read on, not left for the next link.
      if (rows.size() < kPendingPageRows || !linkReady()) break;
      // Reached only after a full page, so rows.back() exists. With 450 pending rows the pages
      // hold 200, 200 and 50; with exactly 200 a second, empty page ends the loop.
      after = std::make_pair(readJsonInt(jsonField(rows.back(), "created_at")),
                             jsonTextOrEmpty(jsonField(rows.back(), "local_seq")));
    }
  } while (dbResendAgain_ && linkReady());
  // Reached only when the road is still alive; after a sign-out resetForSignOut has already
  // cleared the flag.
  dbResendRunning_ = false;
}

// Rows arrive as raw JSON columns, so each field is read leniently and a row that cannot form a
// packet is passed over without stopping the others.
QCoro::Task<> SendRoad::resendRows(std::vector<Json> rows) {
  const LivenessGuard alive = alive_.guard();
  for (const Json& row : rows) {
    const QString cid = jsonTextOrEmpty(jsonField(row, "local_seq"));
    const QString sid = jsonTextOrEmpty(jsonField(row, "session_id"));
    const QString content = jsonTextOrEmpty(jsonField(row, "content"));
    // Without an id no answer could be matched, and without a session or text there is nothing to
    // send; the row is left as it is.
    if (cid.isEmpty() || sid.isEmpty() || content.isEmpty()) continue;
    const std::optional<Json> extra = readJsonMapLenient(jsonField(row, "extra"));
    // As in the open session's pass, a delegate row is settled as failed instead of being sent.
    if (isDelegate(trimmedText(jsonField(row, "status")))) {
      const QString msgId = trimmedText(jsonField(row, "msg_id"));
      co_await guard_.write(db_.setEchoStatus(sid, msgId, cid, kFailedDelegate),
                            QString::fromUtf8("setMessageStatusByLocalSeq(resend_db)"));
      if (!alive) co_return;
      continue;
    }
    if (carriedOnThisLink(cid)) continue;
    // The stored audience goes out again: a resend must not widen who sees it.
    auto visible = parseVisibleTo(jsonField(row, "visible_to"));
    const std::optional<QStringList> visibleTo = visible ? *visible : std::nullopt;
    const std::optional<QString> quoted = trimmedTextOrNone(jsonField(row, "quoted_message_id"));
    // Armed before the write, as in sendTextMessage, so an ack always finds the timer it has to
    // cancel.
    armSendAckTimer(cid);
    sendMessagePacket(cid, content, extra, quoted, sid, visibleTo);
  }
}

}  // namespace nolu
