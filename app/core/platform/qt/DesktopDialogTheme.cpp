/*
 * Keeps the choice of platform theme apart from the environment and plugin folder it depends on;
 * Qt reads the result while the application object is constructed.
 */
#include "core/platform/qt/DesktopDialogTheme.h"

#include <QDir>
#include <QLibraryInfo>
#include <QtGlobal>

namespace nolu {

std::optional<QString> desktopPlatformTheme(const QString& asked, bool portalThemeInstalled) {
  // A value of blanks counts as unset: " " with the plugin installed still selects the portal
  // theme.
  if (!asked.trimmed().isEmpty() || !portalThemeInstalled) return std::nullopt;
  return QStringLiteral("xdgdesktopportal");
}

void chooseDesktopPlatformTheme() {
#if defined(Q_OS_LINUX)
  const QDir themes(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes"));
  const bool portal = !themes.entryList({QStringLiteral("*xdgdesktopportal*")}, QDir::Files).isEmpty();
  if (const auto theme = desktopPlatformTheme(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"), portal))
    qputenv("QT_QPA_PLATFORMTHEME", theme->toUtf8());
#endif
}

}  // namespace nolu
