#pragma once

#include "core/AppEnums.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace nolu {

class PreferenceStore;
class SecretStore;

// The login form's two fields, remembered per region.
struct LoginFormCredentials {
  QString account;
  QString password;
  bool operator==(const LoginFormCredentials&) const = default;
};

// Remembers the login form per region: the account in the preference store
// ("login_saved_account_" + region), the password only in the system's
// secret store ("login_saved_password_" + region). Without a secret store
// that answers, no password is remembered: it is never written in clear.
class LoginFormMemory {
 public:
  static constexpr const char* kAccountKeyPrefix = "login_saved_account_";
  static constexpr const char* kPasswordKeyPrefix = "login_saved_password_";

  // prefs: null means the platform's store at the time of each call;
  // secrets: null means SecretStore::createDefault().
  explicit LoginFormMemory(PreferenceStore* prefs = nullptr, std::shared_ptr<SecretStore> secrets = nullptr);

  // The process-wide instance, and the one tests install (null restores it).
  static LoginFormMemory& app();
  static void setApp(LoginFormMemory* memory);

  // An empty password removes the remembered one. Failures are logged only.
  QCoro::Task<> remember(LoginFormCredentials credentials, AppRegion region);
  // Empty texts when nothing is remembered or reading failed. A password
  // found in the preference store (older builds) is moved to the secret
  // store and removed from the preferences.
  QCoro::Task<LoginFormCredentials> load(AppRegion region);

 private:
  PreferenceStore* prefs() const;
  SecretStore& secrets();

  PreferenceStore* prefs_;
  std::shared_ptr<SecretStore> secrets_;
};

}  // namespace nolu
