#pragma once

#include "EngineView.h"

#include <functional>

namespace nolu::win {

// The thread's message loop: dispatches until the quit message; returns its
// exit code.
int runMessageLoop();

// The program's entry after the system started it: the parent's console (or
// none), the COM apartment, the project of the "data" folder with the
// command line's arguments unchanged, the window "Nolu" at (10, 10) of
// 1280 × 720 logical units hosting the engine, then `messageLoop` until the
// window is closed. Returns 0 after a normal run, 1 when the window could
// not be made.
int runHost(Engine& engine, const std::function<int()>& messageLoop = runMessageLoop);

}  // namespace nolu::win
