#pragma once

#include <QString>

namespace nolu {

enum class ProfileLockOutcome {
  Acquired,       // this process serves the profile (also when it already did)
  HeldByAnother,  // another process holds the lock
  Failed,         // the lock file could not be created or opened
};

// Takes the exclusive lock on "profile.lock" in the current profile's folder
// and keeps it for the life of the process. On success the file holds this
// process's id and a line feed, and the activation server is started.
// `error` receives the reason of a failure.
ProfileLockOutcome acquireProfileLock(QString* error = nullptr);

}  // namespace nolu
