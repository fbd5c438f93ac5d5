#pragma once

#include "im/ImService.h"

#include <QCoroTask>
#include <memory>

namespace nolu {

class AuthService;
class PreferenceStore;

// The stored device identity: `device_identity_id` when it holds more than
// blanks, else a new "windows_" + UUID written back first. Without a store the
// id lives for the process only.
QString deviceIdentityId(PreferenceStore* store);

// The IM service of the running app, wired to the sign-in service: tokens,
// sign-out and navigation come from `auth` (which must outlive it).
std::unique_ptr<ImService> makeImService(AuthService* auth, PreferenceStore* store);

// The start-up step: chooses the link's endpoint (the stored one, else the
// built-in one of the stored region) and hands the sign-in service the hooks
// through which it drives the link. Never opens the link, never fails.
QCoro::Task<> initImService(ImService& im, AuthService* auth);

}  // namespace nolu
