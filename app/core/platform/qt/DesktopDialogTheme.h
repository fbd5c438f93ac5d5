#pragma once

#include <QString>
#include <optional>

namespace nolu {

// Which Qt platform theme the program asks for, so that file dialogs are the
// desktop's own: the portal theme (which shows the desktop portal's file
// chooser where one runs, and the desktop's theme's dialogs, GTK's on GNOME,
// where none does) when its plugin is installed and the user named no theme
// of their own. None: Qt's default choice stands.
std::optional<QString> desktopPlatformTheme(const QString& asked, bool portalThemeInstalled);

// Applies that choice to the process (QT_QPA_PLATFORMTHEME), before the
// application object exists. Linux only; elsewhere it does nothing.
void chooseDesktopPlatformTheme();

}  // namespace nolu
