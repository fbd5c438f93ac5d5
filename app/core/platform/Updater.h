#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace nolu {

// The auto-updater: reads a signed update feed, compares versions, shows its
// own user interface and installs. The module only configures it and asks
// for checks.
class Updater {
 public:
  virtual ~Updater() = default;
  // Answers whether the key (base64 of a 32-byte Ed25519 public key) was accepted.
  virtual PlatformResult<bool> setPublicKey(const QString& base64Key) = 0;
  virtual PlatformResult<> setFeedUrl(const QUrl& url) = 0;
  virtual PlatformResult<> setScheduledCheckInterval(int seconds) = 0;
  // A background check shows nothing unless an update is found.
  virtual QCoro::Task<PlatformResult<>> checkForUpdates(bool inBackground) = 0;
};

}  // namespace nolu
