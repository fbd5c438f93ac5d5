#pragma once

#include <QStringList>

namespace nolu::runner {

// The command line after the program name, as the application module gets
// it: every argument as typed, in its place, nothing added or taken away
// (Qt's own options stay too, though Qt also reads them). An argument that
// is not valid UTF-8 comes through as an empty string. Read before the
// application object exists: that removes the options it recognises from
// argv.
QStringList moduleArguments(int argc, char** argv);

}  // namespace nolu::runner
