#include "shell/entry/ProfileGuard.h"

#include "core/DiagnosticLog.h"
#include "core/platform/qt/LaunchDeepLinks.h"
#include "core/profile/AppProfile.h"
#include "shell/entry/ActivationServer.h"
#include "shell/entry/LegacyPrefsMigration.h"
#include "shell/entry/ProfileLock.h"
#include "shell/entry/ProfilePreferences.h"

#include <cstdio>

namespace nolu {
namespace {

void printToStderr(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<QString> profileFromArgsOrEnv(const QStringList& arguments) {
  static const QString prefix = QStringLiteral("--profile=");
  for (const QString& argument : arguments) {
    if (argument.startsWith(prefix)) return argument.mid(prefix.size());
  }
  if (qEnvironmentVariableIsSet(kProfileVariable)) return qEnvironmentVariable(kProfileVariable);
  return std::nullopt;
}

bool setCurrentProfile(const std::optional<QString>& name) { return AppProfile::setCurrent(name); }

std::optional<int> runProfileGuard(const QStringList& arguments) {
  if (qEnvironmentVariableIsSet(kTestHarnessVariable)) return std::nullopt;

  const std::optional<QString> name = profileFromArgsOrEnv(arguments);
  if (!setCurrentProfile(name)) {
    printToStderr(QStringLiteral("Invalid --profile / NOLU_PROFILE value: \"%1\" (expected [a-z0-9_-]{1,32})")
                      .arg(name.value_or(QString())));
    return kInvalidProfileExitCode;
  }

  if (!AppProfile::folderServiceAvailable()) {
    diagnosticLog(QStringLiteral("⚠️ Profile guard skipped: no application support folder"));
    return std::nullopt;
  }

  QString error;
  switch (acquireProfileLock(&error)) {
    case ProfileLockOutcome::Acquired:
      break;
    case ProfileLockOutcome::HeldByAnother:
      // The running instance serves this profile; whether it heard us or not,
      // this process is not needed.
      activateRunningInstance(AppProfile::currentProfileDirectory(), linkArguments(arguments));
      return 0;
    case ProfileLockOutcome::Failed:
      // Without its folder the profile cannot keep a sign-in or a database:
      // end with a message rather than run half-broken.
      printToStderr(QStringLiteral("Cannot use profile \"%1\" in %2: %3")
                        .arg(AppProfile::current(), AppProfile::currentProfileDirectory(), error));
      return kProfileUnusableExitCode;
  }

  // The sign-in moves out of the shared store first; the profile then uses a
  // store of its own.
  migrateLegacyPrefs();
  useProfilePreferenceStore();
  return std::nullopt;
}

}  // namespace nolu
