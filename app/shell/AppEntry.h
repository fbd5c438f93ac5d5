#pragma once

#include <QStringList>
#include <functional>
#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace nolu {

// The module's entry, given the command line after the program name. Runs
// everything that must happen before the first screen; returns an exit code
// when the process must end now (invalid profile, another instance serves
// this profile), nothing to go on.
std::optional<int> appMain(const QStringList& arguments);

// Starts the bootstrap and loads the root view into the engine (once the UI
// font started by the entry is in place) without blocking; `loaded` gets the
// view's window from the event loop, or null when the view could not be
// loaded. The window stays hidden until the caller shows it. After the first
// frame the image plugins load on a thread of their own, and on a likely
// signed-in start the TLS backend is set up on another (the work that waits
// for the first route waits for that one as well).
void runAppRoot(QQmlApplicationEngine& engine, std::function<void(QQuickWindow*)> loaded);

// After the root view's engine (and the shell it held) went, while the
// application object still stands: the network's threads end, closing the
// connections they kept (a TLS one cannot close once the application object
// is gone).
void endApp();

}  // namespace nolu
