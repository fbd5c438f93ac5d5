#pragma once

// The program's platform services. Header-only: the implementations live in
// the application library (core/platform/qt/, shell/desktop/linux/), where
// the tests reach them.
#include "core/Clock.h"
#include "core/platform/qt/QtPlatform.h"
#include "shell/desktop/linux/DesktopPlatform.h"

#include <QStringList>

namespace nolu {

// Installs one implementation of every platform interface the module uses:
// the Qt ones, then the desktop's own over them (tray, notifications, the
// updater of a program in the user's own folder). Call right after creating
// the QApplication and setting its names, before the module's entry; the
// deep links are read from the module's `arguments`.
//
// The native services the program provides, and which interface serves each:
//   deep links            DeepLinks (the command line; a second start hands
//                         its link over the activation socket)
//   auto updater          Updater (the signed feed; the package manager's
//                         for an installed program)
//   network connectivity  Connectivity
//   file drop             none: Qt Quick's DropArea receives dropped files
//   file selector         FileDialogs
//   media engine          MediaCapture, MediaPlayerFactory
//   media room client     none yet: the calls' own client (GStreamer,
//                         a room server) is written with the calls
//   pasteboard            Clipboard
//   permissions           Permissions
//   screen information    ScreenInfo
//   crash reporter        none: nothing is registered for it
//   tray                  Tray
//   URL launcher          UrlLauncher
//   window manager        WindowControl
// and beyond those: PreferenceStore, NativeChannels, StartupLauncher,
// DesktopNotifications.
inline void registerPlatformImplementations(const QStringList& arguments) {
  installQtPlatform(Clock::app(), arguments);
  installDesktopPlatform();
}

// Call with the root view's window once the engine has created it
// (attachMainWindow is declared in core/platform/qt/QtPlatform.h).

}  // namespace nolu
