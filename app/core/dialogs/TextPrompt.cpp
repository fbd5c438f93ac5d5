/*
 * Asks the user for one text by packing the arguments into a property map for the QML prompt and
 * suspending until showAppDialog completes.
 */
#include "core/dialogs/TextPrompt.h"

#include "core/dialogs/DialogService.h"

#include <QUrl>
#include <QVariantMap>

namespace nolu {

QCoro::Task<std::optional<QString>> showTextPromptDialog(QString hint, QString initialText, QString title, QString note,
                                                         int maxLength) {
  QVariantMap properties{{QStringLiteral("title"), title},
                         {QStringLiteral("hint"), hint},
                         {QStringLiteral("initialText"), initialText},
                         {QStringLiteral("note"), note},
                         {QStringLiteral("maxLength"), maxLength}};
  const std::optional<QVariant> answer =
      co_await showAppDialog(QUrl(QStringLiteral("qrc:/Nolu/qml/TextPromptDialog.qml")), properties);
  // A dismissed dialog has no value, and a value of another type, such as a bool, counts as none
  // too; an empty string is still an answer.
  if (!answer || answer->typeId() != QMetaType::QString) co_return std::nullopt;
  co_return answer->toString();
}

}  // namespace nolu
