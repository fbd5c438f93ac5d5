/*
 * Fills the application-wide Platform with the desktop services, each registered under the
 * interface that callers ask for. installQtPlatform() comes first and creates them without a
 * window; attachMainWindow() later gives the window to the installed window control. File dialogs
 * find their parent through that same control.
 */
#include "core/platform/qt/QtPlatform.h"

#include "core/platform/JsonFilePreferenceStore.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Platform.h"
#include "core/platform/qt/DesktopPermissions.h"
#include "core/platform/qt/LaunchDeepLinks.h"
#include "core/platform/qt/NoCameraCapture.h"
#include "core/platform/qt/NoTrayHost.h"
#include "core/platform/qt/PackageManagedUpdater.h"
#include "core/platform/qt/PluginMediaPlayers.h"
#include "core/platform/qt/QtClipboard.h"
#include "core/platform/qt/QtConnectivity.h"
#include "core/platform/qt/QtFileDialogs.h"
#include "core/platform/qt/QtScreenInfo.h"
#include "core/platform/qt/QtUrlLauncher.h"
#include "core/platform/qt/QtWindowControl.h"
#include "core/platform/qt/XdgStartupLauncher.h"

namespace nolu {

void installQtPlatform(Clock& clock, const QStringList& arguments) {
  Platform& p = Platform::app();
  p.install<PreferenceStore>(std::make_unique<JsonFilePreferenceStore>(JsonFilePreferenceStore::defaultFilePath()));
  // Installed before the window control, which is constructed with this pointer.
  auto* screens = p.install<ScreenInfo>(std::make_unique<QtScreenInfo>());
  auto* window = p.install<WindowControl>(std::make_unique<QtWindowControl>(clock, screens));
  p.install<Tray>(std::make_unique<NoTrayHost>());
  p.install<UrlLauncher>(std::make_unique<QtUrlLauncher>());
  // Becomes null when the window control is destroyed, so the callback below then answers no
  // parent instead of following a dangling pointer.
  QPointer<WindowControl> windowControl(window);
  p.install<FileDialogs>(std::make_unique<QtFileDialogs>([windowControl]() -> QWindow* {
    // Evaluated for each dialog, so a window attached after installation is found. The cast is
    // needed because window() is not part of the WindowControl interface.
    auto* qt = qobject_cast<QtWindowControl*>(windowControl.data());
    return qt ? qt->window() : nullptr;
  }));
  p.install<Clipboard>(std::make_unique<QtClipboard>());
  p.install<Permissions>(std::make_unique<DesktopPermissions>());
  p.install<MediaCapture>(std::make_unique<NoCameraCapture>());
  // Creating this does not load the player library; that waits for the first player or
  // availability question.
  p.install<MediaPlayerFactory>(std::make_unique<PluginMediaPlayers>());
  p.install<Connectivity>(std::make_unique<QtConnectivity>());
  p.install<Updater>(std::make_unique<PackageManagedUpdater>());
  p.install<DeepLinks>(std::make_unique<LaunchDeepLinks>(arguments));
  p.install<NativeChannels>(std::make_unique<NativeChannels>());
  p.install<StartupLauncher>(std::make_unique<XdgStartupLauncher>());
}

void attachMainWindow(QWindow* window) {
  // With another WindowControl implementation installed the cast gives null and the window is not
  // attached.
  if (auto* control = qobject_cast<QtWindowControl*>(Platform::app().get<WindowControl>()))
    control->attachWindow(window);
}

}  // namespace nolu
