/*
 * Passes calls from the sync and inbound code on to the open chat and to features attached to the
 * ImService. No feature pointer is kept between calls, so a feature attached later is found by the
 * next call. The stream calls choose between two features that can answer. After an
 * authentication, the open session's live state is asked for again and the user's viewing and
 * composing marks are set again, all for one session id read at the start.
 */
#include "im/inbound/Neighbours.h"

#include "core/DiagnosticLog.h"
#include "core/json/MessageValueReaders.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/history/MessageHistory.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/send/SendRoad.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"

#include <QDateTime>

namespace nolu {
namespace {

void skipped(const char* what) {
  diagnosticLog(QStringLiteral("ℹ️ %1 skipped: its feature is not attached").arg(QLatin1String(what)));
}

}  // namespace

QString ImNeighbours::currentSessionId() const { return im_.openChat().sessionId(); }

QString ImNeighbours::windowLatestServerMsgId() const { return im_.openChat().latestServerMsgId(); }

// Asks only when the open chat shows this very session, so closing a background session leaves the
// chat on screen alone.
void ImNeighbours::closeWindowOf(const QString& sessionId) {
  if (im_.openChat().isOpen(sessionId)) im_.openChat().requestClose(sessionId);
}

// InboundStreams is asked first, with empty content so that it has something to fill in.
// StreamingTextStore is read directly only when InboundStreams is not attached, not when its
// answer is empty.
QString ImNeighbours::currentStreamText(const QString& msgId) const {
  if (const auto* streams = im_.feature<InboundStreams>()) return streams->fillMissingContent(QString(), msgId);
  const auto* texts = im_.feature<StreamingTextStore>();
  return texts ? texts->currentText(msgId) : QString();
}

// False covers both a missing text store and a message without pending stream state; finish runs
// in neither case, so the caller can treat the message as one that was not streaming.
bool ImNeighbours::completeStream(const QString& msgId, const QString& finalText) {
  auto* streams = im_.feature<StreamingTextStore>();
  if (!streams || !streams->hasPendingState(msgId)) return false;
  streams->finish(msgId, finalText);
  return true;
}

// Without InboundStreams the fallback ends the stream with an empty final text, and the session id
// plays no part.
void ImNeighbours::discardStreamedReply(const QString& msgId, const QString& sessionId) {
  if (auto* streams = im_.feature<InboundStreams>()) {
    streams->discardElevatedToolsErrorReply(msgId, sessionId);
  } else if (auto* texts = im_.feature<StreamingTextStore>()) {
    texts->finish(msgId, QString());
  }
}

void ImNeighbours::clearComposingActivityOf(const QString& sessionId, const QString& msgId, const QString& senderId,
                                            qint64 senderType) {
  if (auto* activities = im_.feature<SessionActivities>()) {
    activities->clearComposingActivityOf(sessionId, msgId, senderId, senderType);
  }
}

void ImNeighbours::endUserActivities(const QString& sessionId) {
  if (auto* activities = im_.feature<SessionActivities>()) {
    activities->stopViewing(sessionId);
    activities->stopComposing(sessionId);
  }
}

void ImNeighbours::removeSessionActivities(const QString& sessionId) {
  if (auto* activities = im_.feature<SessionActivities>()) activities->removeSessionActivities(sessionId);
}

void ImNeighbours::clearDelegateChannelError(const QString& sessionId) {
  if (auto* replies = im_.feature<InboundAgentReplies>()) replies->clearDelegateChannelError(sessionId);
}

// The send road runs both resend steps itself on every accepted auth (once
// per link); these steps only say so when it is missing.
QCoro::Task<> ImNeighbours::resendSendingInMemory() {
  if (!im_.feature<SendRoad>()) skipped("resend_sending_messages_in_memory");
  co_return;
}

QCoro::Task<> ImNeighbours::resendPendingFromDb() {
  if (!im_.feature<SendRoad>()) skipped("resend_pending_messages_from_db");
  co_return;
}

QCoro::Task<> ImNeighbours::restoreCurrentSessionRealtimeState() {
  const QString sid = currentSessionId();
  if (sid.isEmpty()) co_return;
  // Raises the member version and emits membersChanged although no packet reported a change.
  if (auto* events = im_.feature<SessionEvents>()) events->noteMembersChanged(sid);
  requestRealtimeState(sid);
  if (auto* activities = im_.feature<SessionActivities>()) {
    activities->markSessionViewing(sid);
    // Composing is set again only when it was already active in this same session; composing in
    // another session is left as it is.
    if (activities->composingActive() && activities->composingSessionId() == sid) activities->setComposing(sid, true);
  }
}

// Sends one request per kind of state, all with the same payload, and waits for no answer. A
// session that can have a toolbar gets four requests, others three.
void ImNeighbours::requestRealtimeState(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const Json payload = Json{{"session_id", sid.toStdString()}};
  const auto write = [&](const char* cmd) {
    im_.sendPacket(makeImFrame(QString::fromLatin1(cmd), QDateTime::currentMSecsSinceEpoch(), payload), true);
  };
  write("session_activity_list");
  write("agent_output_get");
  if (canHaveToolbar(sid)) write("agent_toolbar_get");
  write("queue_snapshot_query");
}

// An unknown session counts as able, so its toolbar is asked for rather than missed. A private
// session qualifies through peer_type 2 or by being a visitor session: peer_type 1 outside the
// visitor ids gives false.
bool ImNeighbours::canHaveToolbar(const QString& sessionId) const {
  auto* list = im_.feature<SessionList>();
  const std::optional<SessionModel> session = list ? list->findSession(sessionId) : std::nullopt;
  if (!session) return true;  // not in the list
  if (session->type == QLatin1String("private")) {
    return session->peer_type == 2 || (list && list->visitorSessionIds().contains(sessionId));
  }
  // A group needs a known target agent; nothing keeps one yet.
  return false;
}

QCoro::Task<> ImNeighbours::refreshActiveSessionHistory() {
  const QString sid = currentSessionId();
  auto* history = im_.feature<MessageHistory>();
  if (sid.isEmpty() || !history) co_return;
  co_await history->fetchRemoteHistoryWindow(sid, 40, true);
}

QCoro::Task<> ImNeighbours::syncSessionsFromServer(bool authoritative) {
  if (!im_.syncSessionsFromServer) {
    skipped("sync_sessions_from_server");
    co_return;
  }
  // A copy: the hook may be replaced while the sync runs.
  const std::function<QCoro::Task<>(bool)> sync = im_.syncSessionsFromServer;
  // A coroutine lambda reads its captures from the function object it was called on, so the copy
  // has to live in this frame until the sync has finished.
  co_await sync(authoritative);
}

void ImNeighbours::sendDelegateList() {
  // The reply's owner keeps the delegate map; asking costs nothing without it.
  im_.sendPacket(Json{{"cmd", "delegate_list"}, {"payload", Json::object()}}, true);
}

}  // namespace nolu
