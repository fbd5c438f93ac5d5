#pragma once

#include "core/platform/Tray.h"

namespace nolu {

// The tray of this build: the system tray icon needs Qt Widgets, which the
// program does not link, so there is no tray host. Every call fails with
// Kind::Unavailable; the program runs without a tray (close-to-tray then
// only hides the window until the program is started again, which brings it
// back through the single-instance activation).
class NoTrayHost : public Tray {
  Q_OBJECT
 public:
  using Tray::Tray;
  static QString reason() { return QStringLiteral("no tray host on this desktop"); }

  bool isAvailable() const override { return false; }
  PlatformResult<> setIcon(const QString&) override { return PlatformError::unavailable(reason()); }
  PlatformResult<> setToolTip(const QString&) override { return PlatformError::unavailable(reason()); }
  PlatformResult<> popUpContextMenu() override { return PlatformError::unavailable(reason()); }

 protected:
  PlatformResult<> installContextMenu(const QList<TrayMenuItem>&) override {
    return PlatformError::unavailable(reason());
  }
};

}  // namespace nolu
