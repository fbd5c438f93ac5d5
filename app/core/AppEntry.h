#pragma once

#include <QStringList>
#include <optional>

class QQmlApplicationEngine;

namespace nolu {

// The module's entry. Runs everything that must happen before the first
// screen; returns an exit code when the process must end now (invalid
// profile, another instance serves this profile), nothing to go on.
std::optional<int> appMain(const QStringList& arguments);

// Loads the root view into the engine. The window stays hidden until its
// first frame is ready.
bool runAppRoot(QQmlApplicationEngine& engine);

}  // namespace nolu
