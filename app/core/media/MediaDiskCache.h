#pragma once

#include "core/Liveness.h"
#include "core/http/HttpTypes.h"
#include "core/media/MediaFetchRoute.h"
#include "core/media/MediaIndex.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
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
  // A download still running after this long is dropped, however steadily
  // it trickles (0: no limit); a stall between pieces ends it sooner.
  qint64 downloadTimeoutMs = 0;
  // Downloads from one host at a time (0: up to maxConcurrent), so that one
  // slow host cannot hold every slot.
  int maxPerHost = 0;
};

// Why a file is wanted: to show it (its download may start once the frame
// being made is out) or for the user, who asked for it (a save, a play):
// the download starts at once.
enum class MediaNeed { show, now };

// Runs a download's start later; the program's runs it after the window's
// next frame. It must always run it, and soon.
using MediaStartLater = std::function<void(std::function<void()>)>;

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
  // this caller cancelled. A caller asking `now` joining a download that
  // waits to start makes it start at once.
  QCoro::Task<std::optional<QString>> ensureCached(QString url, CancelToken cancel = {},
                                                   MediaNeed need = MediaNeed::now);
  // How downloads wanted to show something start; unset, on the next turn
  // of the event loop, as every other download.
  void setShowStart(MediaStartLater later) { showStart_ = std::move(later); }
  // Where downloads are fetched from; null (as at the start): every URL as
  // it is. A route set must outlive the downloads it starts.
  void setFetchRoute(MediaFetchRoute* route);
  // Drops stale objects and the least recently used beyond the limit.
  void cleanUp();
  // Forgets one URL's object (a replaced avatar).
  void remove(const QString& url);
  void clear();

  int objectCount() const { return index_.size(); }
  int downloadsStarted() const { return downloadsStarted_; }
  // The most bytes one download has taken in so far (a too large or endless
  // body is cut one byte past the cap).
  qint64 largestDownloadBytes() const { return largestDownloadBytes_; }
  // Reply bytes that may wait unread in memory per download.
  static constexpr qint64 kReadBufferBytes = 256 * 1024;
  int inFlightCount() const { return int(fetches_.size()); }

  // The extension a cached file gets: the URL path's, letters and digits
  // only, 1 to 17 of them, lower case; else `fallback`.
  static QString extensionFor(const QUrl& url, const QString& fallback);

 private:
  struct Fetch;
  class Waiter;

  void load();
  void loadUses();
  // Writes the index with every last use; the logged uses are then in it.
  void save();
  // A hit's last use, added to the log of uses (the index when the log is
  // long or cannot be written).
  void recordUse(const QString& key, qint64 ms);
  QString keyOf(const QString& url) const;
  void startNext();
  QCoro::Task<> download(std::shared_ptr<Fetch> fetch);
  void finish(const std::shared_ptr<Fetch>& fetch, std::optional<QString> path);
  void release(const std::shared_ptr<Fetch>& fetch);

  QString folder_;
  MediaCacheLimits limits_;
  Clock& clock_;
  std::unique_ptr<HttpClient> http_;
  MediaIndex index_;
  QHash<QString, std::shared_ptr<Fetch>> fetches_;
  std::deque<std::shared_ptr<Fetch>> queued_;
  int running_ = 0;
  QHash<QString, int> runningByHost_;
  int downloadsStarted_ = 0;
  qint64 largestDownloadBytes_ = 0;
  int usesLogged_ = 0;  // lines in the log of uses
  MediaStartLater showStart_;
  MediaFetchRoute* route_;
  bool showStartPending_ = false;
  AliveFlag alive_;
};

}  // namespace nolu
