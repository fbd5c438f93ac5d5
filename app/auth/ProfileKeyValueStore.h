#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

class ProfileLocalStore;
class PreferenceStore;

// Typed access to the profile's key-value store: the profile store normally,
// the plain preference store under the test harness. A small value type that
// points at one of the two; both outlive it.
class ProfileKeyValueStore {
 public:
  // None: reads give none, writes are dropped.
  ProfileKeyValueStore() = default;
  explicit ProfileKeyValueStore(ProfileLocalStore* profileStore) : profile_(profileStore) {}
  explicit ProfileKeyValueStore(PreferenceStore* preferences) : preferences_(preferences) {}

  // The current profile's store outside the test harness, else the given
  // preference store (none: reads give none, writes are dropped).
  static ProfileKeyValueStore create(PreferenceStore* preferences);

  ProfileLocalStore* profileStore() const { return profile_; }

  std::optional<QString> getString(const QString& key) const;
  QCoro::Task<> setString(const QString& key, const QString& value);
  QCoro::Task<> remove(const QString& key);
  bool containsKey(const QString& key) const;

  std::optional<qint64> readAccessExpiresAtMs() const;
  QCoro::Task<> writeAccessExpiresAtMs(qint64 ms);
  std::optional<bool> readUsernameModified() const;
  QCoro::Task<> writeUsernameModified(bool modified);

 private:
  ProfileLocalStore* profile_ = nullptr;
  PreferenceStore* preferences_ = nullptr;
};

}  // namespace nolu
