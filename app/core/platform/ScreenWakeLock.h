#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>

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

}  // namespace nolu
