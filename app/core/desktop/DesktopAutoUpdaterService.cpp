/*
 * Prepares the platform updater with a key and a feed, then runs checks through it. init() must
 * get both accepted before it sets ready_, and checkInteractively() refuses to run until then. The
 * static helpers work out the key and feed address that a caller can pass to the constructor.
 * Failures end in the diagnostic log, and only the interactive check also returns them.
 */
#include "core/desktop/DesktopAutoUpdaterService.h"

#include "core/DiagnosticLog.h"
#include "core/desktop/UpdatePublicKeyText.h"
#include "core/http/ApiClientDefaults.h"
#include "core/platform/Updater.h"

namespace nolu {

DesktopAutoUpdaterService::DesktopAutoUpdaterService(Updater* updater, QString publicKey, QUrl feedUrl, QObject* parent)
    : QObject(parent), updater_(updater), key_(std::move(publicKey)), feed_(std::move(feedUrl)) {}

// The base loses its trailing slashes because the appended path brings its own: a base ending in
// "//" with platform "linux" ends in "/app/appcast.xml?platform=linux", with a single slash before
// "app".
QUrl DesktopAutoUpdaterService::feedUrlFor(const QString& apiBaseUrl, const QString& platform) {
  QString base = apiBaseUrl.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  return QUrl(base + QStringLiteral("/app/appcast.xml?platform=") + platform);
}

QString DesktopAutoUpdaterService::builtInPublicKey() { return QString::fromLatin1(updatePublicKeyText()); }

QString DesktopAutoUpdaterService::keyFor(const QString& builtInKey, const QString& builtInApiBaseUrl,
                                          const QString& developmentKey) {
  // A key of nothing but spaces counts as absent and falls through to the next rule.
  if (!builtInKey.trimmed().isEmpty()) return builtInKey.trimmed();
  // A build that names its back end never takes a key from outside.
  if (!builtInApiBaseUrl.trimmed().isEmpty()) return {};
  return developmentKey.trimmed();
}

QString DesktopAutoUpdaterService::keyOfThisBuild() {
  // The environment variable takes effect only when both built-in values are blank.
  return keyFor(builtInPublicKey(), builtInApiBaseUrl(), qEnvironmentVariable("NOLU_DEV_UPDATE_KEY"));
}

namespace {

// Works on the updater pointer alone, so it does not depend on the service while suspended; its
// failure is logged because nobody waits for the result.
QCoro::Task<> backgroundCheck(Updater* updater) {
  const PlatformResult<> checked = co_await updater->checkForUpdates(true);
  if (!checked)
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: background check failed: ") + checked.error().message);
}

}  // namespace

QCoro::Task<> DesktopAutoUpdaterService::init() {
  if (!updater_) {
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: init failed: no updater on this platform"));
    co_return;
  }
  const PlatformResult<bool> accepted = updater_->setPublicKey(key_);
  // Two ways to fail: the call itself went wrong, or it worked and answered that the key is not
  // accepted. Either leaves ready_ false.
  if (!accepted || !accepted.value()) {
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: EdDSA public key rejected, updater disabled"));
    co_return;
  }
  if (const PlatformResult<> set = updater_->setFeedUrl(feed_); !set) {
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: init failed: ") + set.error().message);
    co_return;
  }
  // Key and feed are enough for a check the user asks for, so a refused interval below skips the
  // background check but leaves interactive ones working.
  ready_ = true;
  if (const PlatformResult<> interval = updater_->setScheduledCheckInterval(kCheckIntervalSeconds); !interval) {
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: init failed: ") + interval.error().message);
    co_return;
  }
  // The background check runs on its own (the start-up does not wait for
  // the feed); the updater tells of it only when it finds something.
  backgroundCheck(updater_);
  diagnosticLog(QStringLiteral("DesktopAutoUpdater: initialized with feed ") + feed_.toString());
}

QCoro::Task<PlatformResult<>> DesktopAutoUpdaterService::checkInteractively() {
  if (!ready_ || !updater_) {
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: updater not ready, interactive check refused"));
    co_return PlatformError::failed(QStringLiteral("desktop updater not initialized"));
  }
  const PlatformResult<> checked = co_await updater_->checkForUpdates(false);
  if (!checked)
    diagnosticLog(QStringLiteral("DesktopAutoUpdater: interactive check failed: ") + checked.error().message);
  co_return checked;
}

}  // namespace nolu
