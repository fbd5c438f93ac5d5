/*
 * Keeps a cached on/off flag in step with the start-up entry that the launcher manages. init()
 * hands the launcher its configuration and then reads the flag back from it; setEnabled() changes
 * the entry first and the flag after. The flag moves only when the launcher reports success, so a
 * failed call leaves the earlier value.
 */
#include "core/desktop/LaunchAtStartupService.h"

#include "core/DiagnosticLog.h"

namespace nolu {

LaunchAtStartupService::LaunchAtStartupService(StartupLauncher* launcher, StartupLaunchConfig config, QObject* parent)
    : QObject(parent), launcher_(launcher), config_(std::move(config)) {}

StartupLaunchConfig LaunchAtStartupService::configFor(const QString& appName, const QString& packageName,
                                                      const QString& appPath, const QString& profileName) {
  StartupLaunchConfig config{appName, appPath, packageName, {}};
  // Name "App" with profile "work" gives the entry "App-work" and the argument "--profile=work";
  // an empty profile counts as "default".
  if (!profileName.isEmpty() && profileName != u"default") {
    config.appName = appName + u'-' + profileName;
    config.arguments = {QStringLiteral("--profile=") + profileName};
  }
  return config;
}

void LaunchAtStartupService::init() {
  if (!launcher_) {
    diagnosticLog(QStringLiteral("开机自启初始化失败: no start-up launcher"));
    return;
  }
  if (const PlatformResult<> configured = launcher_->configure(config_); !configured) {
    diagnosticLog(QStringLiteral("开机自启初始化失败: ") + configured.error().message);
    return;
  }
  const PlatformResult<bool> on = launcher_->isEnabled();
  if (!on) {
    diagnosticLog(QStringLiteral("开机自启初始化失败: ") + on.error().message);
    return;
  }
  // Set without emitting enabledChanged: whoever needs the first value reads enabled() after
  // init().
  enabled_ = on.value();
}

void LaunchAtStartupService::setEnabled(bool on) {
  if (!launcher_) {
    diagnosticLog(QStringLiteral("设置开机自启失败: no start-up launcher"));
    return;
  }
  const PlatformResult<> changed = on ? launcher_->enable() : launcher_->disable();
  if (!changed) {
    diagnosticLog(QStringLiteral("设置开机自启失败: ") + changed.error().message);
    return;
  }
  // The launcher has been called even when the value is the same; only the signal is held back.
  if (enabled_ == on) return;
  enabled_ = on;
  Q_EMIT enabledChanged(on);
}

}  // namespace nolu
