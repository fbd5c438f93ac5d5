#pragma once

#include "core/platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace nolu {

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Each carries the
// default action and an "open" button (invoking either reports "open"), or
// buttons of its own, reported by their ids.
// Without a service on the bus show() fails and nothing else happens.
class FreedesktopNotifications : public DesktopNotifications {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";

  // appName: what the desktop names the sender; desktopEntry: the id of the
  // program's desktop entry (its icon and name in the notification).
  FreedesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry, QObject* parent = nullptr);

  QCoro::Task<PlatformResult<quint32>> show(DesktopNotification notification) override;
  void withdraw(quint32 id) override;

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QString appName_;
  QString desktopEntry_;
  std::optional<bool> bodyMarkup_;  // asked once, at the first notification
};

}  // namespace nolu
