#pragma once

#include <QStringList>

class QWindow;

namespace nolu {

class Clock;

// Installs this platform's implementations into Platform::app(): the JSON
// preference store in the application support folder, window control, the
// tray (none: no tray host), URL launcher, file dialogs, clipboard,
// permissions, screens, connectivity, updater, deep links, native channels
// and the start-up launcher. Call once, after the QGuiApplication exists and
// its names are set. The window control's settle timers run on `clock`; the
// deep links come from `arguments`, the command line after the program.
void installQtPlatform(Clock& clock, const QStringList& arguments);

// Hands the program's top-level window to the window control (and through it
// to the file dialogs).
void attachMainWindow(QWindow* window);

}  // namespace nolu
