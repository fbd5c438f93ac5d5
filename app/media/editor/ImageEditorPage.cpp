/*
 * Runs one editing session: builds the editor state, shows it in a full-window dialog and suspends
 * until that closes. The state lives in the coroutine's frame for the whole wait, and its result
 * is taken only after a confirmed close.
 */
#include "media/editor/ImageEditorPage.h"

#include "core/dialogs/DialogService.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <memory>

namespace nolu {

QCoro::Task<std::optional<ImageEditorResult>> openImageEditorPage(QString contentType, QString fileName,
                                                                  QByteArray bytes, ImageEditorDeps deps) {
  auto state = std::make_unique<ImageEditorState>(std::move(bytes), std::move(fileName), std::move(contentType),
                                                  std::move(deps));
  // The page reads the state; it stays ours.
  QQmlEngine::setObjectOwnership(state.get(), QQmlEngine::CppOwnership);
  AppDialogOptions options;
  options.barrierColor = QColor::fromRgba(0xFF000000);
  options.barrierDismissible = false;
  options.fullWindow = true;
  QVariantMap properties;
  properties.insert(QStringLiteral("editor"), QVariant::fromValue<QObject*>(state.get()));
  QUrl content(QStringLiteral("qrc:/Nolu/Media/qml/ChatImageEditor.qml"));
  const AppDialogOutcome outcome =
      co_await DialogService::instance().showAppDialogOutcome(std::move(content), std::move(properties), options);
  // All three must hold: the dialog opened, it returned a value, and that value is true.
  const bool confirmed = outcome.opened && outcome.result && outcome.result->toBool();
  // Closing drops the images and the pending timer but leaves result_ untouched, so the result can
  // still be read afterwards.
  state->close();
  std::optional<ImageEditorResult> result = confirmed ? state->result() : std::nullopt;
  // Deleted after the page's items that bind to it.
  state.release()->deleteLater();
  co_return result;
}

}  // namespace nolu
