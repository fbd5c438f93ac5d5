/*
 * Saves remote pictures and videos into a folder under sanitized names and turns each outcome into
 * a user message. A video is copied from a cached file on a pool thread or streamed chunk by chunk
 * into its target, while a picture is first held whole in memory so that its format can be read
 * from the bytes. Both ways first get a target from createUniqueFile and then open it as an
 * existing file, so that call has to come first, and failures after it remove the target again.
 * Results travel as MediaSaveResult to the log and toast functions, and MediaSaver drives the
 * picture way with one busy flag.
 */
#include "core/media/MediaSaves.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/PoolFuture.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/platform/SaveLocations.h"
#include "core/toast/ToastService.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <memory>

namespace nolu {

namespace {

// What a cached picture or a direct picture load may weigh.
constexpr qint64 kSavedImageMaxBytes = 64LL * 1024 * 1024;

bool mediaSaveIsHex(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool mediaSaveIsWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Works on the encoded path so that a "%2F" inside the segment is not taken for a separator:
// "/a/b%2Fc.png" gives "b%2Fc.png". A path ending in "/" gives an empty segment, and the callers
// then fall back to a generated name.
QString mediaSaveLastSegment(const QUrl& url) {
  const QString path = url.path(QUrl::FullyEncoded);
  return path.mid(path.lastIndexOf(u'/') + 1);
}

// Marks that reorder how a name reads ("gnp.exe" shown as "exe.png").
bool mediaSaveIsBidiControl(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

const QStringList& mediaSaveImageExtensions() {
  // Entries must be lower case: mediaSaveSafeName lowers the extension before it looks here.
  static const QStringList list{"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", "avif", "tif", "tiff"};
  return list;
}

const QStringList& mediaSaveVideoExtensions() {
  static const QStringList list{"mp4", "mov", "m4v", "webm", "mkv", "avi", "3gp"};
  return list;
}

// The sender's name as one a folder takes and the desktop treats as what it
// is: bidirectional marks dropped, every character but A-Z a-z 0-9 . _ -
// turned into "_", no leading dot (no hidden file), and an extension of the
// kind's (else `extension`, the declared type's), so that a picture never
// lands as a script, a page or a desktop entry. Empty when no name is left.
QString mediaSaveSafeName(const QString& suggested, const QStringList& kindExtensions, const QString& extension) {
  // Example with the video kind: "../my clip.MP4" becomes ".._my_clip.MP4", loses its leading dots
  // and ends as "_my_clip.MP4".
  QString name;
  for (QChar c : suggested) {
    if (mediaSaveIsBidiControl(c)) continue;
    const bool keep = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                      c == u'_' || c == u'-';
    // The loop sees UTF-16 units, so a character outside the basic plane, such as an emoji,
    // becomes two underscores.
    name.append(keep ? c : QChar(u'_'));
  }
  while (name.startsWith(u'.')) name.remove(0, 1);
  // Only letters and digits after the last dot make an extension.
  qsizetype dot = name.lastIndexOf(u'.');
  // With dot at -1 the whole name is the stem and the kind's extension is added: "v1.final_cut"
  // gives "v1.final_cut.mp4". A plausible but foreign extension is replaced instead: "report.exe"
  // gives "report.mp4".
  if (dot >= 0) {
    const QString tail = name.mid(dot + 1);
    if (tail.isEmpty() || tail.size() > 10 || tail.contains(u'_') || tail.contains(u'-')) dot = -1;
  }
  // Dots left at the end of the stem are chopped below, so "clip." and "clip..mp4" both give
  // "clip.mp4" rather than a doubled dot.
  QString stem = dot < 0 ? name : name.left(dot);
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
  while (stem.endsWith(u'.')) stem.chop(1);
  // Reached with an empty stem when nothing but dots and dropped marks came in, such as "...". A
  // bare ".mp4" is not empty: its dot goes, "mp4" becomes the stem, and the result is "mp4.mp4".
  if (stem.isEmpty()) return QString();
  // The comparison ignores case, but the sender's own spelling of the extension is kept.
  return stem + u'.' + (kindExtensions.contains(ext.toLower()) ? ext : extension);
}

// Looks at the folder after the failure to choose the code: "permission_denied" needs a folder
// that exists and is not writable. A missing folder or a full disk gives "write_failed".
// videoSaveToast picks its text by this code.
MediaSaveResult mediaSaveStorageFailure(const QString& folder, const QString& error) {
  const QFileInfo info(folder);
  const bool denied = info.exists() && !info.isWritable();
  return {MediaSaveOutcome::storage,
          {},
          denied ? QStringLiteral("permission_denied") : QStringLiteral("write_failed"),
          error};
}

// Copies `from` into the (new, empty) file `to` off the UI thread; the error
// text, empty on success.
QCoro::Task<QString> copyIntoFile(QString from, QString to) {
  // Both paths are captured by value, and the QFile objects are created inside the job, so the
  // pool thread shares no file object with the caller.
  QFuture<QString> copied = runOnPool([from, to] {
    QFile source(from);
    QFile target(to);
    QString error;
    if (!source.open(QIODevice::ReadOnly)) {
      error = source.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate)) {
      error = target.errorString();
    } else {
      QByteArray chunk;
      // Reads at most 1 MiB at a time, so a long video is never held whole in memory. An empty
      // read means either the end or a read error, which is why source.error() is checked after
      // the loop.
      while (error.isEmpty() && !(chunk = source.read(1 << 20)).isEmpty())
        if (target.write(chunk) != chunk.size()) error = target.errorString();
      if (error.isEmpty() && source.error() != QFileDevice::NoError) error = source.errorString();
      // QFile buffers writes, so a full disk may only show here. Without the flush the error would
      // be lost when target is destroyed.
      if (error.isEmpty() && !target.flush()) error = target.errorString();
    }
    return error;
  });
  co_return co_await copied;
}

// The picture at `url` as bytes: from the image cache when it can be had
// there, else straight from the network; empty when neither gives any.
QCoro::Task<QByteArray> loadImageBytes(MediaDiskCache& cache, HttpClient& client, QString url) {
  const std::optional<QString> cached = co_await cache.ensureCached(url);
  if (cached) {
    QFile file(*cached);
    // An oversized, empty or unreadable cached file is no failure here: control falls through to
    // the network load below.
    if (file.size() <= kSavedImageMaxBytes && file.open(QIODevice::ReadOnly)) {
      QByteArray bytes = file.readAll();
      if (!bytes.isEmpty()) co_return bytes;
    }
  }
  // Shared, because the chunk callback fills the buffer that this coroutine reads after the
  // request ends.
  auto bytes = std::make_shared<QByteArray>();
  HttpRequest request = HttpRequest::get(url);
  request.responseType = ResponseType::Stream;
  CancelToken tooLarge;
  request.cancel = tooLarge;
  request.onChunk = [bytes, tooLarge](const QByteArray& chunk) {
    // Checked before appending, so the buffer never passes the limit; a picture of exactly 64 MiB
    // still fits.
    if (bytes->size() + chunk.size() > kSavedImageMaxBytes) {
      tooLarge.cancel(QStringLiteral("The picture is larger than a save takes."));
      return;
    }
    bytes->append(chunk);
  };
  const HttpResult result = co_await client.send(std::move(request));
  // Whatever arrived before a failure is dropped, so a truncated picture is not saved.
  if (!result.ok()) co_return QByteArray();
  co_return *bytes;
}

}  // namespace

QString decodeUriOrSame(const QString& text) {
  if (text.isEmpty() || !text.contains(u'%')) return text;
  // fromPercentEncoding does not report malformed escapes, so each "%" is checked for two hex
  // digits first. "100%" and "a%2" come back unchanged.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (i + 2 >= text.size() || !mediaSaveIsHex(text[i + 1]) || !mediaSaveIsHex(text[i + 2])) return text;
  }
  const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // next call: "%C3%A9" decodes to "é", while "%C3" alone returns the original text.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Keep the explicit QString: decode() returns a lazy object, and the conversion to QString does
  // the decoding that hasError() reports on.
  const QString decoded = utf8.decode(bytes);
  return utf8.hasError() ? text : decoded;
}

QString videoExportFileName(const QUrl& url, qint64 nowMs, const QString& declaredName) {
  // Only the URL segment is percent-decoded; a declared name is taken literally. "a%20b.mp4" from
  // a URL becomes "a_b.mp4", but as a declared name it becomes "a_20b.mp4". A declared name of
  // spaces alone counts as none.
  const QString suggested =
      declaredName.trimmed().isEmpty() ? decodeUriOrSame(mediaSaveLastSegment(url)) : declaredName;
  const QString name = mediaSaveSafeName(suggested, mediaSaveVideoExtensions(), QStringLiteral("mp4"));
  return name.isEmpty() ? QStringLiteral("nolu_video_%1.mp4").arg(nowMs) : name;
}

QString imageExportFileName(const QUrl& url, qint64 nowMs, const QString& declaredName, const QString& format) {
  const QString suggested =
      declaredName.trimmed().isEmpty() ? decodeUriOrSame(mediaSaveLastSegment(url)) : declaredName;
  // The format matters only when the name has no picture extension of its own: "photo.jpg" stays
  // so even if format is "png", while "photo" with "webp" becomes "photo.webp".
  const QString extension = mediaSaveImageExtensions().contains(format) ? format : QStringLiteral("png");
  const QString name = mediaSaveSafeName(suggested, mediaSaveImageExtensions(), extension);
  return name.isEmpty() ? QStringLiteral("chat_image_%1.%2").arg(nowMs).arg(extension) : name;
}

QCoro::Task<MediaSaveResult> saveVideoFile(HttpClient& client, QString folder, QString sourceUrl, CancelToken cancel,
                                           QString fileName, std::optional<QString> cachedPath) {
  if (cancel.isCancelled()) co_return MediaSaveResult{MediaSaveOutcome::cancelled, {}, {}, cancel.reason()};
  // Tested again here because the cached file may have gone since its path was found; a stale path
  // leads to the download instead.
  const bool fromCache = cachedPath && QFileInfo(*cachedPath).isFile();
  // The address is checked only when it will be used, so an existing cached copy can be saved
  // whatever sourceUrl holds.
  if (!fromCache && !mediaSaveIsWebUrl(QUrl(sourceUrl)))
    co_return MediaSaveResult{MediaSaveOutcome::failed, {}, {}, QStringLiteral("Not a web address: ") + sourceUrl};
  if (folder.isEmpty()) folder = userSaveFolder();
  // From here on an empty file holds the name, so every exit other than a saved one has to remove
  // it.
  const std::optional<QString> target = createUniqueFile(folder, fileName);
  if (!target) co_return mediaSaveStorageFailure(folder, QStringLiteral("No writable output directory found"));

  if (fromCache) {
    const QString error = co_await copyIntoFile(*cachedPath, *target);
    if (!error.isEmpty()) {
      QFile::remove(*target);
      co_return mediaSaveStorageFailure(folder, error);
    }
    // The copy itself does not watch the token, so a cancel made during it takes effect here and
    // the finished copy is removed.
    if (cancel.isCancelled()) {
      QFile::remove(*target);
      co_return MediaSaveResult{MediaSaveOutcome::cancelled, {}, {}, cancel.reason()};
    }
    co_return MediaSaveResult{MediaSaveOutcome::saved, *target, {}, {}};
  }

  // Shared with the chunk callback, which writes through the same object that is flushed and
  // closed below.
  auto file = std::make_shared<QFile>(*target);
  // ExistingOnly keeps open() from making a new file if the reserved one has vanished; that case
  // is reported as a storage failure.
  if (!file->open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate)) {
    const QString error = file->errorString();
    QFile::remove(*target);
    co_return mediaSaveStorageFailure(folder, error);
  }
  // The caller's cancel ends the download, and so does a failed write.
  CancelToken stop;
  // A token separate from the caller's lets a write failure stop the request without making
  // cancel.isCancelled() true, which is tested below to tell a user's cancel from other endings.
  cancel.onCancel(&client, [stop](const QString& reason) { stop.cancel(reason); });
  auto writeError = std::make_shared<QString>();
  HttpRequest request = HttpRequest::get(sourceUrl);
  request.responseType = ResponseType::Stream;
  request.cancel = stop;
  request.onChunk = [file, writeError, stop](const QByteArray& chunk) {
    // Chunks that still arrive after a failed write are ignored, so the first error text is the
    // one reported.
    if (!writeError->isEmpty()) return;
    if (file->write(chunk) != chunk.size()) {
      *writeError = file->errorString();
      stop.cancel(*writeError);
    }
  };
  const HttpResult result = co_await client.send(std::move(request));
  // The error text has to be taken before close(), which resets it.
  if (writeError->isEmpty() && !file->flush()) *writeError = file->errorString();
  file->close();
  if (result.ok() && writeError->isEmpty()) co_return MediaSaveResult{MediaSaveOutcome::saved, *target, {}, {}};
  QFile::remove(*target);
  // A failed write also ends the request, so it is tested before the cancel and network cases;
  // otherwise a full disk would be reported as a network failure.
  if (!writeError->isEmpty()) co_return mediaSaveStorageFailure(folder, *writeError);
  if (cancel.isCancelled()) co_return MediaSaveResult{MediaSaveOutcome::cancelled, {}, {}, cancel.reason()};
  co_return MediaSaveResult{MediaSaveOutcome::network, {}, {}, result.error().message};
}

QCoro::Task<MediaSaveResult> downloadVideo(MediaDiskCache& mediaCache, HttpClient& client, QString folder,
                                           QString sourceUrl, std::optional<QString> cachedPath, CancelToken cancel,
                                           qint64 nowMs) {
  if (!cachedPath) {
    // When a cancel leaves cachedPath empty, nothing is logged, and the first check in
    // saveVideoFile returns the cancelled result.
    cachedPath = co_await mediaCache.ensureCached(sourceUrl, cancel);
    if (!cachedPath && !cancel.isCancelled())
      diagnosticLog(QStringLiteral("ensureCachedMedia failed, fallback to direct: ") + sourceUrl);
  }
  const QString name = videoExportFileName(QUrl(sourceUrl), nowMs);
  MediaSaveResult result = co_await saveVideoFile(client, folder, sourceUrl, cancel, name, cachedPath);
  switch (result.outcome) {
    case MediaSaveOutcome::saved:
    case MediaSaveOutcome::cancelled:
      break;
    case MediaSaveOutcome::network:
      diagnosticLog(QStringLiteral("video download failed (network): ") + result.error);
      break;
    case MediaSaveOutcome::storage:
      diagnosticLog(QStringLiteral("video download failed (native): ") + result.code + u' ' + result.error);
      break;
    case MediaSaveOutcome::failed:
      diagnosticLog(QStringLiteral("video download failed: ") + result.error);
      break;
  }
  co_return result;
}

QCoro::Task<MediaSaveResult> saveImageToDisk(MediaDiskCache& imageCache, HttpClient& client, QString folder,
                                             QString url, qint64 nowMs, QString declaredName) {
  const QUrl parsed(url);
  if (!mediaSaveIsWebUrl(parsed))
    co_return MediaSaveResult{MediaSaveOutcome::failed, {}, {}, QStringLiteral("Not a web address: ") + url};
  const QByteArray bytes = co_await loadImageBytes(imageCache, client, url);
  // loadImageBytes gives no cause, so an oversized picture, an empty reply and a lost connection
  // all end as network here.
  if (bytes.isEmpty())
    co_return MediaSaveResult{MediaSaveOutcome::network, {}, {}, QStringLiteral("Failed to load remote bytes: ") + url};
  if (folder.isEmpty()) folder = userSaveFolder();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // Detected from the content, not from the URL or name. Unrecognized bytes give an empty string,
  // which imageExportFileName turns into "png".
  const QString format = QString::fromLatin1(QImageReader::imageFormat(&buffer)).toLower();
  const std::optional<QString> target =
      createUniqueFile(folder, imageExportFileName(parsed, nowMs, declaredName, format));
  if (!target) co_return mediaSaveStorageFailure(folder, QStringLiteral("No writable output directory found"));
  QFile file(*target);
  // The conditions stop at the first that fails, so errorString() below belongs to that step.
  if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    const QString error = file.errorString();
    // Closed before removal because Windows does not delete a file that is open; the error text is
    // read earlier since close() resets it.
    file.close();
    QFile::remove(*target);
    co_return mediaSaveStorageFailure(folder, error);
  }
  co_return MediaSaveResult{MediaSaveOutcome::saved, *target, {}, {}};
}

std::optional<MediaSaveToast> videoSaveToast(const MediaSaveResult& result) {
  switch (result.outcome) {
    case MediaSaveOutcome::saved:
      return MediaSaveToast{i18n("media_video_saved").arg(result.path), false};
    case MediaSaveOutcome::cancelled:
      return std::nullopt;
    case MediaSaveOutcome::network:
      return MediaSaveToast{i18n("media_video_download_failed_network"), true};
    case MediaSaveOutcome::storage:
      return MediaSaveToast{result.code == u"permission_denied" ? i18n("media_video_save_permission_denied")
                                                                : i18n("media_video_save_failed"),
                            true};
    // Leaves the switch for the general failure text after it.
    case MediaSaveOutcome::failed:
      break;
  }
  return MediaSaveToast{i18n("media_video_download_failed"), true};
}

MediaSaveToast imageSaveToast(const MediaSaveResult& result) {
  if (result.saved()) return {i18n("media_image_saved").arg(result.path), false};
  return {i18n("media_image_save_failed"), true};
}

MediaSaver::MediaSaver(QObject* parent) : QObject(parent) {}

MediaSaver::~MediaSaver() = default;

void MediaSaver::saveImage(const QString& url, const QString& name) {
  // A call during a running save is dropped without a signal, so its caller gets no finished() for
  // it.
  if (busy_) return;
  busy_ = true;
  Q_EMIT busyChanged();
  runSaveImage(url, name);
}

// Takes its strings by value: the coroutine outlives the call that started it, and references to
// saveImage's arguments could dangle after the first suspension.
QCoro::Task<> MediaSaver::runSaveImage(QString url, QString name) {
  // Tells after the await whether this object still exists; until that check the code must not
  // touch members.
  QPointer<MediaSaver> self(this);
  MediaCaches& caches = MediaCaches::app();
  // The empty folder makes saveImageToDisk use userSaveFolder().
  const MediaSaveResult result = co_await saveImageToDisk(caches.chatImageCache(), caches.imageDownloadClient(),
                                                          QString(), url, caches.clock().nowMs(), name);
  if (!result.saved()) diagnosticLog(QStringLiteral("[MediaSave] image save failed: ") + result.error);
  // The viewer went away meanwhile: the file is written, nobody is told.
  if (!self) co_return;
  const MediaSaveToast toast = imageSaveToast(result);
  showToast(toast.text, toast.error);
  // Cleared before the signals go out, so a handler of either one can start the next save at once.
  busy_ = false;
  Q_EMIT busyChanged();
  Q_EMIT finished(result.saved(), result.path);
}

}  // namespace nolu
