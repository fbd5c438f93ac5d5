/*
 * Decides whether a notification may be shown by combining the chat's mute state with the stored
 * preference for the event kind. Both checks lean towards notifying when they have nothing to go
 * on.
 */
#include "settings/notifications/NotificationGate.h"

#include "settings/notifications/NotificationPrefsService.h"

namespace nolu {

NotificationGate::NotificationGate(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

bool NotificationGate::shouldNotifyForSession(const QString& sessionId) const {
  // A blank id names no chat, so the mute callback is not asked.
  const QString id = sessionId.trimmed();
  return id.isEmpty() || !deps_.isSessionMuted(id);
}

bool NotificationGate::shouldNotifyForAgentEvent(const QString& eventKey) const {
  if (eventKey.isEmpty() || eventKey == QLatin1String(kApprovalRequestedEvent)) return true;
  const NotificationPref* pref = deps_.prefs->find(eventKey);
  return !pref || pref->enabled;
}

bool NotificationGate::shouldNotify(const QString& sessionId, const QString& eventKey) const {
  return shouldNotifyForSession(sessionId) && shouldNotifyForAgentEvent(eventKey);
}

}  // namespace nolu
