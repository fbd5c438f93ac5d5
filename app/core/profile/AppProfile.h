#pragma once

#include <QString>
#include <optional>

namespace nolu {

// The profile this process serves: "default" or a name matching
// ^[a-z0-9_-]{1,32}$. Every per-profile file lives in the profile's folder
// under the application support folder.
class AppProfile {
 public:
  static constexpr const char* kDefaultName = "default";
  static const char* namePattern() { return "^[a-z0-9_-]{1,32}$"; }

  // Trimmed, lower-cased name when it matches the pattern; none otherwise.
  static std::optional<QString> validateName(const QString& name);

  static QString current();
  static bool isDefault() { return current() == QLatin1String(kDefaultName); }

  // None, empty or blank selects "default" (true); an invalid name leaves the
  // current profile unchanged (false).
  static bool setCurrent(const std::optional<QString>& name);

  // Folders. The support folder comes from the platform's folder service
  // unless a test or the entry set one explicitly. Profile folders are
  // created (with parents, readable by the user alone) when asked for.
  // When the folder service gives no folder, all of them are empty strings;
  // callers must treat that as "no folder" (see folderServiceAvailable).
  static QString applicationSupportDirectory();
  static void setApplicationSupportDirectory(const QString& path);  // empty: platform default
  static QString profilesRootDirectory();
  static QString profileDirectory(const QString& name);
  static QString currentProfileDirectory();
  static bool folderServiceAvailable() { return !applicationSupportDirectory().isEmpty(); }
  // Tests: behave as if the platform's folder service gave no folder.
  static void setFolderServiceMissing(bool missing);
};

}  // namespace nolu
