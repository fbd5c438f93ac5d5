/*
 * Takes a window control through initialize, restore, show and focus, and stops at the first step
 * that fails.
 */
#include "shell/entry/WindowFront.h"

#include "core/DiagnosticLog.h"
#include "core/platform/Platform.h"
#include "core/platform/WindowControl.h"

namespace nolu {

bool bringWindowToFront() { return bringWindowToFront(Platform::app().get<WindowControl>()); }

bool bringWindowToFront(WindowControl* control) {
  // Gives back false, so that each step can log its reason and leave in one statement.
  const auto failed = [](const QString& why) {
    diagnosticLog(QStringLiteral("⚠️ Bring window to front failed: ") + why);
    return false;
  };
  if (!control) return failed(QStringLiteral("no window control installed"));
  if (auto r = control->initialize(); !r) return failed(r.error().message);
  if (control->isMinimized()) {
    if (auto r = control->restore(); !r) return failed(r.error().message);
  }
  if (auto r = control->show(); !r) return failed(r.error().message);
  if (auto r = control->focus(); !r) return failed(r.error().message);
  return true;
}

}  // namespace nolu
