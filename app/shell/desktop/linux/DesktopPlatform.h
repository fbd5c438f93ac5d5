#pragma once

#include <QString>

namespace nolu {

// Installs the desktop services of this platform into Platform::app() over
// the Qt ones: the system tray icon, the desktop's notifications and, for a
// program kept in a folder of the user's own, the signed-feed updater. Call
// after installQtPlatform, with the QApplication made.
void installDesktopPlatform();

// Whether the program in this folder belongs to the system's packages (they
// update it; the program does not update itself there).
bool installedByPackageManager(const QString& programFolder);

}  // namespace nolu
