/*
 * Runs the two QR pages: the base class owns the loading and saving steps, and each subclass
 * supplies the fetch, the file name and the failure text's key. A fetch stores the trimmed share
 * link without a signal, and load() then emits changed() once for the link and the loading flag
 * together. Saving, copying and hasCode() all work from that stored link, so an empty one turns
 * them off.
 */
#include "social/qr/QrPageControllers.h"

#include "core/i18n/Translations.h"
#include "social/qr/QrImageFiles.h"
#include "social/qr/QrServices.h"

namespace nolu {

QrPageController::QrPageController(Clock& clock, QrPageDeps deps, QObject* parent)
    : PageController(clock, parent), deps_(std::move(deps)) {}

QCoro::Task<> QrPageController::load() {
  const LivenessGuard alive = guard();
  // loading_ starts out true, so the first load emits nothing here; only a later retry has a
  // change to announce.
  if (!loading_) {
    loading_ = true;
    Q_EMIT changed();
  }
  co_await fetch();
  // The controller may be gone after the wait, and fetch() gives false both then and on a plain
  // failure, so the guard is asked again before any member is touched.
  if (!alive) co_return;
  loading_ = false;
  Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> QrPageController::save(double devicePixelRatio) {
  if (downloading_ || shareUrl_.trimmed().isEmpty()) co_return std::nullopt;
  downloading_ = true;
  Q_EMIT changed();
  const QByteArray png = qrPagePng(shareUrl_.trimmed(), devicePixelRatio);
  std::optional<QString> path;
  // An empty picture skips the folders and, like a failed write, ends in the error toast, since
  // path stays empty.
  if (!png.isEmpty()) {
    const QStringList folders = deps_.outputDirectories();
    path = saveBytesToOutputDirectory(png, fileName(clock().nowMs()), folders);
  }
  {
    if (path)
      deps_.toast(i18n("conversations_my_qr_download_saved").arg(*path), false);
    else
      deps_.toast(i18n(downloadFailedKey()), true);
  }
  downloading_ = false;
  Q_EMIT changed();
  co_return path;
}

MyQrController::MyQrController(FriendQrService* service, Clock& clock, QrPageDeps deps, QObject* parent)
    : QrPageController(clock, std::move(deps), parent), service_(service) {}

QCoro::Task<bool> MyQrController::fetch() {
  QPointer<FriendQrService> service = service_;
  if (!service) {
    setShareUrl(QString());
    co_return false;
  }
  const LivenessGuard alive = guard();
  const std::optional<FriendQrCode> qr = co_await service->fetchMyQrCode();
  if (!alive) co_return false;
  // A failed retry clears the earlier link, so the page shows its failure text and not an old
  // code.
  setShareUrl(qr ? qr->share_url.trimmed() : QString());
  co_return qr.has_value();
}

QString MyQrController::fileName(qint64 nowMs) const { return friendQrFileName(nowMs); }
QString MyQrController::downloadFailedKey() const {
  return QString::fromLatin1(textKey("conversations_my_qr_download_failed"));
}

GroupQrController::GroupQrController(GroupQrService* service, QString sessionId, QString groupTitle, Clock& clock,
                                     QrPageDeps deps, QObject* parent)
    : QrPageController(clock, std::move(deps), parent),
      service_(service),
      sessionId_(std::move(sessionId)),
      groupTitle_(std::move(groupTitle)) {}

QCoro::Task<bool> GroupQrController::fetch() {
  QPointer<GroupQrService> service = service_;
  if (!service) {
    setShareUrl(QString());
    co_return false;
  }
  const LivenessGuard alive = guard();
  const std::optional<GroupQrCode> qr = co_await service->fetchGroupQrCode(sessionId_);
  if (!alive) co_return false;
  setShareUrl(qr ? qr->share_url.trimmed() : QString());
  // The code is replaced or cleared together with the link, so the two always come from the same
  // answer.
  code_ = qr ? qr->code : QString();
  co_return qr.has_value();
}

void GroupQrController::copyShareLink() {
  const QString link = shareUrl().trimmed();
  // Without a link the clipboard keeps its content and no success toast appears.
  if (link.isEmpty()) return;
  deps().copyToClipboard(link);
  deps().toast(i18n("chat_copy_success"), false);
}

QString GroupQrController::fileName(qint64 nowMs) const { return groupQrFileName(sessionId_, nowMs); }
QString GroupQrController::downloadFailedKey() const {
  return QString::fromLatin1(textKey("chat_group_qr_download_failed"));
}

}  // namespace nolu
