#pragma once

#include "core/json/Json.h"

#include <QHash>
#include <QString>
#include <optional>

namespace nolu {

class PreferenceStore;

// The stored key of one (user, agent) audit switch; none when either id is
// empty.
std::optional<QString> conversationAuditKey(const QString& agentId, const QString& userId);
// The extra with the audit marker added when enabled; the given map is not
// changed and none stays none when not enabled.
std::optional<Json> addAuditExtra(const std::optional<Json>& extra, bool enabled);

// The audit switches of the signed-in user, one per agent, kept in the
// preference store (one boolean per key; missing means off). The store is
// synchronous, so the first read of a key is the stored value; a flip wins
// over anything read before it.
class ConversationAuditPrefs {
 public:
  explicit ConversationAuditPrefs(PreferenceStore* store) : store_(store) {}

  bool isEnabled(const QString& agentId, const QString& userId);
  // The user flipped the switch: held at once, then written.
  void setEnabled(const QString& agentId, const QString& userId, bool enabled);

 private:
  PreferenceStore* store_;
  QHash<QString, bool> toggles_;
};

// The extra of an outgoing message to a session whose agent is `agentId`:
// with the audit marker when the feature is on and the user enabled the
// audit of that agent, else as given.
std::optional<Json> auditedExtra(ConversationAuditPrefs& prefs, bool featureOn, const QString& agentId,
                                 const QString& userId, const std::optional<Json>& extra);

}  // namespace nolu
