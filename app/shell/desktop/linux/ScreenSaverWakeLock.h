#pragma once

#include "core/platform/ScreenWakeLock.h"

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace nolu {

// The screen wake lock of a freedesktop session: Inhibit and UnInhibit of
// org.freedesktop.ScreenSaver on the session bus. A session without the
// service answers Unavailable.
class ScreenSaverWakeLock final : public ScreenWakeLock {
 public:
  static constexpr const char* kService = "org.freedesktop.ScreenSaver";
  static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
  static constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

  ScreenSaverWakeLock(QDBusConnection bus, QString appName, QString reason);
  QCoro::Task<PlatformResult<>> enable() override;
  QCoro::Task<PlatformResult<>> disable() override;
  bool isHeld() const { return cookie_.has_value(); }

 private:
  QDBusConnection bus_;
  QString appName_;
  QString reason_;
  std::optional<uint> cookie_;
};

}  // namespace nolu
