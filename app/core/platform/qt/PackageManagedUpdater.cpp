/*
 * Validates the updater's configuration and leaves installing to the system: a bad URL or interval
 * is an error, a bad key a successful result holding false.
 */
#include "core/platform/qt/PackageManagedUpdater.h"

#include "core/DiagnosticLog.h"

namespace nolu {

// Malformed base64 decodes to an empty array, so the size test rejects it too; a padded 32-byte
// key has 44 characters.
PlatformResult<bool> PackageManagedUpdater::setPublicKey(const QString& base64Key) {
  // Still refuse what could never be an Ed25519 key, as a real updater would.
  return QByteArray::fromBase64(base64Key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).size() == 32;
}

PlatformResult<> PackageManagedUpdater::setFeedUrl(const QUrl& url) {
  if (!url.isValid()) return PlatformError::failed(QStringLiteral("invalid feed URL"));
  feed_ = url;
  return {};
}

PlatformResult<> PackageManagedUpdater::setScheduledCheckInterval(int seconds) {
  if (seconds <= 0) return PlatformError::failed(QStringLiteral("invalid check interval"));
  return {};
}

QCoro::Task<PlatformResult<>> PackageManagedUpdater::checkForUpdates(bool inBackground) {
  if (!inBackground) diagnosticLog(QStringLiteral("[Updater] updates come from the system package manager here"));
  co_return PlatformResult<>{};
}

}  // namespace nolu
