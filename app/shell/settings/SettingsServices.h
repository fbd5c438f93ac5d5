#pragma once

#include "core/bootstrap/InitStep.h"
#include "settings/account/ChatSettingsSection.h"

namespace nolu {

class AppLocaleSwitcher;
class Container;
class NotificationGate;
class NotificationPrefsService;
class UserSettingsService;

// The settings subsystem's services. The deferred start makes them after the
// first frame; a page that opens earlier makes them at once (the deferred
// step then finds them registered and builds nothing).
UserSettingsService& userSettingsService(Container& container);
NotificationPrefsService& notificationPrefsService(Container& container);
// The app language switch (the settings page, the server's preference).
AppLocaleSwitcher& appLocaleSwitcher(Container& container);
// What the desktop notifications ask before they show one.
NotificationGate& notificationGate(Container& container);

// The deferred start's rows.
StepFactory userSettingsStep(Container& container);
StepFactory notificationPrefsStep(Container& container);

// The agent list of the chat settings' agent pickers: the agent service's,
// made on first use and kept.
SettingsAgentSource& settingsAgentSource(Container& container);

}  // namespace nolu
