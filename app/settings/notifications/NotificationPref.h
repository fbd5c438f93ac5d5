#pragma once

#include "core/json/Json.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace nolu {

// One notification preference of the user's agents: whether an event kind is
// notified, and the channels it goes out on.
struct NotificationPref {
  QString eventKey;  // text form; empty when missing (not trimmed)
  bool enabled = false;
  QStringList channels{QStringLiteral("push")};  // never empty

  // Lenient reading of one object of "/notification-prefs".
  static NotificationPref fromJson(const Json& object);
  // {event_key, enabled, channels}, in this order.
  Json toMap() const;

  bool operator==(const NotificationPref&) const = default;
};

// The event kind that can never be switched off.
inline constexpr const char* kApprovalRequestedEvent = "approval_requested";

// The event kinds the client knows, in the order the settings page shows
// them, with the text keys of their title and description.
struct AgentNotificationEvent {
  const char* eventKey;
  const char* titleKey;
  const char* descriptionKey;
};
const std::vector<AgentNotificationEvent>& agentNotificationEvents();

}  // namespace nolu
