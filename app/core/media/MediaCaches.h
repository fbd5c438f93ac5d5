#pragma once

#include "core/media/MediaDiskCache.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class Clock;
class HttpClient;

// The process's media caches: one image cache per signed-in user
// ("nolu_user_<id>_img_cache": 500 objects, 365 days, 10 downloads at a
// time), a default one without a user, and the chat media cache for video
// and audio ("nolu_chat_media": 24 objects, 14 days).
class MediaCaches {
 public:
  explicit MediaCaches(Clock& clock) : clock_(&clock) {}
  MediaCaches(const MediaCaches&) = delete;
  MediaCaches& operator=(const MediaCaches&) = delete;

  // The process's caches (QML image sources reach them), on the app's clock
  // as it is when a cache or download client is made: one set later (a
  // test's manual clock) is taken by what is made after it.
  static MediaCaches& app();

  // Where the cache folders live; the platform's cache folder when empty.
  void setRootFolder(const QString& folder) { root_ = folder; }
  QString rootFolder() const;
  Clock& clock() const;
  // Who is signed in now; the composition sets it.
  void setActiveUser(std::function<QString()> userId) { activeUser_ = std::move(userId); }

  // How the image caches start a download wanted to show a picture (the
  // program: after the window's next frame); unset, on the next turn.
  void setShowStart(MediaStartLater later);
  // Where every cache fetches from; null: every URL as it is. The
  // composition sets the media proxy and clears it before the proxy goes.
  void setFetchRoute(MediaFetchRoute* route);
  MediaFetchRoute* fetchRoute() const { return route_; }

  MediaDiskCache& userImageCache(const QString& userId);
  // The cache of the signed-in user, else the default one.
  MediaDiskCache& chatImageCache();
  MediaDiskCache& chatMediaCache();
  // The media download client (video saves; 20 s to connect) and the
  // picture download client (20 s to send and between reply pieces).
  HttpClient& downloadClient();
  HttpClient& imageDownloadClient();
  // The storage page's clearing of a user's images.
  void removeUserImageCache(const QString& userId);
  // Tests: forget every cache object, download client and the show start
  // (files stay).
  void reset();

  static MediaCacheLimits imageLimits();
  static MediaCacheLimits mediaLimits();

 private:
  MediaDiskCache& make(const QString& name, MediaCacheLimits limits);
  QString root_;
  MediaCaches() = default;  // the app's: follows Clock::app()
  Clock* clock_ = nullptr;
  std::function<QString()> activeUser_;
  MediaStartLater showStart_;
  MediaFetchRoute* route_ = nullptr;
  QHash<QString, MediaDiskCache*> caches_;  // by folder name, owned
  HttpClient* download_ = nullptr;          // owned, made on first use
  HttpClient* imageDownload_ = nullptr;     // owned, made on first use
};

// A network picture resolved through the image cache: QML binds an Image
// to `localUrl`, which becomes the cached file's URL once it is there.
class CachedImageSource : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QUrl localUrl READ localUrl NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)

 public:
  explicit CachedImageSource(QObject* parent = nullptr);
  ~CachedImageSource() override;
  QString url() const { return url_; }
  void setUrl(const QString& url);
  QUrl localUrl() const { return localUrl_; }
  bool failed() const { return failed_; }
  bool loading() const { return loading_; }

 Q_SIGNALS:
  void urlChanged();
  void stateChanged();

 private:
  QCoro::Task<> resolve(QString url, CancelToken cancel);
  QString url_;
  QUrl localUrl_;
  bool failed_ = false;
  bool loading_ = false;
  CancelToken cancel_;
};

}  // namespace nolu
