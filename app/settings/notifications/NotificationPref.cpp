/*
 * Converts one notification preference between the server's JSON and the client's struct, and
 * holds the fixed table of event kinds. Reading tolerates missing or mistyped fields while writing
 * emits all three, so an entry that was read can be sent back whole with one value changed.
 */
#include "settings/notifications/NotificationPref.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

namespace nolu {

NotificationPref NotificationPref::fromJson(const Json& object) {
  NotificationPref pref;
  const Json& key = jsonField(object, "event_key");
  pref.eventKey = key.is_null() ? QString() : jsonTextForm(key);
  const Json& enabled = jsonField(object, "enabled");
  // Only a JSON true switches the kind on: a missing field, the text "true" or the number 1 reads
  // as off.
  pref.enabled = enabled.is_boolean() && enabled.get<bool>();
  QStringList channels;
  const Json& list = jsonField(object, "channels");
  if (list.is_array()) {
    for (const Json& c : list) {
      if (c.is_null()) continue;
      const QString name = jsonTextForm(c).trimmed();
      if (!name.isEmpty()) channels << name;
    }
  }
  // Without a usable name the struct's default stays, which keeps channels from being empty:
  // [null, ""] gives {"push"}, [" mail ", null] gives {"mail"}.
  if (!channels.isEmpty()) pref.channels = channels;
  return pref;
}

Json NotificationPref::toMap() const {
  Json out = Json::object();
  out["event_key"] = eventKey.toStdString();
  out["enabled"] = enabled;
  Json list = Json::array();
  for (const QString& c : channels) list.push_back(c.toStdString());
  out["channels"] = list;
  return out;
}

const std::vector<AgentNotificationEvent>& agentNotificationEvents() {
  static const std::vector<AgentNotificationEvent> events = {
      {kApprovalRequestedEvent, textKey("agent_notif_ev_approval_title"), textKey("agent_notif_ev_approval_desc")},
      {"agent_question", textKey("agent_notif_ev_question_title"), textKey("agent_notif_ev_question_desc")},
      {"task_completed", textKey("agent_notif_ev_completed_title"), textKey("agent_notif_ev_completed_desc")},
      {"task_failed", textKey("agent_notif_ev_failed_title"), textKey("agent_notif_ev_failed_desc")},
      {"task_stopped_unexpected", textKey("agent_notif_ev_stopped_title"), textKey("agent_notif_ev_stopped_desc")},
      {"agent_online", textKey("agent_notif_ev_online_title"), textKey("agent_notif_ev_online_desc")},
      {"agent_offline", textKey("agent_notif_ev_offline_title"), textKey("agent_notif_ev_offline_desc")},
  };
  return events;
}

}  // namespace nolu
