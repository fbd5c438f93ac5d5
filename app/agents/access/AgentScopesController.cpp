/*
 * Shows the scopes an agent may be granted, keeps the checked ones in selected_ and sends the
 * whole selection to the server on save. Server replies enter through applyServerState, user edits
 * through toggleScope, selectAll and clearAll, and both end in setSelected, which normalises the
 * keys and emits the signals. Rows are built on demand from available_ and selected_, with labels
 * from a fixed table. The target has to be resolved before scopes are read, and edits do nothing
 * unless it is an API agent.
 */
#include "agents/access/AgentScopesController.h"

#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

#include <QHash>
#include <QSet>

namespace nolu {

std::optional<AgentScopeInfo> agentScopeInfoByKey(const QString& key) {
  // Built once, on the first call, and shared after that. The entries hold plain pointers to key
  // texts, so copying one out copies two pointers; the texts are translated later, in scopeRowFor,
  // with the Translations object passed there.
  static const QHash<QString, AgentScopeInfo> table{
      {"agent.api.create",
       {textKey("ai_agent_scope_agent_api_create"), textKey("ai_agent_scope_agent_api_create_desc")}},
      {"agent.category.list",
       {textKey("ai_agent_scope_agent_category_list"), textKey("ai_agent_scope_agent_category_list_desc")}},
      {"agent.category.create",
       {textKey("ai_agent_scope_agent_category_create"), textKey("ai_agent_scope_agent_category_create_desc")}},
      {"agent.category.update",
       {textKey("ai_agent_scope_agent_category_update"), textKey("ai_agent_scope_agent_category_update_desc")}},
      {"agent.category.assign",
       {textKey("ai_agent_scope_agent_category_assign"), textKey("ai_agent_scope_agent_category_assign_desc")}},
      {"session.search", {textKey("ai_agent_scope_session_search"), textKey("ai_agent_scope_session_search_desc")}},
      {"contact.search", {textKey("ai_agent_scope_contact_search"), textKey("ai_agent_scope_contact_search_desc")}},
      {"group.create", {textKey("ai_agent_scope_group_create"), textKey("ai_agent_scope_group_create_desc")}},
      {"group.member.add",
       {textKey("ai_agent_scope_group_member_add"), textKey("ai_agent_scope_group_member_add_desc")}},
      {"group.member.remove",
       {textKey("ai_agent_scope_group_member_remove"), textKey("ai_agent_scope_group_member_remove_desc")}},
      {"group.member.role.update",
       {textKey("ai_agent_scope_group_member_role_update"), textKey("ai_agent_scope_group_member_role_update_desc")}},
      {"group.dissolve", {textKey("ai_agent_scope_group_dissolve"), textKey("ai_agent_scope_group_dissolve_desc")}},
      {"group.speaking.update",
       {textKey("ai_agent_scope_group_speaking_update"), textKey("ai_agent_scope_group_speaking_update_desc")}},
      {"agent.dispatch", {textKey("ai_agent_scope_agent_dispatch"), textKey("ai_agent_scope_agent_dispatch_desc")}},
      {"session.send", {textKey("ai_agent_scope_session_send"), textKey("ai_agent_scope_session_send_desc")}},
      {"owner.call", {textKey("ai_agent_scope_owner_call"), textKey("ai_agent_scope_owner_call_desc")}},
      {"agent.introduction.update",
       {textKey("ai_agent_scope_agent_introduction_update"), textKey("ai_agent_scope_agent_introduction_update_desc")}},
      {"agent.task.query",
       {textKey("ai_agent_scope_agent_task_query"), textKey("ai_agent_scope_agent_task_query_desc")}},
      {"conversation.audit.read",
       {textKey("ai_agent_scope_conversation_audit_read"), textKey("ai_agent_scope_conversation_audit_read_desc")}},
      {"media.upload", {textKey("ai_agent_scope_media_upload"), textKey("ai_agent_scope_media_upload_desc")}},
      {"app.local_search",
       {textKey("ai_agent_scope_app_local_search"), textKey("ai_agent_scope_app_local_search_desc")}},
      {"app.open_page", {textKey("ai_agent_scope_app_open_page"), textKey("ai_agent_scope_app_open_page_desc")}},
      {"app.open_chat", {textKey("ai_agent_scope_app_open_chat"), textKey("ai_agent_scope_app_open_chat_desc")}},
  };
  const auto it = table.constFind(key);
  if (it == table.constEnd()) return std::nullopt;
  return *it;
}

AgentScopeRow scopeRowFor(const QString& key, const Translations& texts) {
  const std::optional<AgentScopeInfo> info = agentScopeInfoByKey(key);
  if (!info) return {key, key, key};
  return {key, texts.text(QLatin1String(info->labelKey)), texts.text(QLatin1String(info->descriptionKey))};
}

// The set answers whether a key was seen while the list keeps the order: {" b", "", "a", "b "}
// becomes {"b", "a"}. The comparison is case-sensitive.
QStringList normalizeScopeList(const QStringList& keys) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : keys) {
    const QString key = raw.trimmed();
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    out << key;
  }
  return out;
}

AgentScopesController::AgentScopesController(AgentAccessPageDeps deps, QObject* parent)
    : AgentApiPageController(std::move(deps), parent) {}

void AgentScopesController::onInit() {
  openWith(textKey("ai_agent_scope_target_invalid"), [this] { return load(); });
}

QStringList AgentScopesController::displayScopes() const {
  QStringList out = normalizeScopeList(available_);
  // With a and b offered and c and a granted, the result is a, b, c: a granted key that is no
  // longer offered still has a row, so it can be seen and unchecked.
  for (const QString& key : selected_)
    if (!key.isEmpty() && !out.contains(key)) out << key;
  return out;
}

QVariantList AgentScopesController::rows() const {
  QVariantList out;
  for (const QString& key : displayScopes()) {
    const AgentScopeRow row = scopeRowFor(key, deps_.texts);
    out.append(QVariantMap{{QStringLiteral("key"), row.key},
                           {QStringLiteral("label"), row.label},
                           {QStringLiteral("description"), row.description}});
  }
  return out;
}

void AgentScopesController::applyServerState(const AgentScopes& state) {
  // Set before setSelected, which works out the rows from both lists; the other way round it would
  // compare against the old offer.
  available_ = normalizeScopeList(state.available_scopes);
  setSelected(state.scopes);
}

void AgentScopesController::setSelected(QStringList keys) {
  selected_ = normalizeScopeList(keys);
  const QStringList shown = displayScopes();
  // Unchecking an offered key leaves the rows alone, as it still stands in available_. Unchecking
  // one that is only in selected_ removes its row, and then rowsChanged goes out before
  // selectionChanged.
  if (shown != shown_) {
    shown_ = shown;
    Q_EMIT rowsChanged();
  }
  Q_EMIT selectionChanged();
}

QCoro::Task<> AgentScopesController::load() {
  const LivenessGuard alive = guard();
  co_await resolveTarget();
  if (!alive) co_return;
  if (isAgentApi()) co_await loadScopes();
}

QCoro::Task<> AgentScopesController::loadScopes() {
  if (agentId().isEmpty() || !isAgentApi() || loading()) co_return;
  const LivenessGuard alive = guard();
  setLoading(true);
  const ApiResult<AgentScopes> r = co_await deps_.service.getAgentScopes(agentId());
  if (!alive) co_return;
  if (r.ok) {
    // A successful reply without data counts as empty lists, so both the offer and the selection
    // are cleared.
    applyServerState(r.data.value_or(AgentScopes{}));
  } else {
    toast(r.message, true);
  }
  setLoading(false);
}

void AgentScopesController::toggleScope(const QString& key, bool checked) {
  if (!isAgentApi()) return;
  QStringList list = selected_;
  if (checked) {
    if (!list.contains(key)) list << key;
  } else {
    // One removal is enough, as selected_ holds no duplicates.
    list.removeOne(key);
  }
  setSelected(list);
}

void AgentScopesController::selectAll() {
  if (!isAgentApi()) return;
  // This replaces the selection: granted keys that are no longer offered are dropped and lose
  // their rows.
  setSelected(available_);
}

void AgentScopesController::clearAll() {
  if (!isAgentApi()) return;
  setSelected({});
}

QCoro::Task<> AgentScopesController::save() {
  if (agentId().isEmpty() || !isAgentApi() || busy()) co_return;
  const LivenessGuard alive = guard();
  setBusy(true);
  // A copy, as applyServerState overwrites selected_ and the toggles do not look at busy(), so the
  // selection can change during the await.
  const QStringList sent = selected_;
  const ApiResult<AgentScopes> r = co_await deps_.service.replaceAgentScopes(agentId(), sent);
  if (!alive) co_return;
  if (!r.ok) {
    toast(r.message, true);
    setBusy(false);
    co_return;
  }
  applyServerState(r.data.value_or(AgentScopes{}));
  // A server that kept back some of the scopes asked for: the page stays
  // with what is really granted and names the ones that were not.
  QStringList refused;
  // With a and b sent and only a in the reply, the label of b is collected. Both lists are
  // normalised, so plain comparison works.
  for (const QString& key : sent)
    if (!selected_.contains(key)) refused << scopeRowFor(key, deps_.texts).label;
  setBusy(false);
  if (!refused.isEmpty()) {
    toast(text(textKey("ai_agent_scope_save_partial")).arg(refused.join(QStringLiteral(", "))), true);
    co_return;
  }
  toast(text(textKey("ai_agent_scope_save_success")), false);
  closePage(true);
}

}  // namespace nolu
