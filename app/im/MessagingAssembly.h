#pragma once

#include "im/ImService.h"
#include "im/send/SendSetup.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace nolu {

class Clock;
class LocalDb;
class PreferenceStore;
class SessionService;

// What the messaging features take from outside the IM core.
struct MessagingParts {
  LocalDb& db;
  Clock& clock;
  PreferenceStore* prefs = nullptr;  // none: the read marks live in memory only
  SendFeatureOptions send;
  // The registered session service, found when a session sync runs; without
  // it no session sync is attached.
  std::function<SessionService*()> findSessionService;
};

// The IM service with its messaging features, built in their fixed order
// (sync and inbound, then session sync, then send and window, then streams
// and agents) and
// wired to each other. The app builds it through makeImService; tests build
// the same assembly with their own sign-in port.
std::unique_ptr<ImService> assembleImService(ImServiceOptions options, MessagingParts parts);

// The collaborators of the assembled features that the running app always
// has but that are empty, by name ("window.requestRealtimeState"); empty
// when the assembly is complete. Hooks that are optional by design are not
// listed (see optionalCollaborators).
QStringList missingCollaborators(ImService& im);
// The hooks left empty on purpose, by name, each waiting for its owner.
QStringList optionalCollaborators();

}  // namespace nolu
