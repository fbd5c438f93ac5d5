/*
 * Backs two settings pages. The permission watcher turns the platform's answer into a status, from
 * which text and tone are derived. The agent controller is a list model over the preferences
 * service: it joins the client's event table with the server's entries into rows and rebuilds them
 * when the service reports a change. A switch goes through the service first, so the rows follow
 * the stored values rather than the tap.
 */
#include "settings/notifications/NotificationSettingsControllers.h"

#include "core/i18n/Translations.h"
#include "core/platform/Permissions.h"
#include "settings/notifications/NotificationPrefsService.h"

namespace nolu {

const char* notificationStatusTextKey(NotificationPermissionStatus status) {
  switch (status) {
    case NotificationPermissionStatus::granted:
      return textKey("settings_notification_status_granted");
    case NotificationPermissionStatus::permanentlyDenied:
      return textKey("settings_notification_status_blocked");
    case NotificationPermissionStatus::denied:
      return textKey("settings_notification_status_denied");
    case NotificationPermissionStatus::restricted:
      return textKey("settings_notification_status_restricted");
    case NotificationPermissionStatus::limited:
      return textKey("settings_notification_status_limited");
    case NotificationPermissionStatus::provisional:
      return textKey("settings_notification_status_provisional");
  }
  // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
  // when a status is added without a text.
  return textKey("common_unknown_error");
}

int notificationStatusTone(NotificationPermissionStatus status) {
  switch (status) {
    case NotificationPermissionStatus::granted:
      return 0;
    case NotificationPermissionStatus::limited:
    case NotificationPermissionStatus::provisional:
      return 2;
    // Denied, permanently denied and restricted share the refused tone, and a newly added status
    // would fall here too.
    default:
      return 1;
  }
}

namespace {
NotificationPermissionStatus fromPlatform(PermissionStatus status) {
  // Not asked yet reads as denied: the request action is offered.
  return status == PermissionStatus::Granted ? NotificationPermissionStatus::granted
                                             : NotificationPermissionStatus::denied;
}
}  // namespace

NotificationPermissionWatcher::NotificationPermissionWatcher(NotificationSettingsDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

void NotificationPermissionWatcher::recheck() {
  // The status is read synchronously: directly connected slots see loading at the first signal and
  // the finished status at the second. The flag starts out true, so this must run once before the
  // page leaves its loading state.
  loading_ = true;
  Q_EMIT stateChanged();
  status_ = fromPlatform(deps_.permissions->status(Permission::Notifications));
  loading_ = false;
  Q_EMIT stateChanged();
}

QCoro::Task<> NotificationPermissionWatcher::runRequest() {
  auto alive = alive_.guard();
  const PermissionStatus answer = co_await deps_.permissions->request(Permission::Notifications);
  // The answer may arrive after the page is gone, so status_ is written only while the watcher
  // lives.
  if (!alive) co_return;
  status_ = fromPlatform(answer);
  Q_EMIT stateChanged();
}

bool NotificationPermissionWatcher::canOpenSystemSettings() const {
  return deps_.permissions->canOpenSettings(Permission::Notifications);
}

QCoro::Task<> NotificationPermissionWatcher::runOpenSystemSettings() {
  // Copied into the coroutine so that a failure can still be shown if the page closes during the
  // wait; no member is used after it.
  const auto toast = deps_.toast;
  bool opened = false;
  opened = co_await deps_.openSystemSettings();
  if (!opened) toast(i18n("settings_notification_open_settings_failed"), true);
}

void NotificationPermissionWatcher::openAgentNotifications() {
  deps_.navigateToRoute(QStringLiteral("/settings/agent-notifications"));
}

void NotificationPermissionWatcher::openPrivacy() { deps_.navigateToRoute(QStringLiteral("/settings/privacy")); }

AgentNotificationSettingsController::AgentNotificationSettingsController(Deps deps, QObject* parent)
    : QAbstractListModel(parent), deps_(std::move(deps)) {
  {
    connect(&deps_.prefs.get(), &NotificationPrefsService::prefsChanged, this,
            &AgentNotificationSettingsController::rebuild);
    // Signal to signal, since showSpinner and saving read straight from the service and the rows
    // are not affected.
    connect(&deps_.prefs.get(), &NotificationPrefsService::busyChanged, this,
            &AgentNotificationSettingsController::stateChanged);
  }
  // Shows what the service already holds, before onReady asks for fresh data.
  rebuild();
}

void AgentNotificationSettingsController::onReady() {
  if (deps_.isSignedIn()) {
    // QCoro tasks start at once, so the dropped task still runs; its result comes back through
    // prefsChanged.
    deps_.prefs->load();
  } else {
    // Clears entries left from an earlier sign-in, which empties the rows as well.
    deps_.prefs->reset();
  }
}

bool AgentNotificationSettingsController::showSpinner() const {
  // Only a load with nothing to show yet gets the spinner; a reload keeps the existing rows
  // visible.
  return deps_.prefs->isLoading() && deps_.prefs->prefs().empty();
}

bool AgentNotificationSettingsController::saving() const { return deps_.prefs->isSaving(); }

void AgentNotificationSettingsController::rebuild() {
  std::vector<Row> next;
  {
    // Walking the client's table fixes the order and leaves out kinds it does not know: a reply
    // with agent_offline, other, task_failed gives the rows task_failed, agent_offline.
    for (const AgentNotificationEvent& e : agentNotificationEvents()) {
      const NotificationPref* pref = deps_.prefs->find(QString::fromLatin1(e.eventKey));
      if (!pref) continue;
      const bool locked = pref->eventKey == QLatin1String(kApprovalRequestedEvent);
      // The approval row shows as on even if the stored entry says off.
      next.push_back({pref->eventKey, QString::fromLatin1(e.titleKey), QString::fromLatin1(e.descriptionKey),
                      locked || pref->enabled, locked});
    }
  }
  // Rows count as the same when size and keys match by position; one kind more or less leads to a
  // full model reset.
  bool sameRows = next.size() == rows_.size();
  for (std::size_t i = 0; sameRows && i < next.size(); ++i) sameRows = next[i].eventKey == rows_[i].eventKey;
  if (sameRows) {
    // The same kinds: the switches change in place (and keep the focus).
    rows_ = std::move(next);
    // Only these two roles can differ, as the titles come from the fixed table. An empty list has
    // no last row to name: its index would be -1.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {EnabledRole, LockedRole});
  } else {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
  }
  Q_EMIT stateChanged();
}

QCoro::Task<bool> AgentNotificationSettingsController::runSetEnabled(QString eventKey, bool enabled) {
  // The locked kind is turned away before any request and without a message.
  if (eventKey == QLatin1String(kApprovalRequestedEvent)) co_return false;
  auto alive = alive_.guard();
  const auto toast = deps_.toast;
  QPointer<NotificationPrefsService> prefs = &deps_.prefs.get();
  const bool ok = co_await prefs->updatePref(eventKey, enabled);
  // The copied callback works even after the page is gone, while the rebuild below needs the
  // controller alive. On success the service's prefsChanged has already rebuilt the rows.
  if (!ok) toast(i18n("agent_notif_save_failed"), true);
  // A refused change puts the switch back where the list says.
  if (!ok && alive) rebuild();
  co_return ok;
}

int AgentNotificationSettingsController::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AgentNotificationSettingsController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
  const Row& r = rows_[std::size_t(index.row())];
  switch (role) {
    case EventKeyRole:
      return r.eventKey;
    case TitleKeyRole:
      return r.titleKey;
    case DescriptionKeyRole:
      return r.descriptionKey;
    case EnabledRole:
      return r.enabled;
    case LockedRole:
      return r.locked;
    default:
      return {};
  }
}

QHash<int, QByteArray> AgentNotificationSettingsController::roleNames() const {
  // QML delegates bind to these names, so renaming one breaks the page without a compile error
  // here.
  return {{EventKeyRole, "eventKey"},
          {TitleKeyRole, "titleKey"},
          {DescriptionKeyRole, "descriptionKey"},
          {EnabledRole, "enabled"},
          {LockedRole, "locked"}};
}

}  // namespace nolu
