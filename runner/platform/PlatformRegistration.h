#pragma once

// The program's platform services. Header-only: the implementations live in
// the application library (core/platform/qt/), where the tests reach them.
#include "core/Clock.h"
#include "core/platform/qt/QtPlatform.h"

namespace nolu {

// Installs the Qt implementations of every platform interface; call right
// after creating the QGuiApplication and setting its names.
inline void registerPlatformImplementations() { installQtPlatform(Clock::app()); }

// Call with the root view's window once the engine has created it
// (attachMainWindow is declared in core/platform/qt/QtPlatform.h).

}  // namespace nolu
