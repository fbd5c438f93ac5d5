#pragma once

#include "core/platform/PlatformResult.h"
#include "core/platform/Tray.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

// The icon in the system tray: its tooltip follows the window's title (user
// and unread count), a left click brings the window back, and its menu shows
// the window, checks for updates or ends the program. The actions find their
// services when clicked (the updater exists only after the first frame).
class DesktopTray : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kIconAsset = "assets/icons/tray_icon.svg";

  struct Deps {
    std::function<void()> showWindow;  // empty: not registered (nothing happens)
    std::function<void()> quit;
    // The interactive update check; none: the updater is not registered yet.
    std::function<std::optional<QCoro::Task<PlatformResult<>>>()> checkForUpdates;
    std::function<void(const QString& text)> errorToast;
  };

  DesktopTray(Tray& tray, QString profileName, Deps deps, QObject* parent = nullptr);

  // Icon, tooltip without a label, the menu, then the click listener. Fails
  // when the tray cannot show (no tray host): the program goes on without.
  PlatformResult<> init();
  PlatformResult<> setIcon();
  void setTooltipLabel(const std::optional<QString>& label);
  void setUnreadCount(qint64 count);
  QString tooltip() const { return tooltip_; }
  PlatformResult<> buildMenu();
  void onTrayEvent(const TrayEvent& event);
  void checkForUpdates();

 private:
  QCoro::Task<> runUpdateCheck(QCoro::Task<PlatformResult<>> check);
  void applyTooltip();

  QPointer<Tray> tray_;
  QString profile_;
  Deps deps_;
  std::optional<QString> label_;
  qint64 unread_ = 0;
  QString tooltip_;
};

}  // namespace nolu
