#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

namespace nolu::test {

// The engine's reports that a part of a scene was never made: a component
// that could not be instantiated (under Qt 6.4 a bound inline component that
// a view or loader makes in a context of its own), or a view that could not
// hand its delegates their context properties. The items are silently
// missing, so every test fails on them.
bool isQmlComponentFault(const QString& message);

// Installs the handler that fails the running test on such a report (every
// message still goes on to the handler before it).
void failTestsOnQmlComponentFaults();

}  // namespace nolu::test
