#pragma once

#include <QStringList>
#include <functional>
#include <future>
#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace nolu {

// The module's entry. Runs everything that must happen before the first
// screen; returns an exit code when the process must end now (invalid
// profile, another instance serves this profile), nothing to go on.
std::optional<int> appMain(const QStringList& arguments);

// Starts, on a thread of its own, a load that the likely first route makes
// before its first frame, so that it overlaps the root view's load. The
// first icon loaded from a file (login and home alike) makes Qt Quick ask for
// every image format, which loads all image plugins. (The TLS backend that a
// signed-in start's link and requests need is set up after the first frame,
// see runAppRoot.) The caller keeps the result until the application ends.
std::future<void> loadAheadOfFirstRoute();

// Starts the bootstrap and loads the root view into the engine (once the UI
// font started by the entry is in place) without blocking; `loaded` gets the
// view's window from the event loop, or null when the view could not be
// loaded. The window stays hidden until the caller shows it. On a likely
// signed-in start the TLS backend is set up on a thread after the first
// frame, and the work that waits for the first route waits for it as well.
void runAppRoot(QQmlApplicationEngine& engine, std::function<void(QQuickWindow*)> loaded);

}  // namespace nolu
