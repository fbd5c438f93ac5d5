#pragma once

#include "core/http/HttpTypes.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace nolu {

class HttpClient;
class MediaDiskCache;

// How a save of a picture or a video ended.
enum class MediaSaveOutcome {
  saved,
  cancelled,  // the caller's cancel token: nothing is shown
  network,    // the download failed
  storage,    // the file could not be made or written
  failed,     // anything else (no bytes, an unusable URL)
};

struct MediaSaveResult {
  MediaSaveOutcome outcome = MediaSaveOutcome::failed;
  QString path;   // saved: the written file
  QString code;   // storage: "permission_denied", else "write_failed"
  QString error;  // for the log line
  bool saved() const { return outcome == MediaSaveOutcome::saved; }
};

// The percent-decoded text, or the text as it stands when it is empty or
// does not decode to UTF-8.
QString decodeUriOrSame(const QString& text);
// Names of saved files: the name the message declares, else the URL's last
// path segment decoded. Bidirectional marks are dropped, every character but
// A-Z a-z 0-9 . _ - is turned into "_" and leading dots go (never a hidden
// file); an extension that is not of the kind (a script, a page, a desktop
// entry, none) becomes the declared type's: `format` for pictures (the
// bytes' format, "png" when unknown), "mp4" for videos. Nothing usable left
// gives a generated name with the time.
QString videoExportFileName(const QUrl& url, qint64 nowMs, const QString& declaredName = {});
QString imageExportFileName(const QUrl& url, qint64 nowMs, const QString& declaredName = {},
                            const QString& format = {});

// Writes a video into `folder` under a name not taken yet ("clip.mp4", else
// "clip (2).mp4", ...): copied from `cachedPath` when that file exists, else
// downloaded from `sourceUrl` with `client`, honouring `cancel`. A failed
// or cancelled save leaves no file behind.
QCoro::Task<MediaSaveResult> saveVideoFile(HttpClient& client, QString folder, QString sourceUrl, CancelToken cancel,
                                           QString fileName, std::optional<QString> cachedPath);

// The video view's download: its cached copy, else a fetch into the media
// cache, else (that failing) a direct download into the target.
QCoro::Task<MediaSaveResult> downloadVideo(MediaDiskCache& mediaCache, HttpClient& client, QString folder,
                                           QString sourceUrl, std::optional<QString> cachedPath, CancelToken cancel,
                                           qint64 nowMs);

// Saves a picture: its bytes from the image cache (fetched into it when
// missing), else loaded directly; written under a name not taken yet, from
// `declaredName` (the message's) when given, with the extension of the
// bytes' real format.
QCoro::Task<MediaSaveResult> saveImageToDisk(MediaDiskCache& imageCache, HttpClient& client, QString folder,
                                             QString url, qint64 nowMs, QString declaredName = {});

// What the user is told about a finished save; none after a cancel.
struct MediaSaveToast {
  QString text;
  bool error = true;
};
std::optional<MediaSaveToast> videoSaveToast(const MediaSaveResult& result);
MediaSaveToast imageSaveToast(const MediaSaveResult& result);

// The save action of the picture viewer: one save at a time, into the
// Downloads folder (else Documents), with its toast.
class MediaSaver : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit MediaSaver(QObject* parent = nullptr);
  ~MediaSaver() override;
  bool busy() const { return busy_; }
  // Does nothing while a save runs.
  // `name`: the attachment's declared file name; empty: from the URL.
  Q_INVOKABLE void saveImage(const QString& url, const QString& name = QString());

 Q_SIGNALS:
  void busyChanged();
  void finished(bool saved, const QString& path);

 private:
  QCoro::Task<> runSaveImage(QString url, QString name);
  bool busy_ = false;
};

}  // namespace nolu
