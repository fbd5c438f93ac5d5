/*
 * Turns a manifest's audit id into showable text and copies it to the clipboard, with a snack bar
 * if the view is still there.
 */
#include "agent_chat/actions/AuditIdCopy.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/platform/Clipboard.h"

namespace nolu {

std::optional<QString> auditIdTextOf(const Json& manifest) {
  const Json& value = jsonField(manifest, "audit_id");
  const QString text = value.is_string() ? trimmedText(value) : jsonTextOrEmpty(value).trimmed();
  // The text "null" counts as absent, even when the manifest holds it as a string.
  if (text.isEmpty() || text == QLatin1String("null")) return std::nullopt;
  return text;
}

QCoro::Task<> copyAuditId(AuditIdCopyDeps deps, QString auditId) {
  deps.clipboard.setText(auditId);
  if (!deps.mounted()) co_return;
  deps.showSnackBar(i18n("chat_audit_id_copied"), 4000);
}

}  // namespace nolu
