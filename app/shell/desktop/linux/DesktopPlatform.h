#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace nolu {

// Installs the desktop services of this platform into Platform::app() over
// the Qt ones: the system tray icon, the desktop's notifications and, for a
// program kept in a folder of the user's own, the signed-feed updater. Call
// after installQtPlatform, with the QApplication made.
void installDesktopPlatform();

class Platform;
// The file dialogs' own words (filter names, buttons) in the program's
// language, whichever it is when a dialog opens.
void giveFileDialogsTheirTexts(Platform& p);

// Whether the program in this folder belongs to the system's packages (they
// update it; the program does not update itself there).
bool installedByPackageManager(const QString& programFolder);

class Updater;
struct FolderUpdaterPlaces {
  QString downloadFolder;  // where verified releases are kept
  QString installFolder;   // the program's folder, handed to the installer
  std::function<void()> installerStarted;
};
// The signed-feed updater of a program kept in a folder of the user's own:
// it asks before installing, tells its refusals and progress as toasts and
// starts the verified installer on the program's folder.
std::unique_ptr<Updater> folderUpdater(FolderUpdaterPlaces places);

}  // namespace nolu
