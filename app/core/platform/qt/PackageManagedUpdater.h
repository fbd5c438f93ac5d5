#pragma once

#include "core/platform/Updater.h"

namespace nolu {

// The updater on Linux, where the system's package manager installs updates:
// it accepts the configuration (so the update service reports itself ready)
// and every check completes at once without doing anything.
class PackageManagedUpdater : public Updater {
 public:
  PlatformResult<bool> setPublicKey(const QString& base64Key) override;
  PlatformResult<> setFeedUrl(const QUrl& url) override;
  PlatformResult<> setScheduledCheckInterval(int seconds) override;
  QCoro::Task<PlatformResult<>> checkForUpdates(bool inBackground) override;

  const QUrl& feedUrl() const { return feed_; }

 private:
  QUrl feed_;
};

}  // namespace nolu
