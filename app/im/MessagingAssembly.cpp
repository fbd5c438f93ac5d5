/*
 * Builds one ImService together with its messaging features, and supplies the follow-ups through
 * which the link later reaches those features. Construction runs from cursors and read state to
 * streams and agents, and each constructor receives references to neighbours that already exist.
 * Calls towards features built later go through a shared SyncDeps, a slot for the relay and
 * followStreams, all filled before the service is returned. The finished set is stored on the
 * service as a Messaging record, which the follow-ups read after auth, for a session sync and for
 * a toolbar request, so they need an assembled service.
 */
#include "im/MessagingAssembly.h"

#include "core/DiagnosticLog.h"
#include "im/Messaging.h"
#include "im/PostAuthSteps.h"
#include "im/SyncDeps.h"
#include "im/agents/AgentDeliveryStatus.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/SessionEvents.h"
#include "im/localinference/LocalInferenceRelay.h"
#include "im/localinference/LocalLlmService.h"
#include "im/packets/ImFrame.h"
#include "im/readstate/ReadStates.h"
#include "im/send/SendRoad.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"
#include "im/sync/InboxCursors.h"
#include "im/sync/SyncContext.h"
#include "im/window/MessageWindow.h"

#include <QDateTime>

namespace nolu {
namespace {

// Ownership moves into the service, and the returned reference stays good as more features are
// added: the vector holds unique_ptrs, so its growth moves the pointers and leaves the objects
// where they are. Callbacks throughout the assembly capture such references.
template <class T>
T& assemblyAdd(ImService& im, std::unique_ptr<T> feature) {
  return *im.addFeature(std::move(feature));
}

// Adapts the neighbours to the callbacks the streams need. The lambdas keep plain references and
// own nothing, so they may run only while the service and its features exist.
InboundStreamsDeps assemblyStreamDeps(ImService& im, InboxCursors& cursors, ReadStates& reads, SessionList& list,
                                      InboundMessages& inbound, SessionActivities& activity,
                                      Callback<QString(const QString&)> plainPreview) {
  ImService* s = &im;
  return InboundStreamsDeps{
      .isOwnUserId =
          [s](const QString& userId) {
            // With nobody signed in the own id is empty. Without the isEmpty check an empty sender
            // id would equal it and count as the user's own.
            const QString own = s->auth().currentUserId().trimmed();
            const QString id = userId.trimmed();
            return !own.isEmpty() && id == own;
          },
      .recordSenderSeen = [&inbound](const QString& sessionId, const QString& senderId, const QString& kind,
                                     qint64 timeMs) { inbound.recordSenderSeen(sessionId, senderId, kind, timeMs); },
      .touchSessionForMessage =
          [&list](MessageModel message, bool countUnread) {
            return list.touchSessionForMessage(std::move(message), countUnread);
          },
      .clearComposingActivityOf =
          [&activity](const QString& sessionId, const QString& msgId, const QString& senderId, qint64 senderType) {
            activity.clearComposingActivityOf(sessionId, msgId, senderId, senderType);
          },
      .onNewMessageForSession = [&reads](
                                    const QString& sessionId, const QString& senderId,
                                    const QString& msgId) { reads.onNewMessageForSession(sessionId, senderId, msgId); },
      .showApprovalNotice = std::nullopt,
      .cachedSessionType = [&list](const QString& sessionId) { return list.cachedType(sessionId); },
      .bumpSessionActivityTime =
          [&list](const QString& sessionId, qint64 timeMs) {
            // A missing time (zero or negative) must not touch the row.
            if (timeMs <= 0) return;
            const auto entry = list.findSession(sessionId.trimmed());
            // The time moves forward only, and both stored times have to be older. With updated_at
            // 500 and last_message_time 300, a timeMs of 400 changes nothing because 500 is
            // already later; 600 sets both fields to 600 and sorts the list again.
            if (!entry || entry->updated_at >= timeMs || entry->last_message_time >= timeMs) return;
            list.replaceSession(entry->copyWith({.updated_at = timeMs, .last_message_time = timeMs}));
            list.sortSessions();
          },
      .requestPullSync =
          [&cursors] {
            const qint64 cursor = cursors.inboxSeqCursor();
            // A cursor below 1 is no position to resume from, so it is passed as nullopt: 0 gives
            // nullopt, 42 gives 42.
            cursors.requestPullSync(cursor >= 1 ? std::optional<qint64>(cursor) : std::nullopt);
          },
      .plainPreview = std::move(plainPreview),
  };
}

}  // namespace

// Takes deps by value and moves its members out one at a time, so a member that was moved must not
// be read further down. The order of the statements is part of the contract: a feature can be
// handed only what stands above it.
std::unique_ptr<ImService> assembleImService(ImServiceDeps options, MessagingDeps deps) {
  auto im = std::make_unique<ImService>(deps.clock, std::move(options), std::move(deps.followUps));
  ImService& s = *im;
  LocalDb& db = deps.db;

  // Sync and inbound: cursors, read state, session list, message packets,
  // session events and the post-auth steps.
  auto ctx = std::make_shared<SyncContext>(s, db, deps.prefs, deps.clock);
  // Shared by features whose constructors run before its targets exist. Until bind() below it
  // knows only the service, so a constructor must not call through it to a feature built later.
  auto sync = std::make_shared<SyncDeps>(s);
  // The order of these additions is also the order in which reloadForUser loads the features, so
  // moving a line changes the reload as well as the construction.
  auto& cursors = assemblyAdd(s, std::make_unique<InboxCursors>(ctx));
  auto& reads = assemblyAdd(s, std::make_unique<ReadStates>(ctx, sync));
  auto& list = assemblyAdd(s, std::make_unique<SessionList>(ctx, sync, reads));
  // The badge counts the open chat as read: it follows the open chat too.
  QObject::connect(&s.openChat(), &OpenChat::sessionChanged, &list, [&list] { list.badge().updateAppBadge(); });
  auto& inbound = assemblyAdd(s, std::make_unique<InboundMessages>(ctx, sync, cursors, reads, list));
  auto& events =
      assemblyAdd(s, std::make_unique<SessionEvents>(ctx, sync, inbound, list, reads, std::move(deps.sessionEvents)));
  auto& steps = assemblyAdd(s, std::make_unique<PostAuthSteps>(ctx, sync, cursors, reads, events));
  // An accepted re_auth asks for the open chat's live state again; a resume
  // with the link up pulls what was missed meanwhile.
  QObject::connect(&s, &ImService::reAuthAccepted, &s, [sync] { sync->restoreCurrentSessionRealtimeState(); });
  QObject::connect(&s, &ImService::resumedWithLiveLink, &s, [&cursors] { cursors.requestPullSync(std::nullopt); });

  // Session rows from the server.
  SessionSync& sessionSync =
      *attachSessionSync({s, db, deps.prefs, deps.clock, list, reads, events, *deps.sessionService});

  // Activity, history reads, the message window and the send road.
  ActivityDeps activityDeps{
      .recordSenderSeen = [&inbound](const QString& sid, const QString& sender, const QString& kind,
                                     qint64 timeMs) { inbound.recordSenderSeen(sid, sender, kind, timeMs); },
      .senderSeenAt = [&inbound](const QString& sid, const QString& sender,
                                 const QString& kind) { return inbound.senderSeenAt().lastSeen(sid, sender, kind); },
  };
  auto& activity = assemblyAdd(s, std::make_unique<SessionActivities>(s, std::move(activityDeps)));
  auto& history = assemblyAdd(s, std::make_unique<MessageHistory>(s, db, std::move(deps.historyClient)));

  // The read and activity callbacks go straight to features that already exist. The live state
  // request goes through sync instead, because part of what sync reaches is built after the
  // window.
  WindowDeps w{
      .markSessionRead = [&reads](const QString& sid) { reads.markSessionRead(sid); },
      .clearUnreadOnEnter = [&reads](const QString& sid) { reads.clearUnreadOnEnter(sid); },
      // Entering a chat asks for its live state.
      .requestRealtimeState = [sync](const QString& sid) { sync->requestRealtimeState(sid); },
      .markSessionViewing = [&activity](const QString& sid) { activity.markSessionViewing(sid); },
      .stopViewing = [&activity](const QString& sid) { activity.stopViewing(sid); },
      .stopComposing = [&activity](const QString& sid) { activity.stopComposing(sid); },
      .prewarmRenders = std::move(deps.prewarmRenders),
  };
  auto& window = assemblyAdd(
      s, std::make_unique<MessageWindow>(s, db, deps.frames, history, std::move(w), deps.sendStoreTimeoutMs));

  // The local inference relay is built after the streams it shows its
  // answers through; the send road reaches it through this slot.
  auto relaySlot = std::make_shared<LocalInferenceRelay*>(nullptr);
  // touchSession narrows the call: the fourth string is ignored and the last argument is fixed to
  // false. The relay hook captures the slot by value, which keeps the slot alive but not the relay
  // it points to.
  SendRoadDeps r{
      .advanceInboxCursor = [&cursors](qint64 seq) { cursors.advanceInboxCursor(seq); },
      .requestPullSync = [&cursors] { cursors.requestPullSync(); },
      .touchSession = [&list](QString sid, QString text, qint64 timeMs,
                              QString) { return list.touchSession(sid, text, timeMs, false); },
      .sessionTypeOf = [&list](const QString& sid) { return list.sessionTypeOf(sid); },
      .stopComposing = [&activity](const QString& sid) { activity.stopComposing(sid); },
      .startLocalInference =
          [relaySlot](const Json& hint, const QString& msgId) {
            // The slot holds null until the relay is built further down; a hint arriving before
            // that is dropped without an error.
            if (*relaySlot) (*relaySlot)->startLocalInference(hint, msgId);
          },
  };
  auto& road = assemblyAdd(s, std::make_unique<SendRoad>(s, db, window, std::move(r), deps.sendStoreTimeoutMs));

  // Agent streams, delivery status, retry/delegate/bind replies, queue requests.
  auto& texts = assemblyAdd(s, std::make_unique<StreamingTextStore>(s.linkClock(), std::move(deps.unwrapJsonText)));
  auto& outputs = assemblyAdd(s, std::make_unique<AgentOutputStates>());
  InboundStreamsDeps streamDeps =
      assemblyStreamDeps(s, cursors, reads, list, inbound, activity, std::move(deps.plainPreview));
  // Copies the banner, because the original is moved into sync just below and both places need it.
  // When it is empty, showApprovalNotice keeps the nullopt set by assemblyStreamDeps.
  if (auto banner = deps.approvalBanner) {
    streamDeps.showApprovalNotice = [banner](const MessageModel& m, const QString& type) {
      banner(m.content, m.session_id, type);
    };
  }
  sync->approvalBanner = std::move(deps.approvalBanner);
  auto& streams = assemblyAdd(s, std::make_unique<InboundStreams>(s, texts, db, std::move(streamDeps)));
  // agentToast is copied here, not moved, since the agent replies built next take it too.
  auto& delivery = assemblyAdd(
      s, std::make_unique<AgentDeliveryStatus>(
             s, db, streams, outputs, AgentDeliveryStatusDeps{.clock = s.linkClock(), .toast = deps.agentToast}));
  auto& replies =
      assemblyAdd(s, std::make_unique<InboundAgentReplies>(
                         s, db, delivery, InboundAgentRepliesDeps{.clock = s.linkClock(), .toast = deps.agentToast}));
  auto& queue = assemblyAdd(s, std::make_unique<AgentQueueRequests>(
                                   s, AgentQueueRequestsDeps{.clock = s.linkClock(), .setQueueItemHeld = {}}));
  // Not added as a feature, so the service's reset and reload loops do not reach it. It belongs to
  // the service as a QObject child, and children are deleted by the base destructor after the
  // service's own members, so the relay in features_ goes before the models it refers to.
  auto& localModels = *new LocalLlmService(s.linkClock(), deps.network, deps.localInferenceIdleTimeoutMs, &s);
  auto& localInference = assemblyAdd(
      s, std::make_unique<LocalInferenceRelay>(s, db, streams, localModels, std::move(deps.localInference)));
  *relaySlot = &localInference;

  // The edges that point to features built later, bound once.
  window.followStreams(streams);
  // Has to come after the last of these features is built and before the service is handed out,
  // since callbacks made earlier already hold this same object.
  sync->bind({
      .list = list,
      .inbound = inbound,
      .events = events,
      .activities = activity,
      .history = history,
      .texts = texts,
      .streams = streams,
      .replies = replies,
  });
  // From here on isAssembled() is true and features() has a record to return, so this comes last.
  // The record is mostly references, which cannot be set later; a new feature therefore needs a
  // member in Messaging and an initialiser here, in the order of declaration.
  s.setMessaging(std::make_unique<Messaging>(Messaging{
      .im = s,
      .cursors = cursors,
      .reads = reads,
      .sessions = list,
      .inbound = inbound,
      .events = events,
      .postAuth = steps,
      .activity = activity,
      .history = history,
      .window = window,
      .sendRoad = road,
      .texts = texts,
      .outputs = outputs,
      .streams = streams,
      .delivery = delivery,
      .replies = replies,
      .queue = queue,
      .localModels = localModels,
      .localInference = localInference,
      .sessionSync = sessionSync,
      .agentChat = nullptr,
  }));
  // Only the pointer moves to the caller; the service keeps its address, so the references and
  // pointers captured above remain valid.
  return im;
}

QStringList missingCollaborators(ImService& im) {
  QStringList missing;
  // Without the record there are no features to ask, so the answer is the single name "messaging"
  // and the finer checks are skipped.
  if (!im.isAssembled()) {
    missing.append(QStringLiteral("messaging"));
    return missing;
  }
  const Messaging& m = im.features();
  if (!m.history.hasClient()) missing.append(QStringLiteral("history.client"));
  if (!m.window.followsStreams()) missing.append(QStringLiteral("window.streams"));
  return missing;
}

// A fixed list that looks at no service: the banner names appear in it even when the app has
// supplied a banner.
QStringList optionalCollaborators() {
  return {
      // The approval banner is the agent side's: the app sets it, an
      // assembly alone has none (in the inbound pushes and the streams alike).
      QStringLiteral("sync.approvalBanner"),
      QStringLiteral("streams.showApprovalNotice"),
      // The queue's held flag belongs to the agent interaction screens.
      QStringLiteral("queue.setQueueItemHeld"),
  };
}

}  // namespace nolu

// ---- the messaging features' follow-ups ----

namespace nolu {
namespace {

// Whether a session can carry an agent toolbar.
bool canHaveToolbarWithoutTarget(SessionList& list, const QString& sessionId) {
  // A session unknown to the list passes, so the server gets to decide. A private one passes with
  // peer_type 2 or when its id is among the visitor sessions; with peer_type 1 it needs the
  // latter. Other types are refused.
  const std::optional<SessionModel> session = list.findSession(sessionId);
  if (!session) return true;  // not in the list
  if (session->type == QLatin1String("private")) {
    return session->peer_type == 2 || list.visitorSessionIds().contains(sessionId);
  }
  // A group needs a known target agent; nothing keeps one yet.
  return false;
}

}  // namespace

QCoro::Task<> MessagingFollowUps::afterAuth(ImService& im, Json ack) {
  return afterAuth(im.features(), std::move(ack));
}

// Not a coroutine itself: it moves the acknowledgement on and returns the task of the post-auth
// steps, so the caller awaits those steps directly.
QCoro::Task<> MessagingFollowUps::afterAuth(Messaging& m, Json ack) {
  return m.postAuth.onAuthenticated(std::move(ack));
}

// The fixed true asks for a forced sync; the caller chooses only whether a complete listing may
// also prune rows.
QCoro::Task<> MessagingFollowUps::syncSessionsFromServer(ImService& im, bool authoritative) {
  return im.features().sessionSync.ensureSessionsSynced(true, authoritative);
}

void MessagingFollowUps::requestAgentToolbar(ImService& im, const QString& sessionId) {
  requestAgentToolbar(im.features(), sessionId);
}

// Filters on the local session list before anything is written. The result of sendPacket is
// ignored, so a request made while the link is down or not yet authenticated is dropped and not
// queued for later.
void MessagingFollowUps::requestAgentToolbar(Messaging& m, const QString& sessionId) {
  if (!canHaveToolbarWithoutTarget(m.sessions, sessionId)) return;
  // The time comes from the system clock and not from the link's clock, so a substituted Clock
  // does not affect it. The trailing true restricts the write to an authenticated link.
  m.im.sendPacket(makeImFrame(QStringLiteral("agent_toolbar_get"), QDateTime::currentMSecsSinceEpoch(),
                              Json{{"session_id", sessionId.toStdString()}}),
                  true);
}

// Can be made before any service exists, as assembleImService needs it among its deps: the methods
// receive the service or its record with each call.
std::shared_ptr<ImFollowUps> messagingFollowUps() { return std::make_shared<MessagingFollowUps>(); }

}  // namespace nolu
