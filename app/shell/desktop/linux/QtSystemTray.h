#pragma once

#include "core/platform/Tray.h"

#include <QIcon>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace nolu {

// The tray icon on Qt's system tray (a StatusNotifierItem over D-Bus where
// the desktop offers a host, the XEmbed tray elsewhere). Without any tray
// host every call fails as unavailable and the program runs without it. The
// host shows the context menu itself on a right click.
class QtSystemTray : public Tray {
  Q_OBJECT
 public:
  explicit QtSystemTray(QObject* parent = nullptr);
  ~QtSystemTray() override;

  bool isAvailable() const override;
  PlatformResult<> setIcon(const QString& assetPath) override;
  PlatformResult<> setToolTip(const QString& text) override;
  PlatformResult<> popUpContextMenu() override;
  PlatformResult<> setBadgeCount(qint64 count) override;

  // What is shown, for tests and screenshots.
  QString toolTip() const;
  QIcon icon() const;
  QMenu* menu() const { return menu_.get(); }

  // The icon with the unread count drawn on it (none for 0).
  static QIcon badgedIcon(const QIcon& base, qint64 count);

 protected:
  PlatformResult<> installContextMenu(const QList<TrayMenuItem>& items) override;

 private:
  PlatformResult<> requireHost() const;
  void applyIcon();

  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QIcon base_;
  qint64 badge_ = 0;
};

}  // namespace nolu
