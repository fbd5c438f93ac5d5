#pragma once

#include "core/platform/Updater.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nolu {

class Timer;

// One release the feed offers, as its item states it.
struct UpdateFeedItem {
  QString version;
  QUrl url;
  qint64 size = 0;
  QByteArray sha256Hex;
  QByteArray signature;  // Ed25519, detached, over statement()

  // What the signature covers: "nolu-update", the version, the address, the
  // size and the SHA-256 in hex, one per line.
  QByteArray statement() const;
  // A version fit to be one (and part of a file name): "1.2.3", "2.0-rc1".
  static bool isPlainVersion(const QString& version);
};

// The updater of a program installed in a folder of the user's own: reads
// the feed (an XML list of <item version url size sha256 signature>),
// refuses every item whose signature does not verify against the build's
// key before anything is downloaded, offers the newest signed release above
// the running version, downloads it with progress, checks its size and
// SHA-256 against the signed item, and only then hands it to the install
// step. A refused or failed update says why and changes nothing.
class SignedFeedUpdater : public QObject, public Updater {
  Q_OBJECT
 public:
  struct Deps {
    QString currentVersion;
    QNetworkAccessManager* network = nullptr;
    QString downloadFolder;
    // Asks the user whether to install this version now.
    std::function<QCoro::Task<bool>(QString version)> offer;
    // Runs the verified file (the install kind's step).
    std::function<PlatformResult<>(const QString& verifiedFile)> install;
    // A message for the user (a refusal, a failure, "up to date").
    std::function<void(const QString& text, bool error)> tell;
    std::function<void(qint64 received, qint64 total)> progress;
    Clock* clock = nullptr;  // the scheduled checks; none: no schedule
  };

  explicit SignedFeedUpdater(Deps deps, QObject* parent = nullptr);
  ~SignedFeedUpdater() override;

  PlatformResult<bool> setPublicKey(const QString& base64Key) override;
  PlatformResult<> setFeedUrl(const QUrl& url) override;
  PlatformResult<> setScheduledCheckInterval(int seconds) override;
  QCoro::Task<PlatformResult<>> checkForUpdates(bool inBackground) override;

  // The feed's items whose signatures verify; a broken feed is an error.
  PlatformResult<QList<UpdateFeedItem>> verifiedItems(const QByteArray& xml, int* refused) const;
  // -1, 0 or 1 as a is below, equal to or above b ("1.10.0" > "1.9.3";
  // missing parts count as 0).
  static int compareVersions(const QString& a, const QString& b);

 private:
  QCoro::Task<PlatformResult<QByteArray>> fetch(QUrl url, qint64 expectedSize);

  Deps deps_;
  QByteArray key_;
  QUrl feed_;
  std::unique_ptr<Timer> schedule_;
  bool checking_ = false;
};

}  // namespace nolu

namespace nolu {

// The install step of a program kept in a folder of the user's own: the
// verified installer is started on its own (detached) with that folder as
// its one argument; it replaces the program there once this one has ended.
PlatformResult<> startVerifiedInstaller(const QString& verifiedFile, const QString& installFolder);

}  // namespace nolu
