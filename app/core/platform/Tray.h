#pragma once

#include "core/platform/PlatformResult.h"

#include <QList>
#include <QObject>
#include <QString>

namespace nolu {

// One entry of the tray's context menu. The id is assigned when the menu is
// installed and is unique within the process.
struct TrayMenuItem {
  QString key;    // empty for a separator
  QString label;  // fixed text as given by the caller
  bool separator = false;
  int id = 0;

  static TrayMenuItem item(QString key, QString label) { return {std::move(key), std::move(label), false, 0}; }
  static TrayMenuItem makeSeparator() { return {{}, {}, true, 0}; }
};

struct TrayEvent {
  enum class Kind { LeftButtonDown, LeftButtonUp, RightButtonDown, RightButtonUp, MenuItemClicked };
  Kind kind = Kind::LeftButtonDown;
  TrayMenuItem item;  // set for MenuItemClicked
};

// The icon in the system tray with its tooltip and context menu. A desktop
// without a tray host (many Linux desktops, Xvfb) reports isAvailable() false
// and every call fails with PlatformError::Kind::Unavailable; the program
// runs normally without it.
class Tray : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual bool isAvailable() const = 0;
  virtual PlatformResult<> setIcon(const QString& assetPath) = 0;
  virtual PlatformResult<> setToolTip(const QString& text) = 0;
  virtual PlatformResult<> popUpContextMenu() = 0;
  // The unread count drawn on the icon (0: none). A tray that cannot draw it
  // keeps the plain icon; the tooltip names the count anyway.
  virtual PlatformResult<> setBadgeCount(qint64 count) {
    Q_UNUSED(count);
    return {};
  }

  // Installs the menu, giving each item a fresh id; answers the items as
  // installed. Clicks are resolved against the menu installed last.
  PlatformResult<QList<TrayMenuItem>> setContextMenu(QList<TrayMenuItem> items);
  const QList<TrayMenuItem>& contextMenu() const { return menu_; }

 Q_SIGNALS:
  void trayEvent(const nolu::TrayEvent& event);

 protected:
  virtual PlatformResult<> installContextMenu(const QList<TrayMenuItem>& items) = 0;
  // For implementations: report a click of the item with this id. An id that
  // is not in the current menu delivers nothing.
  void deliverMenuClick(int id);

 private:
  QList<TrayMenuItem> menu_;
};

}  // namespace nolu
