#pragma once

#include "core/Liveness.h"
#include "core/http/HttpTypes.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

namespace nolu {

class Clock;
class HttpClient;

struct MediaCacheLimits {
  int maxObjects = 200;
  qint64 stalePeriodMs = 30LL * 24 * 3600 * 1000;
  int maxConcurrent = 4;
  qint64 maxObjectBytes = 200LL * 1024 * 1024;  // a larger download is dropped
};

// A folder of downloaded files keyed by their URL, with an index that
// survives restarts. Objects not used for the stale period go, and past the
// object limit the least recently used go first. One download per URL at a
// time: later callers share it, and each caller's cancel ends only its own
// wait (the download stops when nobody waits any more).
class MediaDiskCache : public QObject {
  Q_OBJECT
 public:
  MediaDiskCache(QString folder, MediaCacheLimits limits, Clock& clock, QObject* parent = nullptr);
  ~MediaDiskCache() override;

  const QString& folder() const { return folder_; }
  const MediaCacheLimits& limits() const { return limits_; }
  // The cached file of the URL when it is there (and marks it used).
  std::optional<QString> cachedFilePath(const QString& url);
  // The cached file, downloaded first when missing. None on failure or when
  // this caller cancelled.
  QCoro::Task<std::optional<QString>> ensureCached(QString url, CancelToken cancel = {});
  // Drops stale objects and the least recently used beyond the limit.
  void cleanUp();
  void clear();

  int objectCount() const { return int(index_.size()); }
  int downloadsStarted() const { return downloadsStarted_; }
  int inFlightCount() const { return int(fetches_.size()); }

  // The extension a cached file gets: the URL path's, letters and digits
  // only, 1 to 17 of them, lower case; else `fallback`.
  static QString extensionFor(const QUrl& url, const QString& fallback);

 private:
  struct Entry {
    QString url;
    QString file;  // name inside the folder
    qint64 lastUsedMs = 0;
  };
  struct Fetch;
  class Waiter;

  void load();
  void save() const;
  QString keyOf(const QString& url) const;
  void startNext();
  QCoro::Task<> download(std::shared_ptr<Fetch> fetch);
  void finish(const std::shared_ptr<Fetch>& fetch, std::optional<QString> path);

  QString folder_;
  MediaCacheLimits limits_;
  Clock& clock_;
  std::unique_ptr<HttpClient> http_;
  QHash<QString, Entry> index_;  // key -> entry
  QHash<QString, std::shared_ptr<Fetch>> fetches_;
  std::deque<std::shared_ptr<Fetch>> queued_;
  int running_ = 0;
  int downloadsStarted_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
