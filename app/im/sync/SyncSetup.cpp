/*
 * Builds one context and one neighbours object, shares them among the features it hands to the
 * service, then points the service's post-auth hook and two of its signals at them.
 */
#include "im/sync/SyncSetup.h"

#include "im/inbound/InboundMessages.h"
#include "im/inbound/Neighbours.h"
#include "im/inbound/SessionEvents.h"
#include "im/readstate/ReadStates.h"
#include "im/sessionlist/SessionList.h"
#include "im/sync/InboxCursors.h"
#include "im/sync/PostAuthSteps.h"
#include "im/sync/SyncContext.h"

namespace nolu {

void attachSyncFeatures(ImService& im, LocalDb& db, PreferenceStore* prefs, Clock& clock, qint64 storeTimeoutMs) {
  // The context keeps plain references to the service, database and clock, so all three must
  // outlive every holder of this pointer.
  auto ctx = std::make_shared<SyncContext>(im, db, prefs, clock, storeTimeoutMs);
  auto neighbours = std::make_shared<ImNeighbours>(im);
  InboxCursors* cursors = im.addFeature(std::make_unique<InboxCursors>(ctx));
  im.addFeature(std::make_unique<ReadStates>(ctx, neighbours));
  im.addFeature(std::make_unique<SessionList>(ctx, neighbours));
  im.addFeature(std::make_unique<InboundMessages>(ctx, neighbours));
  im.addFeature(std::make_unique<SessionEvents>(ctx, neighbours));
  PostAuthSteps* steps = im.addFeature(std::make_unique<PostAuthSteps>(ctx, neighbours));
  // The lambda is no coroutine itself: the ack moves into onAuthenticated's by-value parameter, so
  // the returned task needs the steps object alive but not the lambda.
  im.postAuth = [steps](Json ack) { return steps->onAuthenticated(std::move(ack)); };
  // An accepted re_auth asks for the open chat's live state again; a resume
  // with the link up pulls what was missed meanwhile.
  QObject::connect(&im, &ImService::reAuthAccepted, &im,
                   [neighbours] { neighbours->restoreCurrentSessionRealtimeState(); });
  QObject::connect(&im, &ImService::resumedWithLiveLink, &im, [cursors] { cursors->requestPullSync(std::nullopt); });
}

}  // namespace nolu
