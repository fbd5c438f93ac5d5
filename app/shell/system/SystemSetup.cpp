/*
 * Wires the connector tab's controller and its neighbours into the app. One SystemTabAssembly,
 * kept in the container, owns the controller, the gateway client and the agent account, so the
 * desktop step and the QML engines work on the same objects. Whichever of systemTabStep and
 * provideSystemViews runs first builds it; the step alone calls start(), which runs the
 * controller's onInit() once. Signing of the gateway client is tried at construction and again in
 * start(), because the sign-in service may be registered in between. Settings are read from the
 * preferences and the environment once, when the assembly is constructed.
 */
#include "shell/system/SystemSetup.h"

#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/dialogs/DialogService.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/platform/Clipboard.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/platform/UrlLauncher.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "sessions/actions/SessionActionsClient.h"
#include "sessions/rest/SessionService.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/routes/OpenChatPage.h"
#include "system/connector/ConnectorIdentity.h"
#include "system/gateway/GatewayApi.h"
#include "system/localagents/LocalAgentAccount.h"
#include "system/views/SystemViews.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

namespace nolu {

namespace {

// The agents service and the chat, as the add-agent flow reaches them.
class ShellLocalAgentAccount final : public LocalAgentAccount {
 public:
  explicit ShellLocalAgentAccount(Container& c) : c_(c) {}

  // Looks the agents service up per call, so one registered later is still found. Nullopt covers
  // both a missing service and a failed creation; lastError() then reads the text from the
  // service, and is empty when there is no service.
  QCoro::Task<std::optional<CreatedLocalAgent>> createAgent(Json payload) override {
    QPointer<AgentService> agents(c_.find<AgentService>());
    if (!agents) co_return std::nullopt;
    const std::optional<AgentModel> agent = co_await agents->createAgent(std::move(payload));
    if (!agent) co_return std::nullopt;
    co_return CreatedLocalAgent{agent->id, agent->api_endpoint, agent->api_key};
  }

  QString lastError() const override {
    AgentService* agents = c_.find<AgentService>();
    return agents ? agents->lastError() : QString();
  }

  // Takes just the host of the API base: its scheme, port and path are dropped, and wss and the
  // fixed path are put around the host.
  QString builtInAgentApiUrl() const override {
    const QUrl api(defaultApiBaseUrl());
    return QStringLiteral("wss://") + api.host() + QStringLiteral("/v1/agent-api/ws");
  }

  QCoro::Task<QString> openLatestSession(QString agentId) override {
    QPointer<SessionService> sessions(c_.find<SessionService>());
    if (!sessions) co_return QString();
    // The client is fetched through the QPointer at the moment it is asked for. If the session
    // service is destroyed while the request is being prepared, the lambda yields null instead of
    // a dangling pointer. An empty id is returned when there is no service at all.
    SessionActionsClient actions([sessions]() -> HttpClient* { return sessions ? sessions->httpClient() : nullptr; });
    co_return co_await actions.openLatest(agentId, 2);
  }

  // Works by asking the IM service for a session sync; with no IM service registered the call does
  // nothing.
  void clearSessionListCache() override {
    QPointer<ImService> im(c_.find<ImService>());
    if (im) im->syncSessionsFromServer(false);
  }

  // The task is dropped and runs on by itself. show() is static and takes its strings by value, so
  // the coroutine uses nothing of this object after a suspension and may outlast it.
  void openChat(QString sessionId, QString title) override { show(&c_, std::move(sessionId), std::move(title)); }

 private:
  static QCoro::Task<> show(Container* c, QString sessionId, QString title) {
    Messaging* m = messagingOf(c->find<ImService>());
    // A session the list already has keeps its entry. Otherwise a local one is made and awaited
    // first, so that the page opens on a session the list knows. Without messaging the page is
    // still opened.
    if (m && !m->sessions.hasSessionTitled(sessionId))
      co_await m->sessions.ensureLocalSession(sessionId, title, QStringLiteral("private"));
    co_await openChatPage(sessionId, title, QStringLiteral("private"));
  }

  Container& c_;
};

}  // namespace

// The controller with the neighbours made for it, registered as one. Made
// when the first engine gets its views (the screens hold it from then on);
// its poll and watchdog start with the desktop step.
class SystemTabAssembly : public Lifecycle {
 public:
  // Members are built in the order of their declaration, not of this list: gatewayClient_ must
  // stay declared before gateway_, which takes a reference to it. The reverse order on destruction
  // lets gateway_ go before its client.
  SystemTabAssembly(Container& c, ToastService& toasts, UrlLauncher& urls)
      : account_(c),
        controller_(SystemTabNeighbours{Clock::app(), Translations::app(), toasts},
                    connectorSettingsFrom(Platform::app().get<PreferenceStore>())),
        gatewayClient_(createApiHttpClient(Clock::app())),
        gateway_(*gatewayClient_),
        urls_(urls),
        c_(c) {
    signGatewayCalls();
  }
  SystemTabController& controller() { return controller_; }
  GatewayApi& gateway() { return gateway_; }
  UrlLauncher& urls() { return urls_; }
  LocalAgentAccount& account() { return account_; }
  // May be called repeatedly: signing is tried on each call until it succeeds, while onInit() runs
  // on the first call alone. started_ is set before onInit(), so a nested call cannot run it
  // twice.
  void start() {
    signGatewayCalls();
    if (started_) return;
    started_ = true;
    controller_.onInit();
  }
  void onClose() override { controller_.onClose(); }

 private:
  ShellLocalAgentAccount account_;
  SystemTabController controller_;
  std::unique_ptr<HttpClient> gatewayClient_;
  GatewayApi gateway_;
  UrlLauncher& urls_;
  Container& c_;
  bool started_ = false;
  bool signed_ = false;

  // The gateway's calls go signed in, as every service of the API base. The
  // views may be made before the sign-in service; the desktop step (after
  // it) attaches it then.
  void signGatewayCalls() {
    // signed_ turns true only once an AuthService was found, so an early attempt without one
    // leaves the next attempt open, and a later call cannot attach the client a second time. The
    // assembly keeps ownership; the service gets a plain pointer.
    if (signed_) return;
    if (AuthService* auth = c_.find<AuthService>()) {
      auth->attachHttpClient(gatewayClient_.get());
      signed_ = true;
    }
  }
};

// Looks before it makes, which keeps the assembly single. Without a toast service or a UrlLauncher
// nothing is registered, so a later call can still succeed. The container owns the result and must
// outlive it, as the assembly holds a reference to it.
SystemTabAssembly* systemTabAssemblyOf(Container& c) {
  if (SystemTabAssembly* made = c.find<SystemTabAssembly>()) return made;
  ToastService* toasts = ToastService::app();
  UrlLauncher* urls = Platform::app().get<UrlLauncher>();
  if (!toasts || !urls) return nullptr;
  return c.put(std::make_unique<SystemTabAssembly>(c, *toasts, *urls), {QString(), true});
}

// A pure lookup that never builds the assembly. The pointer is to a member of it and is valid as
// long as the assembly is.
SystemTabController* systemTabControllerOf(Container& c) {
  SystemTabAssembly* assembly = c.find<SystemTabAssembly>();
  return assembly ? &assembly->controller() : nullptr;
}

ConnectorSettings connectorSettingsFrom(const PreferenceStore* prefs) {
  ConnectorSettings s;
  const auto port = [prefs](const char* key, quint16 fallback) -> quint16 {
    const std::optional<qint64> v = prefs ? prefs->getInt(QString::fromLatin1(key)) : std::nullopt;
    // Accepts 1 to 65535; a missing, zero, negative or larger value gives the fallback. The range
    // is checked before the cast because quint16 would wrap: a stored 70000 would become port
    // 4464.
    return v && *v > 0 && *v < 65536 ? quint16(*v) : fallback;
  };
  // The current field value is passed as the fallback, so the struct's own default survives when
  // the preference is unusable.
  s.healthPort = port(kConnectorHealthPortKey, s.healthPort);
  s.apiPort = port(kConnectorApiPortKey, s.apiPort);
  if (prefs) s.registryUrl = prefs->getString(QString::fromLatin1(kConnectorRegistryKey)).value_or(QString()).trimmed();
  s.pinnedVersion = QString::fromLatin1(kConnectorPinnedVersion);
  QString home = qEnvironmentVariable("NOLU_CONNECTOR_HOME");
  // An unset variable and one set to nothing both read as empty here, and both lead to the folder
  // under the user's home.
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.nolu-connector");
  s.tokenPath = home + u'/' + QLatin1String(ConnectorIdentity::kTokenFileName);
  // Without NOLU_TEST_HARNESS the watch is on whatever the second variable says. With it set to
  // anything, even 0, the watch needs NOLU_CONNECTOR_WATCH to be exactly 1.
  s.watch = !qEnvironmentVariableIsSet("NOLU_TEST_HARNESS") || qEnvironmentVariable("NOLU_CONNECTOR_WATCH") == u"1";
  return s;
}

StepFactory systemTabStep(Container& c) {
  // Captures the container by reference, so it must outlive the factory. The body has no await and
  // is finished when the call returns; adding one would make the captured reference depend on the
  // closure still existing after the suspension.
  return [&c]() -> QCoro::Task<StepOutcome> {
    SystemTabAssembly* assembly = systemTabAssemblyOf(c);
    if (!assembly) co_return StepOutcome::failure(QStringLiteral("no toast service"));
    assembly->start();
    co_return StepOutcome::success();
  };
}

// Makes the assembly if the step has not run yet, but does not start it. Further engines get the
// same controller, account and gateway by reference, so the assembly must outlive their views.
void provideSystemViews(QQmlEngine& engine, Container& c) {
  SystemTabAssembly* assembly = systemTabAssemblyOf(c);
  ToastService* toasts = ToastService::app();
  if (!assembly || !toasts) return;
  SystemViews::provide(engine, SystemViewsNeighbours{{assembly->controller(), assembly->account(), *toasts,
                                                      Translations::app(), Clock::app(), assembly->gateway()},
                                                     DialogService::instance(),
                                                     Platform::app().get<Clipboard>(),
                                                     assembly->urls()});
}

}  // namespace nolu
