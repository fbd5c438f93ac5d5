#pragma once

#include "core/wiring/Callback.h"
#include "remote_files/transfer/RemoteTransfers.h"

namespace nolu {

class FileDialogs;
class UrlLauncher;

// The transfers' questions and reports on the app's own dialogs: the folder
// and file dialogs of the desktop, the unreachable and complete dialogs, the
// upload source sheet, and the app's toasts.
class DialogTransferPrompts final : public TransferPrompts {
 public:
  DialogTransferPrompts(FileDialogs& files, UrlLauncher& launcher,
                        Callback<void(const QString& text, bool error)> toast);

  QCoro::Task<std::optional<QString>> chooseDownloadFolder() override;
  QCoro::Task<> showHostUnreachable(TransferDirection direction) override;
  QCoro::Task<> showDownloadComplete(QString summary, QString folder) override;
  QCoro::Task<std::optional<UploadSource>> askUploadSource() override;
  QCoro::Task<std::optional<QList<RemoteUploadItem>>> pickUploadFiles(UploadSource source) override;
  void showToast(const QString& text, bool error) override;

  // The message of the unreachable dialog, paragraphs apart.
  static QString unreachableMessage(TransferDirection direction);

 private:
  FileDialogs& files_;
  UrlLauncher& launcher_;
  Callback<void(const QString& text, bool error)> toast_;
};

}  // namespace nolu
