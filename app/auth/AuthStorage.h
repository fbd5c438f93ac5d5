#pragma once

#include "auth/ProfileKeyValueStore.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace nolu {

class SecretStore;

// The auth service's key store over the profile's key-value store. When the
// operating system's secret store answers, the two session tokens (and other
// secrets such as the saved accounts' tokens) live there and the file keeps
// every other key; otherwise they stay in the profile file, which only the
// user can read.
class AuthStorage {
 public:
  // The 12 keys of the signed-in session, in the order clearAll removes them.
  static const QStringList& authKeys();

  AuthStorage(ProfileKeyValueStore store, std::unique_ptr<SecretStore> secrets);
  ~AuthStorage();

  // Over ProfileKeyValueStore::create(preferences) and the platform's secret store.
  static std::unique_ptr<AuthStorage> create(PreferenceStore* preferences);

  // Asks once whether the secret store answers. When it does, loads the
  // session tokens from it and moves tokens found in clear in the file (an
  // older store, a run without a keyring) into it.
  QCoro::Task<> init();
  bool secretsInUse() const { return secretsInUse_; }

  ProfileKeyValueStore& keyValueStore() { return store_; }
  const ProfileKeyValueStore& keyValueStore() const { return store_; }

  std::optional<QString> readString(const QString& key) const;
  QCoro::Task<> writeString(const QString& key, const QString& value);
  QCoro::Task<> remove(const QString& key);
  std::optional<qint64> readAccessExpiresAtMs() const;
  QCoro::Task<> writeAccessExpiresAtMs(qint64 ms);
  std::optional<bool> readUsernameModified() const;
  QCoro::Task<> writeUsernameModified(bool modified);

  // Removes the 12 session keys, one after another.
  QCoro::Task<> clearAll();

  // Named secrets beyond the session tokens. readSecret gives none when the
  // secret store is not in use or holds nothing; writeSecret is false when it
  // is not in use or the write failed (the caller then keeps the value in the
  // file).
  QCoro::Task<std::optional<QString>> readSecret(QString name);
  QCoro::Task<bool> writeSecret(QString name, QString value);
  QCoro::Task<> removeSecret(QString name);

 private:
  static bool isTokenKey(const QString& key);
  QString secretKey(const QString& name) const;

  ProfileKeyValueStore store_;
  std::unique_ptr<SecretStore> secrets_;
  bool initialized_ = false;
  bool secretsInUse_ = false;
  // Session tokens as held by the secret store (only while it is in use).
  std::optional<QString> accessToken_;
  std::optional<QString> refreshToken_;
};

}  // namespace nolu
