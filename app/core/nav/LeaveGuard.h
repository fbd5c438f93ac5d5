#pragma once

#include "core/wiring/Callback.h"

#include <functional>

namespace nolu {

// Asked before the page shown is left (covered, closed or replaced) or the
// program ends: true when unsaved work on it holds the way out. The user is
// then asked, and `proceed` runs once they let the work go; never when they
// keep it.
using LeaveGuard = Callback<bool(std::function<void()> proceed)>;

}  // namespace nolu
