/*
 * Carries the login form to and from two stores: the account goes through the preferences, the
 * password through the secret store. remember() and load() first make sure a secret store exists
 * and hold their own reference to it while they wait. load() then runs adoptSharedForm(), which
 * moves entries under the old keys without a profile to this profile's keys, and only afterwards
 * reads those keys. Exceptions end in the log, and keepsPasswords_ carries the secret store's
 * outcome to the form.
 */
#include "auth/login/LoginFormMemory.h"

#include "auth/Regions.h"
#include "auth/SecretStore.h"
#include "core/DiagnosticLog.h"
#include "core/platform/PreferenceStore.h"
#include "core/profile/AppProfile.h"

namespace nolu {

namespace {
// The key older builds shared between all profiles.
QString sharedKeyOf(const char* prefix, AppRegion region) { return QString::fromLatin1(prefix) + regionName(region); }

// A null store or a value that is not text counts as no value, so callers may pass prefs()
// unchecked.
std::optional<QString> textOf(PreferenceStore* store, const QString& key) {
  if (!store) return std::nullopt;
  const std::optional<PreferenceValue> value = store->value(key);
  if (!value) return std::nullopt;
  const QString* text = std::get_if<QString>(&*value);
  return text ? std::optional<QString>(*text) : std::nullopt;
}
}  // namespace

LoginFormMemory::LoginFormMemory(PreferenceStore* prefs, std::shared_ptr<SecretStore> secrets, QString profile)
    : LoginFormMemory(PreferenceSource([prefs] { return prefs; }), std::move(secrets), std::move(profile)) {}

LoginFormMemory::LoginFormMemory(PreferenceSource prefs, std::shared_ptr<SecretStore> secrets, QString profile)
    : prefs_(std::move(prefs)), secrets_(std::move(secrets)), profile_(std::move(profile)) {}

// The source is tested first because calling an empty std::function throws.
PreferenceStore* LoginFormMemory::prefs() const { return prefs_ ? prefs_() : nullptr; }

SecretStore& LoginFormMemory::secrets() {
  if (!secrets_) secrets_ = SecretStore::createDefault();
  return *secrets_;
}

QString LoginFormMemory::profile() const { return profile_.isEmpty() ? AppProfile::current() : profile_; }

QString LoginFormMemory::accountKey(AppRegion region) const {
  return sharedKeyOf(kAccountKeyPrefix, region) + QLatin1Char('@') + profile();
}

QString LoginFormMemory::passwordKey(AppRegion region) const {
  return sharedKeyOf(kPasswordKeyPrefix, region) + QLatin1Char('@') + profile();
}

QCoro::Task<> LoginFormMemory::remember(LoginFormCredentials credentials, AppRegion region) {
  secrets();
  std::shared_ptr<SecretStore> keep = secrets_;  // alive across the awaits
  try {
    if (PreferenceStore* store = prefs()) {
      // A failed account write is logged but does not stop the password from being stored.
      if (!store->setValue(accountKey(region), credentials.account.trimmed())) {
        diagnosticLog(QStringLiteral("Save login credentials failed: account not stored"));
      }
    }
    const QString key = passwordKey(region);
    // Removing a password leaves keepsPasswords_ as it was; only the write below updates it.
    if (credentials.password.isEmpty()) {
      co_await keep->remove(key);
    } else {
      keepsPasswords_ = co_await keep->write(key, credentials.password);
      if (!keepsPasswords_)
        diagnosticLog(QStringLiteral("Save login credentials failed: no secret store answers, password not kept"));
    }
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Save login credentials failed: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> LoginFormMemory::adoptSharedForm(AppRegion region) {
  // Needs secrets() to have run, as load() does; otherwise this copy is null and the first read
  // dereferences it.
  std::shared_ptr<SecretStore> keep = secrets_;
  PreferenceStore* store = prefs();
  const QString sharedAccount = sharedKeyOf(kAccountKeyPrefix, region);
  const QString sharedPassword = sharedKeyOf(kPasswordKeyPrefix, region);
  const QString ownPassword = passwordKey(region);
  if (store && !store->value(accountKey(region))) {
    if (const std::optional<QString> account = textOf(store, sharedAccount)) {
      if (store->setValue(accountKey(region), *account)) store->remove(sharedAccount);
    }
  }
  const SecretStore::ReadResult own = co_await keep->read(ownPassword);
  // Only a definite "missing" allows a takeover of the shared secret. A failed read does not tell
  // whether this profile has a password, so it must not lead to overwriting one.
  bool ownMissing = own.status == SecretStore::Status::missing;
  // A password in clear (the oldest builds) never stays in the preferences.
  if (const std::optional<QString> clear = textOf(store, sharedPassword)) {
    if (ownMissing && !clear->isEmpty() && co_await keep->write(ownPassword, *clear)) ownMissing = false;
    // The store cannot be null here, since textOf() finds text only in a real one.
    store->remove(sharedPassword);
  }
  if (!ownMissing) co_return;
  const SecretStore::ReadResult shared = co_await keep->read(sharedPassword);
  if (shared.status != SecretStore::Status::found) co_return;
  // The shared entry goes only after the copy succeeded, so a failed write leaves it for the next
  // load.
  if (co_await keep->write(ownPassword, shared.value)) co_await keep->remove(sharedPassword);
}

QCoro::Task<LoginFormCredentials> LoginFormMemory::load(AppRegion region) {
  secrets();
  std::shared_ptr<SecretStore> keep = secrets_;  // alive across the awaits
  LoginFormCredentials out;
  try {
    co_await adoptSharedForm(region);
    if (const std::optional<QString> account = textOf(prefs(), accountKey(region))) out.account = account->trimmed();
    const SecretStore::ReadResult read = co_await keep->read(passwordKey(region));
    // "missing" still counts as an answer: a store that works but holds no password keeps this
    // true.
    keepsPasswords_ = read.status != SecretStore::Status::failed;
    if (read.status == SecretStore::Status::found) out.password = read.value;
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Load login credentials failed: ") + QString::fromUtf8(e.what()));
    // Returns a fresh empty form rather than out, which may already hold the account without its
    // password.
    co_return LoginFormCredentials{};
  }
  co_return out;
}

}  // namespace nolu
