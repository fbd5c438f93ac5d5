// Process entry of nolu: creates the application, hands the command line to
// the application module and hosts its root view. No application logic
// lives here.
#include "ModuleArguments.h"
#include "TopLevelWindow.h"
#include "core/platform/qt/DesktopDialogTheme.h"
#include "platform/PlatformRegistration.h"
#include "shell/AppEntry.h"
#include "shell/bootstrap/StartupProbe.h"
#include "shell/entry/FontPreload.h"

#ifdef Q_OS_WIN
#include "windows/ProcessSetup.h"
#endif

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char** argv) {
  nolu::markStartupPhase("main");
#ifdef Q_OS_WIN
  // Output goes to the console of a command prompt that started the program
  // (none from the desktop); the UI thread is a single-threaded COM
  // apartment, as the system's dialogs and drag and drop need.
  nolu::win::attachConsole();
  nolu::win::enterComApartment();
#endif
  // Before the application object, which takes the options it recognises
  // out of argv: the module gets the command line as it was typed.
  const QStringList arguments = nolu::runner::moduleArguments(argc, argv);
  // The desktop's own file dialogs (its portal's, else its theme's).
  nolu::chooseDesktopPlatformTheme();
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
  // Before the module starts: the legacy migration reads the preference
  // store, and the module reaches the platform only through these.
  nolu::registerPlatformImplementations(arguments);

  if (auto exitCode = nolu::appMain(arguments)) return *exitCode;
  nolu::markStartupPhase("entry");

  int exitCode = 0;
  {
    QQmlApplicationEngine engine;
    nolu::markStartupPhase("engine");
    // The bootstrap runs while the root view loads; the window shows once the
    // view exists, with its first frame.
    nolu::runAppRoot(engine, [&engine](QQuickWindow* window) {
      if (!window) {
        // The view's own errors (a QML module that is not installed, …) are on
        // standard error already.
        if (!engine.rootObjects().isEmpty()) std::fputs("nolu: the root view is not a window\n", stderr);
        std::fputs("Failed to create view controller.\n", stderr);
        QCoreApplication::exit(1);
        return;
      }
      // The program's first bounds and its first-frame hooks; then the window
      // goes to the window service, which places it where it was left, and
      // shows with its first frame whether the service has placed it yet or not.
      nolu::runner::presentTopLevelWindow(window, qEnvironmentVariable("NOLU_SCREENSHOT"));
      nolu::attachMainWindow(window);
      nolu::runner::showTopLevelWindow(window);
    });
    // The message loop ends when the window closes (the last window closed);
    // hidden in the tray the program goes on.
    exitCode = app.exec();
  }
  // The engine and the shell it held are gone; the application object is not.
  nolu::endApp();
#ifdef Q_OS_WIN
  nolu::win::leaveComApartment();
#endif
  return exitCode;
}
