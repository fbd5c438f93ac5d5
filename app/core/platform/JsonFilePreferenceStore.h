#pragma once

#include "core/platform/PreferenceStore.h"

#include <nlohmann/json.hpp>

namespace nolu {

// The preference store as one JSON object in a file readable by the user
// alone. Several processes (one per profile) share the file: every write
// takes a lock file, re-reads the file, applies its one change and replaces
// the file atomically, so a process never undoes another one's keys. Values
// of types this store does not read (objects, null) are kept untouched.
//
// A file that is not a JSON object is moved aside to "<file>.broken" and the
// store starts empty; a file or folder that cannot be read or created makes
// the store unavailable.
class JsonFilePreferenceStore : public PreferenceStore {
 public:
  explicit JsonFilePreferenceStore(QString filePath);

  // "preferences.json" in the application support folder.
  static QString defaultFilePath();

  QString unavailableReason() const override { return unavailable_; }
  std::optional<PreferenceValue> value(const QString& key) const override;
  bool contains(const QString& key) const override;
  QStringList keys() const override;
  bool setValue(const QString& key, const PreferenceValue& value) override;
  bool remove(const QString& key) override;

  const QString& filePath() const { return path_; }

 private:
  enum class ReadOutcome { Ok, Missing, Broken, Unreadable };
  ReadOutcome readFile(nlohmann::ordered_json& out, QString* error) const;
  bool writeChange(const QString& key, const std::optional<PreferenceValue>& value);
  bool writeFile(const nlohmann::ordered_json& json, QString* error) const;

  QString path_;
  QString unavailable_;
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
};

}  // namespace nolu
