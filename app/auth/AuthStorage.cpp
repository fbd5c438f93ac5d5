/*
 * Keeps sign-in data in a per-profile key-value store, but moves the two tokens into a secret
 * store when its probe succeeds. The init step decides which mode applies and fills an in-memory
 * copy of the tokens, so later token reads need no await. Token writes try the secret store first
 * and fall back to the file, and token reads look in the file before memory. Everything that is
 * not a token goes straight to the key-value store.
 */
#include "auth/AuthStorage.h"

#include "auth/ProfileLocalStore.h"
#include "auth/SecretStore.h"
#include "core/DiagnosticLog.h"

#include <array>

namespace nolu {
namespace {

const QString kAccessToken = QStringLiteral("access_token");
const QString kRefreshToken = QStringLiteral("refresh_token");

}  // namespace

// clearAll() walks this list, so a stored key left out of it survives the clearing.
const QStringList& AuthStorage::authKeys() {
  static const QStringList keys = {
      QStringLiteral("access_token"),      QStringLiteral("refresh_token"), QStringLiteral("access_expires_at_ms"),
      QStringLiteral("user_id"),           QStringLiteral("username"),      QStringLiteral("email"),
      QStringLiteral("nickname"),          QStringLiteral("introduction"),  QStringLiteral("avatar_url"),
      QStringLiteral("username_modified"), QStringLiteral("phone_e164"),    QStringLiteral("phone_country"),
  };
  return keys;
}

AuthStorage::AuthStorage(ProfileKeyValueStore store, std::unique_ptr<SecretStore> secrets)
    : store_(store), secrets_(secrets ? std::move(secrets) : std::make_unique<NoSecretStore>()) {}

AuthStorage::~AuthStorage() = default;

std::unique_ptr<AuthStorage> AuthStorage::create(PreferenceStore* preferences) {
  return std::make_unique<AuthStorage>(ProfileKeyValueStore::create(preferences), SecretStore::createDefault());
}

bool AuthStorage::isTokenKey(const QString& key) { return key == kAccessToken || key == kRefreshToken; }

// For a profile file /a/p1, the access token's entry is "/a/p1|access_token"; without a profile
// file the prefix is "preferences".
QString AuthStorage::secretKey(const QString& name) const {
  // One keyring serves every profile: the profile file's path keeps their
  // entries apart.
  const ProfileLocalStore* file = store_.profileStore();
  return (file ? file->filePath() : QStringLiteral("preferences")) + QLatin1Char('|') + name;
}

QCoro::Task<> AuthStorage::init() {
  if (initialized_) co_return;
  // Set before the first await, so a second call made during the probe returns at once instead of
  // migrating the tokens twice.
  initialized_ = true;
  secretsInUse_ = co_await secrets_->probe();
  if (!secretsInUse_) co_return;
  // A named array: the loop awaits, and a braced list's storage would not
  // outlive the first suspension.
  const std::array<QString, 2> tokenKeys = {kAccessToken, kRefreshToken};
  for (const QString& key : tokenKeys) {
    std::optional<QString>& cached = key == kAccessToken ? accessToken_ : refreshToken_;
    const std::optional<QString> inFile = store_.getString(key);
    if (inFile) {
      // A token in clear was written by an older store or a run without a
      // keyring: it is the newest one. Move it into the secret store.
      if (co_await secrets_->write(secretKey(key), *inFile)) {
        cached = inFile;
        // Removed only after the secret store has accepted the token, so a refused write leaves
        // the file copy in place.
        co_await store_.remove(key);
        continue;
      }
      secretsInUse_ = false;  // the keyring answered reads but refuses writes
      accessToken_.reset();
      refreshToken_.reset();
      co_return;
    }
    const SecretStore::ReadResult r = co_await secrets_->read(secretKey(key));
    // Any other status leaves the cached token empty, and readString() then reports it as absent.
    if (r.status == SecretStore::Status::found) cached = r.value;
  }
}

std::optional<QString> AuthStorage::readString(const QString& key) const {
  if (secretsInUse_ && isTokenKey(key)) {
    // A token the keyring refused is kept in the file; the file wins then.
    if (auto inFile = store_.getString(key)) return inFile;
    return key == kAccessToken ? accessToken_ : refreshToken_;
  }
  return store_.getString(key);
}

QCoro::Task<> AuthStorage::writeString(const QString& key, const QString& value) {
  if (secretsInUse_ && isTokenKey(key)) {
    std::optional<QString>& cached = key == kAccessToken ? accessToken_ : refreshToken_;
    if (co_await secrets_->write(secretKey(key), value)) {
      cached = value;
      // A leftover file copy would win in readString() and hide the value just written.
      if (store_.containsKey(key)) co_await store_.remove(key);
      co_return;
    }
    // The secret store refused the value, so the old cached token is dropped and the new one goes
    // to the file, where the next start's init() tries to move it again.
    cached.reset();
  }
  co_await store_.setString(key, value);
}

QCoro::Task<> AuthStorage::remove(const QString& key) {
  if (secretsInUse_ && isTokenKey(key)) {
    (key == kAccessToken ? accessToken_ : refreshToken_).reset();
    co_await secrets_->remove(secretKey(key));
  }
  co_await store_.remove(key);
}

std::optional<qint64> AuthStorage::readAccessExpiresAtMs() const { return store_.readAccessExpiresAtMs(); }
QCoro::Task<> AuthStorage::writeAccessExpiresAtMs(qint64 ms) { return store_.writeAccessExpiresAtMs(ms); }
std::optional<bool> AuthStorage::readUsernameModified() const { return store_.readUsernameModified(); }
QCoro::Task<> AuthStorage::writeUsernameModified(bool modified) { return store_.writeUsernameModified(modified); }

QCoro::Task<> AuthStorage::clearAll() {
  for (const QString& key : authKeys()) co_await remove(key);
}

// Null covers an unused secret store, a missing entry and a failed read alike.
QCoro::Task<std::optional<QString>> AuthStorage::readSecret(QString name) {
  if (!secretsInUse_) co_return std::nullopt;
  const SecretStore::ReadResult r = co_await secrets_->read(secretKey(name));
  if (r.status != SecretStore::Status::found) co_return std::nullopt;
  co_return r.value;
}

// Unlike writeString(), this has no file fallback: false means the value was not stored.
QCoro::Task<bool> AuthStorage::writeSecret(QString name, QString value) {
  if (!secretsInUse_) co_return false;
  co_return co_await secrets_->write(secretKey(name), value);
}

QCoro::Task<> AuthStorage::removeSecret(QString name) {
  if (!secretsInUse_) co_return;
  co_await secrets_->remove(secretKey(name));
}

}  // namespace nolu
