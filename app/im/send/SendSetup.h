#pragma once

#include "im/history/MessageHistory.h"
#include "im/store/StoreGuard.h"

namespace nolu {

class FrameScheduler;
class ImService;
class LocalDb;

// What the send features need from outside the messaging core.
struct SendFeatureOptions {
  // The REST client of the history reads; none: no history is read.
  MessageHistory::ClientProvider historyClient;
  // The frame clock of the window's first load; none: FrameScheduler::app().
  FrameScheduler* frames = nullptr;
  qint64 storeTimeoutMs = StoreGuard::kDefaultTimeoutMs;
};

// Attaches the session activity, the message window, the history reads and
// the send road to the
// service and wires them to the features they call (found on the service
// when a call runs, so attach order does not matter).
void attachSendFeatures(ImService& im, LocalDb& db, SendFeatureOptions options);

}  // namespace nolu
