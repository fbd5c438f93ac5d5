#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

// One profile of this machine as the desktop settings panel lists it.
struct ProfileInstanceInfo {
  QString name;
  bool isCurrent = false;
  bool isRunning = false;              // a process of it answers (always for the current one)
  std::optional<QString> displayName;  // the nickname in its sign-in, else the username
};

// Every profile with a folder, plus "default" and the current one: the
// current first, then "default", then the others by name. Empty without an
// application support folder.
QCoro::Task<std::vector<ProfileInstanceInfo>> listProfileInstances();
QCoro::Task<ProfileInstanceInfo> loadProfileInstanceInfo(QString name);

// Whether a process serves the profile (its activation socket answers within
// 1 s); with `activate` it is asked to bring its window to the front. Never
// throws; makes the profile's folder when it is missing.
QCoro::Task<bool> probeProfileInstance(QString name, bool activate = false);

// Starts the program again, detached, for the profile ("--profile=" and
// NOLU_PROFILE). False when the process could not be started.
using ProfileSpawner = std::function<bool(const QString& name)>;
bool spawnProfileInstance(const QString& name);

// A tap on another profile's row: its window comes to the front, or the
// profile starts. Invalid names and the current profile do nothing.
QCoro::Task<> openProfileInstance(QString name, ProfileSpawner spawn = spawnProfileInstance);
// The first free "profile-N" (N from 2) starts; returns its name (none when
// it could not start).
QCoro::Task<std::optional<QString>> openNewProfileInstance(ProfileSpawner spawn = spawnProfileInstance);

}  // namespace nolu
