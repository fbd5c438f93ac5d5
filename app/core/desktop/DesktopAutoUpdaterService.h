#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

namespace nolu {

class Updater;

// Keeps the installed program up to date through the updater: hands it the
// build's signature key and the feed's address once, lets it check daily on
// its own and asks it for a check when the user does (the tray, the about
// page). The updater reads and verifies the feed and shows its own dialogs.
class DesktopAutoUpdaterService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCheckIntervalSeconds = 86400;

  // publicKey: the build's Ed25519 key (base64 of 32 bytes); empty when the
  // build has none, which the updater refuses.
  DesktopAutoUpdaterService(Updater* updater, QString publicKey, QUrl feedUrl, QObject* parent = nullptr);

  // Never fails: a refused key leaves the service registered and not ready.
  QCoro::Task<> init();
  // The user's check, in the foreground; fails when not ready or when the
  // updater fails.
  QCoro::Task<PlatformResult<>> checkInteractively();
  bool updaterReady() const { return ready_; }
  QUrl feedUrl() const { return feed_; }

  // The feed's address: the built-in API base URL, "/app/appcast.xml" and the
  // platform's name.
  static QUrl feedUrlFor(const QString& apiBaseUrl, const QString& platform);
  // This build's key (the NOLU_UPDATE_PUBLIC_KEY build option).
  static QString builtInPublicKey();
  // The key the updater is given: the build's own; for a build that has none
  // and names no API base URL (it talks to the development back end on
  // loopback), the key that back end signs its feed with, handed over by
  // the set-up that started both (NOLU_DEV_UPDATE_KEY); else none, and
  // updates stay off.
  static QString keyFor(const QString& builtInKey, const QString& builtInApiBaseUrl, const QString& developmentKey);
  static QString keyOfThisBuild();

 private:
  Updater* updater_;
  QString key_;
  QUrl feed_;
  bool ready_ = false;
};

}  // namespace nolu
