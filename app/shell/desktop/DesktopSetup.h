#pragma once

#include "core/bootstrap/BootstrapPlan.h"
#include "core/bootstrap/InitStep.h"

#include <QCoroTask>

namespace nolu {

class Container;

// The composition of the desktop layer: the window, the tray and launch at
// start-up in the bootstrap; the title and tooltip that follow the signed-in
// user and the unread count; the updater after the first frame.

// The set-up of each desktop module; each registers its service.
StepFactory desktopWindowStep(Container& c);
StepFactory desktopTrayStep(Container& c);
StepFactory launchAtStartupStep(Container& c);
// Binds the window title and the tray tooltip to the signed-in user (every
// change, and once now) and to the unread total of the session list.
QCoro::Task<> followSignedInUser(Container& c);

// After the first frame.
StepFactory desktopAutoUpdaterStep(Container& c);
StepFactory appUpdateServiceStep(Container& c);
// The taps on notifications (the push-tap channel and the desktop's own
// notifications of new messages while the window is hidden).
StepFactory pushTapStep(Container& c);
// The deferred step of the share and QR sign-in links from the desktop and
// the scanner (after the QR services).
StepFactory deepLinkStep(Container& c);
// The deferred step of the push registration (empty here; a sign-out clears
// what an earlier registration left).
StepFactory pushRegistrationStep(Container& c);

}  // namespace nolu
