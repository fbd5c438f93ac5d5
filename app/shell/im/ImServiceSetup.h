#pragma once

#include "agent_chat/toolserver/AppToolServer.h"

#include "core/bootstrap/InitStep.h"
#include "im/ImService.h"
#include "im/inbound/SessionEvents.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace nolu {

class AuthService;
class Container;
class PreferenceStore;
class SessionService;

// The messaging features of the app's IM service; null when none is
// registered (signed out, or a start that has not made it yet).
Messaging* messagingOf(ImService* im);
// The messaging features of the container's IM service, which a screen
// cannot go without: ends the process when there are none.
Messaging& neededMessaging(Container& container);

// The stored device identity: `device_identity_id` when it holds more than
// blanks, else a new "windows_" + UUID written back first. Without a store the
// id lives for the process only.
QString deviceIdentityId(PreferenceStore* store);

// The IM service of the running app, wired to the sign-in service: tokens,
// sign-out and navigation come from `auth` (which must outlive it); the session
// sync reads `sessions` (which must outlive it); session events reach the
// friend and session services through `sessionEvents`; the app's tool
// server acts with `tools` (which must outlive it).
std::unique_ptr<ImService> makeImService(AuthService* auth, PreferenceStore* store, SessionService& sessions,
                                         SessionEventsDeps sessionEvents, AppToolHost& tools);

// The start-up step: chooses the link's endpoint (the stored one, else the
// built-in one of the stored region) and hands the sign-in service the hooks
// through which it drives the link. Never opens the link, never fails.
QCoro::Task<> initImService(ImService& im, AuthService* auth);

// The deferred step of the network watcher: over the platform's
// connectivity, it resumes the container's IM service while AuthService is
// registered and a user is signed in. Fails when the platform has no
// connectivity interface.
StepFactory networkReconnectStep(Container& container);

}  // namespace nolu
