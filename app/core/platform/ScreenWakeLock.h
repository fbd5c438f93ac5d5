#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QString>

namespace nolu {

// Keeps the screen awake (during a call). Optional at run time: a desktop
// whose session has no screen saver service answers Unavailable, and the
// caller goes on without it.
class ScreenWakeLock {
 public:
  virtual ~ScreenWakeLock() = default;
  virtual QCoro::Task<PlatformResult<>> enable() = 0;
  virtual QCoro::Task<PlatformResult<>> disable() = 0;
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
