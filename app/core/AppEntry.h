#pragma once

#include <QStringList>
#include <future>
#include <optional>

class QQmlApplicationEngine;

namespace nolu {

// The module's entry. Runs everything that must happen before the first
// screen; returns an exit code when the process must end now (invalid
// profile, another instance serves this profile), nothing to go on.
std::optional<int> appMain(const QStringList& arguments);

// A signed-in start makes the IM link's socket before its first frame, and
// the socket loads the TLS backend (and the TLS library): when the profile
// holds a session, that load starts now on a thread of its own, to overlap
// the root view's load. The login page needs none of it before its first
// frame. The caller keeps the result until the application ends.
std::future<void> loadTlsBackendIfSignedIn();

// Loads the root view into the engine. The window stays hidden until its
// first frame is ready.
bool runAppRoot(QQmlApplicationEngine& engine);

}  // namespace nolu
