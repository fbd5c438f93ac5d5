/*
 * Numbers menu items on installation and turns a clicked id back into its item for the trayEvent
 * signal.
 */
#include "core/platform/Tray.h"

namespace nolu {

namespace {
int nextMenuItemId() {
  static int next = 0;
  return ++next;
}
}  // namespace

PlatformResult<QList<TrayMenuItem>> Tray::setContextMenu(QList<TrayMenuItem> items) {
  for (TrayMenuItem& item : items) item.id = nextMenuItemId();
  auto installed = installContextMenu(items);
  if (!installed) return installed.error();
  // Stored only after success, so a failed installation leaves clicks resolving against the
  // previous menu.
  menu_ = items;
  return items;
}

void Tray::deliverMenuClick(int id) {
  for (const TrayMenuItem& item : menu_) {
    if (item.id == id && !item.separator) {
      Q_EMIT trayEvent(TrayEvent{TrayEvent::Kind::MenuItemClicked, item});
      return;
    }
  }
}

}  // namespace nolu
