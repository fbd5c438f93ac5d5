#pragma once

#include "core/bootstrap/InitStep.h"
#include "system/connector/SystemTabController.h"

#include <QString>

class QQmlEngine;

namespace nolu {

class Container;
class PreferenceStore;
class SystemTabAssembly;

// The exact connector version a fresh installation takes.
inline constexpr const char* kConnectorPinnedVersion = "1.0.0";

// The connector's settings: the loopback ports and the npm registry from the
// preferences (the Parts' defaults otherwise), the pinned version, the
// connector's token file under $NOLU_CONNECTOR_HOME (else ~/.nolu-connector),
// and the watch: off under the test harness unless NOLU_CONNECTOR_WATCH=1.
ConnectorSettings connectorSettingsFrom(const PreferenceStore* prefs);

// Preference keys of the settings.
inline constexpr const char* kConnectorHealthPortKey = "system.connector_health_port";
inline constexpr const char* kConnectorApiPortKey = "system.connector_api_port";
inline constexpr const char* kConnectorRegistryKey = "system.connector_registry";

// The desktop step that makes and registers the one SystemTabController
// (permanent: its poll and watchdog run for the whole process).
StepFactory systemTabStep(Container& c);

// The assembly of the running app, made on first use (null without a toast
// service); the controller of it, null before it is made.
SystemTabAssembly* systemTabAssemblyOf(Container& c);
SystemTabController* systemTabControllerOf(Container& c);

// Gives the engine the system tab's views over the registered controller
// (none registered: the step failed, and the tab's views are not provided).
void provideSystemViews(QQmlEngine& engine, Container& c);

}  // namespace nolu
