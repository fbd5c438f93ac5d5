/*
 * Reads an agent's context text from the service into text_, lets the editor change it and writes
 * it back. The flags in setState drive the page: load and save each set them before their await
 * and settle them afterwards, and canSave is derived from them. After each await the liveness
 * guard is checked before a member is touched again.
 */
#include "agents/access/AgentContextController.h"

#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

namespace nolu {

AgentContextController::AgentContextController(AgentAccessPageDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {}

void AgentContextController::onInit() {
  agentId_ = deps_.arguments.toMap().value(QStringLiteral("agent_id")).toString();
  load();
}

void AgentContextController::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  Q_EMIT textChanged();
}

void AgentContextController::setState(bool loading, bool saving, bool loaded, bool loadFailed) {
  if (loading_ == loading && saving_ == saving && loaded_ == loaded && loadFailed_ == loadFailed) return;
  loading_ = loading;
  saving_ = saving;
  loaded_ = loaded;
  loadFailed_ = loadFailed;
  Q_EMIT stateChanged();
}

QCoro::Task<> AgentContextController::load() {
  // A load during a save is dropped, so its reply cannot replace the text being sent.
  if (loading_ || saving_) co_return;
  const LivenessGuard alive = guard();
  setState(true, false, loaded_, false);
  const std::optional<AgentModel> agent = co_await deps_.service.getAgent(agentId_);
  if (!alive) co_return;
  if (agent) {
    setText(agent->context_file);
    setState(false, false, true, false);
    Q_EMIT textLoaded();
  } else {
    // What the editor holds stays; without a first successful load there
    // is nothing to save over.
    setState(false, false, loaded_, !loaded_);
  }
}

QCoro::Task<> AgentContextController::save() {
  if (!canSave()) co_return;
  const LivenessGuard alive = guard();
  setState(false, true, true, false);
  const bool ok = co_await deps_.service.updateContext(agentId_, text_);
  if (!alive) co_return;
  setState(false, false, true, false);
  if (ok) {
    deps_.toast(deps_.texts.text(QStringLiteral("common_save_success")), false);
    deps_.close(true);
  } else {
    deps_.toast(deps_.texts.text(QStringLiteral("common_error")), true);
  }
}

}  // namespace nolu
