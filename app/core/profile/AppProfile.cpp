#include "core/profile/AppProfile.h"

#include "core/profile/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace nolu {
namespace {

QString& currentName() {
  static QString name = QString::fromLatin1(AppProfile::kDefaultName);
  return name;
}

QString& supportOverride() {
  static QString path;
  return path;
}

bool& folderServiceMissing() {
  static bool missing = false;
  return missing;
}

// A support folder the user moved elsewhere and linked back (data on
// another disk): the link and the folder it names are the user's own, so the
// folder is used where it is. Links inside our folders stay refused
// (PrivateFiles); a link that is not the user's is left as it is, refused.
QString followingOwnLink(const QString& path) {
  if (!isOwnLinkToOwnFolder(path)) return path;
  const QString target = QFileInfo(path).canonicalFilePath();
  return target.isEmpty() ? path : target;
}

// Creates the folder and its missing parents, private to the user, because
// the profile folders hold tokens and message databases; nothing is created
// inside a support folder that is refused (another user's). A refused folder
// is reported by the profile guard, which checks it again before it takes
// the profile's lock.
void ensurePrivateDir(const QString& path) {
  ensurePrivateFolderBelow(AppProfile::applicationSupportDirectory(), path);
}

}  // namespace

std::optional<QString> AppProfile::validateName(const QString& name) {
  static const QRegularExpression pattern(QString::fromLatin1(namePattern()));
  const QString normalized = name.trimmed().toLower();
  if (normalized.isEmpty() || !pattern.match(normalized).hasMatch()) return std::nullopt;
  return normalized;
}

QString AppProfile::current() { return currentName(); }

bool AppProfile::setCurrent(const std::optional<QString>& name) {
  if (!name || name->trimmed().isEmpty()) {
    currentName() = QString::fromLatin1(kDefaultName);
    return true;
  }
  auto valid = validateName(*name);
  if (!valid) return false;
  currentName() = *valid;
  return true;
}

QString AppProfile::applicationSupportDirectory() {
  if (folderServiceMissing()) return {};
  return followingOwnLink(!supportOverride().isEmpty()
                              ? supportOverride()
                              : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void AppProfile::setApplicationSupportDirectory(const QString& path) { supportOverride() = path; }

void AppProfile::setFolderServiceMissing(bool missing) { folderServiceMissing() = missing; }

QString AppProfile::profilesRootDirectory() {
  const QString support = applicationSupportDirectory();
  // Without a support folder a relative path would land in the working
  // directory; callers get nothing instead.
  if (support.isEmpty()) return {};
  return QDir(support).filePath(QStringLiteral("profiles"));
}

QString AppProfile::profileDirectory(const QString& name) {
  const QString root = profilesRootDirectory();
  if (root.isEmpty()) return {};
  const QString path = QDir(root).filePath(name);
  ensurePrivateDir(path);
  return path;
}

QString AppProfile::currentProfileDirectory() { return profileDirectory(current()); }

}  // namespace nolu
