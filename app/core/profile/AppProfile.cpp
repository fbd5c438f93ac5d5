#include "core/profile/AppProfile.h"

#include <QDir>
#include <QFile>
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

// Creates the folder and its missing parents; the new folders are private to
// the user because they hold tokens and message databases.
void ensurePrivateDir(const QString& path) {
  QDir dir(path);
  if (dir.exists()) return;
  QStringList missing;
  QDir probe(path);
  while (!probe.exists()) {
    missing.prepend(probe.absolutePath());
    if (!probe.cdUp()) break;
  }
  QDir().mkpath(path);
  for (const QString& p : missing) {
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
  if (!supportOverride().isEmpty()) return supportOverride();
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void AppProfile::setApplicationSupportDirectory(const QString& path) { supportOverride() = path; }

QString AppProfile::profilesRootDirectory() {
  return QDir(applicationSupportDirectory()).filePath(QStringLiteral("profiles"));
}

QString AppProfile::profileDirectory(const QString& name) {
  const QString path = QDir(profilesRootDirectory()).filePath(name);
  ensurePrivateDir(path);
  return path;
}

QString AppProfile::currentProfileDirectory() { return profileDirectory(current()); }

}  // namespace nolu
