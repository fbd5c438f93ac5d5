#pragma once
// Transfer prompts that answer nothing and show nothing: for scenes and
// tests that never start a download or an upload.
#include "remote_files/transfer/RemoteTransfers.h"

namespace nolu::test {

class SilentTransferPrompts final : public TransferPrompts {
 public:
  QCoro::Task<std::optional<QString>> chooseDownloadFolder() override { co_return std::nullopt; }
  QCoro::Task<> showHostUnreachable(TransferDirection) override { co_return; }
  QCoro::Task<> showDownloadComplete(QString, QString) override { co_return; }
  QCoro::Task<std::optional<UploadSource>> askUploadSource() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QList<RemoteUploadItem>>> pickUploadFiles(UploadSource) override { co_return std::nullopt; }
  void showToast(const QString&, bool) override {}
};

}  // namespace nolu::test
