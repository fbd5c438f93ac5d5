#include "im/inbound/InboundMessages.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"
#include "im/SyncDeps.h"
#include "im/readstate/ReadStates.h"
#include "im/records/InboundRowCheck.h"
#include "im/records/MessageModel.h"
#include "im/sessionlist/SessionList.h"
#include "im/sync/InboxCursors.h"
#include "im/sync/SyncContext.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <coroutine>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace nolu {
namespace {

void logUnreadableRow(const QString& msgId, const QString& error) {
  diagnosticLog(QStringLiteral("⚠️ message row not read: msg_id=%1 reason=%2").arg(msgId, error));
}

void logPushBatchFailure(const std::string& error) {
  diagnosticLog(QStringLiteral("❌ push_msg batch failed: ") + QString::fromStdString(error));
}

// Resumes its awaiter from the thread's event loop, once every event queued
// before it has run. The event dispatcher outlives the features, so the
// awaiter always resumes and its own liveness check decides what is left.
struct PushReadTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

}  // namespace

InboundMessages::InboundMessages(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours,
                                 InboxCursors& cursors, ReadStates& reads, SessionList& list, QObject* parent)
    : QObject(parent),
      ctx_(std::move(ctx)),
      neighbours_(std::move(neighbours)),
      cursors_(cursors),
      reads_(reads),
      list_(list) {
  InboundRouter& r = ctx_->im.router();
  // A push is acknowledged once it is stored (or deliberately not stored),
  // never on arrival: a push lost to a failed write comes back by pull_sync.
  r.fastPath().pushAck = nullptr;
  // The branches take the payload over: the router is done with the packet.
  r.setHandler("push_msg", [this](InboundPacket& p) {
    if (!p.payload.is_object()) throw std::runtime_error("push_msg payload is not an object");
    return onPushMsg(std::move(p.payload));
  });
  r.setHandler("pull_sync_resp", [this](InboundPacket& p) { return onPullSyncResp(std::move(p.payload)); });
  r.setHandler("push_revoke", [this](InboundPacket& p) { return onPushRevoke(std::move(p.payload)); });
  r.setHandler("push_edit", [this](InboundPacket& p) { return onPushEdit(std::move(p.payload)); });
}

void InboundMessages::ackPush(const QString& msgId) {
  if (!msgId.isEmpty()) ctx_->im.sendPushAck(msgId);
}

QString InboundMessages::fillMissingContent(const QString& content, const QString& msgId) const {
  if (!content.isEmpty() || msgId.isEmpty()) return content;
  const QString streamed = neighbours_->currentStreamText(msgId);
  return streamed.isEmpty() ? content : streamed;
}

void InboundMessages::applyContentFill(Json& message) const {
  // Only an empty content is filled: a map whose content has a text form
  // (a non-empty string, a number, a list...) keeps it.
  const Json& current = jsonField(message, "content");
  if (!current.is_null() && !(current.is_string() && current.get_ref<const std::string&>().empty())) return;
  const QString msgId = jsonTextOrEmpty(jsonField(message, "msg_id"));
  if (msgId.isEmpty() || readJsonInt(jsonField(message, "msg_type")) == 4) return;
  const QString content = jsonTextOrEmpty(jsonField(message, "content"));
  const QString filled = fillMissingContent(content, msgId);
  if (filled != content) message["content"] = filled.toStdString();
}

void InboundMessages::discardElevatedToolsErrorReply(const QString& msgId, const QString& sessionId) {
  if (msgId.trimmed().isEmpty()) return;
  neighbours_->discardStreamedReply(msgId.trimmed(), sessionId);
}

void InboundMessages::recordSenderSeen(const QString& sessionId, const QString& senderId, const QString& kind,
                                       qint64 timeMs) {
  senderSeen_.record(sessionId, senderId, kind, timeMs, ctx_->nowMs());
}

QCoro::Task<> InboundMessages::removeMessage(QString tag, QString msgId, bool refreshPreview, QString sessionId,
                                             std::optional<qint64> unreadCount) {
  const QString id = msgId.trimmed();
  const QString sid = sessionId.trimmed();
  if (id.isEmpty() || sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  neighbours_->completeStream(id, QString());
  co_await ctx_->guard.write(ctx_->db.removeMessage(sid, id), tag);
  if (!alive) co_return;
  if (unreadCount) {
    const auto local = reads().localUnread(sid);
    const qint64 count = reads().effectiveUnreadCount(sid, local.value_or(*unreadCount));
    co_await ctx_->guard.write(ctx_->db.setUnreadCount(sid, count), QStringLiteral("setUnreadCount(local)"));
    if (!alive) co_return;
    list().setUnreadInList(sid, count);
  }
  if (refreshPreview) co_await list().refreshSessionPreview(sid, true);
}

QCoro::Task<> InboundMessages::deleteMessageWithReason(QString tag, QString msgId, QString sessionId,
                                                       std::optional<qint64> unreadCount) {
  co_await removeMessage(std::move(tag), std::move(msgId), true, std::move(sessionId), unreadCount);
}

QCoro::Task<> InboundMessages::recallMessage(QString tag, QString msgId, QString sessionId,
                                             std::optional<qint64> unreadCount) {
  const QString id = msgId.trimmed();
  const QString sid = sessionId.trimmed();
  if (id.isEmpty() || sid.isEmpty()) co_return;
  const LivenessGuard alive = alive_.guard();
  const std::optional<MessageModel> recalled =
      co_await ctx_->guard.read(ctx_->db.getMessageRecordByMsgId(id), QStringLiteral("getMessageRecordByMsgId(recall)"),
                                std::optional<MessageModel>());
  if (!alive) co_return;
  co_await removeMessage(tag, id, !recalled, sid, unreadCount);
  if (!alive || !recalled || recalled->msg_type == 3) co_return;
  const QString me = ctx_->userId().trimmed();
  const QString sender = recalled->sender_id.trimmed();
  const bool byMe = recalled->sender_type == 1 && (sender == QLatin1String("me") || (!me.isEmpty() && sender == me));
  MessageRow notice;
  notice.message.msg_id = recallNoticeId(id);
  notice.message.session_id = sid;
  notice.message.sender_id = QString();
  notice.message.sender_type = 1;
  notice.message.msg_type = 3;
  notice.message.content = i18n(byMe ? "chat_recall_notice_own" : "chat_recall_notice");
  notice.message.extra = Json{{"system_action", "recall"}, {"recalled_msg_id", id.toStdString()}};
  notice.message.created_at = recalled->created_at;
  notice.message.status = QStringLiteral("success");
  notice.columns = MessageRow::kMsgId | MessageRow::kSessionId | MessageRow::kSenderId | MessageRow::kSenderType |
                   MessageRow::kMsgType | MessageRow::kContent | MessageRow::kExtra | MessageRow::kStatus |
                   MessageRow::kCreatedAt;
  co_await ctx_->guard.write(ctx_->db.storeNewMessage(std::move(notice)), QStringLiteral("storeNewMessage(recall)"));
  if (!alive) co_return;
  co_await list().refreshSessionPreview(sid, true);
}

QCoro::Task<bool> InboundMessages::applyRevokeIfFlagged(Json message, QString tag, bool refreshPreview) {
  if (!parseJsonBool(jsonField(message, "is_revoked"))) co_return false;
  const QString sid = trimmedText(jsonField(message, "session_id"));
  const QString id = trimmedText(jsonField(message, "msg_id"));
  if (!sid.isEmpty() && !id.isEmpty()) co_await removeMessage(tag, id, refreshPreview, sid);
  co_return true;
}

// ---------------------------------------------------------------- push_msg

bool InboundMessages::dropsPush(const Json& payload, qint64 seq, qint64 cursor, const QString& msgId) {
  const std::optional<QString> problem = messageRowProblem(payload);
  if (!problem) return false;
  // Acknowledged: the server would resend it forever, and no resend can be
  // stored either.
  diagnosticLog(QStringLiteral("⚠️ push_msg dropped: msg_id=%1 reason=%2").arg(rowIdForLog(payload), *problem));
  const std::optional<qint64> stored = toIntOrNull(jsonField(payload, "inbox_seq"));
  if (!stored || isPlausibleInboxSeq(*stored, cursor)) cursors().advanceInboxCursor(seq);
  ackPush(msgId);
  return true;
}

void InboundMessages::screenPush(MessageRow& row, qint64& seq, qint64 cursor) {
  if (row.inbox_seq && !isPlausibleInboxSeq(*row.inbox_seq, cursor)) {
    diagnosticLog(QStringLiteral("⚠️ push_msg implausible inbox_seq=%1 cursor=%2 msg_id=%3: kept without it")
                      .arg(*row.inbox_seq)
                      .arg(cursor)
                      .arg(messageIdForLog(row.message)));
    row.inbox_seq.reset();
    seq = 0;
  }
  if (capMessageContent(row.message)) {
    diagnosticLog(QStringLiteral("⚠️ push_msg content cut to %1 code points: msg_id=%2")
                      .arg(kMaxMessageContentCodePoints)
                      .arg(messageIdForLog(row.message)));
  }
  capAttachments(row.message, u"push_msg");
}

void InboundMessages::capAttachments(MessageModel& message, QStringView what) {
  if (!capMessageAttachments(message)) return;
  diagnosticLog(QStringLiteral("⚠️ %1 attachments cut to %2: msg_id=%3")
                    .arg(what.toString())
                    .arg(kMaxMessageAttachments)
                    .arg(messageIdForLog(message)));
}

void InboundMessages::applyContentFill(MessageRow& row) const {
  MessageModel& m = row.message;
  if (m.msg_id.isEmpty() || m.msg_type == 4) return;
  const QString filled = fillMissingContent(QString(), m.msg_id);
  if (filled.isEmpty()) return;
  m.content = filled;
  row.set(MessageRow::kContent);
}

// The push is read into its record here, once: what follows (screening, the
// batch, the store, the announcement, the list) works on the record.
QCoro::Task<> InboundMessages::onPushMsg(Json payload) {
  const LivenessGuard alive = alive_.guard();
  qint64 seq = readJsonInt(jsonField(payload, "inbox_seq"));
  if (!cursors().inboxCursorLoaded()) {
    co_await cursors().ensureInboxCursorLoaded();
    if (!alive) co_return;
  }
  // Pushes waiting in the batch count as held: they are stored before any
  // later packet's work.
  const qint64 before = std::max({cursors().inboxSeqCursor(), batchMaxSeq_, flightMaxSeq_});
  const QString msgIdText = jsonTextOrEmpty(jsonField(payload, "msg_id"));
  if (dropsPush(payload, seq, before, msgIdText)) co_return;
  Parsed<MessageRow> parsed = MessageRow::fromJson(payload);
  std::optional<MessageRow> read;
  if (parsed) read = std::move(parsed).value();
  // What only the packet says: the lenient revoke flag, whether the content
  // was left empty (a streamed reply's text fills it), the elevated-tools
  // error marks and the session's type.
  const bool revoked = parseJsonBool(jsonField(payload, "is_revoked"));
  const Json& contentValue = jsonField(payload, "content");
  const bool contentEmpty =
      contentValue.is_null() || (contentValue.is_string() && contentValue.get_ref<const std::string&>().empty());
  const bool elevatedError = isElevatedToolsErrorReply(payload);
  const Json sessionType = jsonField(payload, "session_type");
  if (read) screenPush(*read, seq, before);
  const QString sid = read ? read->message.session_id.trimmed() : trimmedText(jsonField(payload, "session_id"));
  const qint64 createdAt =
      read ? read->message.created_at : normalizeEpochMillis(readJsonInt(jsonField(payload, "created_at")));
  reads().ensureDeletedSessionsLoaded();
  if (!reads().acceptsPushForSession(sid, createdAt)) {
    cursors().advanceInboxCursor(seq);
    ackPush(msgIdText);
    co_return;
  }
  if (read && contentEmpty) applyContentFill(*read);
  cursors().checkGap(before, seq, QString());
  // Only a flagged map goes to the revoke step (which takes its own copy).
  if (revoked) {
    const QString tag = QStringLiteral("deleteMessage(push_msg_revoke)");
    co_await applyRevokeIfFlagged(std::move(payload), tag);
    if (!alive) co_return;
    cursors().advanceInboxCursor(seq);
    ackPush(msgIdText);
    co_return;
  }
  if (elevatedError) {
    discardElevatedToolsErrorReply(msgIdText, sid);
    cursors().advanceInboxCursor(seq);
    ackPush(msgIdText);
    co_return;
  }
  if (!read) throw std::runtime_error(parsed.error().toStdString());
  payload = Json();  // everything needed is in the record now
  PendingPush push;
  push.row = std::move(*read);
  markOwnServerCopySent(push.row, ctx_->userId());
  const MessageModel& record = push.row.message;
  if (isDelegateOrigin(record.extra)) neighbours_->clearDelegateChannelError(sid);
  if (record.msg_type != 4) {
    recordSenderSeen(sid, record.sender_id, senderKindText(record.sender_type), record.created_at);
    neighbours_->clearComposingActivityOf(sid, record.msg_id, record.sender_id, record.sender_type);
    neighbours_->completeStream(record.msg_id, record.content);
  }
  const QString cached = list().cachedType(sid);
  push.type = sessionTypeFromPacket(sessionType, cached.isEmpty() ? QStringLiteral("private") : cached);
  list().cacheType(sid, push.type);
  push.seq = seq;
  // A copy of a delivery the cursor has already passed (stored and counted
  // by a pull) moves the session but adds no second unread message.
  push.seenBefore = seq > 0 && seq <= before;
  push.sessionId = sid;
  if (batch_.empty()) batch_.reserve(kMaxPushBatch);  // filled without moving its entries again
  batch_.push_back(std::move(push));
  batchMaxSeq_ = std::max(batchMaxSeq_, seq);
  // The socket hands over the frames of one read one by one within the same
  // event-loop turn, and the first of them finds nothing queued behind it:
  // stored at once, it would take a transaction (and an announcement) of its
  // own. One turn later the rest of its read is queued and joins its batch.
  if (ctx_->im.router().queuedCount() == 0) {
    co_await PushReadTurn{};
    if (!alive) co_return;
  }
  // More frames are waiting: this push joins one transaction with the pushes
  // behind it. The last of a burst (or a full batch) stores them all; a
  // queued flush covers a burst that ends with another kind of packet.
  if (ctx_->im.router().queuedCount() > 0) {
    if (batch_.size() >= kMaxPushBatch) {
      storeBatch();  // stored while the next pushes are read; flushPushes waits for it
    } else if (!flushPosted_) {
      flushPosted_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            flushPosted_ = false;
            storeBatch();
          },
          Qt::QueuedConnection);
    }
    co_return;
  }
  co_await flushPushes();
}

QCoro::Task<> InboundMessages::flushPushes() {
  const LivenessGuard alive = alive_.guard();
  co_await storeBatch();
  if (!alive) co_return;
  FlushIdle idle{this};
  co_await idle;
}

QCoro::Task<> InboundMessages::storeBatch() {
  if (batch_.empty()) co_return;
  const LivenessGuard alive = alive_.guard();
  std::vector<PendingPush> batch = std::exchange(batch_, {});
  flightMaxSeq_ = std::max(flightMaxSeq_, batchMaxSeq_);
  batchMaxSeq_ = 0;
  ++flushing_;
  std::optional<std::string> failure;
  try {
    co_await storePushes(std::move(batch));
  } catch (const std::exception& e) {
    failure = e.what();  // the batch is not acknowledged: the cursor brings it back
  }
  if (!alive) co_return;
  if (failure) logPushBatchFailure(*failure);
  if (--flushing_ == 0) {
    flightMaxSeq_ = 0;
    std::vector<std::coroutine_handle<>> waiters = std::exchange(idleWaiters_, {});
    for (std::coroutine_handle<> h : waiters) h.resume();
  }
}

// One transaction for the rows of a batch of pushes, then for each push in
// arrival order what a single push does after its store: the cursor, the
// announcement, the session entry (one store write for the batch), the read
// mark of the open session, the approval banner and the acknowledgement. A
// failed store does none of it: the cursor stays, so the next pull_sync
// fetches the rows again.
//
// A push older than a history delete of its session that came after its
// arrival is acknowledged but neither stored nor shown. The delete sets its
// mark and queues its store write at once, so a mark seen as the insert is
// queued keeps the row out, and a mark set later finds the row already
// written (the delete removes it); the pushes are looked at again after each
// wait so that none brings the session back.
QCoro::Task<> InboundMessages::storePushes(std::vector<PendingPush> batch) {
  const LivenessGuard alive = alive_.guard();
  std::vector<char> dropped(batch.size(), 0);
  const auto dropCleared = [this, &batch, &dropped] {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const PendingPush& p = batch[i];
      if (!dropped[i] && !p.sessionId.isEmpty() &&
          !reads().acceptsPushForSession(p.sessionId, p.row.message.created_at))
        dropped[i] = 1;
    }
  };
  dropCleared();
  // The store writes the records' rows and announces the records once stored.
  std::vector<MessageRow> rows;
  rows.reserve(batch.size());
  qint64 maxSeq = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    maxSeq = std::max(maxSeq, batch[i].seq);
    if (!dropped[i]) rows.push_back(batch[i].row);
  }
  if (!rows.empty()) {
    auto insert = ctx_->db.storeMessages(std::move(rows));
    const QString what = QStringLiteral("batchInsertMessages(push_msg)");
    // The acknowledgement below tells the server the client holds these
    // rows, so it follows what the store really did, however late.
    const bool stored = co_await ctx_->guard.settle(std::move(insert), what);
    if (!alive || !stored) co_return;
    dropCleared();
  }

  // The cursor only rises: the batch's largest seq is where it ends.
  cursors().advanceInboxCursor(maxSeq);
  // Nothing below runs other code until the batch's session write, so the
  // signed-in user and the open session are read once.
  const QString ownId = ctx_->userId();
  const QString current = neighbours_->currentSessionId();
  std::map<QString, SessionDelta> deltas;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const PendingPush& p = batch[i];
    if (p.sessionId.isEmpty() || dropped[i]) continue;
    reads().clearDeletedMark(p.sessionId);
    if (p.row.message.msg_type == 4) continue;  // tool output: touched one by one below
    const bool counts = !sameId(p.sessionId, current) && !sameId(p.row.message.sender_id, ownId) && !p.seenBefore;
    const auto [peerId, peerType] = peerOf(p);
    const QString preview = previewTextOf(p.row.message.content, p.row.message.msg_type);
    auto [it, created] =
        deltas.try_emplace(p.sessionId, SessionDelta{preview, p.row.message.created_at, 0, peerId, peerType});
    SessionDelta& d = it->second;
    // Touches apply in arrival order: the last time wins, an empty preview
    // keeps the one before, the first peer fills an entry without one.
    d.last_created_at = p.row.message.created_at;
    if (!preview.isEmpty()) d.last_content = preview;
    if (d.peer_id.isEmpty() && !peerId.isEmpty()) {
      d.peer_id = peerId;
      d.peer_type = peerType;
    }
    if (counts) d.unread_inc += 1;
  }
  if (!deltas.empty()) {
    std::map<QString, QString> types;
    for (const auto& [sid, d] : deltas)
      types[sid] = list().cachedType(sid).isEmpty() ? QStringLiteral("private") : list().cachedType(sid);
    auto apply = ctx_->db.batchApplySessionDeltas(deltas, types);
    const QString tag = QStringLiteral("touchSession(push_msg)");
    co_await ctx_->guard.write(std::move(apply), tag);
    if (!alive) co_return;
    dropCleared();
  }
  // The list entries: one touch per session for the batch, then tool output
  // one by one.
  std::set<QString> listed;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!dropped[i]) listed.insert(batch[i].sessionId);
  }
  for (const auto& [sid, d] : deltas) {
    if (!listed.count(sid)) continue;
    list().touchSessionInListBy(sid, d.last_content, d.last_created_at, d.unread_inc, d.peer_id, d.peer_type);
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const PendingPush& p = batch[i];
    if (p.sessionId.isEmpty() || dropped[i]) continue;
    const bool open = list().isCurrentSession(p.sessionId);
    const bool fromSelf = ctx_->isOwnUserId(p.row.message.sender_id);
    if (p.row.message.msg_type == 4) {
      co_await list().touchSessionForMessage(p.row.message, false);
      if (!alive) co_return;
    }
    reads().onNewMessageForSession(p.sessionId, p.row.message.sender_id, p.row.message.msg_id);
    if (isApprovalRequestFor(p.row.message.content, p.row.message.sender_type, fromSelf, open) &&
        neighbours_->approvalBanner) {
      neighbours_->approvalBanner(p.row.message.content, p.sessionId, p.type);
    }
  }
  for (const PendingPush& p : batch) ackPush(p.row.message.msg_id);
}

std::pair<QString, qint64> InboundMessages::peerOf(const PendingPush& p) const {
  const QString type =
      list().cachedType(p.sessionId).isEmpty() ? QStringLiteral("private") : list().cachedType(p.sessionId);
  const QString sender = p.row.message.sender_id.trimmed();
  if (type == QLatin1String("private") && (p.row.message.sender_type == 1 || p.row.message.sender_type == 2) &&
      !sender.isEmpty() && !ctx_->isOwnUserId(sender)) {
    return {sender, p.row.message.sender_type};
  }
  return {QString(), 0};
}

// ---------------------------------------------------------------- pull_sync_resp

QCoro::Task<> InboundMessages::onPullSyncResp(Json payload) {
  const LivenessGuard alive = alive_.guard();
  co_await flushPushes();
  if (!alive) co_return;
  co_await storePullSyncPage(classifyPullSyncPage(std::move(payload)));
}

InboundMessages::PullSyncPage InboundMessages::classifyPullSyncPage(Json payload) {
  reads().ensureDeletedSessionsLoaded();
  PullSyncPage page;
  const Json& hasMoreValue = jsonField(payload, "has_more");
  page.hasMore = hasMoreValue.is_boolean() && hasMoreValue.get<bool>();
  std::vector<Json> rows;
  if (Json* messages = payload.is_object() && payload.contains("messages") ? &payload["messages"] : nullptr;
      messages && messages->is_array()) {
    for (Json& m : *messages) rows.push_back(std::move(m));
  }
  // Rows the store would refuse are dropped here, so they cannot fail the
  // page's batch; the cursor still moves past them.
  page.empty = rows.empty();
  page.maxSeq = screenInboundRows(rows, cursors().inboxSeqCursor(), u"pull_sync_resp").droppedMaxSeq;
  page.snapshotMode = payload.is_object() && payload.contains("unread_snapshot");
  if (page.snapshotMode) {
    page.snapshot = reads().filterUnreadSnapshot(reads().parseUnreadSnapshot(payload["unread_snapshot"]));
  }
  // The delegated-call snapshot (active_voice_calls on the last page) goes to
  // the call controller, each element read as an object (at most 1,000).
  if (const Json& calls = jsonField(payload, "active_voice_calls"); !calls.is_null() && !page.hasMore) {
    std::vector<Json> snapshot;
    if (calls.is_array()) {
      for (const Json& call : calls) {
        if (snapshot.size() >= 1000) break;
        snapshot.push_back(call.is_object() ? call : Json::object());
      }
    }
    Q_EMIT ctx_->im.delegatedCallsSnapshot(snapshot);
  }

  for (Json& row : rows) {
    page.maxSeq = std::max(page.maxSeq, readJsonInt(jsonField(row, "inbox_seq")));
    const QString sid = trimmedText(jsonField(row, "session_id"));
    if (sid.isEmpty()) continue;
    const qint64 createdAt = normalizeEpochMillis(readJsonInt(jsonField(row, "created_at")));
    if (!reads().acceptsPushForSession(sid, createdAt)) continue;
    row["created_at"] = createdAt;
    const Json& revokedFlag = jsonField(row, "is_revoked");
    if (revokedFlag.is_boolean() && revokedFlag.get<bool>()) {
      const QString id = jsonTextOrEmpty(jsonField(row, "msg_id"));
      if (!id.isEmpty()) page.deletions.emplace_back(id, sid);
      continue;
    }
    applyContentFill(row);
    if (parseJsonBool(jsonField(row, "is_revoked"))) {
      page.revokes.push_back(std::move(row));
      continue;
    }
    if (isElevatedToolsErrorReply(row) && trimmedText(jsonField(row, "sync_event")) != QLatin1String("edit")) {
      page.discarded.emplace_back(jsonTextOrEmpty(jsonField(row, "msg_id")), sid);
      continue;
    }
    // The row is read into its record here, once.
    Parsed<MessageRow> read = MessageRow::fromJson(row);
    if (!read) {
      logUnreadableRow(rowIdForLog(row), read.error());
      continue;
    }
    if (trimmedText(jsonField(row, "sync_event")) == QLatin1String("edit")) {
      page.edits.push_back(std::move(read).value());
      capAttachments(page.edits.back().message, u"pull_sync_resp");
    } else {
      page.fresh.push_back(std::move(read).value());
      capAttachments(page.fresh.back().message, u"pull_sync_resp");
      markOwnServerCopySent(page.fresh.back(), ctx_->userId());
      page.freshSessionTypes.push_back(jsonField(row, "session_type"));
    }
  }
  return page;
}

QCoro::Task<> InboundMessages::storePullSyncPage(PullSyncPage page) {
  const LivenessGuard alive = alive_.guard();
  for (const auto& [id, sid] : page.deletions) {
    co_await recallMessage(QStringLiteral("deleteMessage(pull_sync_resp_revoke)"), id, sid);
    if (!alive) co_return;
  }
  for (const auto& [id, sid] : page.discarded) discardElevatedToolsErrorReply(id, sid);
  const bool hasMore = page.hasMore;
  const bool snapshotMode = page.snapshotMode;
  const bool snapshotFinal = snapshotMode && !hasMore;
  std::map<QString, qint64>& snapshot = page.snapshot;
  qint64 maxSeq = page.maxSeq;
  const std::vector<MessageRow>& fresh = page.fresh;
  const std::vector<Json>& revokes = page.revokes;

  const qint64 storedMax =
      co_await ctx_->guard.read(ctx_->db.getMaxInboxSeq(), QStringLiteral("getMaxInboxSeq(pull_sync_resp)"), qint64(0));
  if (!alive) co_return;
  bool inserted = true;
  if (!fresh.empty()) {
    // Only what was stored is announced (by the store).
    inserted = co_await ctx_->guard.write(ctx_->db.storeMessages(fresh),
                                          QStringLiteral("batchInsertMessages(pull_sync_resp)"));
    if (!alive) co_return;
  }

  std::set<QString> editedSessions;
  for (MessageRow& row : page.edits) {
    const QString sid = row.message.session_id.trimmed();
    co_await ctx_->guard.write(ctx_->db.storeEditedMessage(std::move(row)),
                               QStringLiteral("upsertMessage(pull_sync_resp_edit)"));
    if (!alive) co_return;
    if (!sid.isEmpty()) editedSessions.insert(sid);
  }

  std::map<QString, SessionDelta> deltas;
  if (inserted) {
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      const MessageModel& m = fresh[i].message;
      const QString sid = m.session_id.trimmed();
      if (fresh[i].inbox_seq.value_or(0) <= storedMax || sid.isEmpty()) continue;
      const QString cached = list().cachedType(sid);
      const QString type =
          sessionTypeFromPacket(page.freshSessionTypes[i], cached.isEmpty() ? QStringLiteral("private") : cached);
      list().cacheType(sid, type);
      const QString sender = m.sender_id;
      const qint64 senderType = m.sender_type;
      const bool mine = ctx_->isOwnUserId(sender) && senderType == 1;
      const bool open = list().isCurrentSession(sid);
      const bool counts = !snapshotMode && !mine && !open;
      const qint64 msgType = m.msg_type;
      const QString id = m.msg_id;
      const QString content = m.content;
      if (open) {
        if (msgType != 4) neighbours_->completeStream(id, content);
        reads().onNewMessageForSession(sid, sender, id);
      }
      const QString preview = previewTextOf(content, msgType);
      const qint64 createdAt = m.created_at;
      auto [it, created] = deltas.try_emplace(sid, SessionDelta{preview, createdAt, 0, QString(), 0});
      SessionDelta& d = it->second;
      if (!created && createdAt >= d.last_created_at) {
        d.last_created_at = createdAt;
        if (!preview.isEmpty()) d.last_content = preview;
      }
      if (counts) d.unread_inc += 1;
      if (type == QLatin1String("private") && !mine && (senderType == 1 || senderType == 2) && !sender.isEmpty() &&
          d.peer_type == 0 && !ctx_->isOwnUserId(sender)) {
        d.peer_id = sender;
        d.peer_type = senderType;
      }
    }
  }
  if (!deltas.empty()) {
    std::map<QString, QString> types;
    for (auto it = list().sessionTypeCache().constBegin(); it != list().sessionTypeCache().constEnd(); ++it) {
      types[it.key()] = it.value();
    }
    if (snapshotMode) {
      for (auto& [sid, d] : deltas) d.unread_inc = 0;
    }
    co_await ctx_->guard.write(ctx_->db.batchApplySessionDeltas(deltas, types),
                               snapshotMode ? QStringLiteral("batchApplySessionDeltas(pull_sync_resp,snapshot)")
                                            : QStringLiteral("batchApplySessionDeltas(pull_sync_resp)"));
    if (!alive) co_return;
  }

  std::set<QString> revokedSessions;
  for (const Json& row : revokes) {
    revokedSessions.insert(trimmedText(jsonField(row, "session_id")));
    co_await applyRevokeIfFlagged(row, QStringLiteral("deleteMessage(pull_sync_revoke)"), false);
    if (!alive) co_return;
  }
  for (const QString& sid : revokedSessions) {
    co_await list().refreshSessionPreview(sid, true);
    if (!alive) co_return;
  }
  for (const QString& sid : editedSessions) {
    if (revokedSessions.count(sid)) continue;
    co_await list().refreshSessionPreview(sid);
    if (!alive) co_return;
  }

  if (page.empty) {
    maxSeq = 0;
    inserted = true;
  }
  if (inserted) {
    cursors().advanceInboxCursor(maxSeq);
    cursors().notePullSyncPageStored(maxSeq, hasMore && !page.empty);
  }

  if (snapshotFinal) {
    for (auto it = reads().localReadStates().constBegin(); it != reads().localReadStates().constEnd(); ++it) {
      if (it.value() > 0) {
        snapshot[it.key()] = it.value();
      } else {
        snapshot.erase(it.key());
      }
    }
    co_await ctx_->guard.write(ctx_->db.replaceUnreadCounts(snapshot),
                               QStringLiteral("replaceUnreadCounts(pull_sync_resp)"));
    if (!alive) co_return;
    const QString current = neighbours_->currentSessionId();
    if (!current.isEmpty()) {
      co_await ctx_->guard.write(ctx_->db.clearPendingReadSessionUnread(current),
                                 QStringLiteral("clearPendingReadSessionUnread(pull_sync_resp)"));
      if (!alive) co_return;
    }
  }

  const bool morePages = inserted && hasMore && !page.empty;
  if (!morePages || ctx_->nowMs() - listRefreshedAtMs_ >= kListRefreshIntervalMs) {
    listRefreshedAtMs_ = ctx_->nowMs();
    co_await list().reloadSessionsFromStore(false);
    if (!alive) co_return;
    // The server's counts are in: a held badge may show now.
    list().badge().triggerAppBadgeUpdate();
  }
  if (!inserted) {
    cursors().requestPullSync();
  } else if (hasMore && !page.empty) {
    // The next page follows this one: a push that arrived meanwhile may have
    // carried the cursor past pages not fetched yet.
    const std::optional<qint64> since = maxSeq > 0 ? std::optional<qint64>(maxSeq) : std::nullopt;
    co_await cursors().sendPullSyncPacket(since);
  }
}

// ---------------------------------------------------------------- revoke and edit

QCoro::Task<> InboundMessages::onPushRevoke(Json payload) {
  const LivenessGuard alive = alive_.guard();
  co_await flushPushes();
  if (!alive) co_return;
  const qint64 seq = readJsonInt(jsonField(payload, "inbox_seq"));
  const qint64 before = cursors().inboxSeqCursor();
  std::optional<qint64> unread;
  if (seq >= 1) {
    cursors().advanceInboxCursor(seq);
    if (before < seq && payload.is_object() && payload.contains("session_unread_count")) {
      unread = readJsonInt(payload["session_unread_count"]);
    }
    cursors().checkGap(before, seq, QStringLiteral("revoke "));
  }
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString id = trimmedText(jsonField(payload, "msg_id"));
  if (!sid.isEmpty() && !id.isEmpty()) {
    co_await recallMessage(QStringLiteral("deleteMessage(push_revoke)"), id, sid, unread);
  }
}

QCoro::Task<> InboundMessages::onPushEdit(Json payload) {
  {
    const LivenessGuard alive = alive_.guard();
    co_await flushPushes();
    if (!alive) co_return;
  }
  const qint64 seq = readJsonInt(jsonField(payload, "inbox_seq"));
  const qint64 before = cursors().inboxSeqCursor();
  if (seq > 0) {
    cursors().advanceInboxCursor(seq);
    cursors().checkGap(before, seq, QStringLiteral("edit "));
  }
  if (!payload.is_object()) co_return;
  const QString sid = trimmedText(jsonField(payload, "session_id"));
  const QString id = trimmedText(jsonField(payload, "msg_id"));
  if (sid.isEmpty() || id.isEmpty()) co_return;
  const qint64 createdAt = normalizeEpochMillis(readJsonInt(jsonField(payload, "created_at")));
  payload["created_at"] = createdAt;
  reads().ensureDeletedSessionsLoaded();
  if (!reads().acceptsPushForSession(sid, createdAt)) co_return;
  // The edit is read into its record here, once.
  Parsed<MessageRow> read = MessageRow::fromJson(payload);
  if (!read) {
    logUnreadableRow(id, read.error());
    co_return;
  }
  MessageRow edited = std::move(read).value();
  capAttachments(edited.message, u"push_edit");
  const LivenessGuard alive = alive_.guard();
  co_await ctx_->guard.write(ctx_->db.storeEditedMessage(std::move(edited)),
                             QStringLiteral("upsertMessage(push_edit)"));
  if (!alive) co_return;
  co_await list().refreshSessionPreview(sid, false, ctx_->nowMs());
}

void InboundMessages::resetForSignOut() {
  // Pushes not stored yet are not acknowledged either: the server keeps them.
  batch_.clear();
  batchMaxSeq_ = flightMaxSeq_ = 0;
  senderSeen_.clear();
  listRefreshedAtMs_ = 0;
}

}  // namespace nolu
