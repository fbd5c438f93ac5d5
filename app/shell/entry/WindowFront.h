#pragma once

namespace nolu {

class WindowControl;

// Restores (when minimised), shows and focuses the main window through the
// window control, by default the one installed in Platform. Failures are
// logged ("⚠️ Bring window to front failed: ...").
bool bringWindowToFront();
bool bringWindowToFront(WindowControl* control);

}  // namespace nolu
