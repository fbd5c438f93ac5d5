// Saving pictures and videos from the chat's media against the development
// back end's object store: from the cached copy, by download, through the
// media cache, failures that leave no file, and names never replacing a file.
#include "core/Clock.h"
#include "core/http/HttpClient.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaSaves.h"

#include "DevObjectStore.h"
#include "DevServer.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace nolu::test {
namespace {

// Saves go to a Downloads folder inside the temporary folder, while caches and hand-made cached
// files lie beside it, so savedFiles() lists only what the saves left behind. A test puts an
// object in the server's store, saves it by its address, and compares the file with the bytes
// remembered in stored_.
class MediaSavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(dir_.isValid());
    // Only the path is set. Nothing in the fixture creates the folder, so the first save has to.
    saves_ = dir_.filePath(QStringLiteral("Downloads"));
  }

  // An object of `size` bytes (a pattern) in the store; its web address.
  QString storeObject(const QString& name, qint64 size, const QString& type = QStringLiteral("video/mp4")) {
    QByteArray bytes(size, '\0');
    // The values run from 0 to 250 and repeat every 251 bytes: 0, 7, 14 and so on, with index 36
    // giving 252 % 251 = 1. As 251 is prime, a lost or doubled block of a power-of-two size shifts
    // the pattern and shows in a comparison.
    for (qint64 i = 0; i < size; ++i) bytes[i] = char(i * 7 % 251);
    const QString key = server_.objectStore()->storeObject(QStringLiteral("u1"), name, type, bytes);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that has a result.
    EXPECT_FALSE(key.isEmpty());
    stored_.insert(key, bytes);
    return server_.baseUrl() + QStringLiteral("/_dev/oss/") + key;
  }
  // The key is what follows "/_dev/oss/", which is 10 characters long. An unknown key gives an
  // empty array, so pass only addresses made by storeObject.
  QByteArray bytesOf(const QString& url) const {
    return stored_.value(url.mid(url.indexOf(QStringLiteral("/_dev/oss/")) + 10));
  }
  // The server counts and stalls routes by their path without the version prefix: mid(3) turns
  // "/v1/_dev/oss/k" into "/_dev/oss/k".
  QString pathOf(const QString& url) const { return QUrl(url).path().mid(3); }  // without "/v1"

  // A file that cannot be opened reads as empty, which then differs from the stored bytes, as no
  // object here is empty.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Sorted by name so that two listings compare directly. A folder that does not exist yet gives
  // an empty list.
  QStringList savedFiles() const { return QDir(saves_).entryList(QDir::Files, QDir::Name); }

  // The default of 64 << 20 bytes (64 MiB) is far above any object stored here, so only a test
  // that passes a small limit gets a cache that refuses one. Caches in the same test need
  // different names, or they would share a folder.
  std::unique_ptr<MediaDiskCache> makeCache(const QString& name, qint64 maxObjectBytes = 64 << 20) {
    MediaCacheLimits limits;
    limits.maxObjectBytes = maxObjectBytes;
    return std::make_unique<MediaDiskCache>(dir_.filePath(name), limits, clock_);
  }

  // Blocks in an event loop until the save has ended. A test that must act in the middle of a save
  // starts the coroutine itself instead.
  MediaSaveResult saveVideo(const QString& url, const QString& name, std::optional<QString> cached = std::nullopt,
                            CancelToken cancel = {}) {
    return QCoro::waitFor(saveVideoFile(client_, saves_, url, cancel, name, cached));
  }

  dev::DevServer server_;
  ManualClock clock_;
  // Declared after clock_ because it holds the clock's address: members are destroyed in reverse
  // order, so the client goes first.
  HttpClient client_{HttpClientOptions{}, nullptr, &clock_};
  QTemporaryDir dir_;
  QString saves_;
  QHash<QString, QByteArray> stored_;
};

// Both saves get the same address, name and cached path; only the presence of the cached file
// differs. The server's call count tells the routes apart: 0 after the copy, 1 after the download.
TEST_F(MediaSavesTest, AVideoIsCopiedFromItsCachedFileAndDownloadedWhenThatFileIsGone) {
  const QString url = storeObject(QStringLiteral("clip.mp4"), 300'000);
  const QString cached = dir_.filePath(QStringLiteral("cached.mp4"));
  {
    // The inner scope closes the file, so the buffered bytes are on disk before the save reads
    // them.
    QFile f(cached);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytesOf(url));
  }
  const MediaSaveResult fromCache = saveVideo(url, QStringLiteral("clip.mp4"), cached);
  ASSERT_EQ(fromCache.outcome, MediaSaveOutcome::saved) << fromCache.error.toStdString();
  EXPECT_EQ(QFileInfo(fromCache.path).fileName(), QStringLiteral("clip.mp4"));
  EXPECT_EQ(read(fromCache.path), bytesOf(url));
  EXPECT_EQ(server_.callCount(pathOf(url)), 0) << "a cached copy needs no download";

  // The cached copy was evicted meanwhile: downloaded again, under a new name.
  QFile::remove(cached);
  const MediaSaveResult downloaded = saveVideo(url, QStringLiteral("clip.mp4"), cached);
  ASSERT_EQ(downloaded.outcome, MediaSaveOutcome::saved) << downloaded.error.toStdString();
  EXPECT_EQ(QFileInfo(downloaded.path).fileName(), QStringLiteral("clip (2).mp4")) << "never replaces a file";
  EXPECT_EQ(read(downloaded.path), bytesOf(url));
  EXPECT_EQ(read(fromCache.path), bytesOf(url)) << "the first save is untouched";
  EXPECT_EQ(server_.callCount(pathOf(url)), 1);
}

// The target file is created before its body has arrived, so each way of failing has to remove it
// again. All cases share one server and one target folder, and each must leave both as it found
// them.
TEST_F(MediaSavesTest, AFailedOrCancelledDownloadLeavesNoFile) {
  enum class Fault { cutMidTransfer, missingObject, cancelledWhileWaiting };
  const struct {
    const char* label;
    Fault fault;
    MediaSaveOutcome outcome;
  } cases[] = {
      {"the connection drops after part of the body", Fault::cutMidTransfer, MediaSaveOutcome::network},
      {"the object is not there (404)", Fault::missingObject, MediaSaveOutcome::network},
      {"the caller cancels while the server stalls", Fault::cancelledWhileWaiting, MediaSaveOutcome::cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QString url = storeObject(QStringLiteral("movie.mp4"), 2'000'000);
    CancelToken cancel;
    std::optional<MediaSaveResult> result;
    // The lambda is a named variable because the coroutine goes on reading its captures after the
    // first wait; a temporary lambda would be gone by then.
    auto run = [&]() -> QCoro::Task<> {
      result = co_await saveVideoFile(client_, saves_, url, cancel, QStringLiteral("movie.mp4"), std::nullopt);
    };
    switch (c.fault) {
      case Fault::cutMidTransfer:
        server_.objectStore()->cutNextDownload(500'000);
        break;
      case Fault::missingObject:
        // A key that was never stored. The address has to change before run() is called, since the
        // coroutine starts at once and reads url by reference.
        url += QStringLiteral("-gone");
        break;
      case Fault::cancelledWhileWaiting:
        server_.stallRoute(pathOf(url));
        break;
    }
    auto task = run();
    if (c.fault == Fault::cancelledWhileWaiting) {
      // One stalled request proves that the save is waiting on the server. Cancelling earlier
      // could end it before any request was made.
      ASSERT_TRUE(QTest::qWaitFor([&] { return server_.stalledCount() == 1; }, 5000));
      EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("movie.mp4")}) << "the target exists while it loads";
      cancel.cancel();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10'000));
    EXPECT_EQ(result->outcome, c.outcome) << result->error.toStdString();
    // This also prepares the next case: a leftover movie.mp4 would push the next save to another
    // name and break the exact list expected while it loads.
    EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(u", ").toStdString();
    server_.clearRouteOverrides();
    server_.releaseStalled(pathOf(url));
  }
}

TEST_F(MediaSavesTest, TheVideoDownloadGoesThroughTheMediaCacheAndFallsBackToADirectDownload) {
  const QString url = storeObject(QStringLiteral("trip.mp4"), 200'000);
  auto cache = makeCache(QStringLiteral("nolu_chat_media"));
  const MediaSaveResult first =
      QCoro::waitFor(downloadVideo(*cache, client_, saves_, url, std::nullopt, CancelToken(), 5));
  ASSERT_EQ(first.outcome, MediaSaveOutcome::saved) << first.error.toStdString();
  EXPECT_EQ(cache->objectCount(), 1) << "the fetch filled the media cache";
  // Compared with the last segment of the address and not with "trip.mp4", because the store
  // decides the key.
  EXPECT_EQ(QFileInfo(first.path).fileName(), QFileInfo(QUrl(url).path()).fileName());
  EXPECT_EQ(read(first.path), bytesOf(url));

  // A cache that cannot take the file: the save downloads it directly.
  auto tiny = makeCache(QStringLiteral("tiny"), 1000);
  const MediaSaveResult direct =
      QCoro::waitFor(downloadVideo(*tiny, client_, saves_, url, std::nullopt, CancelToken(), 5));
  ASSERT_EQ(direct.outcome, MediaSaveOutcome::saved) << direct.error.toStdString();
  EXPECT_EQ(tiny->objectCount(), 0);
  EXPECT_EQ(read(direct.path), bytesOf(url));
  // The same address saved twice leaves two files: the second save took a free name and did not
  // overwrite the first.
  EXPECT_EQ(savedFiles().size(), 2);
}

TEST_F(MediaSavesTest, APictureComesFromTheImageCacheElseLoadsDirectlyAndAMissingOneFails) {
  const QString url = storeObject(QStringLiteral("beach.png"), 50'000, QStringLiteral("image/png"));
  auto cache = makeCache(QStringLiteral("img"));
  const MediaSaveResult cached = QCoro::waitFor(saveImageToDisk(*cache, client_, saves_, url, 5));
  ASSERT_EQ(cached.outcome, MediaSaveOutcome::saved) << cached.error.toStdString();
  EXPECT_EQ(read(cached.path), bytesOf(url));
  EXPECT_EQ(cache->objectCount(), 1);
  // A baseline taken after the first save, so the check is only that the second one adds no
  // request.
  const int calls = server_.callCount(pathOf(url));
  const MediaSaveResult again = QCoro::waitFor(saveImageToDisk(*cache, client_, saves_, url, 5));
  ASSERT_TRUE(again.saved());
  // completeBaseName() drops just the last suffix, so the expected name also holds for a key with
  // more dots: "a.b.png" gives "a.b (2).png".
  EXPECT_EQ(QFileInfo(again.path).fileName(), QFileInfo(cached.path).completeBaseName() + QStringLiteral(" (2).png"));
  EXPECT_EQ(server_.callCount(pathOf(url)), calls) << "the second save reads the cached bytes";

  auto tiny = makeCache(QStringLiteral("tiny"), 1000);
  const MediaSaveResult direct = QCoro::waitFor(saveImageToDisk(*tiny, client_, saves_, url, 5));
  ASSERT_TRUE(direct.saved()) << direct.error.toStdString();
  EXPECT_EQ(read(direct.path), bytesOf(url));

  // Three saves are in the folder by now, so the failed one is checked by an unchanged list and
  // not by an empty folder.
  const QStringList before = savedFiles();
  const MediaSaveResult missing =
      QCoro::waitFor(saveImageToDisk(*cache, client_, saves_, url + QStringLiteral("-gone"), 5));
  EXPECT_EQ(missing.outcome, MediaSaveOutcome::network);
  EXPECT_EQ(savedFiles(), before);
}

TEST_F(MediaSavesTest, APictureSavedWithoutAnExtensionGetsItsRealFormat) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  // Stored directly, because the fixture's storeObject would write its byte pattern, which is no
  // image. stored_ therefore has no entry for this address.
  const QString key = server_.objectStore()->storeObject(QStringLiteral("u1"), QStringLiteral("scan"),
                                                         QStringLiteral("image/jpeg"), jpeg);
  const QString url = server_.baseUrl() + QStringLiteral("/_dev/oss/") + key;
  auto cache = makeCache(QStringLiteral("img"));
  const MediaSaveResult saved = QCoro::waitFor(saveImageToDisk(*cache, client_, saves_, url, 5));
  ASSERT_TRUE(saved.saved()) << saved.error.toStdString();
  // A name without an extension falls back to png when no format is given, as the "clip" row below
  // shows, so "jpeg" proves that the format was found.
  EXPECT_EQ(QFileInfo(saved.path).suffix(), QStringLiteral("jpeg")) << saved.path.toStdString();
}

// The last path segment is split off before it is decoded, so an encoded slash stays inside the
// name: "..%2F..%2Fetc%2Fpasswd" becomes "../../etc/passwd", its slashes turn into "_", and the
// leading dots go, leaving "_.._etc_passwd". Spaces and Chinese characters also turn into "_",
// while the invisible direction marks vanish. An ending is kept only if it suits the kind of
// media: ".webm" stays for a video but becomes ".png" for a picture.
TEST(MediaSaveRules, SavedFileNamesComeFromTheUrlsLastSegmentAndAreSafe) {
  const struct {
    const char* url;
    const char* video;
    const char* image;
  } cases[] = {
      {"https://h/a/My%20Clip.MOV", "My_Clip.MOV", "My_Clip.png"},
      {"https://h/a/clip", "clip.mp4", "clip.png"},
      {"https://h/a/", "nolu_video_42.mp4", "chat_image_42.png"},
      {"https://h", "nolu_video_42.mp4", "chat_image_42.png"},
      {"https://h/a/%E4%BD%A0%E5%A5%BD.jpg?x=1#f", "__.mp4", "__.jpg"},
      {"https://h/a/%FF.png", "_FF.mp4", "_FF.png"},  // not UTF-8: kept as written
      {"https://h/a/..%2F..%2Fetc%2Fpasswd", "_.._etc_passwd.mp4", "_.._etc_passwd.png"},
      {"https://h/a/%2E%2E", "nolu_video_42.mp4", "chat_image_42.png"},  // dots only name no file
      // What a sender may choose to run or hide on the saver's desktop.
      {"https://h/a/.bashrc", "bashrc.mp4", "bashrc.png"},
      {"https://h/a/evil.desktop", "evil.mp4", "evil.png"},
      {"https://h/a/payload.html", "payload.mp4", "payload.png"},
      {"https://h/a/%E2%80%AEgnp.exe", "gnp.mp4", "gnp.png"},
      {"https://h/a/run.sh", "run.mp4", "run.png"},
      {"https://h/a/%E2%81%A6clip%E2%81%A9.webm", "clip.webm", "clip.png"},
  };
  for (const auto& c : cases) {
    const QUrl url(QString::fromUtf8(c.url));
    // The number appears only in the default name, used when nothing is left of the segment:
    // "nolu_video_42.mp4" or "chat_image_42.png".
    EXPECT_EQ(videoExportFileName(url, 42), QString::fromUtf8(c.video)) << c.url;
    EXPECT_EQ(imageExportFileName(url, 42), QString::fromUtf8(c.image)) << c.url;
  }
  // The message's own name wins over the storage key in the URL, and the
  // extension follows the bytes' real format.
  const QUrl stored(QStringLiteral("https://h/chat/7/1_cat.png"));
  EXPECT_EQ(imageExportFileName(stored, 42, QStringLiteral("cat.png"), QStringLiteral("png")), "cat.png");
  // An ending that already names a picture type stays, even when the format differs.
  EXPECT_EQ(imageExportFileName(stored, 42, QStringLiteral("cat.png"), QStringLiteral("jpeg")), "cat.png");
  // "exe" is no picture type, so it is dropped and the format takes its place; the inner ".pdf" is
  // then just part of the name.
  EXPECT_EQ(imageExportFileName(stored, 42, QStringLiteral("invoice.pdf.exe"), QStringLiteral("jpeg")),
            "invoice.pdf.jpeg");
  // The leading dot goes first, which leaves "hidden" without an extension, so the format supplies
  // one.
  EXPECT_EQ(imageExportFileName(stored, 42, QStringLiteral(".hidden"), QStringLiteral("gif")), "hidden.gif");
  EXPECT_EQ(videoExportFileName(stored, 42, QStringLiteral("trip.MOV")), "trip.MOV");
  const struct {
    const char* in;
    const char* out;
  } decodes[] = {{"", ""},         {"a%20b", "a b"}, {"%E4%BD%A0", "你"}, {"%zz", "%zz"},
                 {"100%", "100%"}, {"%FF", "%FF"},   {"plain", "plain"}};
  // Text with a malformed escape ("%zz", "100%") or with bytes that are not UTF-8 ("%FF") comes
  // back unchanged. That is why "%FF.png" above ends up as "_FF.png", with only its percent sign
  // replaced.
  for (const auto& d : decodes) EXPECT_EQ(decodeUriOrSame(QString::fromUtf8(d.in)), QString::fromUtf8(d.out)) << d.in;
}

TEST(MediaSaveRules, EachOutcomeHasItsToastInTheFixedChineseTextsAndACancelShowsNone) {
  Translations texts;
  // The toast functions take only a result and get their texts through this process-wide pointer,
  // so it must be set before they are called.
  Translations::setApp(&texts);
  texts.setTables(loadTranslations());
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  // A video toast depends on the outcome, and for storage also on the error code:
  // "permission_denied" has its own text. A picture has one text for every outcome but saved,
  // cancelled included; only the video function can return no toast.
  const struct {
    MediaSaveResult result;
    std::optional<QString> video;
    QString image;
  } cases[] = {
      {{MediaSaveOutcome::saved, QStringLiteral("/d/a.mp4"), {}, {}},
       QStringLiteral("视频已保存: /d/a.mp4"),
       QStringLiteral("图片已保存: /d/a.mp4")},
      {{MediaSaveOutcome::cancelled, {}, {}, {}}, std::nullopt, QStringLiteral("下载图片失败，请稍后重试")},
      {{MediaSaveOutcome::network, {}, {}, {}},
       QStringLiteral("下载视频失败，请检查网络后重试"),
       QStringLiteral("下载图片失败，请稍后重试")},
      {{MediaSaveOutcome::storage, {}, QStringLiteral("permission_denied"), {}},
       QStringLiteral("没有相册权限，请在系统设置中开启后重试"),
       QStringLiteral("下载图片失败，请稍后重试")},
      {{MediaSaveOutcome::storage, {}, QStringLiteral("write_failed"), {}},
       QStringLiteral("保存视频失败，请稍后重试"),
       QStringLiteral("下载图片失败，请稍后重试")},
      {{MediaSaveOutcome::failed, {}, {}, {}},
       QStringLiteral("下载视频失败，请稍后重试"),
       QStringLiteral("下载图片失败，请稍后重试")},
  };
  for (const auto& c : cases) {
    const std::optional<MediaSaveToast> video = videoSaveToast(c.result);
    // ASSERT and not EXPECT, because *c.video is read below whenever a toast exists, so the two
    // must agree first.
    ASSERT_EQ(video.has_value(), c.video.has_value());
    if (video) {
      EXPECT_EQ(video->text, *c.video);
      EXPECT_EQ(video->error, !c.result.saved());
    }
    EXPECT_EQ(imageSaveToast(c.result).text, c.image);
    EXPECT_EQ(imageSaveToast(c.result).error, !c.result.saved());
  }
  // texts is a local variable, so the process-wide pointer is cleared before it goes out of scope
  // and later tests cannot reach a destroyed object.
  Translations::setApp(nullptr);
}

}  // namespace
}  // namespace nolu::test
