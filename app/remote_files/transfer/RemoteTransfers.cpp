/*
 * Runs downloads and uploads as coroutines: ping the server, ask the user through the prompts,
 * then move the files one after another while changed() publishes the progress. Each direction has
 * its own busy flag, which keeps a second run of the same kind from starting. The object may be
 * closed or destroyed during any wait, so a run checks its liveness guard before touching members
 * again, and closed_ before going on with the work. After closing, the runs leave their banner and
 * busy state as it stands.
 */
#include "remote_files/transfer/RemoteTransfers.h"

#include "core/i18n/Translations.h"
#include "remote_files/server/ManifestPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <exception>

namespace nolu {
namespace {

// From the fourth failed file on, a failure shows only in the summary's count, so a long run can't
// flood the screen with toasts.
constexpr int kFailureToastsShown = 3;

void deleteFileIfExists(const QString& path) {
  if (QFileInfo::exists(path)) QFile::remove(path);
}

// mkpath makes missing parents too and succeeds when the folder already exists, so repeated calls
// for the same path do no harm.
bool ensureDirectory(const QString& path) { return QDir().mkpath(path); }

// Targets carry native separators, so they are converted before the split: "C:\d\a.txt" gives
// "a.txt".
QString lastSegment(const QString& path) {
  const QString p = QDir::fromNativeSeparators(path);
  return p.section(u'/', -1);
}

}  // namespace

RemoteTransfers::RemoteTransfers(const FileServerClient& server, TransferPrompts& prompts, QObject* parent)
    : QObject(parent), server_(server), prompts_(prompts) {}

RemoteTransfers::~RemoteTransfers() { close(); }

QString RemoteTransfers::downloadBannerText() const {
  return i18n("remote_download_banner").arg(downloadIndex_).arg(downloadTotal_).arg(downloadFileName_);
}

QString RemoteTransfers::uploadBannerText() const {
  return i18n("remote_upload_banner").arg(uploadIndex_).arg(uploadTotal_).arg(uploadFileName_);
}

void RemoteTransfers::close() {
  if (closed_) return;
  // Set before the cancels, because a run may resume inside them and must already see the object
  // as closed.
  closed_ = true;
  // A copy: the run may end (and drop its handle) within the cancel.
  if (const std::optional<CancelToken> handle = downloadCancelHandle_) handle->cancel(QStringLiteral("disposed"));
  // Uploads are given this token, so closing cancels an upload in flight as well.
  disposed_.cancel(QStringLiteral("disposed"));
}

void RemoteTransfers::cancelDownload() {
  // Does nothing before the banner is up, so the folder choice and the manifest fetches can't be
  // cancelled from here. A second press is ignored too.
  if (!downloadBannerShown_ || downloadCancelRequested_) return;
  downloadCancelRequested_ = true;
  // The button is drawn disabled before the request in flight ends (which
  // may end the run within the cancel); the run holds its own handle.
  Q_EMIT changed();
  // The handle may not be set yet if the call comes from the changed() that first shows the
  // banner. The flag set above then stops the run before its first file.
  if (const std::optional<CancelToken> handle = downloadCancelHandle_) handle->cancel(QStringLiteral("user_cancelled"));
}

void RemoteTransfers::setDownloadBusy(bool busy) {
  if (closed_) return;
  downloadBusy_ = busy;
  Q_EMIT changed();
}

void RemoteTransfers::setUploadBusy(bool busy) {
  if (closed_) return;
  uploadBusy_ = busy;
  Q_EMIT changed();
}

void RemoteTransfers::toast(const QString& text, bool error) {
  if (shown()) prompts_.showToast(text, error);
}

QCoro::Task<> RemoteTransfers::downloadSelection(QList<RemoteTransferEntry> selection, QString base) {
  if (downloadBusy_ || closed_ || base.trimmed().isEmpty()) co_return;
  QList<RemoteTransferEntry> picked;
  for (const RemoteTransferEntry& e : selection) {
    // Entries with an empty path or one starting with "::" are dropped without a message, unless
    // nothing else is left.
    if (!e.path.isEmpty() && !e.path.startsWith(QStringLiteral("::"))) picked.append(e);
  }
  if (picked.isEmpty()) {
    toast(i18n("remote_download_nothing_selected"), true);
    co_return;
  }
  // Taken before the first wait. Once it reads false, this object is gone and only the coroutine's
  // own locals and parameters may be used.
  const LivenessGuard alive = alive_.guard();
  // Set before the ping, so a second call made during that wait returns at the top. Each later
  // exit on an open object has to clear it again.
  setDownloadBusy(true);
  // Asked before the folder dialog, so the user doesn't choose a folder for a host that can't be
  // reached.
  const TransferOutcome ping = co_await server_.ping(base);
  if (!alive) co_return;
  if (!ping.ok()) {
    if (shown()) co_await prompts_.showHostUnreachable(TransferDirection::Download);
    if (!alive) co_return;
    setDownloadBusy(false);
    co_return;
  }
  try {
    const std::optional<QString> chosen = co_await prompts_.chooseDownloadFolder();
    if (!alive || closed_) co_return;
    if (!chosen || chosen->trimmed().isEmpty()) {
      setDownloadBusy(false);
      co_return;
    }
    const QString destination = QDir::cleanPath(*chosen);

    // The plan: every file and folder before any byte is fetched.
    ManifestPlan plan;
    for (const RemoteTransferEntry& entry : picked) {
      if (!entry.isDirectory) {
        const QString target = localPathInside(destination, QString(), entry.name);
        // Both tests are needed: localPathInside accepts a relative path such as "a/b", but a
        // single file's name has to be one segment.
        if (!isPlainFileName(entry.name) || target.isEmpty()) {
          plan.refused.append(entry.name);
          continue;
        }
        plan.items.append(RemoteDownloadItem{entry.path, target});
        continue;
      }
      if (!isPlainFileName(entry.name)) {
        plan.refused.append(entry.name);
        continue;
      }
      const QString folderPath = entry.path;
      auto fetch = server_.fetchManifest(base, folderPath);
      const ManifestOutcome manifest = co_await std::move(fetch);
      if (!alive || closed_) co_return;
      if (manifest.failure) {
        toast(i18n("remote_download_manifest_failed").arg(entry.name, describeTransferError(*manifest.failure)), true);
        // One folder's failure doesn't end the run; the other picked entries are still planned.
        continue;
      }
      // The order matters: the key may be indexed only once it is known to exist. parseManifest
      // would return an empty plan for such a reply, which would look like an empty folder, so it
      // is reported here.
      if (!manifest.manifest.is_object() || !manifest.manifest.contains("entries") ||
          !manifest.manifest["entries"].is_array()) {
        toast(i18n("remote_download_manifest_odd").arg(entry.name), true);
        continue;
      }
      const ManifestPlan folder = parseManifest(destination, manifest.manifest, entry.name);
      plan.truncated = plan.truncated || folder.truncated;
      plan.unreadable += folder.unreadable;
      // The picked folder itself goes in ahead of its subfolders, so an empty one is still created
      // locally.
      plan.folders.append(QDir::toNativeSeparators(destination + u'/' + entry.name));
      plan.folders.append(folder.folders);
      plan.items.append(folder.items);
      plan.refused.append(folder.refused);
    }

    if (plan.items.isEmpty() && plan.folders.isEmpty()) {
      toast(i18n("remote_download_empty"), true);
      setDownloadBusy(false);
      co_return;
    }

    // Reset here and not at the end of a run, because the summary still reads it after the banner
    // is gone.
    downloadCancelRequested_ = false;
    downloadBannerShown_ = true;
    downloadTotal_ = int(plan.items.size());
    downloadIndex_ = 0;
    downloadFileName_.clear();
    downloadFraction_ = 0;
    Q_EMIT changed();

    int folderFailures = 0;
    for (const QString& folder : plan.folders) {
      // A folder that can't be made is only counted; the files are still tried.
      if (!ensureDirectory(folder)) ++folderFailures;
    }

    // Each run has a fresh token, as a cancelled one would end the next run's requests at once.
    // The local copy stays usable when the member is reset.
    const CancelToken handle;
    downloadCancelHandle_ = handle;
    int downloaded = 0;
    int failed = 0;
    for (int i = 0; i < plan.items.size(); ++i) {
      if (downloadCancelRequested_ || closed_) break;
      const RemoteDownloadItem& item = plan.items[i];
      const QString name = lastSegment(item.target);
      downloadIndex_ = i + 1;
      downloadFileName_ = name;
      downloadFraction_ = 0;
      Q_EMIT changed();
      // A manifest may list a file without listing its parent folder, so the parent is made here
      // as well.
      ensureDirectory(QFileInfo(item.target).absolutePath());
      QPointer<RemoteTransfers> self(this);
      const TransferProgress progress = [self](qint64 received, qint64 total) {
        // An unknown total leaves the fraction at 0 and avoids a division by zero; 512 of 2048
        // bytes gives 0.25. The QPointer covers a report that arrives after this object is
        // destroyed.
        if (!self || self->closed_ || total <= 0) return;
        self->downloadFraction_ = double(received) / double(total);
        Q_EMIT self->changed();
      };
      const QString source = item.source;
      const QString target = item.target;
      auto download = server_.download(base, source, target, handle, progress);
      const TransferOutcome outcome = co_await std::move(download);
      if (!alive) {
        // The target is removed even when the download succeeded, since nobody is left to report
        // it to.
        deleteFileIfExists(target);
        co_return;
      }
      if (outcome.ok()) {
        ++downloaded;
        continue;
      }
      deleteFileIfExists(target);
      // A cancelled file isn't counted as failed. Cancelling during the third of seven files gives
      // 2 downloaded, 0 failed and a cancelled note.
      if (outcome.failure->cancelled() || handle.isCancelled()) break;
      ++failed;
      if (failed <= kFailureToastsShown) {
        toast(i18n("remote_download_file_failed").arg(name, describeTransferError(*outcome.failure)), true);
      }
    }
    downloadCancelHandle_.reset();
    if (closed_) co_return;
    downloadBannerShown_ = false;
    downloadTotal_ = 0;
    downloadIndex_ = 0;
    downloadFileName_.clear();
    downloadFraction_ = 0;
    Q_EMIT changed();

    QStringList notes;
    if (downloadCancelRequested_) notes.append(i18n("remote_download_note_cancelled"));
    if (failed > 0) notes.append(i18n("remote_download_note_failed").arg(failed));
    if (!plan.refused.isEmpty()) notes.append(i18n("remote_download_note_refused").arg(plan.refused.size()));
    if (plan.truncated) notes.append(i18n("remote_download_note_truncated"));
    if (plan.unreadable > 0) notes.append(i18n("remote_download_note_unreadable").arg(plan.unreadable));
    if (folderFailures > 0) notes.append(i18n("remote_download_note_folders").arg(folderFailures));
    const QString suffix = notes.isEmpty()
                               ? QString()
                               : i18n("remote_download_notes").arg(notes.join(i18n("remote_download_notes_separator")));
    // The last arg call takes both strings at once, so a "%" marker inside the folder's name isn't
    // replaced by the suffix.
    const QString summary = i18n("remote_download_summary")
                                .arg(downloaded)
                                .arg(plan.items.size())
                                .arg(QDir::toNativeSeparators(destination), suffix);
    if (downloaded > 0) {
      co_await prompts_.showDownloadComplete(summary, destination);
      if (!alive) co_return;
    } else {
      // With no files planned, only folders were to be made, so a count of 0 isn't shown as an
      // error.
      toast(summary, !plan.items.isEmpty());
    }
  } catch (const std::exception& e) {
    if (!alive) co_return;
    toast(i18n("remote_download_error").arg(QString::fromUtf8(e.what())), true);
  }
  if (!alive) co_return;
  downloadCancelHandle_.reset();
  setDownloadBusy(false);
}

// Follows the download's pattern of ping, prompts, then one file at a time, but has no cancel for
// the user: only close() cancels its token.
QCoro::Task<> RemoteTransfers::uploadFiles(QString targetFolder, QString base, std::function<QCoro::Task<>()> reload) {
  if (uploadBusy_ || closed_ || base.trimmed().isEmpty()) co_return;
  if (targetFolder.trimmed().isEmpty() || targetFolder.startsWith(QStringLiteral("::"))) {
    toast(i18n("remote_upload_no_folder"), true);
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  setUploadBusy(true);
  const TransferOutcome ping = co_await server_.ping(base);
  if (!alive) co_return;
  if (!ping.ok()) {
    if (shown()) co_await prompts_.showHostUnreachable(TransferDirection::Upload);
    if (!alive) co_return;
    setUploadBusy(false);
    co_return;
  }
  const std::optional<UploadSource> source = co_await prompts_.askUploadSource();
  if (!alive || closed_) co_return;
  if (!source) {
    setUploadBusy(false);
    co_return;
  }
  const std::optional<QList<RemoteUploadItem>> items = co_await prompts_.pickUploadFiles(*source);
  if (!alive || closed_) co_return;
  if (!items || items->isEmpty()) {
    setUploadBusy(false);
    co_return;
  }

  uploadBannerShown_ = true;
  uploadTotal_ = int(items->size());
  uploadIndex_ = 0;
  uploadFileName_.clear();
  uploadFraction_ = 0;
  Q_EMIT changed();
  int uploaded = 0;
  for (int i = 0; i < items->size() && !closed_; ++i) {
    // The list lives in this coroutine's frame, so the reference stays valid across the wait for
    // the upload.
    const RemoteUploadItem& item = (*items)[i];
    uploadIndex_ = i + 1;
    uploadFileName_ = item.name;
    uploadFraction_ = 0;
    Q_EMIT changed();
    QPointer<RemoteTransfers> self(this);
    const TransferProgress progress = [self](qint64 sent, qint64 total) {
      if (!self || self->closed_ || total <= 0) return;
      self->uploadFraction_ = double(sent) / double(total);
      Q_EMIT self->changed();
    };
    auto upload = server_.upload(base, targetFolder, item, disposed_, progress);
    const TransferOutcome outcome = co_await std::move(upload);
    if (!alive) co_return;
    if (outcome.ok()) {
      ++uploaded;
      continue;
    }
    // Closing cancels the request, and that isn't a failure to report.
    if (closed_) break;
    // 413 is HTTP's "content too large", so the user is told that the size is the problem. The
    // next files are still tried.
    if (outcome.failure->status() == 413) {
      toast(i18n("remote_upload_too_large").arg(item.name), true);
    } else {
      toast(i18n("remote_upload_failed").arg(item.name), true);
    }
  }
  if (closed_) co_return;
  uploadBannerShown_ = false;
  uploadTotal_ = 0;
  uploadIndex_ = 0;
  uploadFileName_.clear();
  uploadFraction_ = 0;
  Q_EMIT changed();
  // When nothing arrived, each file has already had its own toast, so there is no summary and no
  // reload.
  if (uploaded > 0) {
    // The callback may be empty, and calling an empty std::function throws. The reload can outlast
    // the picker, hence the new check after it.
    if (reload) co_await reload();
    if (!alive || closed_) co_return;
    // Success in the success style; the error style only when some failed.
    if (uploaded == items->size()) {
      toast(i18n("remote_upload_done").arg(uploaded), false);
    } else {
      toast(i18n("remote_upload_partial").arg(uploaded).arg(items->size()), true);
    }
  }
  // Cleared last, so no second upload can start while the folder is still reloading.
  setUploadBusy(false);
}

}  // namespace nolu
