#pragma once

#include <QByteArray>
#include <QString>

namespace nolu::dev {

class DevResponder;

// The update feed of the development back end, signed with a key made at
// start (never a real one): "/app/appcast.xml" lists the published release,
// "/app/updates/<file>" serves it. An item's signature covers
// "nolu-update", its version, address, size and SHA-256, one per line.
class DevUpdateFeed {
 public:
  DevUpdateFeed();

  // The key the client must be built with to trust this feed (base64).
  QString publicKeyBase64() const;
  // The one release on offer (none until published).
  void publish(const QString& version, const QByteArray& file);
  // The item then carries a signature that does not verify (made over
  // another address than the one it names).
  void setSignatureBroken(bool broken) { broken_ = broken; }
  int downloads() const { return downloads_; }
  int feedReads() const { return feedReads_; }

  // A test release's version: digits and dots ("99.0.0").
  static bool isTestReleaseVersion(const QString& version);
  // The installer of a test release: it names itself and changes nothing.
  static QByteArray testInstaller(const QString& version);

  // Answers the feed's paths; false for any other.
  bool handle(const QString& baseUrl, const QString& path, const DevResponder& responder);

 private:
  QByteArray publicKey_;
  QByteArray secretKey_;
  QString version_;
  QByteArray file_;
  bool broken_ = false;
  int downloads_ = 0;
  int feedReads_ = 0;
};

}  // namespace nolu::dev
