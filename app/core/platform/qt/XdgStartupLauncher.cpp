/*
 * Turns launch at login on and off by writing or deleting one desktop entry file; no enabled flag
 * is kept in memory, so the folder is the sole record. configure() has to succeed first, since the
 * entry's file name and command both come from it and the other operations fail without it.
 * enable() quotes each argument, joins them into one command and escapes that as a string value
 * before saving.
 */
#include "core/platform/qt/XdgStartupLauncher.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace nolu {

namespace {

// Quotes one argument of the Exec key as the desktop entry format wants.
QString quoteExecArgument(QString arg) {
  static const QRegularExpression reserved(QStringLiteral("[\\s\"'\\\\><~|&;$*?#()`]"));
  // Doubled before the early return, because a lone % starts a field code even in an unquoted
  // argument: 50% becomes 50%%.
  arg.replace(u'%', QStringLiteral("%%"));
  if (!arg.contains(reserved)) return arg;
  // Backslashes go first, or those added for the other characters would be doubled too.
  // escapeValue() later adds its own layer: a$b becomes "a\$b" here and "a\\$b" in the file.
  arg.replace(u'\\', QStringLiteral("\\\\"))
      .replace(u'"', QStringLiteral("\\\""))
      .replace(u'`', QStringLiteral("\\`"))
      .replace(u'$', QStringLiteral("\\$"));
  return u'"' + arg + u'"';
}

// Escapes a string value so that a line break cannot start a new key.
QString escapeValue(QString value) {
  return value.replace(u'\\', QStringLiteral("\\\\"))
      .replace(u'\n', QStringLiteral("\\n"))
      .replace(u'\r', QStringLiteral("\\r"));
}

}  // namespace

XdgStartupLauncher::XdgStartupLauncher(QString autostartFolder) : folder_(std::move(autostartFolder)) {
  if (folder_.isEmpty())
    folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgStartupLauncher::entryPath() const {
  QString name = config_.appName.isEmpty() ? QStringLiteral("nolu") : config_.appName;
  // My App gives My_App.desktop; a slash is replaced too, so the entry stays directly inside the
  // folder.
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
  return folder_ + u'/' + name + QStringLiteral(".desktop");
}

PlatformResult<> XdgStartupLauncher::configure(const StartupLaunchConfig& config) {
  // Refused before anything is assigned, so an earlier configuration stays in force.
  if (config.appPath.isEmpty()) return PlatformError::failed(QStringLiteral("no application path"));
  config_ = config;
  configured_ = true;
  return {};
}

PlatformResult<bool> XdgStartupLauncher::isEnabled() const {
  if (!configured_) return PlatformError::failed(QStringLiteral("launcher not configured"));
  QFile file(entryPath());
  // A missing or unreadable entry counts as disabled, not as an error.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QString content = QString::fromUtf8(file.readAll());
  return !content.contains(
      QRegularExpression(QStringLiteral("^Hidden\\s*=\\s*true\\s*$"), QRegularExpression::MultilineOption));
}

PlatformResult<> XdgStartupLauncher::enable() {
  if (!configured_) return PlatformError::failed(QStringLiteral("launcher not configured"));
  if (!QDir().mkpath(folder_)) return PlatformError::failed(QStringLiteral("cannot create %1").arg(folder_));
  QStringList exec{quoteExecArgument(config_.appPath)};
  for (const QString& a : config_.arguments) exec.append(quoteExecArgument(a));
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=%1\n"
                            "Exec=%2\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(escapeValue(config_.appName), escapeValue(exec.join(u' ')));
  // The old entry stays in place until commit() replaces it, and commit() also reports a failed
  // write.
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) return PlatformError::failed(file.errorString());
  file.write(entry.toUtf8());
  if (!file.commit()) return PlatformError::failed(file.errorString());
  return {};
}

PlatformResult<> XdgStartupLauncher::disable() {
  if (!configured_) return PlatformError::failed(QStringLiteral("launcher not configured"));
  QFile file(entryPath());
  // An entry that is already gone is success, so disabling twice is fine.
  if (file.exists() && !file.remove()) return PlatformError::failed(file.errorString());
  return {};
}

}  // namespace nolu
