/*
 * Gives the stream code its callbacks into the neighbouring features of the service. A feature is
 * looked up when its callback runs, so attach order does not matter here and an absent feature
 * makes the call do nothing or return an empty value. The callbacks hold a plain service pointer
 * and must not run after the service is gone.
 */
#include "im/ImService.h"
#include "im/inbound/InboundMessages.h"
#include "im/readstate/ReadStates.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/StreamPorts.h"
#include "im/sync/InboxCursors.h"

namespace nolu {
StreamNeighbours streamNeighboursOf(ImService& im) {
  ImService* s = &im;
  StreamNeighbours n;
  n.isOwnUserId = [s](const QString& userId) {
    const QString own = s->auth().currentUserId ? s->auth().currentUserId().trimmed() : QString();
    const QString id = userId.trimmed();
    // Without a signed-in user nothing is own: an empty sender id must not match an empty own id.
    return !own.isEmpty() && id == own;
  };
  n.recordSenderSeen = [s](const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs) {
    if (auto* inbound = s->feature<InboundMessages>()) inbound->recordSenderSeen(sessionId, senderId, kind, timeMs);
  };
  // The message is taken by value so that it lives in the coroutine across the wait.
  n.touchSessionForMessage = [s](MessageModel message, bool countUnread) -> QCoro::Task<> {
    if (auto* list = s->feature<SessionList>()) co_await list->touchSessionForMessage(std::move(message), countUnread);
  };
  n.onNewMessageForSession = [s](const QString& sessionId, const QString& senderId, const QString& msgId) {
    if (auto* reads = s->feature<ReadStates>()) reads->onNewMessageForSession(sessionId, senderId, msgId);
  };
  n.cachedSessionType = [s](const QString& sessionId) {
    auto* list = s->feature<SessionList>();
    return list ? list->cachedType(sessionId) : QString();
  };
  n.bumpSessionActivityTime = [s](const QString& sessionId, qint64 timeMs) {
    auto* list = s->feature<SessionList>();
    if (!list) return;
    const auto entry = list->findSession(sessionId.trimmed());
    // Both times must be older, so neither moves back: with updated_at 500 and last_message_time
    // 900, a bump to 700 changes nothing.
    if (!entry || entry->updated_at >= timeMs || entry->last_message_time >= timeMs) return;
    list->replaceSession(entry->copyWith({.updated_at = timeMs, .last_message_time = timeMs}));
    list->sortSessions();
  };
  n.requestPullSync = [s] {
    auto* cursors = s->feature<InboxCursors>();
    if (!cursors) return;
    const qint64 cursor = cursors->inboxSeqCursor();
    // A cursor below 1 is passed as no start, which leaves the start to be worked out when the
    // packet is sent.
    cursors->requestPullSync(cursor >= 1 ? std::optional<qint64>(cursor) : std::nullopt);
  };
  n.clearComposingActivityOf = [s](const QString& sessionId, const QString& msgId, const QString& senderId,
                                   qint64 senderType) {
    if (auto* activities = s->feature<SessionActivities>()) {
      activities->clearComposingActivityOf(sessionId, msgId, senderId, senderType);
    }
  };
  // The approval banner has no owner yet: skipped.
  return n;
}

}  // namespace nolu
