#include "media/player/LocalMediaFile.h"

#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"

namespace nolu {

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

}  // namespace nolu
