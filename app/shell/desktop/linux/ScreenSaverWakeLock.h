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

// A session with no wake lock at all (no session bus).
class NoScreenWakeLock final : public ScreenWakeLock {
 public:
  QCoro::Task<PlatformResult<>> enable() override {
    co_return PlatformError::unavailable(QStringLiteral("no screen wake lock here"));
  }
  QCoro::Task<PlatformResult<>> disable() override { co_return PlatformResult<>::success(); }
};

}  // namespace nolu
