#pragma once

// The program's platform services. Header-only: the implementations live in
// the application library (core/platform/qt/, shell/desktop/linux/), where
// the tests reach them.
#include "core/Clock.h"
#include "core/platform/qt/QtPlatform.h"
#include "shell/desktop/linux/DesktopPlatform.h"

namespace nolu {

// Installs the Qt implementations of every platform interface, then the
// desktop's own (tray, notifications, updater); call right after creating
// the QApplication and setting its names.
inline void registerPlatformImplementations() {
  installQtPlatform(Clock::app());
  installDesktopPlatform();
}

// Call with the root view's window once the engine has created it
// (attachMainWindow is declared in core/platform/qt/QtPlatform.h).

}  // namespace nolu
