#pragma once

#include "core/http/ApiClientDefaults.h"

#include <QStringList>

namespace nolu {

class PreferenceStore;

// Would register this device with a push provider; on the desktop there is
// none, so registering does nothing and a sign-out only forgets what an
// earlier registration of this device left in the preference store.
class PushRegistrationService : public ApiServiceBase {
  Q_OBJECT
 public:
  static const QStringList& registrationKeys();

  using ApiServiceBase::ApiServiceBase;

  // Takes the store; from then on a sign-in registers and a sign-out clears.
  void init(PreferenceStore* prefs, bool signedIn);
  void onLoggedInChanged(bool signedIn);
  // Empty here (completes at once).
  void registerDevice() {}
  void clearLastRegistration();

 private:
  PreferenceStore* prefs_ = nullptr;
};

}  // namespace nolu
