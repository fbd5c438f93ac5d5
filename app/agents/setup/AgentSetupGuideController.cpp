/*
 * Drives the guide page from the route's arguments to a connected agent. start() takes the agent
 * from the arguments or loads it by id, then fetches the install guides if it is an agent-API one.
 * Each record, from the route, a load or a connection check, passes through applyAgent, which
 * merges it into the kept values. The coroutines raise a flag through setFlag, await, and test a
 * LivenessGuard before touching members again; some of those flags also turn away a second call.
 */
#include "agents/setup/AgentSetupGuideController.h"

#include "agents/service/AgentService.h"
#include "agents/setup/AgentSetupTask.h"
#include "core/i18n/Translations.h"

#include <QVariantHash>
#include <QVariantMap>

namespace nolu {
namespace {

// The route's arguments as a map: a bare agent counts as {agent}; a hash is
// read like a map; anything else is empty.
QVariantMap argumentMap(const QVariant& arguments) {
  if (arguments.metaType() == QMetaType::fromType<AgentModel>()) return {{QStringLiteral("agent"), arguments}};
  if (arguments.typeId() == QMetaType::QVariantMap) return arguments.toMap();
  if (arguments.typeId() == QMetaType::QVariantHash) {
    QVariantMap out;
    const QVariantHash hash = arguments.toHash();
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) out.insert(it.key(), it.value());
    return out;
  }
  return {};
}

}  // namespace

// The base class is initialised before deps_, so deps.clock is read before deps is moved from.
AgentSetupGuideController::AgentSetupGuideController(AgentSetupGuideDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

// Signals only on a real change, so setting a flag to the value it already has does not wake the
// bindings.
void AgentSetupGuideController::setFlag(bool& flag, bool value) {
  if (flag == value) return;
  flag = value;
  Q_EMIT stateChanged();
}

// The full key wins over the hint. Otherwise eight bullets stand before the hint, whatever the
// key's real length: a hint of "ab12" shows as ••••••••ab12.
QString AgentSetupGuideController::apiKeyDisplay() const {
  const QString key = apiKey_.trimmed();
  if (!key.isEmpty()) return key;
  const QString hint = apiKeyHint_.trimmed();
  if (!hint.isEmpty()) return QString(8, QChar(0x2022)) + hint;
  return QString();
}

QVariantList AgentSetupGuideController::installGuideList() const { return installGuideRows(installGuides_); }

QString AgentSetupGuideController::selectedGuideLabel() const {
  const std::optional<AgentInstallGuide> g = guideForType(installGuides_, selectedInstallType_);
  return g ? g->label : QString();
}

// Rendered anew at each read from the chosen guide and the agent's values. A change to either must
// therefore emit guidesChanged, or the page keeps the old task. Without a matching guide the
// template is empty.
QString AgentSetupGuideController::setupTask() const {
  const std::optional<AgentInstallGuide> g = guideForType(installGuides_, selectedInstallType_);
  return renderTaskTemplate(g ? g->copy_template : QString(), agentName(), agentId_, apiKey_, apiEndpoint_);
}

QCoro::Task<> AgentSetupGuideController::start() {
  // Set before the first co_await and never reset, so a second call returns at once even while the
  // first is still waiting.
  if (started_) co_return;
  started_ = true;
  const LivenessGuard alive = guard();
  const QVariantMap args = argumentMap(deps_.arguments);
  const QVariant given = args.value(QStringLiteral("agent"));
  std::optional<AgentModel> agent;
  if (given.metaType() == QMetaType::fromType<AgentModel>()) agent = given.value<AgentModel>();
  if (agent) applyAgent(*agent);
  QString id;
  // An "agent_id" argument is preferred for id, but applyAgent has already stored the agent's own.
  // Given an agent "7" and agent_id "9", agentId_ stays "7" and nothing is loaded; "9" would count
  // only if the agent were absent or had no id.
  if (args.contains(QStringLiteral("agent_id")))
    id = args.value(QStringLiteral("agent_id")).toString().trimmed();
  else if (agent)
    id = agent->id.trimmed();
  if (agentId_.isEmpty() && !id.isEmpty()) {
    agentId_ = id;
    Q_EMIT agentChanged();
  }
  if (!agent_ && !id.isEmpty()) {
    co_await loadAgent(id);
    if (!alive) co_return;
  }
  // isAgentApi() reads agent_, so this has to follow the load. If that load failed, the guides are
  // not requested here; checkConnection fetches them later.
  if (isAgentApi()) co_await loadInstallGuides();
}

void AgentSetupGuideController::applyAgent(const AgentModel& agent) {
  agent_ = agent;
  if (const QString id = agent.id.trimmed(); !id.isEmpty()) agentId_ = id;
  // A filled value replaces the old one, while an empty one never erases it: a later read without
  // an endpoint leaves the known endpoint standing. The key hint below follows the same rule.
  if (const QString endpoint = agent.api_endpoint.trimmed(); !endpoint.isEmpty() || apiEndpoint_.isEmpty())
    apiEndpoint_ = endpoint;
  // A key seen once stays for the page's life; later reads carry the hint only.
  if (const QString key = agent.api_key.trimmed(); !key.isEmpty()) apiKey_ = key;
  if (const QString hint = agent.api_key_hint.trimmed(); !hint.isEmpty() || apiKeyHint_.isEmpty()) apiKeyHint_ = hint;
  // Only the preference changes here, not the selection, so a fresh read of the agent does not
  // override the kind of client the user picked.
  if (const QString type = normalizeInstallType(agent.agent_client_type); !type.isEmpty()) preferredInstallType_ = type;
  Q_EMIT agentChanged();
  Q_EMIT guidesChanged();  // the task reads the agent's values
}

QCoro::Task<> AgentSetupGuideController::loadAgent(QString id) {
  const LivenessGuard alive = guard();
  setFlag(loadingAgent_, true);
  const std::optional<AgentModel> agent = co_await deps_.service.getAgent(id);
  // If the controller is gone, its flag is gone with it, so nothing may be lowered or signalled.
  if (!alive) co_return;
  if (agent) applyAgent(*agent);
  setFlag(loadingAgent_, false);
}

QCoro::Task<> AgentSetupGuideController::loadInstallGuides() {
  if (loadingGuides_) co_return;
  const LivenessGuard alive = guard();
  setFlag(loadingGuides_, true);
  const std::optional<AgentInstallGuides> catalogue = co_await deps_.service.getAgentApiInstallGuides();
  if (!alive) co_return;
  if (catalogue) {
    installGuides_ = catalogue->list;
    defaultInstallType_ = normalizeInstallType(catalogue->default_type);
    // Runs after the list and the default are stored, since it reads both, and before the signal,
    // so that the page sees the rows and the selection change together.
    pickInstallType();
    Q_EMIT guidesChanged();
  }
  setFlag(loadingGuides_, false);
}

// Takes the first candidate the catalogue offers: the current choice, the agent's type, the
// catalogue's default, then the first guide. With nothing selected, preference "b", default "a"
// and guides a and c, "b" is passed over and "a" chosen.
void AgentSetupGuideController::pickInstallType() {
  if (installGuides_.isEmpty()) {
    selectedInstallType_.clear();
    return;
  }
  const QString candidates[] = {selectedInstallType_, preferredInstallType_, defaultInstallType_,
                                installGuides_.first().type};
  for (const QString& candidate : candidates) {
    const QString type = normalizeInstallType(candidate);
    if (!type.isEmpty() && guideForType(installGuides_, type)) {
      selectedInstallType_ = type;
      return;
    }
  }
}

void AgentSetupGuideController::selectInstallType(const QString& type) {
  const QString normalized = normalizeInstallType(type);
  // A type without a guide is ignored and the earlier selection stays.
  if (normalized.isEmpty() || !guideForType(installGuides_, normalized)) return;
  selectedInstallType_ = normalized;
  Q_EMIT guidesChanged();
}

// Only a loaded, offline agent-API agent leads to a check. Without an agent this goes to
// startChat, which returns at once.
void AgentSetupGuideController::primaryAction() {
  if (!agent_ || !isAgentApi() || isOnline())
    startChat();
  else
    checkConnection();
}

QCoro::Task<> AgentSetupGuideController::startChat() {
  // busy_ is shared with continueConfiguration, so a chat cannot be opened while the edit page is
  // open, nor the reverse.
  if (!agent_ || agentId_.trimmed().isEmpty() || busy_) co_return;
  const LivenessGuard alive = guard();
  setFlag(busy_, true);
  // The 2 is the peer type of an agent.
  const QString sessionId = co_await deps_.openPrivateChatWithPeer(agent_->agent_name, agentId_.trimmed(), 2);
  if (!alive) co_return;
  if (sessionId.trimmed().isEmpty())
    deps_.toast(deps_.texts.text(QLatin1String(textKey("ai_agent_setup_chat_failed"))), true);
  setFlag(busy_, false);
}

QCoro::Task<> AgentSetupGuideController::checkConnection() {
  const QString id = agentId_.trimmed();
  if (id.isEmpty() || checking_) co_return;
  const LivenessGuard alive = guard();
  setFlag(checking_, true);
  const std::optional<AgentModel> agent = co_await deps_.service.getAgent(id);
  if (!alive) co_return;
  if (agent) {
    applyAgent(*agent);
    // Makes up for guides that were not loaded at the start. checking_ stays raised until they
    // have arrived too.
    if (isAgentApi() && installGuides_.isEmpty()) {
      co_await loadInstallGuides();
      if (!alive) co_return;
    }
  }
  setFlag(checking_, false);
}

QCoro::Task<> AgentSetupGuideController::continueConfiguration() {
  if (!agent_ || busy_) co_return;
  const LivenessGuard alive = guard();
  setFlag(busy_, true);
  QVariantMap arguments;
  arguments.insert(QStringLiteral("agent"), QVariant::fromValue(*agent_));
  arguments.insert(QStringLiteral("agent_id"), agent_->id);
  const QString route = QStringLiteral("/agent/edit");
  // Completes when the edit page closes, so busy_ covers its whole stay. The page gets a copy of
  // the agent, and agent_ is not read again afterwards.
  co_await deps_.navigateToRoute(route, std::move(arguments));
  if (!alive) co_return;
  setFlag(busy_, false);
}

// The page's result is the last agent read, or an invalid QVariant if none was.
void AgentSetupGuideController::finish() { deps_.closeCurrentPage(agent_ ? QVariant::fromValue(*agent_) : QVariant()); }

void AgentSetupGuideController::copyValue(const QString& text) {
  const QString value = text.trimmed();
  if (value.isEmpty()) return;
  deps_.copyToClipboard(value);
  deps_.toast(deps_.texts.text(QLatin1String(textKey("ai_agent_api_copied"))), false);
}

void AgentSetupGuideController::copyTask() {
  const QString task = setupTask();
  if (!task.isEmpty()) copyValue(task);
}

void AgentSetupGuideController::retryLoad() {
  const QString id = agentId_.trimmed();
  // Works after a failed first load because start() stores the id before it loads.
  if (!id.isEmpty()) loadAgent(id);
}

}  // namespace nolu
