/*
 * Forwards calls from the sync side to features that are built after it. Calls about the open
 * chat, the session sync and the delegate list go straight to ImService and need no bind; the
 * others go through later(), which insists that bind has run. The record holds references and owns
 * nothing, so the features must outlive every call made through it. After an auth, the restore and
 * refresh steps read the open chat's id and do nothing more for an empty one.
 */
#include "im/SyncDeps.h"

#include "core/DiagnosticLog.h"
#include "core/json/MessageValueReaders.h"
#include "core/wiring/Callback.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/history/MessageHistory.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"

#include <QDateTime>

namespace nolu {
void SyncDeps::bind(Later later) {
  if (later_)
    missingNeighbour("the sync side's later features handed in a second time", std::source_location::current());
  // emplace is used because a struct of references can be constructed but not assigned.
  later_.emplace(later);
}

// The default argument is evaluated at the call, so where points at the forwarding method that
// needed the feature, not at this function.
const SyncDeps::Later& SyncDeps::later(const std::source_location& where) const {
  if (!later_) missingNeighbour("the sync side's later features (not handed in yet)", where);
  return *later_;
}

QString SyncDeps::currentSessionId() const { return im_.openChat().sessionId(); }

QString SyncDeps::windowLatestServerMsgId() const { return im_.openChat().latestServerMsgId(); }

void SyncDeps::closeWindowOf(const QString& sessionId) {
  // The check keeps a request for some other session from reaching the window at all.
  if (im_.openChat().isOpen(sessionId)) im_.openChat().requestClose(sessionId);
}

QCoro::Task<> SyncDeps::flushPushes() { return later().inbound.flushPushes(); }

QCoro::Task<> SyncDeps::purgeSessionLocally(QString sessionId, bool revoked) {
  return later().events.purgeSessionLocally(std::move(sessionId), revoked);
}

bool SyncDeps::isCurrentSession(const QString& sessionId) const { return later().list.isCurrentSession(sessionId); }

void SyncDeps::clearListedUnread(const QString& sessionId) {
  SessionList& list = later().list;
  // A session that is not listed is left alone; no entry is made for it.
  if (const auto entry = list.findSession(sessionId)) list.replaceSession(entry->copyWith({.unread_count = 0}));
}

void SyncDeps::setUnreadInList(const QString& sessionId, qint64 count) {
  later().list.setUnreadInList(sessionId, count);
}

void SyncDeps::sendSessionHistoryResetsQuery() { later().list.sendSessionHistoryResetsQuery(); }

QString SyncDeps::currentStreamText(const QString& msgId) const {
  return later().streams.fillMissingContent(QString(), msgId);
}

bool SyncDeps::completeStream(const QString& msgId, const QString& finalText) {
  StreamingTextStore& texts = later().texts;
  // Tells the caller whether a stream was really ended: without pending state the final text is
  // not handed on.
  if (!texts.hasPendingState(msgId)) return false;
  texts.finish(msgId, finalText);
  return true;
}

void SyncDeps::discardStreamedReply(const QString& msgId, const QString& sessionId) {
  later().streams.discardElevatedToolsErrorReply(msgId, sessionId);
}

void SyncDeps::clearComposingActivityOf(const QString& sessionId, const QString& msgId, const QString& senderId,
                                        qint64 senderType) {
  later().activities.clearComposingActivityOf(sessionId, msgId, senderId, senderType);
}

void SyncDeps::endUserActivities(const QString& sessionId) {
  SessionActivities& activities = later().activities;
  activities.stopViewing(sessionId);
  activities.stopComposing(sessionId);
}

void SyncDeps::removeSessionActivities(const QString& sessionId) {
  later().activities.removeSessionActivities(sessionId);
}

void SyncDeps::clearDelegateChannelError(const QString& sessionId) {
  later().replies.clearDelegateChannelError(sessionId);
}

// The send road runs both resend steps itself on every accepted auth (once
// per link); these steps keep their places in the order.
QCoro::Task<> SyncDeps::resendSendingInMemory() { co_return; }

QCoro::Task<> SyncDeps::resendPendingFromDb() { co_return; }

QCoro::Task<> SyncDeps::restoreCurrentSessionRealtimeState() {
  const QString sid = currentSessionId();
  if (sid.isEmpty()) co_return;
  // The session id is read once above, so the members, the live state and the user's own
  // activities all concern the same chat even if another is opened meanwhile.
  later().events.noteMembersChanged(sid);
  requestRealtimeState(sid);
  SessionActivities& activities = later().activities;
  activities.markSessionViewing(sid);
  activities.resendComposing(sid);
}

void SyncDeps::requestRealtimeState(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const Json payload = Json{{"session_id", sid.toStdString()}};
  // The three frames share one payload but each takes its own timestamp when written.
  const auto write = [&](const char* cmd) {
    im_.sendPacket(makeImFrame(QString::fromLatin1(cmd), QDateTime::currentMSecsSinceEpoch(), payload), true);
  };
  write("session_activity_list");
  write("agent_output_get");
  im_.requestAgentToolbar(sid);
  write("queue_snapshot_query");
}

QCoro::Task<> SyncDeps::refreshActiveSessionHistory() {
  const QString sid = currentSessionId();
  // Fetched before the empty check, so an unbound record is reported even when no chat is open.
  MessageHistory& history = later().history;
  if (sid.isEmpty()) co_return;
  co_await history.fetchRemoteHistoryWindow(sid, 40, true);
}

QCoro::Task<> SyncDeps::syncSessionsFromServer(bool authoritative) { return im_.syncSessionsFromServer(authoritative); }

// The qualified name reaches the free function; unqualified, lookup would stop at this member,
// which takes no argument.
void SyncDeps::sendDelegateList() { nolu::sendDelegateList(im_); }

}  // namespace nolu
