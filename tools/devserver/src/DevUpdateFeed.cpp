/*
 * Offers one release over two paths: an XML feed with a signed item, and the installer bytes that
 * item names. publish() only stores the version and bytes; handle() hashes and signs them at each
 * feed read, so the item matches the file held at that moment. The key pair is made in the
 * constructor, so a client has to take publicKeyBase64() from the same object that serves the
 * feed.
 */
#include "DevUpdateFeed.h"

#include "DevHttp.h"

#include <sodium.h>
#include <QCryptographicHash>
#include <QRegularExpression>

namespace nolu::dev {

namespace {
const QString kFileName = QStringLiteral("nolu-update.run");

// Five lines with no newline at the end. The verifying side must rebuild these exact bytes, so
// order and separators are part of the format.
QByteArray statement(const QString& version, const QString& url, qint64 size, const QByteArray& sha256Hex) {
  return QStringLiteral("nolu-update\n%1\n%2\n%3\n%4")
      .arg(version, url, QString::number(size), QString::fromLatin1(sha256Hex))
      .toUtf8();
}
}  // namespace

// If libsodium cannot start, both keys stay empty and handle() lists no item.
DevUpdateFeed::DevUpdateFeed() {
  if (sodium_init() < 0) return;
  publicKey_.resize(crypto_sign_PUBLICKEYBYTES);
  secretKey_.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey_.data()),
                      reinterpret_cast<unsigned char*>(secretKey_.data()));
}

QString DevUpdateFeed::publicKeyBase64() const { return QString::fromLatin1(publicKey_.toBase64()); }

// One to four groups of one to six digits: "7" and "99.0.0" pass, "1.2.3.4.5" and "1.0-beta" do
// not.
bool DevUpdateFeed::isTestReleaseVersion(const QString& version) {
  static const QRegularExpression plain(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,6}(\\.[0-9]{1,6}){0,3}")));
  return plain.match(version).hasMatch();
}

QByteArray DevUpdateFeed::testInstaller(const QString& version) {
  return "#!/bin/sh\n# A test release of the development back end: it changes nothing.\necho \"nolu test release " +
         version.toLatin1() + " started for $1; nothing was changed\"\n";
}

void DevUpdateFeed::publish(const QString& version, const QByteArray& file) {
  version_ = version;
  file_ = file;
}

bool DevUpdateFeed::handle(const QString& baseUrl, const QString& path, const DevResponder& responder) {
  if (path == u"/app/appcast.xml") {
    ++feedReads_;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed>\n";
    // With nothing published or no key, the feed is still well-formed XML, just without an item.
    if (!version_.isEmpty() && secretKey_.size() == crypto_sign_SECRETKEYBYTES) {
      const QString url = baseUrl + QStringLiteral("/app/updates/") + kFileName;
      const QByteArray sha = QCryptographicHash::hash(file_, QCryptographicHash::Sha256).toHex();
      // The broken case signs the address with "?other" added while the item names the plain one,
      // so only verification fails.
      const QByteArray signedText =
          statement(version_, broken_ ? url + QStringLiteral("?other") : url, file_.size(), sha);
      QByteArray signature(crypto_sign_BYTES, '\0');
      crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                           reinterpret_cast<const unsigned char*>(signedText.constData()), signedText.size(),
                           reinterpret_cast<const unsigned char*>(secretKey_.constData()));
      xml += "  <item version=\"" + version_.toUtf8() + "\" url=\"" + url.toUtf8() + "\" size=\"" +
             QByteArray::number(file_.size()) + "\" sha256=\"" + sha + "\" signature=\"" + signature.toBase64() +
             "\"/>\n";
    }
    xml += "</feed>\n";
    DevHttpResponse feed;
    feed.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml")});
    feed.body = xml;
    responder.respond(feed);
    return true;
  }
  if (path == QStringLiteral("/app/updates/") + kFileName) {
    ++downloads_;
    DevHttpResponse file;
    file.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
    file.body = file_;
    responder.respond(file);
    return true;
  }
  return false;
}

}  // namespace nolu::dev
