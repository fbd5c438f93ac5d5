// Files an agent publishes on its tailnet host, in a real chat page over the
// development back end: the message's markdown picture, its picture
// attachment and its text file are fetched from the host's file server
// (HTTPS under a tailnet CA made for the test) through the loopback media
// proxy, and shown.
#include "ChatPageScene.h"
#include "QtPrinters.h"
#include "chat/ChatCtrl.h"
#include "core/http/TailnetCertificates.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaImageView.h"
#include "remote_files/HostFileServer.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "remote_files/media/LocalTailnetMediaProxy.h"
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

  ChatCtrl& openPage(QSize size) {
    return openPageOf(session_, size, QStringLiteral("Bob"), QStringLiteral("private"));
  }

  QTemporaryDir work;
  QTemporaryDir hostRoot;
  TestTailnetCa ca{work.path()};
  std::unique_ptr<HostFileServer> host;
  // Loopback stands in for the tailnet's addresses.
  LocalTailnetMediaProxy proxy{
      std::make_shared<TailnetCertificateRule>(ca.certificates(), [](const QString& h) { return h == u"127.0.0.1"; })};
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

}  // namespace tailnet_media_scene
}  // namespace nolu::test
