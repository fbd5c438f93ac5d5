/*
 * Turns sign-in changes into a registration or into the removal of the stored registration keys.
 * init() has to come first: until it supplies a store, a sign-out removes nothing.
 */
#include "core/desktop/PushRegistrationService.h"

#include "core/platform/PreferenceStore.h"

namespace nolu {

const QStringList& PushRegistrationService::registrationKeys() {
  static const QStringList keys{QStringLiteral("push_last_user_id"), QStringLiteral("push_last_platform"),
                                QStringLiteral("push_last_push_env"), QStringLiteral("push_last_token"),
                                QStringLiteral("push_last_device_id")};
  return keys;
}

// Starting signed out removes no keys; that takes a later onLoggedInChanged(false).
void PushRegistrationService::init(PreferenceStore* prefs, bool signedIn) {
  prefs_ = prefs;
  if (signedIn) registerDevice();
}

void PushRegistrationService::onLoggedInChanged(bool signedIn) {
  if (signedIn) {
    registerDevice();
  } else {
    clearLastRegistration();
  }
}

void PushRegistrationService::clearLastRegistration() {
  if (!prefs_ || !prefs_->isAvailable()) return;
  for (const QString& key : registrationKeys()) prefs_->remove(key);
}

}  // namespace nolu
