/*
 * Filters friends and agents by one query and turns a pick into an edited text. No rows are
 * stored: reading friendRows, agentRows or emptyText computes them afresh, and rowsChanged tells
 * the view to read them all again. A new query and the agent service's two signals emit it. The
 * friend list has no signal connected here, so its changes reach the view through listsChanged.
 */
#include "agents/introduction/InsertIdPickerController.h"

#include "agents/introduction/IdTokenInsertion.h"
#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

namespace nolu {

QString friendPickerName(const PickerFriend& f) {
  // A remark of blanks only falls through to the nickname. When all three are blank the result is
  // empty, and insertIdToken makes no token for it.
  if (const QString remark = f.remarkName.trimmed(); !remark.isEmpty()) return remark;
  if (const QString nick = f.nickname.trimmed(); !nick.isEmpty()) return nick;
  return f.username.trimmed();
}

// The base class is initialised before deps_, so deps.clock is read before deps is moved from.
InsertIdPickerController::InsertIdPickerController(InsertIdPickerDeps deps, QObject* parent)
    : PageController(deps.clock, parent), deps_(std::move(deps)) {
  addListener(connect(&deps_.service, &AgentService::agentsChanged, this, &InsertIdPickerController::rowsChanged));
  addListener(
      connect(&deps_.service, &AgentService::sharedWithMeChanged, this, &InsertIdPickerController::rowsChanged));
}

void InsertIdPickerController::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  Q_EMIT rowsChanged();
}

void InsertIdPickerController::show() {
  // Emits only when there was a query to clear.
  setQuery(QString());
  deps_.service.loadAgents();
  deps_.loadFriends();
}

QVariantList InsertIdPickerController::friendRows() const {
  QVariantList out;
  const QString q = needle();
  for (const PickerFriend& f : deps_.friends()) {
    // The match covers fields the row does not show, so a friend listed by remark is still found
    // by nickname or id.
    if (!q.isEmpty() && !f.nickname.toLower().contains(q) && !f.username.toLower().contains(q) &&
        !f.remarkName.toLower().contains(q) && !f.userId.toLower().contains(q))
      continue;
    out.append(QVariantMap{{QStringLiteral("id"), f.userId},
                           {QStringLiteral("name"), friendPickerName(f)},
                           {QStringLiteral("avatarUrl"), f.avatarUrl}});
  }
  return out;
}

QVariantList InsertIdPickerController::agentRows() const {
  QVariantList out;
  const QString q = needle();
  for (const AgentModel& a : allAgentsDeduped(deps_.service)) {
    if (!q.isEmpty() && !a.agent_name.toLower().contains(q) && !a.id.toLower().contains(q)) continue;
    // An agent with a blank name is listed under its id, which the filter searches too.
    const QString name = a.agent_name.trimmed();
    out.append(QVariantMap{{QStringLiteral("id"), a.id},
                           {QStringLiteral("name"), name.isEmpty() ? a.id : name},
                           {QStringLiteral("avatarUrl"), a.profile.avatar_url}});
  }
  return out;
}

QString InsertIdPickerController::emptyText() const {
  // Runs both filters again. A query of blanks counts as none, so it gets the "empty" text and not
  // the "no match" one.
  if (!friendRows().isEmpty() || !agentRows().isEmpty()) return QString();
  return deps_.texts.text(
      QLatin1String(needle().isEmpty() ? textKey("ai_agent_insert_id_empty") : textKey("conversations_no_match")));
}

QVariant InsertIdPickerController::tokenEdit(const QString& text, int selectionStart, int selectionEnd,
                                             const QString& name) const {
  const std::optional<IdTokenEdit> edit = insertIdToken(text, selectionStart, selectionEnd, name);
  if (!edit) return QVariantMap();
  return QVariantMap{{QStringLiteral("text"), edit->text}, {QStringLiteral("cursor"), edit->cursor}};
}

}  // namespace nolu
