#include "shell/entry/ProfileLock.h"

#include "core/DiagnosticLog.h"
#include "core/profile/AppProfile.h"
#include "core/profile/PrivateFiles.h"
#include "shell/entry/ActivationServer.h"
#include "shell/entry/FileLock.h"

#include <QCoreApplication>
#include <QDir>

namespace nolu {

ProfileLockOutcome acquireProfileLock(QString* error) {
  // Held (never closed) for the life of the process; the system releases the
  // lock when the process ends, however it ends.
  static FileLock* held = nullptr;
  if (held) return ProfileLockOutcome::Acquired;

  const QString folder = AppProfile::currentProfileDirectory();
  // A folder another user owns (or could write) is no place for tokens, and
  // neither is one inside such a support folder.
  QString folderError;
  if (!ensurePrivateFolderBelow(AppProfile::applicationSupportDirectory(), folder, &folderError)) {
    if (error) *error = folderError;
    return ProfileLockOutcome::Failed;
  }
  auto lock = std::make_unique<FileLock>();
  switch (lock->tryLock(QDir(folder).filePath(QStringLiteral("profile.lock")))) {
    case FileLock::Result::Acquired:
      break;
    case FileLock::Result::Refused:
      if (error) *error = lock->errorString();
      return ProfileLockOutcome::HeldByAnother;
    case FileLock::Result::OpenFailed:
      if (error) *error = lock->errorString();
      return ProfileLockOutcome::Failed;
  }
  held = lock.release();
  // Only informative for people looking at the folder; a failure changes
  // nothing, so the start does not wait for the disk.
  held->overwrite(QByteArray::number(QCoreApplication::applicationPid()) + '\n', true);
  startActivationServer(folder);
  return ProfileLockOutcome::Acquired;
}

}  // namespace nolu
