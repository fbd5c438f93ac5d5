#pragma once

#include "core/bootstrap/InitStep.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

class Clock;
class Container;

// One desktop module (window, tray, launch at start-up, system tab): its
// set-up registers it. A required module's failure fails the bootstrap; an
// optional one's is logged and the start goes on.
struct DesktopModuleStep {
  QString name;
  StepFactory factory;
  bool required = true;
};

struct LocaleLoad {
  std::optional<QString> savedLocale;
  QString error;  // empty: loaded
};

// Everything the bootstrap runs, as data; every field is given.
struct BootstrapPlan {
  // The services register in it.
  Ref<Container> container;
  // The steps' time-outs run on it.
  Ref<Clock> clock;

  InitStepSpec localDb;  // "LocalDb.initDatabaseFactory"
  InitStepSpec auth;     // "AuthService"
  // Started together after the auth service, in this order.
  std::vector<InitStepSpec> parallel;
  // Registers the call controller at once and permanently when absent.
  Callback<void(Container&)> registerCallController;
  std::vector<DesktopModuleStep> desktop;
  // Keeps the window title and the tray tooltip in step with the signed-in
  // user (runs after the tray when AuthService is registered).
  Callback<QCoro::Task<>(Container&)> followSignedInUser;
  // Whether a user is signed in (false when AuthService is not registered).
  Callback<bool(Container&)> isLoggedIn;
  // The saved locale and the translation tables, started at once and awaited
  // at the end.
  Callback<QCoro::Task<LocaleLoad>()> loadLocale;
};

// The plan the program runs.
BootstrapPlan defaultBootstrapPlan();

}  // namespace nolu
