#pragma once

namespace nolu {

// Installs the desktop services of this platform into Platform::app() over
// the Qt ones: the system tray icon and the desktop's notifications. Call
// after installQtPlatform, with the QApplication made.
void installDesktopPlatform();

}  // namespace nolu
