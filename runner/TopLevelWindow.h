#pragma once

#include <QString>

class QQuickWindow;

namespace nolu::runner {

// Gives the root view's window its start geometry and title, and makes it
// appear only with its first frame, so the user never sees an unpainted
// window. Showing it is the window service's (or, without one, the start's).
// With a screenshot path, the first frame is also saved there as a PNG and
// the program ends (exit code 0 when saved, 1 otherwise): how tests and
// people look at the window without a screen-capture tool.
void presentTopLevelWindow(QQuickWindow* window, const QString& screenshotPath = {});

}  // namespace nolu::runner
