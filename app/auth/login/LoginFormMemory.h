#pragma once

#include "core/AppEnums.h"

#include <QCoroTask>
#include <QString>
#include <functional>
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

// Remembers the login form per profile and region: the account in the
// preference store ("login_saved_account_" + region + "@" + profile), the
// password only in the system's secret store ("login_saved_password_" +
// region + "@" + profile). Both stores serve every profile, so the profile
// keeps one profile's form from filling another's. Without a secret store
// that answers, no password is remembered: it is never written in clear.
class LoginFormMemory {
 public:
  static constexpr const char* kAccountKeyPrefix = "login_saved_account_";
  static constexpr const char* kPasswordKeyPrefix = "login_saved_password_";

  // Asked for the preference store at each call (it may be installed after
  // the memory is made); none: nothing is remembered.
  using PreferenceSource = std::function<PreferenceStore*()>;

  // secrets: null means SecretStore::createDefault(); profile: empty means
  // the process's profile (AppProfile::current()) at the time of each call.
  explicit LoginFormMemory(PreferenceStore* prefs, std::shared_ptr<SecretStore> secrets = nullptr,
                           QString profile = {});
  explicit LoginFormMemory(PreferenceSource prefs, std::shared_ptr<SecretStore> secrets = nullptr,
                           QString profile = {});

  // The keys of one region's form in this memory's profile.
  QString accountKey(AppRegion region) const;
  QString passwordKey(AppRegion region) const;

  // An empty password removes the remembered one. Failures are logged only.
  QCoro::Task<> remember(LoginFormCredentials credentials, AppRegion region);
  // Empty texts when nothing is remembered or reading failed. Older builds
  // kept one form per region for all profiles (and the password once in the
  // preferences): a profile with no form of its own takes that one over, and
  // the old entry goes only once the copy is written.
  QCoro::Task<LoginFormCredentials> load(AppRegion region);
  // Whether the secret store answered the last read or write of a password:
  // false once it did not (no keyring on this machine), so that the form can
  // say the password is not kept; true until then.
  bool keepsPasswords() const { return keepsPasswords_; }

 private:
  PreferenceStore* prefs() const;
  SecretStore& secrets();
  QString profile() const;
  QCoro::Task<> adoptSharedForm(AppRegion region);

  PreferenceSource prefs_;
  std::shared_ptr<SecretStore> secrets_;
  QString profile_;
  bool keepsPasswords_ = true;
};

}  // namespace nolu
