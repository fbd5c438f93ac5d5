#pragma once

#include <QString>

class QQuickWindow;

namespace nolu::runner {

// Gives the root view's window its first bounds and title: an outer frame of
// 1280 × 720 at (10, 10), in logical pixels (Qt scales them by the screen's
// DPI), titled "Nolu", still hidden. It appears only with its first frame,
// so nobody sees an unpainted window: where the platform shows a window
// before its content, it is mapped fully transparent and made opaque by the
// first presented frame. The window service may place it anew before that;
// whoever shows it first (the window service, or showTopLevelWindow) shows
// it at its first frame.
// With a screenshot path, the first frame is also saved there as a PNG and
// the program ends (exit code 0 when saved, 1 otherwise): how tests and
// people look at the window without a screen-capture tool.
// With NOLU_HOST_PROBE=1 it reports the window on standard output when it
// is prepared and at its first frame:
//   nolu-window created x=<x> y=<y> width=<w> height=<h> title=<title> visible=<0|1>
//   nolu-window first-frame seen-before=<0|1> x=… y=… width=… height=… dpr=<device pixel ratio>
// (outer bounds in logical pixels; seen-before: it was visible and opaque
// before that frame, on a platform that shows windows before their content).
void presentTopLevelWindow(QQuickWindow* window, const QString& screenshotPath = {});

// Shows the window unless it shows already: once its content is loaded the
// window shows, whether the start's window set-up has placed it yet or not.
void showTopLevelWindow(QQuickWindow* window);

}  // namespace nolu::runner
