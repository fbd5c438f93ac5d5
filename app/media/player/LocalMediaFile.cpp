/*
 * Turns a message's media address into something a player can open: a file in the chat media cache
 * or a loopback stream address. Addresses are trimmed before use.
 */
#include "media/player/LocalMediaFile.h"

#include "core/DiagnosticLog.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaFetchRoute.h"

namespace nolu {

namespace {

// Takes the address by value, since nothing awaits this coroutine and the caller's string may be
// gone by the time it is logged.
QCoro::Task<> prefetch(QString url) {
  const std::optional<QString> file = co_await MediaCaches::app().chatMediaCache().ensureCached(url);
  if (!file) diagnosticLog(QStringLiteral("prefetch media cache failed: ") + url);
}

}  // namespace

std::optional<QString> cachedMediaFile(const QString& url) {
  if (url.trimmed().isEmpty()) return std::nullopt;
  return MediaCaches::app().chatMediaCache().cachedFilePath(url.trimmed());
}

QCoro::Task<std::optional<QString>> localMediaFile(QString url, CancelToken cancel) {
  url = url.trimmed();
  if (url.isEmpty()) co_return std::nullopt;
  if (std::optional<QString> cached = cachedMediaFile(url)) co_return cached;
  co_return co_await MediaCaches::app().chatMediaCache().ensureCached(url, cancel);
}

QCoro::Task<std::optional<QUrl>> streamedMediaUrl(QString url) {
  const QUrl upstream(url.trimmed());
  MediaFetchRoute* route = MediaCaches::app().fetchRoute();
  if (!route || !route->carries(upstream)) co_return std::nullopt;
  const std::optional<QUrl> local = co_await route->fetchUrl(upstream);
  if (local && isStreamableMediaUrl(*local)) co_return local;
  diagnosticLog(QStringLiteral("rewriteTailnetMediaUrl failed: the media proxy did not start"));
  co_return std::nullopt;
}

bool isStreamableMediaUrl(const QUrl& url) {
  // QUrl::port() is -1 when the address names no port, so a loopback address without one is
  // refused, as is the host name localhost.
  return url.isValid() && url.scheme() == u"http" && url.host() == u"127.0.0.1" && url.port() > 0;
}

void prefetchMediaFile(const QString& url) {
  if (url.trimmed().isEmpty()) return;
  // The returned task is dropped on purpose: a QCoro task starts at once and keeps running without
  // it.
  prefetch(url.trimmed());
}

}  // namespace nolu
