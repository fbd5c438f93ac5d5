#pragma once

#include "core/Clock.h"
#include "core/json/MessageValueReaders.h"
#include "core/prefs/PreferenceAccess.h"
#include "im/ImService.h"
#include "im/store/LocalDb.h"
#include "im/store/StoreGuard.h"

#include <QString>
#include <memory>

namespace nolu {

class PreferenceStore;

// What the sync, read-state, session-list and inbound features share: the
// service they attach to, the user's store (every await through the 6 s
// guard), the per-user preferences and the clock. One per ImService.
struct SyncContext {
  SyncContext(ImService& service, LocalDb& database, PreferenceStore* store, Clock& c,
              qint64 guardTimeoutMs = StoreGuard::kDefaultTimeoutMs)
      : im(service),
        db(database),
        prefs(store, QStringLiteral("skip ImService preference persistence: ")),
        clock(c),
        guard(c, guardTimeoutMs) {}

  ImService& im;
  LocalDb& db;
  PreferenceAccess prefs;
  Clock& clock;
  StoreGuard guard;

  qint64 nowMs() const { return clock.nowMs(); }
  // The signed-in user's trimmed id; empty when nobody is signed in.
  QString userId() const { return im.auth().currentUserId().trimmed(); }
  bool isOwnUserId(const QString& id) const { return sameId(id, userId()); }
  // The preference store when a user is signed in and the store works.
  PreferenceStore* userPrefs() const { return userId().isEmpty() ? nullptr : prefs.get(); }
  // A per-user preference key: the prefix followed by the user id.
  QString userKey(const QString& prefix) const { return prefix + userId(); }
  // The link is up, authenticated and can write.
  bool linkReady() const { return im.isConnected() && im.isAuthenticated(); }
};

}  // namespace nolu
