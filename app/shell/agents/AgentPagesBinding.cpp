#include "shell/agents/AgentPagesBinding.h"

#include "agents/categories/AgentCategoryController.h"
#include "agents/service/AgentCategoryService.h"
#include "agents/tab/AgentsListController.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "shell/agents/AgentSetup.h"

namespace nolu {

void AgentPagesBinding::dependencies(BindingScope& scope) {
  Container* container = &scope.container();
  scope.lazy<AgentsListController>([container] { return makeAgentsListController(*container, false); });
  const QString route = scope.route().path;
  if (route == QLatin1String("/agent/categories")) {
    scope.lazy<AgentCategoryController>([container]() -> std::unique_ptr<AgentCategoryController> {
      AgentCategoryService* service = container->find<AgentCategoryService>();
      if (!service) return nullptr;
      AgentCategoryControllerDeps deps{*service, Clock::app(), Translations::app()};
      deps.toast = [](const QString& text, bool error) { showToast(text, error); };
      deps.confirm = [](QString title, QString message, QString confirmLabel) {
        return showConfirmDialog(std::move(message), std::move(title), {}, std::move(confirmLabel), true);
      };
      return std::make_unique<AgentCategoryController>(std::move(deps));
    });
    scope.expose<AgentCategoryController>(QStringLiteral("agentCategoryController"));
  }
}

}  // namespace nolu
