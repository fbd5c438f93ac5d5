#include "shell/desktop/linux/DesktopPlatform.h"

#include "core/platform/Platform.h"
#include "shell/desktop/linux/FreedesktopNotifications.h"
#include "shell/desktop/linux/QtSystemTray.h"

#include <QDBusConnection>

namespace nolu {

void installDesktopPlatform() {
  Platform& p = Platform::app();
  p.install<Tray>(std::make_unique<QtSystemTray>());
  p.install<DesktopNotifications>(std::make_unique<FreedesktopNotifications>(
      QDBusConnection::sessionBus(), QStringLiteral("Nolu"), QStringLiteral("nolu")));
}

}  // namespace nolu
