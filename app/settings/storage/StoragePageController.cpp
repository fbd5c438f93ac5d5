/*
 * Runs the storage page: loads row counts, has the cache measured, and carries out the two
 * clearing actions after a confirmation. The work is done by the callbacks in StorageDeps; this
 * code sets their order and keeps the page's flags. After a co_await the controller may have been
 * destroyed, so members are touched again only once the alive guard has been checked.
 */
#include "settings/storage/StoragePageController.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

namespace nolu {

StoragePageController::StoragePageController(StorageDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  // The counter clears its running state before it emits, so this one signal refreshes both the
  // size and countingCache. Until then the previous size stays on show.
  connect(&counter_, &FolderSizeCounter::finished, this, [this](qint64 bytes, qint64) {
    cacheBytes_ = bytes;
    Q_EMIT stateChanged();
  });
}

void StoragePageController::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  Q_EMIT stateChanged();
}

void StoragePageController::countCache() {
  counter_.start(deps_.cacheFolders());
  Q_EMIT stateChanged();
}

QCoro::Task<> StoragePageController::loadStorageCounts() {
  auto alive = alive_.guard();
  loading_ = true;
  Q_EMIT stateChanged();
  // The folder count runs beside the row query and reports by itself; loading_ covers the row
  // query alone.
  countCache();
  StorageCounts counts;
  counts = co_await deps_.countRows();
  if (!alive) co_return;
  counts_ = counts;
  loading_ = false;
  Q_EMIT stateChanged();
}

QCoro::Task<bool> StoragePageController::runClearImages() {
  if (busy_) co_return false;
  auto alive = alive_.guard();
  {
    const QString title = i18n("storage_clear_images_title");
    const QString message = i18n("storage_clear_images_confirm");
    const bool yes = co_await deps_.confirm(title, message);
    if (!alive || !yes) co_return false;
  }
  setBusy(true);
  std::optional<QString> user;
  user = co_await deps_.activeUserId();
  if (!alive) co_return false;
  if (user && !user->isEmpty()) deps_.clearUserImageCache(*user);
  setBusy(false);
  // Measured again so that the page shows the size after the clearing.
  countCache();
  deps_.toast(i18n("storage_clear_images_success"), false);
  co_return true;
}

QCoro::Task<LocalClearReport> StoragePageController::clearLocalData() {
  LocalClearReport report;
  // Everything is read before the first step, so a page closed meanwhile
  // still lets the clearing run to its end.
  const StorageDeps d = deps_;
  std::optional<QString> user;
  // Asked before the tables are dropped, since the id is needed after the reset to switch back to
  // the user's namespace.
  user = co_await d.activeUserId();
  {
    const std::optional<QString> failed = co_await d.dropLocalTables();
    if (failed) {
      // The transaction rolled back: nothing was removed, nothing is reset.
      report.error = *failed;
      co_return report;
    }
  }
  report.tablesDropped = true;
  {
    // The order matters: reset, then the user's namespace, then the reload into it, and the link
    // last. Without a user the namespace and reload steps are skipped.
    co_await d.resetIm();
    if (user && !user->isEmpty()) {
      co_await d.switchNamespace(*user);
      co_await d.reloadIm();
    }
    // The reset closed the link; the user is still signed in, so it comes
    // back (its sign-in runs the post-auth steps: sync, friends, resend).
    d.reconnectIm();
  }
  co_await d.reloadFriends();
  co_await d.reloadAgents();
  report.reloaded = true;
  co_return report;
}

QCoro::Task<std::optional<LocalClearReport>> StoragePageController::runClearLocal() {
  if (busy_) co_return std::nullopt;
  auto alive = alive_.guard();
  {
    const QString title = i18n("storage_clear_local_title");
    const QString message = i18n("storage_clear_local_confirm");
    const bool yes = co_await deps_.confirm(title, message);
    if (!alive || !yes) co_return std::nullopt;
  }
  setBusy(true);
  // Copied out of the controller so that a failure can still be shown after the page has closed.
  const auto toast = deps_.toast;
  const LocalClearReport report = co_await clearLocalData();
  if (!report.tablesDropped) {
    diagnosticLog(QStringLiteral("[Storage] clearing the local data failed: ") + report.error);
    toast(i18n("storage_clear_local_failed"), true);
  }
  // From here on members are used. A closed page still gets its report returned, but no success
  // message.
  if (!alive) co_return report;
  setBusy(false);
  if (!report.tablesDropped) co_return report;
  // Counts are loaded anew before success is announced. This await can outlast the page too, and
  // what follows uses only the local copies.
  co_await loadStorageCounts();
  toast(i18n("storage_clear_local_success"), false);
  co_return report;
}

}  // namespace nolu
