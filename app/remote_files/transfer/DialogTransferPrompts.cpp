/*
 * Answers the transfer runs' questions by opening app dialogs and the desktop's file dialogs and
 * waiting for each to close. Raw dialog answers are turned into the types the runs use, with an
 * unknown or absent answer read as a dismissal. No transfer state is kept here: the file dialogs,
 * the launcher and the toast callback come in through the constructor. The first two are held by
 * reference and so must outlive this object.
 */
#include "remote_files/transfer/DialogTransferPrompts.h"

#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/UrlLauncher.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace nolu {
namespace {

QUrl messageContent() { return QUrl(QStringLiteral("qrc:/Nolu/RemoteFiles/qml/RemoteTransferMessage.qml")); }
QUrl sourceSheetContent() { return QUrl(QStringLiteral("qrc:/Nolu/RemoteFiles/qml/RemoteUploadSourceSheet.qml")); }

// The key is translated here, so callers pass the translation key and not the finished text. The
// value is what the awaiting method reads back as the dialog's answer.
QVariantMap action(const QString& key, const QVariant& value, bool neutral) {
  return {{QStringLiteral("text"), i18n(key)}, {QStringLiteral("value"), value}, {QStringLiteral("neutral"), neutral}};
}

}  // namespace

DialogTransferPrompts::DialogTransferPrompts(FileDialogs& files, UrlLauncher& launcher,
                                             Callback<void(const QString& text, bool error)> toast)
    : files_(files), launcher_(launcher), toast_(std::move(toast)) {}

// Three paragraphs split by blank lines; only the last one depends on the direction.
QString DialogTransferPrompts::unreachableMessage(TransferDirection direction) {
  const QString last = direction == TransferDirection::Download ? i18n("remote_host_unreachable_retry_download")
                                                                : i18n("remote_host_unreachable_retry_upload");
  return i18n("remote_host_unreachable_cause") + QStringLiteral("\n\n") + i18n("remote_host_unreachable_checks") +
         QStringLiteral("\n\n") + last;
}

QCoro::Task<std::optional<QString>> DialogTransferPrompts::chooseDownloadFolder() {
  FileDialogOptions options;
  options.title = i18n("remote_download_choose_folder");
  auto choosing = files_.chooseFolder(std::move(options));
  co_return co_await std::move(choosing);
}

QCoro::Task<> DialogTransferPrompts::showHostUnreachable(TransferDirection direction) {
  auto showing = showSizedAppDialog(i18n("remote_host_unreachable_title"), messageContent(),
                                    {action(QStringLiteral("remote_host_unreachable_ok"), true, false)},
                                    AppDialogSize::standard, {{QStringLiteral("text"), unreachableMessage(direction)}});
  // The answer is dropped, since there is one button and the run ends either way.
  co_await std::move(showing);
}

QCoro::Task<> DialogTransferPrompts::showDownloadComplete(QString summary, QString folder) {
  auto showing = showSizedAppDialog(i18n("remote_download_complete_title"), messageContent(),
                                    {action(QStringLiteral("remote_download_complete_ok"), false, true),
                                     action(QStringLiteral("remote_download_open_folder"), true, false)},
                                    AppDialogSize::standard, {{QStringLiteral("text"), summary}});
  const std::optional<QVariant> answer = co_await std::move(showing);
  // Only the "open folder" button carries true; OK carries false and a dismissal gives no value,
  // so neither opens anything. fromLocalFile is needed because a plain path parsed as a URL would
  // lose its meaning at characters such as "#".
  if (answer && answer->toBool() && !folder.isEmpty()) launcher_.openExternal(QUrl::fromLocalFile(folder));
}

QCoro::Task<std::optional<UploadSource>> DialogTransferPrompts::askUploadSource() {
  auto asking = showAppDialog(sourceSheetContent());
  const std::optional<QVariant> answer = co_await std::move(asking);
  if (!answer) co_return std::nullopt;
  // These strings must match the values the source sheet's QML answers with. Any other text counts
  // as a dismissal, and the upload then ends without a message.
  const QString chosen = answer->toString();
  if (chosen == u"gallery") co_return UploadSource::Gallery;
  if (chosen == u"files") co_return UploadSource::Files;
  co_return std::nullopt;
}

// Returns a list in each case, so an empty one means that nothing was picked or that no picked
// file could be read. The run treats both alike and ends.
QCoro::Task<std::optional<QList<RemoteUploadItem>>> DialogTransferPrompts::pickUploadFiles(UploadSource source) {
  FileDialogOptions options;
  options.multiple = true;
  if (source == UploadSource::Gallery) {
    options.title = i18n("remote_upload_source_gallery");
    // The pattern only narrows what the dialog offers. The second filter lets other files through,
    // and the chosen names aren't checked against the media types afterwards.
    options.nameFilters = {i18n("remote_upload_media_filter") +
                               QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.mp4 *.mov *.mkv *.webm "
                                              "*.avi *.m4v)"),
                           FileDialogs::allFilesFilter(i18n("remote_upload_all_files"))};
  } else {
    options.title = i18n("remote_upload_source_files");
  }
  auto picking = files_.openFiles(std::move(options));
  const QStringList paths = co_await std::move(picking);
  QList<RemoteUploadItem> items;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // Gone or closed to us since it was picked: said, and the others go on.
    if (!info.isFile() || !info.isReadable()) {
      toast_(i18n("remote_upload_unreadable").arg(info.fileName()), true);
      continue;
    }
    // The size is the one at picking time; the file isn't opened here, so it can still change
    // before its turn to be sent.
    items.append(RemoteUploadItem{info.fileName(), info.size(), info.absoluteFilePath()});
  }
  co_return items;
}

void DialogTransferPrompts::showToast(const QString& text, bool error) { toast_(text, error); }

}  // namespace nolu
