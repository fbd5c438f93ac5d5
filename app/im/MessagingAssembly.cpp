#include "im/MessagingAssembly.h"

#include "im/send/SendRoad.h"
#include "im/sessionsync/SessionSync.h"
#include "im/store/LocalDb.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamSetup.h"
#include "im/sync/SyncSetup.h"
#include "im/window/MessageWindow.h"

namespace nolu {

std::unique_ptr<ImService> assembleImService(ImServiceOptions options, MessagingParts parts) {
  if (!options.clock) options.clock = &parts.clock;
  auto im = std::make_unique<ImService>(std::move(options));
  // Sync and inbound: cursors, read state, session list, message packets,
  // session events and the post-auth steps.
  attachSyncFeatures(*im, parts.db, parts.prefs, parts.clock);
  // Session rows from the server; it needs the session list and read states.
  if (parts.findSessionService) {
    attachSessionSync({*im, parts.db, parts.prefs, parts.clock, std::move(parts.findSessionService)});
  }
  // Send road, message window, history reads and session activity.
  attachSendFeatures(*im, parts.db, std::move(parts.send));
  // Agent streams, delivery status, retry/delegate/bind replies, queue requests.
  attachStreamFeatures(*im, parts.db);
  return im;
}

namespace {

template <class Hooks>
void listEmpty(QStringList& out, const char* owner, const Hooks& hooks) {
  for (const auto& [name, set] : hooks) {
    if (!set) out.append(QLatin1String(owner) + QLatin1Char('.') + QLatin1String(name));
  }
}

}  // namespace

QStringList missingCollaborators(ImService& im) {
  QStringList missing;
  if (!im.postAuth) missing.append(QStringLiteral("im.postAuth"));
  if (auto* window = im.feature<MessageWindow>()) {
    const WindowCollaborators& w = window->collaborators();
    const std::pair<const char*, bool> hooks[] = {
        {"markSessionRead", bool(w.markSessionRead)},
        {"clearUnreadOnEnter", bool(w.clearUnreadOnEnter)},
        {"endStreamTracking", bool(w.endStreamTracking)},
        {"isStreaming", bool(w.isStreaming)},
        {"streamPlaceholdersOf", bool(w.streamPlaceholdersOf)},
        {"requestRealtimeState", bool(w.requestRealtimeState)},
        {"markSessionViewing", bool(w.markSessionViewing)},
        {"stopViewing", bool(w.stopViewing)},
        {"stopComposing", bool(w.stopComposing)},
    };
    listEmpty(missing, "window", hooks);
  } else {
    missing.append(QStringLiteral("window"));
  }
  if (auto* road = im.feature<SendRoad>()) {
    const SendRoadCollaborators& r = road->collaborators();
    const std::pair<const char*, bool> hooks[] = {
        {"advanceInboxCursor", bool(r.advanceInboxCursor)},
        {"requestPullSync", bool(r.requestPullSync)},
        {"touchSession", bool(r.touchSession)},
        {"sessionTypeOf", bool(r.sessionTypeOf)},
        {"stopComposing", bool(r.stopComposing)},
    };
    listEmpty(missing, "sendRoad", hooks);
  } else {
    missing.append(QStringLiteral("sendRoad"));
  }
  if (auto* streams = im.feature<InboundStreams>()) {
    const StreamNeighbours& n = streams->neighbours();
    const std::pair<const char*, bool> hooks[] = {
        {"isOwnUserId", bool(n.isOwnUserId)},
        {"recordSenderSeen", bool(n.recordSenderSeen)},
        {"touchSessionForMessage", bool(n.touchSessionForMessage)},
        {"onNewMessageForSession", bool(n.onNewMessageForSession)},
        {"cachedSessionType", bool(n.cachedSessionType)},
        {"bumpSessionActivityTime", bool(n.bumpSessionActivityTime)},
        {"requestPullSync", bool(n.requestPullSync)},
        {"clearComposingActivityOf", bool(n.clearComposingActivityOf)},
    };
    listEmpty(missing, "streams", hooks);
  } else {
    missing.append(QStringLiteral("streams"));
  }
  return missing;
}

QStringList optionalCollaborators() {
  return {
      // The markdown core owns the plain preview of a streamed body.
      QStringLiteral("streams.plainPreview"),
      // The approval banner has no owner yet.
      QStringLiteral("streams.showApprovalNotice"),
      // Local inference belongs to the agents screens.
      QStringLiteral("sendRoad.startLocalInference"),
  };
}

}  // namespace nolu
