/*
 * Shows a tray icon with a menu and an unread badge through QSystemTrayIcon, and reports clicks as
 * tray events. The plain icon and the count are kept apart, and applyIcon() draws the shown icon
 * from both whenever either changes, so they may be set in any order. Calls that need a tray host
 * check for one first and return an error without it.
 */
#include "shell/desktop/linux/QtSystemTray.h"

#include <QAction>
#include <QFile>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace nolu {

namespace {
PlatformError noHost() { return PlatformError::unavailable(QStringLiteral("no tray host on this desktop")); }
}  // namespace

QtSystemTray::QtSystemTray(QObject* parent) : Tray(parent), menu_(std::make_unique<QMenu>()) {
  icon_ = std::make_unique<QSystemTrayIcon>();
  // The icon does not own the menu. menu_ is declared before icon_, so the icon is destroyed first
  // and never points at a deleted menu.
  icon_->setContextMenu(menu_.get());
  // Qt reports a finished activation, not the press and release, so each one is sent on as a down
  // and up pair.
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
      case QSystemTrayIcon::DoubleClick:
        Q_EMIT trayEvent(TrayEvent{TrayEvent::Kind::LeftButtonDown, {}});
        Q_EMIT trayEvent(TrayEvent{TrayEvent::Kind::LeftButtonUp, {}});
        return;
      case QSystemTrayIcon::Context:
        Q_EMIT trayEvent(TrayEvent{TrayEvent::Kind::RightButtonDown, {}});
        Q_EMIT trayEvent(TrayEvent{TrayEvent::Kind::RightButtonUp, {}});
        return;
      default:
        return;
    }
  });
}

QtSystemTray::~QtSystemTray() {
  if (icon_) icon_->hide();
}

bool QtSystemTray::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

PlatformResult<> QtSystemTray::requireHost() const {
  if (!isAvailable()) return noHost();
  return {};
}

PlatformResult<> QtSystemTray::setIcon(const QString& assetPath) {
  if (PlatformResult<> host = requireHost(); !host) return host;
  const QString resource = QStringLiteral(":/") + assetPath;
  // Checked before base_ changes, so a wrong path leaves the earlier icon in place.
  if (!QFile::exists(resource)) return PlatformError::failed(QStringLiteral("no tray icon at ") + assetPath);
  base_ = QIcon(resource);
  applyIcon();
  icon_->show();
  return {};
}

PlatformResult<> QtSystemTray::setToolTip(const QString& text) {
  if (PlatformResult<> host = requireHost(); !host) return host;
  icon_->setToolTip(text);
  return {};
}

PlatformResult<> QtSystemTray::popUpContextMenu() {
  // The host opens the menu on the right click itself; opening it here too
  // would show it twice.
  return requireHost();
}

PlatformResult<> QtSystemTray::setBadgeCount(qint64 count) {
  // Needs no host: the count is stored even before there is an icon, and the next setIcon() draws
  // it. Negative counts become 0, which means no badge.
  badge_ = std::max<qint64>(0, count);
  applyIcon();
  return {};
}

QString QtSystemTray::toolTip() const { return icon_->toolTip(); }
QIcon QtSystemTray::icon() const { return icon_->icon(); }

void QtSystemTray::applyIcon() {
  if (base_.isNull()) return;
  icon_->setIcon(badgedIcon(base_, badge_));
}

QIcon QtSystemTray::badgedIcon(const QIcon& base, qint64 count) {
  if (count <= 0) return base;
  QIcon out;
  const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
  // Each size is drawn separately, so the ring and digits are not scaled from another size.
  for (const int side : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap = base.pixmap(side, side);
    if (pixmap.isNull()) continue;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A white-ringed dot in the top right corner, the count inside once the
    // icon is large enough to read it.
    const qreal diameter = side * 0.56;
    // At side 32 the dot is 17.92 wide and starts at x 14.08, touching the top and right edges.
    const QRectF dot(side - diameter, 0, diameter, diameter);
    painter.setPen(QPen(Qt::white, std::max(1.0, side / 16.0)));
    painter.setBrush(QColor(0xD6, 0x28, 0x28));
    painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    if (side >= 22) {
      QFont font;
      font.setBold(true);
      // Longer texts get a smaller font to fit the dot. At side 32, "7" is 12 pixels high, "42" is
      // 9 and "99+" is 7.
      font.setPixelSize(int(diameter * (text.size() > 2 ? 0.42 : text.size() > 1 ? 0.55 : 0.7)));
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(dot, Qt::AlignCenter, text);
    }
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    out.addPixmap(pixmap);
  }
  return out.isNull() ? base : out;
}

PlatformResult<> QtSystemTray::installContextMenu(const QList<TrayMenuItem>& items) {
  if (PlatformResult<> host = requireHost(); !host) return host;
  // Clearing deletes the menu's old actions along with their connections, so an id from the
  // earlier menu can no longer be delivered.
  menu_->clear();
  for (const TrayMenuItem& item : items) {
    if (item.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(item.label);
    const int id = item.id;
    connect(action, &QAction::triggered, this, [this, id] { deliverMenuClick(id); });
  }
  return {};
}

}  // namespace nolu
