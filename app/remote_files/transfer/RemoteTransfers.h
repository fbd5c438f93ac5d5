#pragma once

#include "core/Liveness.h"
#include "core/http/HttpTypes.h"
#include "remote_files/server/FileServerClient.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

// One picked entry of a host: its path, the name shown, folder or file.
struct RemoteTransferEntry {
  QString path;
  QString name;
  bool isDirectory = false;
};

enum class TransferDirection { Download, Upload };
enum class UploadSource { Gallery, Files };

// What a transfer run asks of the screen that started it: the dialogs and
// the toasts. Each wait ends when the user answered or dismissed.
class TransferPrompts {
 public:
  virtual ~TransferPrompts() = default;
  // The local folder to download into; none when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseDownloadFolder() = 0;
  virtual QCoro::Task<> showHostUnreachable(TransferDirection direction) = 0;
  // The summary with "open folder"; completes when the dialog closes.
  virtual QCoro::Task<> showDownloadComplete(QString summary, QString folder) = 0;
  virtual QCoro::Task<std::optional<UploadSource>> askUploadSource() = 0;
  // The files to send; an empty list when nothing was picked, none when the
  // picker failed (it has said so).
  virtual QCoro::Task<std::optional<QList<RemoteUploadItem>>> pickUploadFiles(UploadSource source) = 0;
  virtual void showToast(const QString& text, bool error) = 0;
};

// The download and upload runs of one picker with the progress its banners
// show. Requests run one at a time within a run; one download and one upload
// may run together. After close() nothing is shown and a running download
// ends (its request is cancelled as "disposed").
class RemoteTransfers : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the picker's opener")
  Q_PROPERTY(bool downloadBusy READ downloadBusy NOTIFY changed)
  Q_PROPERTY(bool downloadBannerShown READ downloadBannerShown NOTIFY changed)
  Q_PROPERTY(int downloadTotal READ downloadTotal NOTIFY changed)
  Q_PROPERTY(int downloadIndex READ downloadIndex NOTIFY changed)
  Q_PROPERTY(QString downloadFileName READ downloadFileName NOTIFY changed)
  Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY changed)
  Q_PROPERTY(bool downloadCancelRequested READ downloadCancelRequested NOTIFY changed)
  Q_PROPERTY(bool uploadBusy READ uploadBusy NOTIFY changed)
  Q_PROPERTY(bool uploadBannerShown READ uploadBannerShown NOTIFY changed)
  Q_PROPERTY(int uploadTotal READ uploadTotal NOTIFY changed)
  Q_PROPERTY(int uploadIndex READ uploadIndex NOTIFY changed)
  Q_PROPERTY(QString uploadFileName READ uploadFileName NOTIFY changed)
  Q_PROPERTY(double uploadFraction READ uploadFraction NOTIFY changed)
  // "Downloading 3/7: name" while a run fetches its files.
  Q_PROPERTY(QString downloadBannerText READ downloadBannerText NOTIFY changed)
  Q_PROPERTY(QString uploadBannerText READ uploadBannerText NOTIFY changed)

 public:
  RemoteTransfers(const FileServerClient& server, TransferPrompts& prompts, QObject* parent = nullptr);
  ~RemoteTransfers() override;

  // Downloads the entries (files, and folders through their manifests) from
  // the file server at `base` into a folder the user chooses.
  QCoro::Task<> downloadSelection(QList<RemoteTransferEntry> selection, QString base);
  // Sends picked local files into the host folder `targetFolder`, then runs
  // `reload` (the folder shown) when any arrived.
  QCoro::Task<> uploadFiles(QString targetFolder, QString base, std::function<QCoro::Task<>()> reload);

  Q_INVOKABLE void cancelDownload();
  // The picker closes: nothing more is shown; a download in flight ends.
  void close();
  bool closed() const { return closed_; }

  bool downloadBusy() const { return downloadBusy_; }
  bool downloadBannerShown() const { return downloadBannerShown_; }
  int downloadTotal() const { return downloadTotal_; }
  int downloadIndex() const { return downloadIndex_; }
  QString downloadFileName() const { return downloadFileName_; }
  double downloadFraction() const { return downloadFraction_; }
  bool downloadCancelRequested() const { return downloadCancelRequested_; }
  bool uploadBusy() const { return uploadBusy_; }
  bool uploadBannerShown() const { return uploadBannerShown_; }
  int uploadTotal() const { return uploadTotal_; }
  int uploadIndex() const { return uploadIndex_; }
  QString uploadFileName() const { return uploadFileName_; }
  double uploadFraction() const { return uploadFraction_; }
  QString downloadBannerText() const;
  QString uploadBannerText() const;

 Q_SIGNALS:
  void changed();

 private:
  bool shown() const { return !closed_; }
  void setDownloadBusy(bool busy);
  void setUploadBusy(bool busy);
  void toast(const QString& text, bool error);

  const FileServerClient& server_;
  TransferPrompts& prompts_;
  bool closed_ = false;
  bool downloadBusy_ = false;
  bool downloadBannerShown_ = false;
  int downloadTotal_ = 0;
  int downloadIndex_ = 0;
  QString downloadFileName_;
  double downloadFraction_ = 0;
  bool downloadCancelRequested_ = false;
  std::optional<CancelToken> downloadCancelHandle_;
  bool uploadBusy_ = false;
  bool uploadBannerShown_ = false;
  int uploadTotal_ = 0;
  int uploadIndex_ = 0;
  QString uploadFileName_;
  double uploadFraction_ = 0;
  CancelToken disposed_;
  AliveFlag alive_;
};

}  // namespace nolu
