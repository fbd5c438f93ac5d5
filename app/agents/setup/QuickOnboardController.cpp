/*
 * Leads the page from picking a client type to a chat with the finished agent. chooseType creates
 * the agent, applyAgent stores its id, endpoint and key, and restartPolling starts a chain in
 * which a timer tick reads the agent and then arms the next timer. The first read that finds it
 * online moves the step on, which ends the chain, and sends one greeting. The coroutines share the
 * members, so flags such as creating_ and polling_ turn away a second run, and a guard is tested
 * after an await before members are touched.
 */
#include "agents/setup/QuickOnboardController.h"

#include "agents/service/AgentService.h"
#include "agents/setup/AgentSetupTask.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"

#include <QSet>

namespace nolu {

QuickOnboardController::QuickOnboardController(QuickOnboardDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

QuickOnboardController::~QuickOnboardController() = default;

void QuickOnboardController::onClose() {
  // The timer goes first, so no further tick starts a read on a page that is closing.
  cancelPoll();
  PageController::onClose();
}

// Takes the flag by reference, so one signal serves them all and is sent only on a real change.
void QuickOnboardController::setFlag(bool& flag, bool value) {
  if (flag == value) return;
  flag = value;
  Q_EMIT stateChanged();
}

void QuickOnboardController::setStep(Step step) {
  if (step_ == step) return;
  step_ = step;
  Q_EMIT stepChanged();
}

QString QuickOnboardController::stepName() const {
  switch (step_) {
    case Step::selectType:
      return QStringLiteral("selectType");
    case Step::install:
      return QStringLiteral("install");
    case Step::online:
      return QStringLiteral("online");
  }
  return {};
}

QVariantList QuickOnboardController::installGuideList() const { return installGuideRows(installGuides_); }

QString QuickOnboardController::selectedTypeName() const {
  const std::optional<AgentInstallGuide> g = guideForType(installGuides_, selectedInstallType_);
  if (g && !g->label.trimmed().isEmpty()) return g->label;
  return selectedInstallType_;
}

QString QuickOnboardController::setupTask() const {
  const std::optional<AgentInstallGuide> g = guideForType(installGuides_, selectedInstallType_);
  // Without a matching guide the template is empty, and so is the task.
  return renderTaskTemplate(g ? g->copy_template : QString(), agentName(), agentId_, apiKey_, apiEndpoint_);
}

namespace {

QString guideBaseName(const AgentInstallGuide& guide) {
  const QString label = guide.label.trimmed();
  return label.isEmpty() ? guide.type.trimmed() : label;
}

}  // namespace

void QuickOnboardController::start() {
  loadInstallGuides();
  deps_.service.loadAgents();
}

QCoro::Task<> QuickOnboardController::loadInstallGuides() {
  if (loadingGuides_) co_return;
  const LivenessGuard alive = guard();
  setFlag(loadingGuides_, true);
  const std::optional<AgentInstallGuides> catalogue = co_await deps_.service.getAgentApiInstallGuides();
  if (!alive) co_return;
  // A failed load leaves the guides of an earlier one in place.
  if (catalogue) {
    installGuides_ = catalogue->list;
    recommendedInstallType_ = normalizeInstallType(catalogue->default_type);
    Q_EMIT guidesChanged();
  }
  setFlag(loadingGuides_, false);
}

// With "scout" and "Scout-2" taken, the base "Scout" gives "Scout-3". Only the lists the service
// holds at this moment are looked at.
QString QuickOnboardController::uniqueAgentName(const QString& base) const {
  QSet<QString> taken;
  for (const QList<AgentModel>* list : {&deps_.service.agents(), &deps_.service.sharedWithMe()})
    for (const AgentModel& a : *list) taken.insert(a.agent_name.trimmed().toLower());
  if (!taken.contains(base.toLower())) return base;
  // Counting on past 99: a fixed end would hand out a name already in use.
  for (qint64 n = 2;; ++n) {
    const QString candidate = base + u'-' + QString::number(n);
    if (!taken.contains(candidate.toLower())) return candidate;
  }
}

QCoro::Task<> QuickOnboardController::chooseType(QString type) {
  // An agent already made blocks this too: from then on switchType changes its type, and no second
  // agent is created.
  if (creating_ || agent_) co_return;
  const std::optional<AgentInstallGuide> guide = guideForType(installGuides_, type);
  if (!guide) co_return;
  const LivenessGuard alive = guard();
  selectedInstallType_ = normalizeInstallType(guide->type);
  Q_EMIT guidesChanged();
  setFlag(creating_, true);
  Json payload = Json::object();
  payload["agent_name"] = uniqueAgentName(guideBaseName(*guide)).toStdString();
  payload["introduction"] = "";
  payload["provider_type"] = 3;
  payload["category_id"] = "0";
  payload["agent_client_type"] = selectedInstallType_.toStdString();
  // Cleared first, so a reason shown on failure cannot come from an earlier call.
  deps_.service.clearLastError();
  const std::optional<AgentModel> created = co_await deps_.service.createAgent(std::move(payload));
  if (!alive) co_return;
  if (!created) {
    const QString reason = deps_.service.lastError().trimmed();
    deps_.toast(reason.isEmpty() ? deps_.texts.text(QLatin1String(textKey("ai_agents_create_failed"))) : reason, true);
  } else {
    applyAgent(*created);
    // Kept as createAgent returned it, so that switchType can tell whether the agent has been
    // renamed since.
    generatedName_ = created->agent_name.trimmed();
    setStep(Step::install);
    restartPolling();
  }
  setFlag(creating_, false);
}

void QuickOnboardController::applyAgent(const AgentModel& agent) {
  agent_ = agent;
  // A blank field keeps the earlier value: a later read that comes back without the key, say, must
  // not empty a task that already has one.
  if (const QString id = agent.id.trimmed(); !id.isEmpty()) agentId_ = id;
  if (const QString endpoint = agent.api_endpoint.trimmed(); !endpoint.isEmpty() || apiEndpoint_.isEmpty())
    apiEndpoint_ = endpoint;
  if (const QString key = agent.api_key.trimmed(); !key.isEmpty()) apiKey_ = key;
  Q_EMIT guidesChanged();
}

void QuickOnboardController::restartPolling() {
  cancelPoll();
  waitedMs_ = 0;
  setFlag(timedOut_, false);
  schedulePoll();
}

// Waits 4 s at a time until 120 s are counted (30 reads), then 10 s at a time until 600 s (48
// more), then gives up. Only the delays are counted, not the time the reads take.
void QuickOnboardController::schedulePoll() {
  if (isClosed() || step_ != Step::install) return;
  if (waitedMs_ >= kGiveUpMs) {
    cancelPoll();
    setFlag(timedOut_, true);
    return;
  }
  const qint64 delay = waitedMs_ < kFastPhaseMs ? kFastPollMs : kSlowPollMs;
  cancelPoll();
  pollTimer_ = clock().singleShot(delay, [this, delay] { pollTick(delay); });
}

// release() empties pollTimer_ at once, so pollArmed() is already false while the old timer still
// waits for its deletion.
void QuickOnboardController::cancelPoll() {
  if (!pollTimer_) return;
  pollTimer_->stop();
  // The timer may be the one whose signal is running now.
  pollTimer_.release()->deleteLater();
}

// The next timer is armed only after this read has ended, so the chain never overlaps itself. Once
// the agent is online, schedulePoll stops at its step check.
QCoro::Task<> QuickOnboardController::pollTick(qint64 delayMs) {
  const LivenessGuard alive = guard();
  waitedMs_ += delayMs;
  co_await pollAgent();
  if (!alive) co_return;
  schedulePoll();
}

QCoro::Task<> QuickOnboardController::pollAgent() {
  const QString id = agentId_.trimmed();
  if (id.isEmpty() || polling_) co_return;
  const LivenessGuard alive = guard();
  setFlag(polling_, true);
  const std::optional<AgentModel> read = co_await deps_.service.getAgent(id);
  if (!alive) co_return;
  if (read) {
    applyAgent(*read);
    if (read->online && step_ == Step::install) {
      co_await sendProbeMessage();
      if (!alive) co_return;
    }
  }
  setFlag(polling_, false);
}

QCoro::Task<> QuickOnboardController::sendProbeMessage() {
  cancelPoll();
  setStep(Step::online);
  if (probeAttempted_) co_return;
  // Set before the await, so the greeting is tried once at most, even when it fails.
  probeAttempted_ = true;
  const LivenessGuard alive = guard();
  const std::optional<QString> session = co_await deps_.sendToAgentChat(
      deps_.texts.text(QLatin1String(textKey("ai_agent_quick_probe_message"))), agentName(), agentId_);
  if (!alive) co_return;
  setFlag(probeDelivered_, session && !session->trimmed().isEmpty());
}

QCoro::Task<> QuickOnboardController::keepWaiting() {
  const LivenessGuard alive = guard();
  setFlag(timedOut_, false);
  co_await pollAgent();
  if (!alive) co_return;
  // A timer still held means the chain goes on by itself. After a timeout there is none, and the
  // count starts again from zero.
  if (step_ == Step::install && !pollTimer_) restartPolling();
}

QCoro::Task<> QuickOnboardController::switchType(QString type) {
  if (step_ != Step::install || !agent_) co_return;
  const std::optional<AgentInstallGuide> guide = guideForType(installGuides_, type);
  if (!guide) co_return;
  const QString next = normalizeInstallType(guide->type);
  if (next == normalizeInstallType(selectedInstallType_)) co_return;
  const LivenessGuard alive = guard();
  selectedInstallType_ = next;
  // Announced before the request, so the page shows the new client's task without waiting for the
  // answer.
  Q_EMIT guidesChanged();
  Json update = Json::object();
  update["agent_client_type"] = next.toStdString();
  // The name follows the client only while it is still the one this page chose.
  const bool renames = !generatedName_.isEmpty() && generatedName_ == agent_->agent_name.trimmed();
  if (renames) update["agent_name"] = uniqueAgentName(guideBaseName(*guide)).toStdString();
  const std::optional<AgentModel> updated = co_await deps_.service.updateAgent(agentId_, std::move(update));
  if (!alive || !updated) co_return;
  applyAgent(*updated);
  // Lets a further switch rename the agent again.
  if (renames) generatedName_ = updated->agent_name.trimmed();
}

QCoro::Task<> QuickOnboardController::startChat() {
  if (!agent_ || agentId_.trimmed().isEmpty() || openingChat_) co_return;
  const LivenessGuard alive = guard();
  setFlag(openingChat_, true);
  const QString session = co_await deps_.openPrivateChatWithPeer(agent_->agent_name, agentId_.trimmed(), 2);
  if (!alive) co_return;
  if (session.trimmed().isEmpty())
    deps_.toast(deps_.texts.text(QLatin1String(textKey("ai_agent_setup_chat_failed"))), true);
  setFlag(openingChat_, false);
}

void QuickOnboardController::copyTask() {
  const QString task = setupTask();
  // The task is empty while a value it needs is missing; then the clipboard keeps what it has and
  // no toast appears.
  if (task.isEmpty()) return;
  deps_.copyToClipboard(task);
  deps_.toast(deps_.texts.text(QLatin1String(textKey("ai_agent_api_copied"))), false);
}

}  // namespace nolu
