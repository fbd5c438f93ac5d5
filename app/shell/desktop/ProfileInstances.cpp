/*
 * Finds the profiles of this machine, tells which have a process behind them, and brings one to
 * the front or starts it. The listing gathers names from the profile folders, then reads each
 * profile's stored sign-in and tries its activation socket. Opening a profile makes the same
 * connection with a request to activate, and spawns a process when nobody answers. The spawner is
 * passed in, so a caller can replace how a process starts.
 */
#include "shell/desktop/ProfileInstances.h"

#include "auth/ProfileLocalStore.h"
#include "core/DiagnosticLog.h"
#include "core/profile/AppProfile.h"
#include "shell/entry/ActivationServer.h"
#include "shell/entry/ProfileGuard.h"

#include <QCoreApplication>
#include <QCoroLocalSocket>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <set>

namespace nolu {
namespace {

constexpr int kProbeTimeoutMs = 1000;

}  // namespace

QCoro::Task<ProfileInstanceInfo> loadProfileInstanceInfo(QString name) {
  ProfileInstanceInfo info;
  info.name = name;
  info.isCurrent = name == AppProfile::current();
  const QString file =
      QDir(AppProfile::profilesRootDirectory() + u'/' + name).filePath(QLatin1String(ProfileLocalStore::kFileName));
  if (QFileInfo::exists(file)) {
    // The reader of the profile store: the same checks (a plain file, a JSON
    // object) as for this profile's own sign-in.
    const std::unique_ptr<ProfileLocalStore> store = ProfileLocalStore::load(file);
    info.displayName = store->getString(QStringLiteral("nickname"));
    if (!info.displayName) info.displayName = store->getString(QStringLiteral("username"));
  }
  // The current profile counts as running without a probe of its own socket. The probe passes
  // false because a listing must not raise other windows.
  info.isRunning = info.isCurrent || co_await probeProfileInstance(name, false);
  co_return info;
}

QCoro::Task<std::vector<ProfileInstanceInfo>> listProfileInstances() {
  std::vector<ProfileInstanceInfo> out;
  if (!AppProfile::folderServiceAvailable()) co_return out;
  const QString current = AppProfile::current();
  std::set<QString> names{QString::fromLatin1(AppProfile::kDefaultName), current};
  const QDir root(AppProfile::profilesRootDirectory());
  if (root.exists()) {
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (auto name = AppProfile::validateName(entry)) names.insert(*name);
    }
  }
  // The probes run side by side: a listing takes as long as its slowest.
  std::vector<QCoro::Task<ProfileInstanceInfo>> loads;
  // QCoro tasks start when called, so each probe is already under way when the next one is made;
  // the awaits below only collect the results in order.
  for (const QString& name : names) loads.push_back(loadProfileInstanceInfo(name));
  for (auto& load : loads) out.push_back(co_await load);
  std::sort(out.begin(), out.end(), [&](const ProfileInstanceInfo& a, const ProfileInstanceInfo& b) {
    // With "work" as the current profile, the order becomes work, default, alpha, zeta.
    const auto rank = [&](const QString& n) {
      return n == current ? 0 : n == QLatin1String(AppProfile::kDefaultName) ? 1 : 2;
    };
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    return a.name < b.name;
  });
  co_return out;
}

QCoro::Task<bool> probeProfileInstance(QString name, bool activate) {
  const QString folder = AppProfile::profileDirectory(name);
  if (folder.isEmpty()) co_return false;
  const QString path = activationSocketPath(folder);
  // No socket file means no process to ask. A file can also be left behind by a process that
  // ended, so the connection below decides.
  if (!QFileInfo::exists(path)) co_return false;
  QLocalSocket socket;
  if (!co_await qCoro(socket).connectToServer(path, QIODevice::ReadWrite, std::chrono::milliseconds(kProbeTimeoutMs)))
    co_return false;
  if (activate) {
    socket.write("activate\n");
    // Waits only while bytes are still queued. Connecting and writing have a limit of 1 s each, so
    // an activating probe can take about 2 s. No reply is read: true means the request was
    // written.
    if (socket.bytesToWrite() > 0 && !co_await qCoro(socket).waitForBytesWritten(kProbeTimeoutMs)) co_return false;
  }
  socket.disconnectFromServer();
  co_return true;
}

bool spawnProfileInstance(const QString& name) {
  QProcess process;
  process.setProgram(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
  process.setArguments({QStringLiteral("--profile=") + name});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Replaces a value this process may have inherited itself, so that the variable and the argument
  // name the same profile.
  env.insert(QString::fromLatin1(kProfileVariable), name);
  process.setProcessEnvironment(env);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    diagnosticLog(
        QStringLiteral("⚠️ Spawn instance for profile \"%1\" failed: %2").arg(name, process.errorString()));
    return false;
  }
  diagnosticLog(QStringLiteral("✅ Spawned instance for profile \"%1\"").arg(name));
  return true;
}

QCoro::Task<> openProfileInstance(QString name, ProfileSpawner spawn) {
  const std::optional<QString> valid = AppProfile::validateName(name);
  if (!valid || *valid == AppProfile::current()) co_return;
  // Another process may take the foreground without being asked on Linux:
  // there is no permission to hand over first.
  if (co_await probeProfileInstance(*valid, true)) co_return;
  if (spawn) spawn(*valid);
}

QCoro::Task<std::optional<QString>> openNewProfileInstance(ProfileSpawner spawn) {
  const std::vector<ProfileInstanceInfo> known = co_await listProfileInstances();
  QString name;
  // With default, profile-2 and profile-4 known, the loop stops at profile-3. The known list is
  // finite, so a free number turns up.
  for (int n = 2;; ++n) {
    name = QStringLiteral("profile-%1").arg(n);
    if (std::none_of(known.begin(), known.end(), [&](const ProfileInstanceInfo& i) { return i.name == name; })) break;
  }
  if (!spawn || !spawn(name)) co_return std::nullopt;
  co_return name;
}

}  // namespace nolu
