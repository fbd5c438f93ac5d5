#include "core/profile/AppProfile.h"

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

// Creates the folder and its missing parents. Each new folder is made
// private to the user as it is created (not chmod-ed afterwards), because the
// profile folders hold tokens and message databases.
void ensurePrivateDir(const QString& path) {
  if (QFileInfo(path).isDir()) return;
  QStringList missing;
  for (QString p = QDir(path).absolutePath(); !QFileInfo::exists(p);) {
    missing.prepend(p);
    const QString parent = QFileInfo(p).absolutePath();
    if (parent == p) break;
    p = parent;
  }
  const auto privateDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  for (const QString& p : missing) {
    if (!QDir().mkdir(p, privateDir) && !QFileInfo(p).isDir()) return;
  }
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
  if (!supportOverride().isEmpty()) return supportOverride();
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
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
