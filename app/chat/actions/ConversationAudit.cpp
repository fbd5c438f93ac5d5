/*
 * Decides whether an outgoing message carries an audit marker, from a switch kept per user and
 * agent. auditedExtra tests the feature flag first, then asks the preferences, which answer from
 * memory before turning to the store, and hands the result to addAuditExtra.
 */
#include "chat/actions/ConversationAudit.h"

#include "chat/actions/ChatCardTexts.h"
#include "core/DiagnosticLog.h"
#include "core/platform/PreferenceStore.h"

namespace nolu {

// The user comes before the agent in the key, the reverse of the parameters.
std::optional<QString> conversationAuditKey(const QString& agentId, const QString& userId) {
  const QString agent = agentId.trimmed();
  const QString user = userId.trimmed();
  if (agent.isEmpty() || user.isEmpty()) return std::nullopt;
  return QStringLiteral("conversation_audit_enabled.") + encodeUriComponent(user) + QLatin1Char('.') +
         encodeUriComponent(agent);
}

std::optional<Json> addAuditExtra(const std::optional<Json>& extra, bool enabled) {
  if (!enabled) return extra;
  // An extra that is not a JSON object is replaced by an empty one, since the marker needs an
  // object to sit in.
  Json out = extra && extra->is_object() ? *extra : Json::object();
  out["audit"] = Json{{"enabled", true}, {"scope", "turn"}};
  return out;
}

bool ConversationAuditPrefs::isEnabled(const QString& agentId, const QString& userId) {
  const auto key = conversationAuditKey(agentId, userId);
  if (!key) return false;
  if (auto it = toggles_.constFind(*key); it != toggles_.cend()) return *it;
  bool value = false;
  if (store_ && store_->isAvailable()) {
    const auto stored = store_->value(*key);
    if (stored) {
      if (const bool* b = std::get_if<bool>(&*stored)) {
        value = *b;
      } else {
        diagnosticLog(QStringLiteral("Conversation audit preference load failed: not a boolean"));
      }
    }
  }
  // A missing or unreadable value is remembered as off too, so later reads of this key do not
  // reach the store.
  toggles_.insert(*key, value);
  return value;
}

void ConversationAuditPrefs::setEnabled(const QString& agentId, const QString& userId, bool enabled) {
  const auto key = conversationAuditKey(agentId, userId);
  if (!key) return;
  toggles_.insert(*key, enabled);
  if (store_ && store_->isAvailable()) store_->setValue(*key, enabled);
}

std::optional<Json> auditedExtra(ConversationAuditPrefs& prefs, bool featureOn, const QString& agentId,
                                 const QString& userId, const std::optional<Json>& extra) {
  if (!featureOn) return extra;
  return addAuditExtra(extra, prefs.isEnabled(agentId, userId));
}

}  // namespace nolu
