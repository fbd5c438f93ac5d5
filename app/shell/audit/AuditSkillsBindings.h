#pragma once

#include "core/bootstrap/InitStep.h"
#include "core/routes/RouteEntry.h"

#include <QString>
#include <memory>

class QQmlEngine;

namespace nolu {

class Container;

// The bindings of the agent audit, skill and eggs pond pages:
// "/audit/detail" (auditDetailPage).
std::shared_ptr<RouteBinding> makeAuditSkillsRouteBinding(const QString& bindingName);

// The eggs pond tab's views for an engine: its controller, registered on the
// tab's first showing over the registered EggMarketService.
void provideAuditSkillsViews(QQmlEngine& engine, Container& c);

// The deferred step of the eggs pond's market: the service with its client
// (connect 10 s, receive 15 s), attached to AuthService in its init.
StepFactory eggMarketStep(Container& c);

// Opens the account's skill library (the settings row): its controller,
// made and registered on the first opening, starts a fetch; the sheet shows
// what it holds meanwhile.
void openSkillLibrary(Container& c);

}  // namespace nolu
