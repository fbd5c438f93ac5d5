/*
 * Registers the controllers of the agent pages in a route's BindingScope, chosen by the route's
 * path. The agents list controller is registered for each route that comes here; one branch then
 * adds the controller the page itself needs and exposes it under a string key. The factories run
 * later, on the first look-up, so they capture the container's pointer and a copy of the route's
 * arguments, not the scope. Where a required service is not registered, the factory gives null.
 * The scopes, connections and context pages share one dependency struct and one template.
 */
#include "shell/agents/AgentPagesBinding.h"

#include "agents/access/AgentConnectionsController.h"
#include "agents/access/AgentContextController.h"
#include "agents/access/AgentScopesController.h"
#include "agents/categories/AgentCategoryController.h"
#include "agents/edit/AgentCreateController.h"
#include "agents/edit/AgentEditController.h"
#include "agents/introduction/InsertIdPickerController.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/service/AgentService.h"
#include "agents/setup/AgentSetupGuideController.h"
#include "agents/setup/QuickOnboardController.h"
#include "agents/tab/AgentsListController.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "shell/agents/AgentEditSetup.h"
#include "shell/agents/AgentGuidePages.h"
#include "shell/agents/AgentSetup.h"

#include <QTimer>

namespace nolu {
namespace {

// What the pages about one agent are handed.
std::optional<AgentAccessPageDeps> accessPageDeps(Container& container, const QVariant& arguments) {
  // The struct refers to a live AgentService, so a missing service is reported as no struct at all
  // rather than as one with a gap.
  AgentService* service = container.find<AgentService>();
  if (!service) return std::nullopt;
  AgentAccessPageDeps deps{
      .service = *service,
      .clock = Clock::app(),
      .texts = Translations::app(),
      .arguments = arguments,
      .toast = [](const QString& text, bool error) { showToast(text, error); },
      .close = &closeAgentPage,
      .confirm = &confirmOnAgentPage,
  };
  return deps;
}

// Works for a controller type that can be built from AgentAccessPageDeps alone. The
// "/agent/scopes" route, for example, calls it with AgentScopesController and the key
// "agentScopesController".
template <class T>
void exposeAccessPage(BindingScope& scope, const QString& key) {
  Container* container = &scope.container();
  // Copied now because the factory may run after this function has returned, when the scope
  // reference can no longer be relied on.
  const QVariant arguments = scope.route().arguments;
  // The return type is spelled out because the body returns both nullptr and a unique_ptr, from
  // which no single type could be deduced.
  scope.lazy<T>([container, arguments]() -> std::unique_ptr<T> {
    std::optional<AgentAccessPageDeps> deps = accessPageDeps(*container, arguments);
    if (!deps) return nullptr;
    return std::make_unique<T>(std::move(*deps));
  });
  scope.expose<T>(key);
}

// The introduction's "@" picker, for the edit page and its expanded editor.
void exposeInsertIdPicker(BindingScope& scope) {
  // Both callers get the same key, so the picker is found under one name on the edit page and in
  // the expanded editor.
  Container* container = &scope.container();
  scope.lazy<InsertIdPickerController>([container] { return makeInsertIdPickerController(*container); });
  scope.expose<InsertIdPickerController>(QStringLiteral("insertIdPickerController"));
}

}  // namespace

void AgentPagesBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  // With false the controller gets no currentTab callback and no connection to HomeController, so
  // switching the home's tabs does not reach it.
  scope.lazy<AgentsListController>([container] { return makeAgentsListController(*container, false); });
  const QString route = scope.route().path;
  // Paths are compared whole: "/agent/categories" matches, while a path with anything after it
  // falls through the chain and leaves only the list controller registered.
  if (route == QLatin1String("/agent/categories")) {
    scope.lazy<AgentCategoryController>([container]() -> std::unique_ptr<AgentCategoryController> {
      // This page depends on the category service alone; the other pages' factories look for
      // AgentService.
      AgentCategoryService* service = container->find<AgentCategoryService>();
      if (!service) return nullptr;
      AgentCategoryControllerDeps deps{
          .service = *service,
          .clock = Clock::app(),
          .texts = Translations::app(),
          .toast = [](const QString& text, bool error) { showToast(text, error); },
          .confirm = &confirmOnAgentPage,
      };
      return std::make_unique<AgentCategoryController>(std::move(deps));
    });
    scope.expose<AgentCategoryController>(QStringLiteral("agentCategoryController"));
  } else if (route == QLatin1String("/agent/create")) {
    const QVariant arguments = scope.route().arguments;
    scope.lazy<AgentCreateController>([container, arguments]() -> std::unique_ptr<AgentCreateController> {
      AgentService* service = container->find<AgentService>();
      if (!service) return nullptr;
      // The setup guide takes the create page's place: back from it returns
      // to where the create page was opened.
      AgentCreateDeps deps{
          .service = *service,
          .clock = Clock::app(),
          .texts = Translations::app(),
          .arguments = arguments,
          .toast = [](const QString& text, bool error) { showToast(text, error); },
          .openSetupInPlace = [](AgentModel agent) -> QCoro::Task<> {
            // Checked before anything changes: without a root navigator the create page stays
            // where it is.
            RootRouteNavigator* nav = RootRouteNavigator::root();
            if (!nav) co_return;
            // The pop has to come before the push. With a stack of list and create, it leaves
            // list, and the push then gives list and setup; the other way round, the pop would
            // take the setup page off again. The agent is a by-value parameter in the coroutine's
            // frame, so it stays valid even if the pop destroys the create page's controller.
            nav->pop();
            navigateToRoute(QStringLiteral("/agent/setup"),
                            QVariantMap{{QStringLiteral("agent"), QVariant::fromValue(agent)}});
            co_return;
          },
      };
      return std::make_unique<AgentCreateController>(std::move(deps));
    });
    scope.expose<AgentCreateController>(QStringLiteral("agentCreateController"));
  } else if (route == QLatin1String("/agent/edit")) {
    const QVariant arguments = scope.route().arguments;
    scope.lazy<AgentEditController>([container, arguments] { return makeAgentEditController(*container, arguments); });
    scope.expose<AgentEditController>(QStringLiteral("agentEditController"));
    exposeInsertIdPicker(scope);
  } else if (route == QLatin1String("/agent/introduction")) {
    // The expanded editor is a route with its own scope, so it registers a picker itself; its
    // branch adds no other controller.
    exposeInsertIdPicker(scope);
  } else if (route == QLatin1String("/agent/setup")) {
    const QVariant arguments = scope.route().arguments;
    scope.lazy<AgentSetupGuideController>(
        [container, arguments] { return makeAgentSetupGuideController(*container, arguments); });
    scope.expose<AgentSetupGuideController>(QStringLiteral("agentSetupGuideController"));
  } else if (route == QLatin1String("/agent/quick-setup")) {
    // The only page here whose factory takes neither the route's arguments nor a service look-up
    // of its own; the builder does the look-up.
    scope.lazy<QuickOnboardController>([container] { return makeQuickOnboardController(*container); });
    scope.expose<QuickOnboardController>(QStringLiteral("quickOnboardController"));
  } else if (route == QLatin1String("/agent/scopes")) {
    exposeAccessPage<AgentScopesController>(scope, QStringLiteral("agentScopesController"));
  } else if (route == QLatin1String("/agent/conn-security")) {
    exposeAccessPage<AgentConnectionsController>(scope, QStringLiteral("agentConnectionsController"));
  } else if (route == QLatin1String("/agent/context")) {
    exposeAccessPage<AgentContextController>(scope, QStringLiteral("agentContextController"));
  }
}

}  // namespace nolu
