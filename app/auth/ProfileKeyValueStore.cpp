/*
 * Routes reads and writes to whichever backend pointer is set, checking the profile store before
 * the preference store. A write to the profile store is awaited until its file write has ended,
 * while the preference store is called directly, so that branch never suspends. The object holds
 * nothing but the two pointers, so copies act on the same backend.
 */
#include "auth/ProfileKeyValueStore.h"

#include "auth/ProfileLocalStore.h"
#include "core/platform/PreferenceStore.h"

namespace nolu {
namespace {
// ProfileLocalStore::readAccessExpiresAtMs spells out this same key, so the two must change
// together.
const QString kExpiresKey = QStringLiteral("access_expires_at_ms");
const QString kUsernameModifiedKey = QStringLiteral("username_modified");
}  // namespace

ProfileKeyValueStore ProfileKeyValueStore::create(PreferenceStore* preferences) {
  // The first call outside the harness loads the session file from disk.
  if (ProfileLocalStore* store = ProfileLocalStore::instanceUnlessTest()) return ProfileKeyValueStore(store);
  return ProfileKeyValueStore(preferences);
}

std::optional<QString> ProfileKeyValueStore::getString(const QString& key) const {
  if (profile_) return profile_->getString(key);
  if (preferences_) return preferences_->getString(key);
  return std::nullopt;
}

QCoro::Task<> ProfileKeyValueStore::setString(const QString& key, const QString& value) {
  if (profile_) {
    co_await profile_->setValue(key, value);
  } else if (preferences_) {
    preferences_->setString(key, value);
  }
}

QCoro::Task<> ProfileKeyValueStore::remove(const QString& key) {
  if (profile_) {
    co_await profile_->remove(key);
  } else if (preferences_) {
    preferences_->remove(key);
  }
}

bool ProfileKeyValueStore::containsKey(const QString& key) const {
  if (profile_) return profile_->containsKey(key);
  return preferences_ && preferences_->contains(key);
}

std::optional<qint64> ProfileKeyValueStore::readAccessExpiresAtMs() const {
  // The profile store has its own reader because its file may hold the time as text; getInt alone
  // would miss that form.
  if (profile_) return profile_->readAccessExpiresAtMs();
  if (preferences_) return preferences_->getInt(kExpiresKey);
  return std::nullopt;
}

QCoro::Task<> ProfileKeyValueStore::writeAccessExpiresAtMs(qint64 ms) {
  if (profile_) {
    co_await profile_->setValue(kExpiresKey, ms);
  } else if (preferences_) {
    preferences_->setInt(kExpiresKey, ms);
  }
}

std::optional<bool> ProfileKeyValueStore::readUsernameModified() const {
  if (profile_) return profile_->getBool(kUsernameModifiedKey);
  if (preferences_) return preferences_->getBool(kUsernameModifiedKey);
  return std::nullopt;
}

QCoro::Task<> ProfileKeyValueStore::writeUsernameModified(bool modified) {
  if (profile_) {
    co_await profile_->setValue(kUsernameModifiedKey, modified);
  } else if (preferences_) {
    preferences_->setBool(kUsernameModifiedKey, modified);
  }
}

}  // namespace nolu
