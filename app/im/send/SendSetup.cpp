/*
 * Builds the session activity, message window, history and send road features on one ImService and
 * fills in the callbacks through which they reach each other. The activity and window objects are
 * captured or passed as plain pointers, so each has to be created before the features that use it.
 * Inbound messages, read states, streams, inbox cursors and the session list are looked up on
 * every call instead, and a missing one turns that call into a no-op or a neutral default.
 */
#include "im/send/SendSetup.h"

#include "core/http/HttpClient.h"
#include "im/ImService.h"
#include "im/history/MessageHistory.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/Neighbours.h"
#include "im/readstate/ReadStates.h"
#include "im/send/SendRoad.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/sync/InboxCursors.h"
#include "im/window/MessageWindow.h"

#include <QPointer>
#include <memory>

namespace nolu {

void attachSendFeatures(ImService& im, LocalDb& db, SendFeatureOptions options) {
  ImService* s = &im;
  auto* activity = im.addFeature(std::make_unique<SessionActivities>(im));
  ActivityCollaborators& act = activity->collaborators();
  act.recordSenderSeen = [s](const QString& sid, const QString& sender, const QString& kind, qint64 timeMs) {
    if (auto* inbound = s->feature<InboundMessages>()) inbound->recordSenderSeen(sid, sender, kind, timeMs);
  };
  // 0 means never seen. SessionActivities::replaceActivities counts only times above 0, so without
  // InboundMessages it drops no composing entry as overtaken.
  act.senderSeenAt = [s](const QString& sid, const QString& sender, const QString& kind) -> qint64 {
    auto* inbound = s->feature<InboundMessages>();
    return inbound ? inbound->senderSeenAt().lastSeen(sid, sender, kind) : 0;
  };

  auto* window = im.addFeature(std::make_unique<MessageWindow>(im, db, options.frames, options.storeTimeoutMs));
  WindowCollaborators& w = window->collaborators();
  // Entering a chat asks for its live state.
  auto realtime = std::make_shared<ImNeighbours>(im);
  // The lambda shares ownership of the ImNeighbours object, which has no other owner once this
  // function returns.
  w.requestRealtimeState = [realtime](const QString& sid) { realtime->requestRealtimeState(sid); };
  w.markSessionViewing = [activity](const QString& sid) { activity->markSessionViewing(sid); };
  w.stopViewing = [activity](const QString& sid) { activity->stopViewing(sid); };
  w.stopComposing = [activity](const QString& sid) { activity->stopComposing(sid); };
  w.markSessionRead = [s](const QString& sid) {
    if (auto* read = s->feature<ReadStates>()) read->markSessionRead(sid);
  };
  w.clearUnreadOnEnter = [s](const QString& sid) {
    if (auto* read = s->feature<ReadStates>()) read->clearUnreadOnEnter(sid);
  };
  w.endStreamTracking = [s](const QString& msgId) {
    if (auto* streams = s->feature<InboundStreams>()) streams->endStreamTracking(msgId);
  };
  w.isStreaming = [s](const QString& msgId) {
    auto* streams = s->feature<InboundStreams>();
    return streams && streams->streamingMsgIds().contains(msgId);
  };
  w.streamPlaceholdersOf = [s](const QString& sid) {
    auto* streams = s->feature<InboundStreams>();
    return streams ? streams->placeholders().streamMessagesOf(sid) : std::vector<MessageModel>();
  };

  // Only historyClient is moved out of the options; storeTimeoutMs is still read below for the
  // send road.
  im.addFeature(std::make_unique<MessageHistory>(im, db, std::move(options.historyClient)));

  auto* road = im.addFeature(std::make_unique<SendRoad>(im, db, window, options.storeTimeoutMs));
  SendRoadCollaborators& r = road->collaborators();
  r.stopComposing = [activity](const QString& sid) { activity->stopComposing(sid); };
  r.advanceInboxCursor = [s](qint64 seq) {
    if (auto* cursors = s->feature<InboxCursors>()) cursors->advanceInboxCursor(seq);
  };
  r.requestPullSync = [s] {
    if (auto* cursors = s->feature<InboxCursors>()) cursors->requestPullSync();
  };
  // The strings come by value because touchSession may suspend this coroutine after the caller's
  // own strings are gone. The last argument is ignored.
  r.touchSession = [s](QString sid, QString text, qint64 timeMs, QString) -> QCoro::Task<> {
    if (auto* list = s->feature<SessionList>()) co_await list->touchSession(sid, text, timeMs, false);
  };
  // A session counts as private while there is no session list to ask.
  r.sessionTypeOf = [s](const QString& sid) {
    auto* list = s->feature<SessionList>();
    return list ? list->sessionTypeOf(sid) : QStringLiteral("private");
  };
}

}  // namespace nolu
