/*
 * Checks a feed for a newer release, downloads it and hands it to an install step. A public key
 * and a feed address must be set first; a check can then be asked for directly or come from the
 * repeating timer. Feed items count only if their signature verifies over their own fields, and
 * the signed size and hash then bind the downloaded bytes to that item. The user is asked between
 * the choice of a release and its download. One flag keeps checks from overlapping.
 */
#include "shell/desktop/SignedFeedUpdater.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"

#include <qcoro/qcoronetworkreply.h>
#include <sodium.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace nolu {

namespace {
// A feed is small; a release is bounded by its signed size.
constexpr qint64 kMaxFeedBytes = 1 << 20;
}  // namespace

// The exact bytes the signature covers: five lines, with no newline after the hash. The signing
// side must produce the same text, so a change to the order or the separators makes existing
// signatures fail.
QByteArray UpdateFeedItem::statement() const {
  // One pass: a "%3" inside the version stays text (chained arg() filled it in).
  return QStringLiteral("nolu-update\n%1\n%2\n%3\n%4")
      .arg(version, url.toString(), QString::number(size), QString::fromLatin1(sha256Hex))
      .toUtf8();
}

// "1.2.0" and "1.2.0-rc1" pass; "1.2.3.4.5" has too many parts, and "1.0-rc.1" fails because the
// tail takes letters and digits only.
bool UpdateFeedItem::isPlainVersion(const QString& version) {
  // Dotted numbers with an optional pre-release or build tail: it becomes a
  // file name, so no separator, dot run or control ever gets in.
  static const QRegularExpression shape(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}(\\.[0-9]{1,9}){0,3}([-+][0-9A-Za-z]{1,32})?")));
  return shape.match(version).hasMatch();
}

SignedFeedUpdater::SignedFeedUpdater(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}
SignedFeedUpdater::~SignedFeedUpdater() = default;

PlatformResult<bool> SignedFeedUpdater::setPublicKey(const QString& base64Key) {
  const QByteArray key =
      QByteArray::fromBase64(base64Key.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. A refused key leaves the earlier one in place.
  if (sodium_init() < 0 || key.size() != crypto_sign_PUBLICKEYBYTES) return false;
  key_ = key;
  return true;
}

PlatformResult<> SignedFeedUpdater::setFeedUrl(const QUrl& url) {
  if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
    return PlatformError::failed(QStringLiteral("not a web address: ") + url.toString());
  feed_ = url;
  return {};
}

PlatformResult<> SignedFeedUpdater::setScheduledCheckInterval(int seconds) {
  // Without a clock or with an interval of zero or less, a schedule set earlier keeps running.
  // Otherwise the new timer replaces it.
  if (!deps_.clock || seconds <= 0) return {};
  schedule_ = deps_.clock->createTimer();
  schedule_->setSingleShot(false);
  connect(schedule_.get(), &Timer::timeout, this, [this] { checkForUpdates(true); });
  // Widened before multiplying: 3,000,000 s is 3,000,000,000 ms, more than a 32-bit int holds.
  schedule_->start(qint64(seconds) * 1000);
  return {};
}

// Compares part by part as numbers, with missing parts as 0: "1.10" is above "1.9", and "1.2"
// equals "1.2.0".
int SignedFeedUpdater::compareVersions(const QString& a, const QString& b) {
  const QStringList x = a.trimmed().split(u'.'), y = b.trimmed().split(u'.');
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    const qint64 p = i < x.size() ? x[i].toLongLong() : 0, q = i < y.size() ? y[i].toLongLong() : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

PlatformResult<QList<UpdateFeedItem>> SignedFeedUpdater::verifiedItems(const QByteArray& xml, int* refused) const {
  QList<UpdateFeedItem> items;
  *refused = 0;
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"item") continue;
    const QXmlStreamAttributes a = reader.attributes();
    UpdateFeedItem item;
    item.version = a.value(QLatin1String("version")).toString().trimmed();
    item.url = QUrl(a.value(QLatin1String("url")).toString().trimmed());
    item.size = a.value(QLatin1String("size")).toLongLong();
    item.sha256Hex = a.value(QLatin1String("sha256")).toLatin1().trimmed().toLower();
    item.signature =
        QByteArray::fromBase64(a.value(QLatin1String("signature")).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Built from the parsed fields, after trimming and with the hash in lower case, so the
    // signature has to cover that form and not the raw attribute text.
    const QByteArray signedText = item.statement();
    // The size checks must come first: libsodium takes bare pointers and reads a fixed number of
    // bytes from the key and the signature, whatever the arrays hold.
    const bool verifies =
        key_.size() == crypto_sign_PUBLICKEYBYTES && item.signature.size() == crypto_sign_BYTES &&
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(item.signature.constData()),
                                    reinterpret_cast<const unsigned char*>(signedText.constData()), signedText.size(),
                                    reinterpret_cast<const unsigned char*>(key_.constData())) == 0;
    // A size that is missing or not a number parses as 0 and is refused here.
    const bool wellFormed = UpdateFeedItem::isPlainVersion(item.version) && item.url.isValid() &&
                            (item.url.scheme() == u"https" || item.url.scheme() == u"http") && item.size > 0 &&
                            item.sha256Hex.size() == 64;
    if (!verifies || !wellFormed) {
      ++*refused;
      // The text comes from a refused item, so it is cut to 64 characters and its line breaks are
      // folded before it reaches the log.
      diagnosticLog(QStringLiteral("⚠️ Update item refused (signature or fields): version ") +
                    item.version.left(64).simplified());
      continue;
    }
    items.append(item);
  }
  // A parse error ends the loop above and discards the items accepted so far: a broken feed yields
  // an error, not a partial list.
  if (reader.hasError())
    return PlatformError::failed(QStringLiteral("the update feed is not readable: ") + reader.errorString());
  return items;
}

QCoro::Task<PlatformResult<QByteArray>> SignedFeedUpdater::fetch(QUrl url, qint64 expectedSize) {
  QPointer<SignedFeedUpdater> self(this);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(deps_.network->get(request));
  // An expected size of 0 stands for the feed, which gets the fixed cap of 1,048,576 bytes; a
  // release may not exceed its signed size.
  const qint64 limit = expectedSize > 0 ? expectedSize : kMaxFeedBytes;
  bool tooLong = false;
  // Stops an oversized transfer while it is still arriving. The references point into the
  // coroutine frame, which also owns the reply, so they last as long as the connection does.
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&, self](qint64 received, qint64) {
    if (received > limit) {
      tooLong = true;
      reply->abort();
      return;
    }
    if (self && expectedSize > 0 && self->deps_.progress) self->deps_.progress(received, expectedSize);
  });
  co_await qCoro(reply.get()).waitForFinished();
  // Tested before the reply's own error, because the abort would otherwise be reported as a
  // cancelled request.
  if (tooLong) co_return PlatformError::failed(QStringLiteral("more than the signed size arrived"));
  if (reply->error() != QNetworkReply::NoError) co_return PlatformError::failed(reply->errorString());
  const QByteArray body = reply->readAll();
  if (body.size() > limit) co_return PlatformError::failed(QStringLiteral("more than the signed size arrived"));
  co_return body;
}

QCoro::Task<PlatformResult<>> SignedFeedUpdater::checkForUpdates(bool inBackground) {
  if (key_.isEmpty() || !feed_.isValid() || !deps_.network)
    co_return PlatformError::failed(QStringLiteral("the updater is not configured"));
  // A second call during a check returns success at once and starts nothing; it does not wait for
  // the first.
  if (checking_) co_return PlatformResult<>{};
  QPointer<SignedFeedUpdater> self(this);
  checking_ = true;
  // Once the flag is set, each return while the updater lives has to pass through here, or later
  // checks would be turned away. The returns for a destroyed updater skip it.
  const auto done = [self](PlatformResult<> r) {
    if (self) self->checking_ = false;
    return r;
  };
  const auto tell = [&](const QString& key, bool error) {
    // A background check stays silent unless something went wrong; one the user asked for also
    // reports that the program is up to date.
    if (self && self->deps_.tell && (!inBackground || error)) self->deps_.tell(i18n(key), error);
  };

  // The feed, read and verified before anything else happens.
  const PlatformResult<QByteArray> xml = co_await fetch(feed_, 0);
  if (!self) co_return PlatformError::failed(QStringLiteral("gone"));
  if (!xml) co_return done(xml.error());
  int refused = 0;
  const PlatformResult<QList<UpdateFeedItem>> items = verifiedItems(xml.value(), &refused);
  if (!items) co_return done(items.error());
  std::optional<UpdateFeedItem> best;
  // Takes the highest version above the current one, wherever it stands in the feed. With 1.2
  // running and 1.1, 1.4 and 1.3 listed, 1.4 wins; of equal versions the first stays.
  for (const UpdateFeedItem& item : items.value())
    if (compareVersions(item.version, deps_.currentVersion) > 0 &&
        (!best || compareVersions(item.version, best->version) > 0))
      best = item;
  if (!best) {
    if (refused > 0) {
      tell(QStringLiteral("update_refused_signature"), true);
      co_return done(PlatformError::failed(QStringLiteral("every newer update in the feed was refused")));
    }
    tell(QStringLiteral("update_up_to_date"), false);
    co_return done(PlatformResult<>{});
  }
  bool wanted = false;
  // Without an offer callback the answer stays no, and the check ends as a success with nothing
  // downloaded.
  if (deps_.offer) wanted = co_await deps_.offer(best->version);
  if (!self) co_return PlatformError::failed(QStringLiteral("gone"));
  if (!wanted) co_return done(PlatformResult<>{});

  const PlatformResult<QByteArray> file = co_await fetch(best->url, best->size);
  if (!self) co_return PlatformError::failed(QStringLiteral("gone"));
  if (!file) {
    tell(QStringLiteral("update_download_failed"), true);
    co_return done(file.error());
  }
  const QByteArray sha = QCryptographicHash::hash(file.value(), QCryptographicHash::Sha256).toHex();
  // Both hashes are lower-case hex, so they compare directly. The cap in fetch stops only a body
  // that is too long; a short one is caught here.
  if (file.value().size() != best->size || sha != best->sha256Hex) {
    tell(QStringLiteral("update_refused_download"), true);
    co_return done(PlatformError::failed(QStringLiteral("the download does not match the signed release")));
  }
  // Kept only once verified, readable by the user alone.
  QDir().mkpath(deps_.downloadFolder);
  const QString path =
      QDir(deps_.downloadFolder).filePath(QStringLiteral("nolu-") + best->version + QStringLiteral(".run"));
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
  // half-written installer under the final name.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(file.value()) != file.value().size() || !out.commit()) {
    tell(QStringLiteral("update_download_failed"), true);
    co_return done(PlatformError::failed(QStringLiteral("cannot store the update: ") + out.errorString()));
  }
  // The execute bit is needed because startVerifiedInstaller refuses a file without it.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const PlatformResult<> installed =
      deps_.install ? deps_.install(path) : PlatformError::unavailable(QStringLiteral("no install step"));
  if (!installed) tell(QStringLiteral("update_download_failed"), true);
  co_return done(installed);
}

}  // namespace nolu

namespace nolu {

// The folder is passed both as the installer's single argument and as its working directory.
// Success means the detached process started, not that the installation finished.
PlatformResult<> startVerifiedInstaller(const QString& verifiedFile, const QString& installFolder) {
  if (!QFileInfo(verifiedFile).isExecutable())
    return PlatformError::failed(QStringLiteral("the installer is not executable"));
  if (!QProcess::startDetached(verifiedFile, {installFolder}, installFolder))
    return PlatformError::failed(QStringLiteral("the installer did not start"));
  return {};
}

}  // namespace nolu
