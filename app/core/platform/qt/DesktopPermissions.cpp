#include "core/platform/qt/DesktopPermissions.h"

#include <QProcess>
#include <QStandardPaths>

#include <optional>
#include <utility>

namespace nolu {
namespace {

// The notification panels of the desktops that have one (GNOME's, KDE's,
// Xfce's); other desktops have no common one.
struct NotificationPanel {
  const char* program;
  const char* argument;  // none: the program is the panel
};
constexpr NotificationPanel kNotificationPanels[] = {
    {"gnome-control-center", "notifications"},
    {"systemsettings", "kcm_notifications"},
    {"xfce4-notifyd-config", nullptr},
};

// The first panel installed here: its program's path and arguments.
std::optional<std::pair<QString, QStringList>> installedNotificationPanel() {
  for (const NotificationPanel& panel : kNotificationPanels) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(panel.program));
    if (path.isEmpty()) continue;
    QStringList arguments;
    if (panel.argument) arguments << QString::fromLatin1(panel.argument);
    return std::pair{path, arguments};
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<bool> DesktopPermissions::openSettings(Permission permission) {
  if (permission != Permission::Notifications) co_return false;
  const auto panel = installedNotificationPanel();
  co_return panel&& QProcess::startDetached(panel->first, panel->second);
}

bool DesktopPermissions::canOpenSettings(Permission permission) const {
  return permission == Permission::Notifications && installedNotificationPanel().has_value();
}

}  // namespace nolu
