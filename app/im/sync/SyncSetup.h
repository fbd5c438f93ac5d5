#pragma once

#include "core/Clock.h"
#include "im/ImService.h"
#include "im/store/StoreGuard.h"

namespace nolu {

class LocalDb;
class PreferenceStore;

// Attaches the sync, read-state, session-list and inbound features to the
// service (cursors, read states, session list, inbound messages, session
// events, post-auth steps) and hooks the post-auth work into auth_ack.
void attachSyncFeatures(ImService& im, LocalDb& db, PreferenceStore* prefs, Clock& clock,
                        qint64 storeTimeoutMs = StoreGuard::kDefaultTimeoutMs);

}  // namespace nolu
