#pragma once
// Transfer prompts that answer the runs' questions as a user would (the
// folder to download into, where uploads come from and which files) and
// keep what the runs showed.
#include "remote_files/transfer/RemoteTransfers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace nolu::test {

class ScriptedTransferPrompts final : public TransferPrompts {
 public:
  std::optional<QString> folder;
  std::optional<UploadSource> source = UploadSource::Files;
  QList<RemoteUploadItem> uploads;
  QList<std::pair<QString, bool>> toasts;
  QStringList completed;
  QList<TransferDirection> unreachable;

  QCoro::Task<std::optional<QString>> chooseDownloadFolder() override { co_return folder; }
  QCoro::Task<> showHostUnreachable(TransferDirection d) override {
    unreachable.append(d);
    co_return;
  }
  QCoro::Task<> showDownloadComplete(QString summary, QString) override {
    completed.append(summary);
    co_return;
  }
  QCoro::Task<std::optional<UploadSource>> askUploadSource() override { co_return source; }
  QCoro::Task<std::optional<QList<RemoteUploadItem>>> pickUploadFiles(UploadSource) override { co_return uploads; }
  void showToast(const QString& text, bool error) override { toasts.append({text, error}); }
};

}  // namespace nolu::test
