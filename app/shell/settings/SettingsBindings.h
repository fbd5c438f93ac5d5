#pragma once

#include "core/routes/RouteEntry.h"

#include <memory>

namespace nolu {

class BindingScope;

// The me tab's controller, registered lazily by the home route and found by
// the tab's page (SettingsViews.meTab).
void bindMeTab(BindingScope& scope);

// The bindings of the settings pages: "/settings" (accountSettings), the
// notification pages (notificationWatcher, agentNotifications) and the about,
// help and privacy pages (settingsLinks).
std::shared_ptr<RouteBinding> makeSettingsRouteBinding(const QString& bindingName);

}  // namespace nolu
