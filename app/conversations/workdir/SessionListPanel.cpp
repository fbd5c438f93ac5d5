/*
 * Drives the panel's view from one list of bindings: start() takes the remembered list or has
 * load() fetch it, apply() groups it and picks a directory, and stateChanged makes the view read
 * the properties again and refreshes the entry rows. Opening an entry goes straight to its chat
 * when it has one, else through bindAndOpen(), which asks the host for a chat first. busyKey_
 * names the bind under way and holds back a second one. Coroutines check their liveness guard
 * after a co_await, before they touch the panel.
 */
#include "conversations/workdir/SessionListPanel.h"

#include "core/i18n/Translations.h"

#include <QDateTime>
#include <QLocale>

namespace nolu {

SessionListPanel::SessionListPanel(SessionListPanelDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  // Before the view reads the rest of the new state.
  connect(this, &SessionListPanel::stateChanged, this, &SessionListPanel::updateEntryList);
}

SessionListPanel::~SessionListPanel() { alive_.invalidate(); }

SessionPanelMemory& SessionListPanel::memory() const {
  return deps_.memory ? *deps_.memory : SessionPanelMemory::app();
}

QString SessionListPanel::panelKey() const { return deps_.agentId.trimmed(); }

void SessionListPanel::start() {
  // An empty remembered list counts too: it is shown as it is, and reload() is the way to ask the
  // host again.
  if (const auto cached = memory().bindings(panelKey())) {
    apply(*cached);
    return;
  }
  load();
}

void SessionListPanel::dismiss() { alive_.invalidate(); }

QCoro::Task<> SessionListPanel::load() {
  // Taken before the co_await, so that a dismiss() or the destructor in the meantime is noticed on
  // return.
  auto alive = alive_.guard();
  loading_ = true;
  errorText_.clear();
  emit stateChanged();
  if (!deps_.listBindings) {
    loading_ = false;
    errorText_ = i18n("common_unknown_error");
    emit stateChanged();
    co_return;
  }
  const ApiResult<QList<AgentSessionBinding>> result = co_await deps_.listBindings(deps_.agentId);
  if (!alive) co_return;
  // A failure sets the error text but leaves groups_ and the remembered list alone, so earlier
  // entries stay available.
  if (!result.ok) {
    loading_ = false;
    errorText_ = result.message.isEmpty() ? i18n("common_unknown_error") : result.message;
    emit stateChanged();
    co_return;
  }
  const QList<AgentSessionBinding> bindings = result.data.value_or(QList<AgentSessionBinding>{});
  memory().setBindings(panelKey(), bindings);
  apply(bindings);
}

void SessionListPanel::apply(const QList<AgentSessionBinding>& bindings) {
  groups_ = groupBindingsByDirectory(bindings);
  const QString remembered = memory().selectedDirectory(panelKey());
  selected_ = 0;
  // The choice is found again by directory, not by index, because groups change places as their
  // bindings are updated. A directory that is gone falls back to the first group.
  for (int i = 0; i < groups_.size(); ++i) {
    if (groups_[i].directory == remembered) {
      selected_ = i;
      break;
    }
  }
  loading_ = false;
  errorText_.clear();
  emit stateChanged();
}

int SessionListPanel::selectedIndex() const {
  if (groups_.isEmpty()) return 0;
  return std::clamp(selected_, 0, int(groups_.size()) - 1);
}

QString SessionListPanel::selectedDirectory() const {
  return groups_.isEmpty() ? QString() : groups_.at(selectedIndex()).directory;
}

QString SessionListPanel::selectedLabel() const {
  return groups_.isEmpty() ? QString() : directoryGroupLabel(groups_.at(selectedIndex()).directory);
}

QList<AgentSessionBinding> SessionListPanel::selectedBindings() const {
  return groups_.isEmpty() ? QList<AgentSessionBinding>{} : groups_.at(selectedIndex()).bindings;
}

void SessionListPanel::selectGroup(int index) {
  if (index < 0 || index >= groups_.size()) return;
  selected_ = index;
  memory().setSelectedDirectory(panelKey(), groups_.at(index).directory);
  emit stateChanged();
}

QVariantList SessionListPanel::groupMaps() const {
  QVariantList out;
  const int selected = selectedIndex();
  for (int i = 0; i < groups_.size(); ++i) {
    out.append(QVariantMap{{QStringLiteral("label"), directoryGroupLabel(groups_[i].directory)},
                           {QStringLiteral("directory"), groups_[i].directory},
                           {QStringLiteral("count"), int(groups_[i].bindings.size())},
                           {QStringLiteral("selected"), i == selected}});
  }
  return out;
}

QString SessionListPanel::timeLabelOf(qint64 epochMs) const {
  if (deps_.timeLabel) return deps_.timeLabel(epochMs);
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime(), QLocale::ShortFormat);
}

QVariantList SessionListPanel::entryMaps() const {
  QVariantList out;
  for (const AgentSessionBinding& b : selectedBindings()) {
    // An entry without an agent session id has no busy key of its own, so it is not shown as busy.
    const bool busy = !b.agentSessionId.isEmpty() && busyKey_ == entryBusyKey(b.agentSessionId);
    out.append(QVariantMap{
        {QStringLiteral("title"), bindingDisplayTitle(b)},
        {QStringLiteral("timeLabel"), b.updatedAt > 0 ? timeLabelOf(b.updatedAt) : QString()},
        {QStringLiteral("hasChat"), b.hasChat()},
        {QStringLiteral("deleted"), b.isDeleted()},
        {QStringLiteral("busy"), busy},
        {QStringLiteral("workerBusy"), b.workerStatus == QLatin1String("busy")},
        {QStringLiteral("live"), b.hasChat() && deps_.hasLiveActivity && deps_.hasLiveActivity(b.pruviSessionId)},
        {QStringLiteral("enabled"), busyKey_.isEmpty() && !b.isDeleted()},
    });
  }
  return out;
}

void SessionListPanel::updateEntryList() {
  QStringList keys;
  // The prefixes keep the two kinds of id apart: a chat "7" gives "chat:7", an agent session "7"
  // gives "entry:7". Titles and states stay out of the keys, so a change in them updates rows in
  // place.
  for (const AgentSessionBinding& b : selectedBindings())
    keys << (b.agentSessionId.isEmpty() ? QStringLiteral("chat:") + b.pruviSessionId : entryBusyKey(b.agentSessionId));
  entryList_.replace(entryMaps(), keys);
}

QCoro::Task<> SessionListPanel::createInGroup(int groupIndex) {
  if (groupIndex < 0 || groupIndex >= groups_.size()) co_return;
  const QString directory = groups_.at(groupIndex).directory;
  if (directory.isEmpty()) {
    emit messageShown(i18n("session_list_no_binding"));
    co_return;
  }
  // With no agent session id passed, the host is asked for a new session; the group's label serves
  // as the chat title.
  co_await bindAndOpen(groupBusyKey(directory), directory, directoryGroupLabel(directory));
}

void SessionListPanel::openEntryAt(int index) {
  const QList<AgentSessionBinding> bindings = selectedBindings();
  if (index < 0 || index >= bindings.size()) return;
  openEntry(bindings.at(index));
}

// The binding is taken by value because the coroutine can outlive the caller's list: openEntryAt()
// passes an element of a local one and does not wait.
QCoro::Task<> SessionListPanel::openEntry(AgentSessionBinding binding) {
  if (binding.isDeleted()) co_return;
  if (binding.hasChat()) {
    openChat(binding.pruviSessionId, bindingDisplayTitle(binding));
    co_return;
  }
  if (!binding.cwd.isEmpty() && !binding.agentSessionId.isEmpty()) {
    co_await bindAndOpen(entryBusyKey(binding.agentSessionId), binding.cwd, bindingDisplayTitle(binding),
                         binding.agentSessionId);
    co_return;
  }
  emit messageShown(i18n("session_list_no_binding"));
}

QCoro::Task<> SessionListPanel::bindAndOpen(QString busyKey, QString directory, QString title, QString agentSessionId) {
  // A second request during a bind is dropped without a message.
  if (!busyKey_.isEmpty() || !deps_.bindSession) co_return;
  auto alive = alive_.guard();
  busyKey_ = busyKey;
  emit stateChanged();
  const ApiResult<WorkspaceBindResult> result = co_await deps_.bindSession(directory, agentSessionId, title);
  if (!alive) co_return;
  // Cleared before the result is looked at, so that failures free the entries as well.
  busyKey_.clear();
  emit stateChanged();
  if (!result.ok) {
    const QString text = result.message;
    if (text.contains(QLatin1String("binding_pending")) || text.contains(QLatin1String("timeout"))) {
      emit messageShown(i18n("session_list_binding_pending"));
    } else {
      QString shown = text;
      const int at = int(shown.indexOf(QLatin1String("Exception: ")));
      // Cuts the 11 characters of the marker and keeps what stands around it: "Exception: no host"
      // becomes "no host".
      if (at >= 0) shown.remove(at, 11);
      emit messageShown(shown.isEmpty() ? i18n("session_list_bind_failed") : shown);
    }
    co_return;
  }
  const QString sessionId = result.data ? result.data->chatSessionId.trimmed() : QString();
  if (sessionId.isEmpty()) {
    emit messageShown(i18n("session_list_bind_failed"));
    co_return;
  }
  // The remembered list still shows this session without its new chat; dropping it makes the next
  // start() load.
  memory().dropBindings(panelKey());
  openChat(sessionId, title.isEmpty() ? directory : title);
}

void SessionListPanel::openChat(const QString& sessionId, const QString& title) {
  // The panel is asked to close before the chat opens, and also when the host gave no openChat.
  emit closeRequested();
  if (!deps_.openChat) return;
  ChatSessionArguments args;
  args.session_id = sessionId;
  args.title = title;
  args.type = QStringLiteral("private");
  deps_.openChat(args);
}

}  // namespace nolu
