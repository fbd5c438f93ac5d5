#pragma once

#include "core/json/Json.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class Clipboard;

// The audit id an audit summary shows: the manifest's audit_id as text,
// trimmed; none when empty or "null" (the header then offers no copy
// button).
std::optional<QString> auditIdTextOf(const Json& manifest);

// What the copy button of an audit summary uses: the clipboard, whether the
// audit view is still shown, and the snack bar of the view's nearest host.
struct AuditIdCopyDeps {
  Clipboard& clipboard;
  Callback<bool()> mounted;
  Callback<void(const QString& text, int durationMs)> showSnackBar;
};

// The whole id onto the clipboard (also where the header shows it cut),
// then, while the view is still shown, the snack bar "chat_audit_id_copied"
// for 4 s. A view closed meanwhile keeps the id copied and shows nothing.
QCoro::Task<> copyAuditId(AuditIdCopyDeps deps, QString auditId);

// The content of the AI gateway relay page's top-up dialog: a new dialog
// over the one registered gateway service (registered first when no view
// has done so), however often the dialog's content is built again.
template <typename Dialog, typename FindOrPutGatewayApi>
Dialog topUpDialogBuilder(FindOrPutGatewayApi findOrPutGatewayApi) {
  return Dialog(findOrPutGatewayApi());
}

}  // namespace nolu
