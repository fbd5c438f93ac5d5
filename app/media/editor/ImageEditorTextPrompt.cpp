/*
 * Shows the app's text dialog and hands back its trimmed answer, suspending the caller's coroutine
 * until the dialog closes.
 */
#include "media/editor/ImageEditorTextPrompt.h"

#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"

#include <QUrl>

namespace nolu {

QCoro::Task<std::optional<QString>> askImageEditorText() {
  QVariantMap properties;
  properties.insert(QStringLiteral("title"), i18n("chat_image_editor_text_dialog_title"));
  QUrl content(QStringLiteral("qrc:/Nolu/Media/qml/ImageEditorTextDialog.qml"));
  const std::optional<QVariant> value =
      co_await DialogService::instance().showAppDialog(std::move(content), std::move(properties));
  if (!value || !value->canConvert<QString>()) co_return std::nullopt;
  // An answer of nothing but spaces comes back as an empty string, not as nullopt.
  co_return value->toString().trimmed();
}

}  // namespace nolu
