/*
 * Takes a new local agent from a name and a client type to a registered, started one with its chat
 * open, in a single coroutine. The service creates the identity first, because the connector's
 * registration carries its id and key. A failure in either of these two steps shows a toast and
 * ends the flow, while a failed gateway setup is only reported. The panel's busy flag is set
 * before the first request and cleared on each way out.
 */
#include "system/localagents/LocalAgentFlow.h"

#include "core/Clock.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "system/connector/SystemTabController.h"
#include "system/gateway/GatewayApi.h"
#include "system/localagents/LocalAgentAccount.h"

namespace nolu {

namespace {
constexpr qint64 kAgentStartWaitMs = 3'000;
}  // namespace

// The match is exact and case-sensitive; for a type outside the list, such as "gemini", the flow
// skips the gateway call.
bool usesGatewayProvider(const QString& clientType) {
  static const QStringList types{QStringLiteral("claude"),   QStringLiteral("codex"),   QStringLiteral("qwen"),
                                 QStringLiteral("opencode"), QStringLiteral("pellisk"), QStringLiteral("gantrel"),
                                 QStringLiteral("pi"),       QStringLiteral("hermes")};
  return types.contains(clientType);
}

QCoro::Task<> createConnectorAgent(LocalAgentFlowNeighbours n, QPointer<QObject> panelObject,
                                   LocalAgentFlowPanel* panel, QString name, QString typeId) {
  const auto tr = [&n](const char* key) { return n.texts.text(QString::fromLatin1(key)); };
  // The panel can be destroyed during any co_await and the raw pointer would not notice, so the
  // QPointer, which turns null then, is tested on each call.
  const auto setBusy = [&](bool busy) {
    if (panelObject) panel->setAddBusy(busy);
  };
  setBusy(true);
  Json payload{{"agent_name", name.toStdString()}, {"provider_type", 3}, {"agent_client_type", typeId.toStdString()}};
  const std::optional<CreatedLocalAgent> agent = co_await n.account.createAgent(std::move(payload));
  if (!agent) {
    const QString why = n.account.lastError().trimmed();
    n.toasts.show(why.isEmpty() ? tr(textKey("system_remote_create_failed")) : why, true);
    setBusy(false);
    co_return;
  }
  // An endpoint that is empty or only spaces selects the built-in URL.
  const QString wsUrl = agent->apiEndpoint.trimmed().isEmpty() ? n.account.builtInAgentApiUrl() : agent->apiEndpoint;
  Json body{{"name", name.toStdString()},
            {"ws_url", wsUrl.toStdString()},
            {"agent_id", agent->id.toStdString()},
            {"api_key", agent->apiKey.toStdString()},
            {"client_type", typeId.toStdString()}};
  const bool added = co_await n.controller.addLocalAgent(std::move(body));
  if (!added) {
    // The identity stays on the service without a connector agent.
    const QString why = n.controller.errorText().trimmed();
    n.toasts.show(why.isEmpty() ? tr(textKey("system_local_add_failed")) : why, true);
    setBusy(false);
    co_return;
  }
  n.toasts.show(tr(textKey("system_agent_created_starting")).arg(name), false);
  co_await sleepFor(n.clock, kAgentStartWaitMs);
  co_await n.controller.refreshHealth();
  co_await n.controller.probeAgents(true);
  // Without the gateway the agent still works with its own provider.
  if (usesGatewayProvider(typeId) && !co_await n.gateway.setAgentProvider(agent->id))
    n.toasts.show(tr(textKey("system_gateway_configure_failed")), true);
  if (panelObject) {
    n.account.clearSessionListCache();
    const QString sessionId = co_await n.account.openLatestSession(agent->id);
    // Fetching the session suspended the coroutine, so the panel is tested again; an empty id
    // means there is no session to open.
    if (panelObject && !sessionId.trimmed().isEmpty()) n.account.openChat(sessionId.trimmed(), name);
  }
  setBusy(false);
}

}  // namespace nolu
