#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace nolu {

// One stored preference value. The store keeps the type a value was written
// with: an integer reads back as an integer (not as 7.0 or "7"), a list of
// strings as a list.
using PreferenceValue = std::variant<QString, qint64, double, bool, QStringList>;

// The plain key-value preference store. Until the profile guard has run it is
// the one older versions shared between profiles (where their sign-in still
// lies); from then on it is the current profile's own. Synchronous: reads
// come from memory, a write has reached the disk when it returns.
//
// The store may be unavailable (its file cannot be read or written, or no
// store is installed at all: Platform::get<PreferenceStore>() is null). Its
// users then keep their values in memory and warn once per process; see
// core/prefs/PreferenceAccess.h.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  // Empty while the store works; otherwise why it cannot be used.
  virtual QString unavailableReason() const = 0;
  bool isAvailable() const { return unavailableReason().isEmpty(); }

  virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
  virtual bool contains(const QString& key) const = 0;
  virtual QStringList keys() const = 0;
  // False (and logged) when the change could not be written; the value is
  // then still visible to reads of this process.
  virtual bool setValue(const QString& key, const PreferenceValue& value) = 0;
  virtual bool remove(const QString& key) = 0;

  // Typed reads: none when the key is missing or holds another type.
  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  // An integer reads as a double too (bounds written as 800 come back as 800.0).
  std::optional<double> getDouble(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  // Typed writes; they spare callers the variant's conversion rules.
  bool setString(const QString& key, const QString& value) { return setValue(key, PreferenceValue(value)); }
  bool setInt(const QString& key, qint64 value) { return setValue(key, PreferenceValue(value)); }
  bool setDouble(const QString& key, double value) { return setValue(key, PreferenceValue(value)); }
  bool setBool(const QString& key, bool value) { return setValue(key, PreferenceValue(value)); }
  bool setStringList(const QString& key, const QStringList& value) { return setValue(key, PreferenceValue(value)); }
};

}  // namespace nolu
