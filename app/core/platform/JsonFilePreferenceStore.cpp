/*
 * Keeps preferences as one JSON object, held in memory in values_ and mirrored to a file. The
 * constructor loads the file once and decides whether the store is usable; reads are then answered
 * from memory without touching the disk. Both kinds of change go through writeChange, which
 * updates memory, takes the lock, re-reads the file, merges the one key and writes the whole
 * object back. Other processes' changes therefore become visible here only after such a merge, not
 * at the moment they are written.
 */
#include "core/platform/JsonFilePreferenceStore.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonText.h"
#include "core/profile/AppProfile.h"
#include "core/profile/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace nolu {

namespace {

nlohmann::ordered_json toJson(const PreferenceValue& value) {
  // The integer, double and boolean alternatives keep their JSON type, so fromJson can give back
  // the same variant alternative: 7 stays an integer, 7.0 a double.
  return std::visit(
      [](const auto& v) -> nlohmann::ordered_json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) {
          return v.toStdString();
        } else if constexpr (std::is_same_v<T, QStringList>) {
          auto array = nlohmann::ordered_json::array();
          for (const QString& s : v) array.push_back(s.toStdString());
          return array;
        } else {
          return v;
        }
      },
      value);
}

std::optional<PreferenceValue> fromJson(const nlohmann::ordered_json& j) {
  if (j.is_string()) return PreferenceValue(QString::fromStdString(j.get<std::string>()));
  if (j.is_boolean()) return PreferenceValue(j.get<bool>());
  if (j.is_number_integer()) {
    // The parser stores non-negative integers as unsigned, so even 7 passes the first test. Only a
    // number beyond the qint64 range, such as 9223372036854775808, becomes a double, at the cost
    // of exact digits.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
      return PreferenceValue(j.get<double>());
    return PreferenceValue(qint64(j.get<std::int64_t>()));
  }
  if (j.is_number_float()) return PreferenceValue(j.get<double>());
  if (j.is_array()) {
    QStringList list;
    for (const auto& element : j) {
      // One element that is not a string makes the whole array unreadable, rather than giving a
      // list with gaps. An empty array reads as an empty list.
      if (!element.is_string()) return std::nullopt;
      list.append(QString::fromStdString(element.get<std::string>()));
    }
    return PreferenceValue(list);
  }
  return std::nullopt;
}

}  // namespace

QString JsonFilePreferenceStore::defaultFilePath() {
  const QString folder = AppProfile::applicationSupportDirectory();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/preferences.json");
}

JsonFilePreferenceStore::JsonFilePreferenceStore(QString filePath) : path_(std::move(filePath)) {
  if (path_.isEmpty()) {
    // With a reason set, writeChange still updates values_ but returns false before it reaches the
    // lock or the file.
    unavailable_ = QStringLiteral("no application support folder");
    return;
  }
  const QString folder = QFileInfo(path_).absolutePath();
  // The support folder is made here first, before the profile guard runs:
  // private from the start.
  if (QString folderError; !ensurePrivateFolder(folder, &folderError)) {
    unavailable_ = folderError;
    return;
  }
  QString error;
  switch (readFile(values_, &error)) {
    case ReadOutcome::Ok:
    case ReadOutcome::Missing:
      break;
    case ReadOutcome::Broken: {
      // Keep the unreadable content for the user instead of overwriting it.
      const QString aside = path_ + QStringLiteral(".broken");
      // QFile::rename does not overwrite an existing target, so the copy set aside earlier has to
      // go first. Only the latest broken file is kept.
      QFile::remove(aside);
      QFile::rename(path_, aside);
      diagnosticLog(QStringLiteral("⚠️ [PreferenceStore] %1 is not a JSON object (%2); kept as %3, starting empty")
                        .arg(path_, error, aside));
      values_ = nlohmann::ordered_json::object();
      break;
    }
    case ReadOutcome::Unreadable:
      unavailable_ = error;
      break;
  }
}

// Fills `out` only for Ok; with the other outcomes it stays as the caller passed it. `error` is
// set for Broken and Unreadable.
JsonFilePreferenceStore::ReadOutcome JsonFilePreferenceStore::readFile(nlohmann::ordered_json& out,
                                                                       QString* error) const {
  QFile file(path_);
  // exists() follows links and is false for a dangling one. The link test keeps that case from
  // passing as Missing, so it goes on to the plain file check.
  if (!file.exists() && !QFileInfo(path_).isSymLink()) return ReadOutcome::Missing;
  if (!isPlainFileOrMissing(path_)) {
    *error = QStringLiteral("cannot read %1: not a plain file").arg(path_);
    return ReadOutcome::Unreadable;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1: %2").arg(path_, file.errorString());
    return ReadOutcome::Unreadable;
  }
  const QByteArray bytes = file.readAll();
  // An empty or blank file counts as Missing, so the constructor starts empty without setting
  // anything aside.
  if (bytes.trimmed().isEmpty()) return ReadOutcome::Missing;
  std::optional<nlohmann::ordered_json> json = tryParseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
  if (!json || !json->is_object()) {
    *error = !json ? QStringLiteral("invalid JSON") : QStringLiteral("not an object");
    return ReadOutcome::Broken;
  }
  out = std::move(*json);
  return ReadOutcome::Ok;
}

bool JsonFilePreferenceStore::writeFile(const nlohmann::ordered_json& json, QString* error) const {
  // Never through a link: the rename replaces the file itself.
  const std::string text = json.dump(2);
  return writePrivateFileAtomically(path_, QByteArray::fromStdString(text), error);
}

// Sets the key, or erases it when `value` is empty. True means that the file was written.
bool JsonFilePreferenceStore::writeChange(const QString& key, const std::optional<PreferenceValue>& value) {
  const std::string k = key.toStdString();
  // This process sees its own change even when the disk refuses it.
  if (value)
    values_[k] = toJson(*value);
  else
    values_.erase(k);
  if (!unavailable_.isEmpty()) return false;

  // The lock is a separate file because each write replaces the preferences file itself. It is
  // held until this function returns, so it covers the re-read, the merge and the write.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  // Both times are in milliseconds: a lock older than 10 s may be treated as stale, and a caller
  // blocks for at most 5 s.
  lock.setStaleLockTime(10'000);
  if (!lock.tryLock(5'000)) {
    diagnosticLog(QStringLiteral("⚠️ [PreferenceStore][write] key=%1 error=lock busy").arg(key));
    return false;
  }
  // Merge with what other processes wrote since we last read.
  nlohmann::ordered_json onDisk = nlohmann::ordered_json::object();
  QString error;
  // With {a:1, b:2} on disk and only a known here, setting a to 3 gives {a:3, b:2} in both places.
  // When the file is missing, values_ already holds the change and is written whole.
  if (readFile(onDisk, &error) == ReadOutcome::Ok) {
    if (value)
      onDisk[k] = toJson(*value);
    else
      onDisk.erase(k);
    values_ = onDisk;
  }
  if (!writeFile(values_, &error)) {
    diagnosticLog(QStringLiteral("⚠️ [PreferenceStore][write] key=%1 error=%2").arg(key, error));
    return false;
  }
  return true;
}

std::optional<PreferenceValue> JsonFilePreferenceStore::value(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  if (it == values_.end()) return std::nullopt;
  return fromJson(*it);
}

// True also for a key whose value fromJson cannot convert, such as null, where value() gives
// nothing.
bool JsonFilePreferenceStore::contains(const QString& key) const { return values_.contains(key.toStdString()); }

QStringList JsonFilePreferenceStore::keys() const {
  QStringList list;
  for (const auto& [k, v] : values_.items()) list.append(QString::fromStdString(k));
  return list;
}

bool JsonFilePreferenceStore::setValue(const QString& key, const PreferenceValue& value) {
  return writeChange(key, value);
}

bool JsonFilePreferenceStore::remove(const QString& key) { return writeChange(key, std::nullopt); }

}  // namespace nolu
