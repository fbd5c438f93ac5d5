// Process entry of nolu: creates the application, hands the arguments to the
// application module and hosts its root view. No application logic lives here.
#include "TopLevelWindow.h"
#include "platform/PlatformRegistration.h"
#include "shell/AppEntry.h"
#include "shell/bootstrap/StartupProbe.h"
#include "shell/entry/FontPreload.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char** argv) {
  nolu::markStartupPhase("main");
  // A widgets application: the system tray icon and its menu are widgets.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nolu"));
  QApplication::setOrganizationName(QStringLiteral("nolu"));
  // No display name: Qt would add it to every window title, which already
  // names the program ("Nolu · Demo").
  QApplication::setDesktopFileName(QStringLiteral("nolu"));
  // The UI font loads on its own thread while the platform services and the
  // profile guard run; the entry waits for it before the first view.
  nolu::markStartupPhase("application");
  nolu::startChineseFontPreload();
  // Before the entry: the legacy migration reads the preference store.
  nolu::registerPlatformImplementations();

  if (auto exitCode = nolu::appMain(app.arguments())) return *exitCode;
  nolu::markStartupPhase("entry");

  QQmlApplicationEngine engine;
  nolu::markStartupPhase("engine");
  // The bootstrap runs while the root view loads; the window shows once the
  // view exists.
  nolu::runAppRoot(engine, [&engine](QQuickWindow* window) {
    if (!window) {
      std::fputs(engine.rootObjects().isEmpty() ? "nolu: the root view could not be loaded\n"
                                                : "nolu: the root view is not a window\n",
                 stderr);
      QCoreApplication::exit(1);
      return;
    }
    // The program's first bounds and its first-frame hooks, then the window
    // goes to the window service, which puts it where it was left and shows
    // it (or the start shows it, when the bootstrap ends without).
    nolu::runner::presentTopLevelWindow(window, qEnvironmentVariable("NOLU_SCREENSHOT"));
    nolu::attachMainWindow(window);
  });
  // The process ends when its window closes (the last window closed); hidden
  // in the tray it goes on.
  return app.exec();
}
