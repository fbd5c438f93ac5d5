// Files an agent publishes on its tailnet host, in a real chat page over the
// development back end: the message's markdown picture, its picture
// attachment and its text file are fetched from the host's file server
// (HTTPS under a tailnet CA made for the test) through the loopback media
// proxy, and shown; its video streams through the proxy while the media
// cache fills, and plays from disk the next time.
#include "ChatPageScene.h"
#include "DevMediaApi.h"
#include "QtPrinters.h"
#include "chat/ChatCtrl.h"
#include "core/dialogs/DialogService.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaImageView.h"
#include "core/platform/qt/PluginMediaPlayers.h"
#include "media/MediaViews.h"
#include "media/viewer/MediaVideoPageState.h"
#include "media/viewer/VideoPreviewState.h"
#include "remote_files/HostFileServer.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "remote_files/media/LocalTailnetMediaProxy.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"
#include "support/SceneTexts.h"
#include "support/SceneWaits.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace nolu::test {
namespace tailnet_media_scene {

int countPicturesShown(QQuickItem* item) {
  if (!item || !item->isVisible()) return 0;
  const bool ready =
      (item->inherits("QQuickImage") && item->property("status").toInt() == 1) ||
      (item->inherits("nolu::MediaImageView") && item->property("status").toInt() == int(MediaImageView::Ready));
  int n = ready ? 1 : 0;
  for (QQuickItem* child : item->childItems()) n += countPicturesShown(child);
  return n;
}

class TailnetMediaScene : public ChatPageSceneFixture {
 protected:
  void SetUp() override {
    ChatPageSceneFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ca.ok());
    for (const char* name : {"chart.png", "photo.png"}) {
      QImage image(240, 160, QImage::Format_RGB32);
      image.fill(QColor(40, 140, 220));
      ASSERT_TRUE(image.save(hostRoot.filePath(QString::fromLatin1(name))));
    }
    writeHostBytes(hostRoot.filePath(QStringLiteral("notes.md")), "# Run log\n\nAll green.\n");
    host = std::make_unique<HostFileServer>(
        hostRoot.path(), ca, QStringList{QStringLiteral("--hits"), work.filePath(QStringLiteral("hits"))});
    ASSERT_TRUE(host->listening());
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(work.filePath(QStringLiteral("cache")));
    // As the composition does: the caches and the chat take the proxy.
    MediaCaches::app().setFetchRoute(&proxy);
    standalone_.tailnetMedia = &proxy;
  }
  void TearDown() override {
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    dialogs.reset();
    closePage();
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
    ChatPageSceneFixture::TearDown();
  }

  QString hostUrl(const char* file) const {
    return host->base() + QStringLiteral("/download?path=") + QString::fromLatin1(file);
  }
  QList<QByteArray> hostGets() const {
    QList<QByteArray> out;
    for (const QByteArray& line : readHostBytes(work.filePath(QStringLiteral("hits"))).split('\n'))
      if (line.startsWith("GET ")) out.append(line.split(' ').value(1));
    return out;
  }

  ChatCtrl& openPage(QSize size, MediaPlayerFactory* players = nullptr) {
    players_ = players;
    ChatCtrl& ctrl = putChat(session_, QStringLiteral("Bob"), QStringLiteral("private"));
    showPage(ctrl, size);
    // The window's dialog layer, over the page, for the media viewers.
    QQmlComponent layer(engine.get());
    layer.setData("import QtQuick\nimport Nolu\nItem { DialogHost { } }\n", QUrl());
    dialogs.reset(qobject_cast<QQuickItem*>(layer.create()));
    EXPECT_NE(dialogs, nullptr) << layer.errorString().toStdString();
    if (dialogs) {
      dialogs->setParentItem(view->contentItem());
      dialogs->setSize(size);
      dialogs->setZ(1);
    }
    loadWindow();
    return ctrl;
  }
  void prepareEngine(QQmlEngine& e) override {
    MediaViews::provide(
        e, MediaViewsDeps{.players = Maybe<MediaPlayerFactory>::fromPointer(players_), .clock = Clock::app()});
  }

  QQuickItem* shown(const QString& name) const { return findItem(view->contentItem(), name); }
  void click(QQuickItem* item) {
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }

  QTemporaryDir work;
  QTemporaryDir hostRoot;
  TestTailnetCa ca{work.path()};
  std::unique_ptr<HostFileServer> host;
  // Loopback stands in for the tailnet's addresses.
  LocalTailnetMediaProxy proxy{
      std::make_shared<TailnetCertificateRule>(ca.certificates(), [](const QString& h) { return h == u"127.0.0.1"; })};
  MediaPlayerFactory* players_ = nullptr;
  std::unique_ptr<QQuickItem> dialogs;
};

TEST_F(TailnetMediaScene, AnAgentHostsPicturesAndTextFileInAMessageComeThroughTheProxy) {
  const Json attachments = Json::array({Json{{"media_url", hostUrl("photo.png").toStdString()},
                                             {"attachment_type", "image"},
                                             {"file_name", "photo.png"},
                                             {"content_type", "image/png"}},
                                        Json{{"media_url", hostUrl("notes.md").toStdString()},
                                             {"attachment_type", "file"},
                                             {"file_name", "notes.md"},
                                             {"content_type", "text/markdown"}}});
  msg().postMessage(session_, bob_, 1, QStringLiteral("The chart:\n\n![chart](%1)").arg(hostUrl("chart.png")), 1,
                    Json{{"attachments", attachments}});
  ChatCtrl& ctrl = openPage({700, 760});

  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(2);
        return countPicturesShown(page.get()) >= 2;
      },
      kWaitMs))
      << countPicturesShown(page.get());
  // Each came from the host once, by way of the proxy (the only client
  // here that trusts the tailnet CA), and is kept in the image cache.
  QList<QByteArray> gets = hostGets();
  std::sort(gets.begin(), gets.end());
  EXPECT_EQ(gets, (QList<QByteArray>{"/download?path=chart.png", "/download?path=photo.png"}));
  ASSERT_TRUE(proxy.port());
  EXPECT_TRUE(MediaCaches::app().chatImageCache().cachedFilePath(hostUrl("chart.png")));
  EXPECT_TRUE(MediaCaches::app().chatImageCache().cachedFilePath(hostUrl("photo.png")));
  saveSceneShot(view.get(), QStringLiteral("tailnet-media-700-en"), 6);

  // The text file opens in the document page with the host's bytes.
  QQuickItem* tile = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        tile = fileTile(page.get(), QStringLiteral("notes.md"));
        return tile != nullptr;
      },
      kWaitMs));
  ASSERT_TRUE(waitForFrame(view.get()));
  QTest::mouseClick(view.get(), Qt::LeftButton, {},
                    tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.textDocument() != nullptr; }, kWaitMs));
  auto* doc = qobject_cast<TextDocumentEditorState*>(ctrl.textDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->text(), u"# Run log\n\nAll green.\n");
  EXPECT_TRUE(hostGets().contains("/download?path=notes.md"));
}

TEST_F(TailnetMediaScene, AnAgentHostsVideoStreamsThroughTheProxyWhileTheCacheFillsThenPlaysFromDisk) {
  if (dev::DevMediaApi::clipWebm().isEmpty()) GTEST_SKIP() << "the build made no demo media";
  PluginMediaPlayers players;
  if (!players.available()) GTEST_SKIP() << "no player library";
  writeHostBytes(hostRoot.filePath(QStringLiteral("clip.webm")), dev::DevMediaApi::clipWebm());
  const QString clip = hostUrl("clip.webm");
  msg().postMessage(session_, bob_, 1, QStringLiteral("The run:\n\n<video src=\"%1\" width=\"320\"></video>").arg(clip),
                    1);
  openPage({700, 760}, &players);
  const auto clipGets = [&] { return hostGets().count("/download?path=clip.webm"); };
  const auto videoPage = [&]() -> MediaVideoPageState* {
    QQuickItem* item = shown(QStringLiteral("media_video_page"));
    return item ? item->property("videoPageState").value<MediaVideoPageState*>() : nullptr;
  };
  const auto player = [&]() -> VideoPreviewState* {
    QQuickItem* item = shown(QStringLiteral("video_preview_dialog"));
    return item ? item->property("playerState").value<VideoPreviewState*>() : nullptr;
  };
  const auto openVideo = [&] {
    QQuickItem* block = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          block = shown(QStringLiteral("markdownVideoBlock"));
          return block != nullptr;
        },
        kWaitMs));
    ASSERT_TRUE(waitForFrame(view.get()));
    click(block);
    ASSERT_TRUE(QTest::qWaitFor([&] { return videoPage() && videoPage()->resolved(); }, kWaitMs));
  };

  // The first opening: nothing on disk yet, so the player streams the
  // proxy's address of the video and plays it.
  EXPECT_EQ(clipGets(), 0);
  openVideo();
  ASSERT_FALSE(HasFatalFailure());
  const QUrl stream(videoPage()->streamUrl());
  EXPECT_TRUE(videoPage()->cachedPath().isEmpty());
  EXPECT_EQ(stream.scheme(), u"http");
  EXPECT_EQ(stream.host(), u"127.0.0.1");
  ASSERT_TRUE(proxy.port());
  EXPECT_EQ(stream.port(), int(*proxy.port()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->playing() && player()->position() > 0; }, kWaitMs))
      << (player() ? player()->playback()->errorText().toStdString() : "no player");
  // It goes on through the stream (and the play mark has faded out).
  EXPECT_TRUE(QTest::qWaitFor([&] { return player()->position() > 300; }, kWaitMs)) << player()->position();
  saveSceneShot(view.get(), QStringLiteral("tailnet-video-700-en"), 4);
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  saveSceneShot(view.get(), QStringLiteral("tailnet-video-700-zh"), 4);
  texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  // Beside the player, the media cache fills with the video (one download
  // of the cache's own; the player's requests are the others).
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return MediaCaches::app().chatMediaCache().cachedFilePath(clip).has_value(); }, kWaitMs));
  EXPECT_EQ(readHostBytes(*MediaCaches::app().chatMediaCache().cachedFilePath(clip)), dev::DevMediaApi::clipWebm());
  EXPECT_GE(clipGets(), 2);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return videoPage() == nullptr; }, kWaitMs));

  // The next opening plays the file on disk; the host is not asked again.
  const qsizetype before = clipGets();
  openVideo();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(videoPage()->cachedPath(), *MediaCaches::app().chatMediaCache().cachedFilePath(clip));
  EXPECT_TRUE(videoPage()->streamUrl().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->playing() && player()->position() > 0; }, kWaitMs));
  EXPECT_EQ(clipGets(), before);
}

}  // namespace tailnet_media_scene
}  // namespace nolu::test
