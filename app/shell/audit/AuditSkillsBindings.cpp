/*
 * Ties the audit detail page, the skill library sheet and the eggs pond tab to the container's
 * services. The audit page's state is made anew, and at once, for its route. The skill library's
 * controller, and the pond's controller with its install host, are made on first use and then kept
 * in the container, so later openings find the same objects. The pond is built over
 * EggMarketService, so eggMarketStep has to register that service before the tab is first shown.
 */
#include "shell/audit/AuditSkillsBindings.h"

#include "agents/service/AgentService.h"
#include "audit_skills/audit/AuditDetailPageState.h"
#include "audit_skills/eggs/EggMarketService.h"
#include "audit_skills/eggs/EggsPondController.h"
#include "audit_skills/skills/SkillLibraryController.h"
#include "audit_skills/views/AuditSkillsViews.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/Clipboard.h"
#include "core/platform/Platform.h"
#include "core/routes/BindingScope.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/routes/OpenChatPage.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace nolu {
namespace {

// "/audit/detail" with {session_id, msg_id}: the audit of the turn that
// message started, loading as the page opens.
class AuditDetailBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    // Arguments that are not a map turn into an empty one, and both ids are then empty strings.
    const QVariantMap arguments = scope.route().arguments.toMap();
    auto state = std::make_unique<AuditDetailPageState>(
        scope.container().need<ImService>(), Platform::app().need<Clipboard>(),
        arguments.value(QStringLiteral("session_id")).toString(), arguments.value(QStringLiteral("msg_id")).toString());
    // Has to come before the move below, which leaves the local pointer empty; the page therefore
    // finds a state that is already loading.
    state->loadDetail();
    scope.now(std::move(state));
    scope.expose<AuditDetailPageState>(QStringLiteral("auditDetailPage"));
  }
};

}  // namespace

// Null means the name is not one of this group's bindings.
std::shared_ptr<RouteBinding> makeAuditSkillsRouteBinding(const QString& bindingName) {
  if (bindingName == QLatin1String("AuditDetailBinding")) return std::make_shared<AuditDetailBinding>();
  return nullptr;
}

namespace {

// The agents an egg can go to come from the agent list; the executor's chat
// is made known to the conversation list before it opens.
class ShellEggInstallHost : public EggInstallHost {
 public:
  explicit ShellEggInstallHost(Container& c) : container_(c) {}
  // Builds a new list at each call, so it follows the agent service's present state; without the
  // service the list is empty.
  QList<EggAgent> agents() const override {
    QList<EggAgent> out;
    AgentService* service = container_.find<AgentService>();
    if (!service) return out;
    for (const AgentModel& a : service->agents())
      out << EggAgent{a.id, a.agent_name, a.agent_client_type, int(a.provider_type), int(a.status), a.is_main};
    return out;
  }
  QCoro::Task<> reloadAgents() override {
    if (AgentService* service = container_.find<AgentService>()) {
      QCoro::Task<> loading = service->loadAgents();
      co_await std::move(loading);
    }
  }
  // The task is not waited for, so this returns at the coroutine's first wait. That is why open is
  // static and takes its strings by value: it needs neither this host nor the caller's references
  // afterwards.
  void openChat(const QString& sessionId, const QString& title) override { open(&container_, sessionId, title); }

 private:
  static QCoro::Task<> open(Container* c, QString sessionId, QString title) {
    // An existing title is kept. Without messaging the step is skipped and the chat page still
    // opens.
    if (Messaging* m = messagingOf(c->find<ImService>()); m && !m->sessions.hasSessionTitled(sessionId)) {
      QCoro::Task<> ensure = m->sessions.ensureLocalSession(sessionId, title, QStringLiteral("private"));
      co_await std::move(ensure);
    }
    QCoro::Task<QVariant> opened = openChatPage(sessionId, title, QStringLiteral("private"));
    co_await std::move(opened);
  }
  Container& container_;
};

}  // namespace

void openSkillLibrary(Container& c) {
  // Later openings reuse the registered controller, so the sheet can show the skills it already
  // holds while a new fetch runs.
  if (!c.isRegistered<SkillLibraryController>()) {
    auto controller = std::make_unique<SkillLibraryController>(
        Clock::app(), [](QString title, QString message, QString confirm, QString cancel) -> QCoro::Task<bool> {
          // The controller asks with title, message, confirm, cancel; the dialog takes message,
          // title, cancel, confirm. Passing them straight through would swap the texts and the
          // button labels without a compile error.
          auto asking =
              showConfirmDialog(std::move(message), std::move(title), std::move(cancel), std::move(confirm), true);
          co_return co_await std::move(asking);
        });
    // Attached before fetchSkills below, so that the first fetch already goes through a client
    // tied to the sign-in.
    if (AuthService* auth = c.find<AuthService>()) auth->attachHttpClient(controller->httpClient());
    c.put<SkillLibraryController>(std::move(controller), {QString(), true});
  }
  SkillLibraryController* controller = c.find<SkillLibraryController>();
  controller->fetchSkills();
  QVariantMap properties;
  properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller));
  QPointer<SkillLibraryController> held(controller);
  // The sheet's data goes in as parameters, not captures. This lambda is a temporary that dies at
  // the end of the statement while its coroutine still waits for the sheet; parameters are kept in
  // the coroutine's frame, captures would be lost.
  [](QVariantMap properties, QPointer<SkillLibraryController> held) -> QCoro::Task<> {
    co_await showAppDialog(QUrl(QStringLiteral("qrc:/Nolu/AuditSkills/qml/SkillLibrarySheet.qml")),
                           std::move(properties));
    // The controller outlives the sheet, so an editor left open would still be open at the next
    // showing. The pointer is tested because the container may have dropped the controller
    // meanwhile.
    if (held) held->closeEditor();
  }(std::move(properties), held);
}

void provideAuditSkillsViews(QQmlEngine& engine, Container& c) {
  AuditSkillsViews::provide(engine, [container = &c]() -> EggsPondController* {
    // Without toasts the factory gives null before registering anything, so a later call can start
    // afresh.
    ToastService* toasts = ToastService::app();
    if (!toasts) return nullptr;
    // The market registers after the first frame; the tab is made on its
    // first showing, which is later.
    EggMarketService& market = container->need<EggMarketService>();
    // The host comes first because the controller below is built over it. Both checks make the
    // factory repeatable: a second engine gets the same host and controller.
    if (!container->isRegistered<ShellEggInstallHost>())
      container->put<ShellEggInstallHost>(std::make_unique<ShellEggInstallHost>(*container), {QString(), true});
    if (!container->isRegistered<EggsPondController>())
      container->put<EggsPondController>(
          std::make_unique<EggsPondController>(market, *toasts, container->need<ShellEggInstallHost>()),
          {QString(), true});
    return container->find<EggsPondController>();
  });
}

// The returned step keeps a reference to the container, which must still exist when the step runs.
StepFactory eggMarketStep(Container& c) {
  return [&c]() {
    return ensureRegistered<EggMarketService>(
        c, {[] { return std::make_unique<EggMarketService>(Clock::app()); },
            [&c](EggMarketService& market) -> QCoro::Task<StepOutcome> {
              // AuthService must be registered before this step runs; otherwise the step reports
              // failure and the market's client stays unattached.
              AuthService* auth = c.find<AuthService>();
              if (!auth) co_return StepOutcome::failure(QStringLiteral("AuthService is not registered"));
              auth->attachHttpClient(market.httpClient());
              co_return StepOutcome::success();
            }});
  };
}

}  // namespace nolu
