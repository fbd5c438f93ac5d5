/*
 * Makes the disk caches and download clients on first request and hands out the same ones
 * afterwards. Caches come from make(), which looks them up by folder name and gives a new one the
 * show start and fetch route held here; the setters pass later changes on to the caches in the
 * map, so either may come first. CachedImageSource sits on top for QML: a new URL cancels the
 * earlier wait and starts a coroutine on the chat image cache, which ends in a local file URL or a
 * failure.
 */
#include "core/media/MediaCaches.h"

#include "core/Clock.h"
#include "core/http/HttpClient.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace nolu {

MediaCaches& MediaCaches::app() {
  static MediaCaches caches;
  return caches;
}

Clock& MediaCaches::clock() const { return clock_ ? *clock_ : Clock::app(); }

// Read when make() builds a cache, so a root set later does not move the caches already made.
QString MediaCaches::rootFolder() const {
  if (!root_.isEmpty()) return root_;
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

MediaCacheLimits MediaCaches::imageLimits() {
  MediaCacheLimits l;
  l.maxObjects = 500;
  // 31,536,000,000 ms does not fit a 32-bit int, hence the LL on the first factor.
  l.stalePeriodMs = 365LL * 24 * 3600 * 1000;
  l.maxConcurrent = 10;
  l.maxObjectBytes = 64LL * 1024 * 1024;
  l.downloadTimeoutMs = 60'000;
  // One host can hold 4 of the 10 slots, which leaves 6 for pictures from elsewhere.
  l.maxPerHost = 4;
  return l;
}

MediaCacheLimits MediaCaches::mediaLimits() {
  MediaCacheLimits l;
  l.maxObjects = 24;
  l.stalePeriodMs = 14LL * 24 * 3600 * 1000;
  l.maxConcurrent = 4;
  l.maxObjectBytes = 512LL * 1024 * 1024;
  l.downloadTimeoutMs = 10 * 60'000;
  l.maxPerHost = 2;
  return l;
}

HttpClient& MediaCaches::downloadClient() {
  if (!download_) {
    HttpClientOptions options;
    options.connectTimeoutMs = 20'000;
    download_ = new HttpClient(options, nullptr, &clock());
  }
  return *download_;
}

HttpClient& MediaCaches::imageDownloadClient() {
  if (!imageDownload_) {
    HttpClientOptions options;
    options.receiveTimeoutMs = 20'000;
    options.sendTimeoutMs = 20'000;
    imageDownload_ = new HttpClient(options, nullptr, &clock());
  }
  return *imageDownload_;
}

// The limits count only for the call that makes the cache; a later call gets the existing one
// unchanged.
MediaDiskCache& MediaCaches::make(const QString& name, MediaCacheLimits limits) {
  if (MediaDiskCache* found = caches_.value(name)) return *found;
  auto* cache = new MediaDiskCache(QDir(rootFolder()).filePath(name), limits, clock());
  // The name's ending alone marks an image cache, here and in setShowStart(), so both names built
  // in userImageCache() must keep it.
  if (name.endsWith(QLatin1String("_img_cache"))) cache->setShowStart(showStart_);
  cache->setFetchRoute(route_);
  caches_.insert(name, cache);
  return *cache;
}

void MediaCaches::setShowStart(MediaStartLater later) {
  showStart_ = std::move(later);
  for (auto it = caches_.cbegin(); it != caches_.cend(); ++it)
    if (it.key().endsWith(QLatin1String("_img_cache"))) it.value()->setShowStart(showStart_);
}

void MediaCaches::setFetchRoute(MediaFetchRoute* route) {
  route_ = route;
  for (MediaDiskCache* cache : std::as_const(caches_)) cache->setFetchRoute(route_);
}

// Only digits and letters of the id reach the folder name.
static QString mediaCacheUserPart(const QString& userId) {
  QString out;
  for (QChar c : userId.trimmed())
    if (c.isLetterOrNumber() && c.unicode() < 128) out.append(c);
  return out;
}

MediaDiskCache& MediaCaches::userImageCache(const QString& userId) {
  const QString id = mediaCacheUserPart(userId);
  if (id.isEmpty()) return make(QStringLiteral("nolu_default_img_cache"), imageLimits());
  return make(QStringLiteral("nolu_user_") + id + QStringLiteral("_img_cache"), imageLimits());
}

// The user is asked for on each call, so after a switch of user the next picture goes to the other
// cache.
MediaDiskCache& MediaCaches::chatImageCache() { return userImageCache(activeUser_ ? activeUser_() : QString()); }

MediaDiskCache& MediaCaches::chatMediaCache() { return make(QStringLiteral("nolu_chat_media"), mediaLimits()); }

void MediaCaches::removeUserImageCache(const QString& userId) {
  const QString name = QStringLiteral("nolu_user_") + mediaCacheUserPart(userId) + QStringLiteral("_img_cache");
  // Taken out of the map first, so a later request for this user makes a new cache object.
  if (MediaDiskCache* cache = caches_.take(name)) {
    cache->clear();
    cache->deleteLater();
  }
}

// The root folder, clock and active user stay set.
void MediaCaches::reset() {
  for (MediaDiskCache* cache : std::as_const(caches_)) delete cache;
  caches_.clear();
  delete download_;
  download_ = nullptr;
  delete imageDownload_;
  imageDownload_ = nullptr;
  showStart_ = {};
  route_ = nullptr;
}

CachedImageSource::CachedImageSource(QObject* parent) : QObject(parent) {}

// The wait in resolve() resumes on a later turn, when its QPointer already reads null.
CachedImageSource::~CachedImageSource() { cancel_.cancel(); }

void CachedImageSource::setUrl(const QString& url) {
  if (url == url_) return;
  url_ = url;
  cancel_.cancel();
  // The earlier resolve() keeps its own copy of the cancelled token, which is how its late answer
  // is told apart and dropped.
  cancel_ = CancelToken();
  localUrl_ = QUrl();
  failed_ = false;
  loading_ = !url.trimmed().isEmpty();
  Q_EMIT urlChanged();
  Q_EMIT stateChanged();
  // QCoro tasks start at once: a picture already on disk is resolved before this call returns,
  // with a second stateChanged.
  if (loading_) resolve(url.trimmed(), cancel_);
}

QCoro::Task<> CachedImageSource::resolve(QString url, CancelToken cancel) {
  QPointer<CachedImageSource> self(this);
  const std::optional<QString> path =
      co_await MediaCaches::app().chatImageCache().ensureCached(url, cancel, MediaNeed::show);
  if (!self || cancel.isCancelled()) co_return;
  loading_ = false;
  failed_ = !path.has_value();
  if (path) localUrl_ = QUrl::fromLocalFile(*path);
  Q_EMIT stateChanged();
}

}  // namespace nolu
