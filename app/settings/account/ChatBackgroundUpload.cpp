/*
 * Takes one picked picture through presigning and upload, then hands its access address to the
 * background service. The service's uploading flag brackets the storage work and turns away a
 * second call while it is set. Services are held through QPointers and tested again after awaits,
 * since they may be destroyed meanwhile.
 */
#include "settings/account/ChatBackgroundUpload.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/oss/OssService.h"
#include "core/prefs/ChatBackgroundService.h"

#include <QFileInfo>
#include <QPointer>

namespace nolu {

QCoro::Task<ChatBackgroundUploadResult> pickAndUploadBackgroundImage(ChatBackgroundService& background, Clock& clock,
                                                                     ChatBackgroundUploadDeps deps) {
  if (background.uploading()) co_return ChatBackgroundUploadResult::failed;
  QPointer<ChatBackgroundService> service(&background);
  service->refreshForCurrentUser();
  // Not inside a conditional expression: GCC 12 mishandles awaits there.
  std::optional<QString> picked;
  picked = co_await deps.pickImage();
  if (!service) co_return ChatBackgroundUploadResult::failed;
  if (!picked || picked->isEmpty()) co_return ChatBackgroundUploadResult::canceled;
  QPointer<OssService> oss(deps.oss());
  if (!oss) {
    diagnosticLog(QStringLiteral("OssService unavailable for chat background upload"));
    co_return ChatBackgroundUploadResult::failed;
  }
  // No return stands between here and the reset below, so a missing file, a failed presign or a
  // failed upload falls through and clears the flag.
  service->setUploading(true);
  auto result = ChatBackgroundUploadResult::failed;
  const QFileInfo file(*picked);
  if (file.isFile() && file.size() > 0) {
    const QString name = backgroundUploadFileName(*picked, clock.nowMs());
    const QString type = imageContentTypeForName(name);
    const std::optional<PresignResult> presign = co_await oss->getPresignedUrl(name, type);
    const QString uploadUrl = presign ? presign->uploadUrl.trimmed() : QString();
    const QString accessUrl = presign ? presign->accessUrl.trimmed() : QString();
    bool uploaded = false;
    // Both addresses are needed: one receives the bytes, the other is stored as the image. The
    // service is tested again because the presign await may have outlived it.
    if (oss && !uploadUrl.isEmpty() && !accessUrl.isEmpty()) {
      const QString file = *picked;
      uploaded = co_await oss->uploadFile(uploadUrl, file, type);
    }
    if (uploaded) {
      if (service) service->setImageUrl(accessUrl);
      result = ChatBackgroundUploadResult::success;
    }
  }
  if (service) service->setUploading(false);
  co_return result;
}

}  // namespace nolu
