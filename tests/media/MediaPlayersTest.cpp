// The players of messages: the audio card (one player per card, retry after
// a failure), the video player's controls, its download into Downloads, the
// first frame of a video tile, and a real clip through the Qt Multimedia
// player library.
#include "DevMediaApi.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaFetchRoute.h"
#include "core/platform/qt/PluginMediaPlayers.h"
#include "media/MediaViews.h"
#include "media/player/AudioMessageCardState.h"
#include "media/player/MediaPlayback.h"
#include "media/player/VideoThumbnailState.h"
#include "media/viewer/MediaVideoPageState.h"
#include "media/viewer/VideoPreviewState.h"
#include "support/platform/FakeMediaPlayer.h"

#include <gtest/gtest.h>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kPlayerWaitMs = 15'000;

// Stands in for the media proxy: it carries the addresses on one tailnet
// host, giving the development back end's clip for them (or nothing: the
// proxy could not start), at once or once released; every other address is
// fetched as it is.
class StandInMediaRoute : public QObject, public MediaFetchRoute {
  Q_OBJECT
 public:
  bool carries(const QUrl& url) const override { return url.host() == u"100.100.1.2"; }
  QCoro::Task<std::optional<QUrl>> fetchUrl(QUrl url) override {
    if (!carries(url)) co_return url;
    if (held) {
      auto waiting = qCoro(this, &StandInMediaRoute::released);
      co_await std::move(waiting);
    }
    std::optional<QUrl> out = answer;  // (QCoro moves from a returned lvalue)
    co_return out;
  }
  bool held = false;
  std::optional<QUrl> answer;

 Q_SIGNALS:
  void released();
};

class MediaPlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(dir_.filePath(QStringLiteral("cache")));
    texts_.setTables(loadTranslations());
    texts_.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
    Translations::setApp(&texts_);
    engine_.addImportPath(QStringLiteral("qrc:/"));
    MediaViews::provide(engine_, MediaViewsDeps{.players = players_, .clock = clock_});
  }
  void TearDown() override {
    made_.clear();
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
    Translations::setApp(nullptr);
  }
  // An object of `type` made in the engine that has the fake players.
  template <class T>
  T* make(const QString& type, const QVariantMap& properties) {
    QQmlComponent component(&engine_);
    component.setData(("import Nolu.Media\n" + type + " {}\n").toUtf8(), QUrl());
    QObject* object = component.createWithInitialProperties(properties);
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    made_.emplace_back(object);
    return qobject_cast<T*>(object);
  }
  QString clipUrl() const { return server_.baseUrl() + QStringLiteral("/_dev/media/clip.webm"); }
  QString voiceUrl() const { return server_.baseUrl() + QStringLiteral("/_dev/media/voice.ogg"); }

  dev::DevServer server_;
  QTemporaryDir dir_;
  Translations texts_;
  ManualClock clock_;
  test::FakeMediaPlayerFactory players_;
  QQmlEngine engine_;
  std::vector<std::unique_ptr<QObject>> made_;
};

TEST_F(MediaPlayersTest, TheAudioCardShowsNothingTextOrACardByItsSource) {
  const struct {
    const char* src;
    const char* form;
  } cases[] = {{"", "none"}, {"file.mp3", "text"}, {"ftp://host/a.ogg", "text"}, {"HTTPS://host/a.ogg", "card"}};
  for (const auto& c : cases) {
    auto* card = make<AudioMessageCardState>(QStringLiteral("AudioMessageCardState"), {{"src", c.src}});
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->form(), QString::fromUtf8(c.form)) << c.src;
  }
  auto* blank =
      make<AudioMessageCardState>(QStringLiteral("AudioMessageCardState"), {{"src", voiceUrl()}, {"title", "  "}});
  EXPECT_EQ(blank->label(), i18n("media_audio_title"));
}

TEST_F(MediaPlayersTest, OnePlayerPerCardPlaysPausesAndResumes) {
  if (dev::DevMediaApi::voiceOgg().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  auto* card = make<AudioMessageCardState>(QStringLiteral("AudioMessageCardState"),
                                           {{"src", voiceUrl()}, {"title", "Voice note"}});
  card->startPlayback();
  EXPECT_TRUE(card->isLoading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->playing(); }, kPlayerWaitMs));
  test::FakeMediaPlayer* player = players_.last();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->source().isLocalFile()) << "plays the cached copy";
  EXPECT_EQ(card->label(), QStringLiteral("Voice note"));
  card->startPlayback();
  EXPECT_FALSE(card->playing());
  card->startPlayback();
  EXPECT_TRUE(card->playing());
  // Pressing on never makes a second player that would keep playing on its own.
  EXPECT_EQ(players_.createdCount(), 1);
  player->advance(4000);
  EXPECT_EQ(card->timeText(), QStringLiteral("0:04 / 0:10"));
  card->seek(2000.4);
  EXPECT_EQ(player->seeks.back(), 2000);
  // Played to the end, the next press starts it again from the beginning.
  player->advance(20'000);
  EXPECT_FALSE(card->playing());
  card->startPlayback();
  EXPECT_TRUE(card->playing());
  EXPECT_EQ(player->positionMs(), 0);
  EXPECT_EQ(players_.createdCount(), 1);
}

TEST_F(MediaPlayersTest, AFailedClipSaysSoAndTheNextPressTriesAgain) {
  if (dev::DevMediaApi::voiceOgg().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  players_.script.fails = true;
  auto* card = make<AudioMessageCardState>(QStringLiteral("AudioMessageCardState"), {{"src", voiceUrl()}});
  card->startPlayback();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->hasFailed(); }, kPlayerWaitMs));
  EXPECT_FALSE(card->isLoading());
  EXPECT_EQ(card->label(), i18n("media_audio_failed"));
  EXPECT_TRUE(players_.live().empty()) << "the failed player is released";
  players_.script.fails = false;
  card->startPlayback();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->playing(); }, kPlayerWaitMs));
  EXPECT_FALSE(card->hasFailed());
  // An error the engine reports later ends in the failure too.
  players_.last()->failNow(QStringLiteral("device lost"));
  EXPECT_TRUE(card->hasFailed());
  // No player at all on this system: the card fails instead of spinning.
  players_.available = false;
  card->startPlayback();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->hasFailed() && !card->isLoading(); }, kPlayerWaitMs));
}

TEST_F(MediaPlayersTest, TheVideoControlsHideThreeSecondsAfterTheLastTouchWhilePlaying) {
  if (dev::DevMediaApi::clipWebm().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  QFile copy(dir_.filePath(QStringLiteral("clip.webm")));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write(dev::DevMediaApi::clipWebm());
  copy.close();
  auto* video =
      make<VideoPreviewState>(QStringLiteral("VideoPreviewState"),
                              {{"sourceUrl", clipUrl()}, {"cachedPath", copy.fileName()}, {"autoplay", true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return video->playing(); }, kPlayerWaitMs));
  EXPECT_TRUE(video->controlsVisible());
  clock_.advance(2999);
  EXPECT_TRUE(video->controlsVisible());
  clock_.advance(1);
  EXPECT_FALSE(video->controlsVisible());
  // A tap on hidden controls only shows them; a tap on shown ones pauses.
  video->onAreaTap();
  EXPECT_TRUE(video->controlsVisible());
  EXPECT_TRUE(video->playing());
  video->onAreaTap();
  EXPECT_FALSE(video->playing());
  clock_.advance(10'000);
  EXPECT_TRUE(video->controlsVisible()) << "paused, the controls stay";
  video->seek(7500);
  EXPECT_EQ(players_.last()->positionMs(), 7500);
  video->seekBy(-10'000);
  EXPECT_EQ(players_.last()->positionMs(), 0);
  video->setActive(false);
  EXPECT_FALSE(video->playing());
}

TEST_F(MediaPlayersTest, AVideoWithoutALocalCopyOrPlayerShowsItsFailure) {
  auto* none = make<VideoPreviewState>(QStringLiteral("VideoPreviewState"), {{"sourceUrl", clipUrl()}});
  EXPECT_TRUE(none->failed());
  players_.script.fails = true;
  QFile copy(dir_.filePath(QStringLiteral("x.webm")));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write("x");
  copy.close();
  auto* broken = make<VideoPreviewState>(QStringLiteral("VideoPreviewState"), {{"cachedPath", copy.fileName()}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return broken->failed(); }, kPlayerWaitMs));
}

TEST_F(MediaPlayersTest, TheVideoDownloadSavesIntoDownloadsNeverReplacingAFile) {
  if (dev::DevMediaApi::clipWebm().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  QTemporaryDir config;
  QTemporaryDir downloads;
  {
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
  }
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
  auto* video = make<VideoPreviewState>(QStringLiteral("VideoPreviewState"), {{"sourceUrl", clipUrl()}});
  for (int i = 1; i <= 2; ++i) {
    video->download();
    if (i == 1) {
      // The first save downloads: a second press meanwhile does nothing.
      EXPECT_TRUE(video->isDownloading());
      video->download();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !video->isDownloading(); }, kPlayerWaitMs));
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files).size(), i);
  }
  EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files),
            (QStringList{QStringLiteral("clip (2).webm"), QStringLiteral("clip.webm")}));
  QFile saved(QDir(downloads.path()).filePath(QStringLiteral("clip.webm")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), dev::DevMediaApi::clipWebm());
}

TEST_F(MediaPlayersTest, AVideoTileHoldsASilentPlayerAtTheFirstFrame) {
  if (dev::DevMediaApi::clipWebm().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  auto* tile = make<VideoThumbnailState>(QStringLiteral("VideoThumbnailState"), {{"url", clipUrl()}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->isReady(); }, kPlayerWaitMs));
  test::FakeMediaPlayer* player = players_.last();
  EXPECT_EQ(player->volume, 0);
  EXPECT_EQ(player->seeks, std::vector<qint64>{0});
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(tile->playback()->currentFrame().isNull());
  // Made before its address (a tile's loader gives it afterwards): it waits
  // for it, then opens.
  const int made = players_.createdCount();
  auto* later = make<VideoThumbnailState>(QStringLiteral("VideoThumbnailState"), {});
  EXPECT_FALSE(later->hasFailed());
  EXPECT_EQ(players_.createdCount(), made);
  later->setUrl(clipUrl());
  EXPECT_TRUE(QTest::qWaitFor([&] { return later->isReady(); }, kPlayerWaitMs));
  // An address that is not a web address fails.
  auto* local = make<VideoThumbnailState>(QStringLiteral("VideoThumbnailState"), {{"url", "/tmp/clip.webm"}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return local->hasFailed(); }, kPlayerWaitMs));
}

TEST_F(MediaPlayersTest, AVideoPageStreamsATailnetVideoWhileItsCopyFillsAndElsePlaysTheCopy) {
  if (dev::DevMediaApi::clipWebm().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  StandInMediaRoute route;
  MediaCaches::app().setFetchRoute(&route);
  const QUrl proxied(clipUrl());  // what the stand-in proxy hands out
  const auto page = [&](const QString& url) {
    return make<MediaVideoPageState>(QStringLiteral("MediaVideoPageState"), {{"url", url}});
  };
  MediaDiskCache& cache = MediaCaches::app().chatMediaCache();

  // Another host's video: its copy first, as before.
  MediaVideoPageState* plain = page(clipUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return plain->resolved(); }, kPlayerWaitMs));
  EXPECT_EQ(plain->cachedPath(), cache.cachedFilePath(clipUrl()).value_or(QStringLiteral("none")));
  EXPECT_TRUE(plain->streamUrl().isEmpty());

  // A tailnet video: the proxy's address at once, the copy filling beside
  // it; the next page plays the copy.
  const QString tailnet = QStringLiteral("https://100.100.1.2:8443/v/run.webm");
  route.answer = proxied;
  MediaVideoPageState* first = page(tailnet);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->resolved(); }, kPlayerWaitMs));
  EXPECT_EQ(first->streamUrl(), proxied.toString(QUrl::FullyEncoded));
  EXPECT_TRUE(first->cachedPath().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.cachedFilePath(tailnet).has_value(); }, kPlayerWaitMs));
  MediaVideoPageState* next = page(tailnet);
  ASSERT_TRUE(next->resolved());
  EXPECT_EQ(next->cachedPath(), *cache.cachedFilePath(tailnet));
  EXPECT_TRUE(next->streamUrl().isEmpty());

  // The player opens the proxy's address, and no other address but a copy.
  auto* streaming = make<VideoPreviewState>(QStringLiteral("VideoPreviewState"),
                                            {{"sourceUrl", tailnet}, {"streamUrl", first->streamUrl()}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return streaming->ready(); }, kPlayerWaitMs));
  EXPECT_EQ(players_.last()->source(), proxied);
  auto* refused =
      make<VideoPreviewState>(QStringLiteral("VideoPreviewState"), {{"sourceUrl", tailnet}, {"streamUrl", tailnet}});
  EXPECT_TRUE(refused->failed());

  // The proxy cannot start: no stream, and never the tailnet address
  // itself; the copy cannot be had either (it comes through the proxy).
  route.answer.reset();
  const QString other = QStringLiteral("https://100.100.1.2:8443/v/other.webm");
  MediaVideoPageState* failing = page(other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failing->resolved(); }, kPlayerWaitMs));
  EXPECT_TRUE(failing->streamUrl().isEmpty());
  EXPECT_TRUE(failing->cachedPath().isEmpty());

  // A page closed while the proxy is asked changes nothing: nothing fills.
  route.answer = proxied;
  route.held = true;
  const int downloads = cache.downloadsStarted();
  const QString closed = QStringLiteral("https://100.100.1.2:8443/v/closed.webm");
  MediaVideoPageState* gone = page(closed);
  EXPECT_FALSE(gone->resolved());
  made_.pop_back();
  Q_EMIT route.released();
  QCoreApplication::processEvents();
  EXPECT_EQ(cache.downloadsStarted(), downloads);
  EXPECT_EQ(cache.inFlightCount(), 0);
}

// The real player: the library loads on first use and plays the clip the
// build made with GStreamer.
TEST(QtMediaPlayer, PlaysPausesAndSeeksARealClip) {
  const QByteArray clip = dev::DevMediaApi::clipWebm();
  if (clip.isEmpty()) GTEST_SKIP() << "the build made no demo media";
  PluginMediaPlayers players;
  ASSERT_TRUE(players.available()) << PluginMediaPlayers::defaultLibraryPath().toStdString();
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("clip.webm")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(clip);
  file.close();
  MediaPlayback playback(players.create());
  playback.setVolume(0);
  const bool ready = QCoro::waitFor(playback.openAndInitialise(QUrl::fromLocalFile(file.fileName())));
  ASSERT_TRUE(ready) << playback.errorText().toStdString();
  EXPECT_NEAR(double(playback.duration()), 2000, 100);
  playback.play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return playback.playing() && !playback.currentFrame().isNull(); }, kPlayerWaitMs));
  EXPECT_EQ(playback.videoSize(), QSize(320, 240));
  ASSERT_TRUE(QTest::qWaitFor([&] { return playback.position() >= 300; }, kPlayerWaitMs));
  playback.pause();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !playback.playing(); }, kPlayerWaitMs));
  playback.seek(1500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(playback.position() - 1500) < 200; }, kPlayerWaitMs))
      << playback.position();
}

TEST(QtMediaPlayer, AMissingPlayerLibraryGivesNoPlayer) {
  PluginMediaPlayers players(QStringLiteral("/nonexistent/libnolu_media_qtplayer.so"));
  EXPECT_FALSE(players.available());
  EXPECT_EQ(players.create(), nullptr);
}

}  // namespace
}  // namespace nolu

#include "MediaPlayersTest.moc"
