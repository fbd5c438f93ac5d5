#include "core/platform/qt/DesktopPermissions.h"

#include <QProcess>
#include <QStandardPaths>

namespace nolu {

QCoro::Task<bool> DesktopPermissions::openSettings(Permission permission) {
  if (permission != Permission::Notifications) co_return false;
  // GNOME's and KDE's notification panels; other desktops have no common one.
  const std::pair<const char*, QStringList> panels[] = {
      {"gnome-control-center", {QStringLiteral("notifications")}},
      {"systemsettings", {QStringLiteral("kcm_notifications")}},
  };
  for (const auto& [program, arguments] : panels) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (!path.isEmpty() && QProcess::startDetached(path, arguments)) co_return true;
  }
  co_return false;
}

}  // namespace nolu
