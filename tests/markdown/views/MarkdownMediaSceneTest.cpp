// Pictures, videos and audio in a message body: a picture loads through the
// image cache and lays out at its measured ratio (at once when the body is
// made again), videos and audio get their players' rooms, media from a
// private address the chat does not trust shows as a link, and a tap or
// Enter on a picture opens the viewer.
#include "DevObjectStore.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/media/MeasuredImageSizes.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "markdown/views/MarkdownLayoutCache.h"
#include "markdown/views/MarkdownViewServices.h"
#include "media/MediaViews.h"
#include "media/MessageMediaPolicy.h"
#include "support/KeyboardButtons.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kMediaWaitMs = 15'000;

ChatMarkdownResult renderedMedia(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text)));
}

class MarkdownMediaScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // The caches and the measured sizes belong to the process, so what an earlier test left is
    // dropped first: a size still remembered would give a picture its real height where a test
    // expects the placeholder's 150.
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(dir.filePath(QStringLiteral("cache")));
    MeasuredImageSizes::app().clear();
    engine.addImportPath(QStringLiteral("qrc:/"));
    MediaViews::provide(engine, MediaViewsDeps{.players = std::nullopt, .clock = Clock::app()});
    // Set before the component is created, because the QML below binds `services` to this name
    // while it builds the body.
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &viewServices);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
        "Rectangle { width: 640; height: 900; color: Theme.surface\n"
        "  ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; y: 20; width: 560; textColor: "
        "Theme.textBody }\n"
        "  DialogHost { } }",
        QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(640, 900);
    root->setParentItem(window->contentItem());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    ASSERT_NE(view, nullptr);
  }
  // A test may end with a viewer still open, and the dialog service outlives the fixture, so open
  // dialogs are dismissed from the top down. The loop ends because a dismissed dialog leaves the
  // count at once.
  void TearDown() override {
    while (DialogService::instance().count() > 0)
      DialogService::instance().dismiss(DialogService::instance().topDialogId());
    // The scene goes before the caches are reset, so none of its items is still there to ask for a
    // picture. The folder setting is then taken off `dir`, which is deleted with the fixture.
    root.reset();
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
  }
  // Encodes a plain one-colour PNG in memory and puts it in the dev server's object store; the
  // tests care about its size alone. The address lies on the server's own host, which the chat's
  // media rule lets through.
  QString storePicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString key = server.objectStore()->storeObject(QStringLiteral("u1"), QStringLiteral("p.png"),
                                                          QStringLiteral("image/png"), bytes);
    return server.baseUrl() + QStringLiteral("/_dev/oss/") + key;
  }
  // Reads the layout afresh at each call. An index past the end gives an empty map, whose numbers
  // read as 0, so a wait can poll a block that is not there yet.
  QVariantMap block(int i) const { return view->mediaBlocks().value(i).toMap(); }

  test::QmlWarningCapture capture;
  dev::DevServer server;
  QTemporaryDir dir;
  test::FakePlatform platform;
  ManualClock clock;
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  // The chat's rule: public hosts, and the back end's own host.
  DiagramLayouts diagrams{renderWorkers()};
  // Built after the clock, frames, platform and diagrams it is handed, which the member order
  // ensures. The server has not started at this point, so the media rule asks for `baseUrl()` when
  // it is called instead of keeping a copy.
  MarkdownViewServices viewServices{
      {clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
       [this](const QUrl& url) { platform.urls->openExternal(url); },
       [this](const QUrl& url) { return isAllowedMessageMediaUrl(url, QUrl(server.baseUrl())); }, &cardKindOf}};
  // Declared after `viewServices`, so it is destroyed earlier: its root context holds a plain
  // pointer to them.
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  ChatMarkdownView* view = nullptr;
};

TEST_F(MarkdownMediaScene, APictureLaysOutAtItsMeasuredRatioAndAgainAtOnce) {
  const QString url = storePicture(800, 400);
  const QString text = QStringLiteral("Look:\n\n![harbour at dusk](%1)\n\nNice, isn't it?").arg(url);
  view->setResult(renderedMedia(text));
  // `setResult` lays the body out before it returns, and no event loop has run since, so the
  // checks see the picture before its size is known.
  ASSERT_EQ(view->mediaBlocks().size(), 1);
  EXPECT_EQ(block(0).value("kind").toString(), QStringLiteral("image"));
  // Unknown yet: a placeholder across the width.
  EXPECT_DOUBLE_EQ(block(0).value("height").toDouble(), 150);
  // Measured: 800 x 400 fitted into 560 wide (280 high at most).
  ASSERT_TRUE(QTest::qWaitFor([&] { return block(0).value("height").toDouble() == 280; }, kMediaWaitMs));
  EXPECT_DOUBLE_EQ(block(0).value("width").toDouble(), 560);
  QQuickItem* picture = test::findItem(root.get(), QStringLiteral("markdownImagePicture"));
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 2; }, kMediaWaitMs));
  EXPECT_EQ(picture->size(), QSizeF(560, 280));
  // The same body made again knows the ratio before it lays out.
  view->setResult(renderedMedia(QStringLiteral("again")));
  view->setResult(renderedMedia(text));
  // Checked without a wait: 280 must come from the size remembered at the first load, as an
  // unknown picture would give 150.
  EXPECT_DOUBLE_EQ(block(0).value("height").toDouble(), 280);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join(u'\n').toStdString();
}

// A list row reused for another message keeps a body whose picture is not
// measured (still loading, or its host never answers): taken back with its
// placeholder while the picture stays unknown, laid out afresh at the
// picture's size once another row measured it.
TEST_F(MarkdownMediaScene, ABodyWithAnUnmeasuredPictureIsTakenBackOnlyWhileItStaysUnmeasured) {
  // Nothing is stored under this key, so loading it cannot yield a size.
  const QString url = server.baseUrl() + QStringLiteral("/_dev/oss/never-stored.png");
  const QString text = QStringLiteral("Look:\n\n![gone](%1)").arg(url);
  const ChatMarkdownResult other = renderedMedia(QStringLiteral("another *message*"));
  MarkdownLayoutCache& layouts = viewServices.layouts();
  view->setResult(renderedMedia(text));
  view->setResult(other);
  // Counted after the first layout was put aside, so the one further hit belongs to the next
  // `setResult` alone.
  const int hits = layouts.hits();
  view->setResult(renderedMedia(text));
  EXPECT_EQ(layouts.hits(), hits + 1) << "the unmeasured body is held and taken back";
  ASSERT_EQ(view->mediaBlocks().size(), 1);
  EXPECT_DOUBLE_EQ(block(0).value("height").toDouble(), 150) << "with its placeholder";

  view->setResult(other);
  // Plays the part of another row that loaded the same address while this body was held. 800 x 400
  // at 560 wide gives 400 * 560 / 800 = 280.
  MeasuredImageSizes::app().remember(url, QSize(800, 400));
  view->setResult(renderedMedia(text));
  ASSERT_EQ(view->mediaBlocks().size(), 1);
  EXPECT_DOUBLE_EQ(block(0).value("height").toDouble(), 280) << "the picture has its size now, not the placeholder";
  EXPECT_DOUBLE_EQ(block(0).value("width").toDouble(), 560);
}

TEST_F(MarkdownMediaScene, VideoAndAudioGetTheirRoomsAndRefusedMediaShowsAsALink) {
  const QString base = server.baseUrl();
  view->setResult(
      renderedMedia(QStringLiteral("<video src=\"%1/_dev/media/clip.webm\" width=\"1000\"></video>\n\n"
                                   "<audio src=\"%1/_dev/media/voice.ogg\" title=\"Voice note\"></audio>\n\n"
                                   "![router](http://192.168.1.1/admin.png)\n\n"
                                   "<video src=\"http://10.0.0.7/cam.mp4\"></video>\n")
                        .arg(base)));
  // The first two sources are on the server's own host and get blocks; the two on private
  // addresses get none.
  ASSERT_EQ(view->mediaBlocks().size(), 2);
  EXPECT_EQ(block(0).value("kind").toString(), QStringLiteral("video"));
  // 1000 asked: 640 at most, but never wider than the body; 16:9.
  EXPECT_DOUBLE_EQ(block(0).value("width").toDouble(), 560);
  EXPECT_DOUBLE_EQ(block(0).value("height").toDouble(), 315);
  EXPECT_EQ(block(1).value("kind").toString(), QStringLiteral("audio"));
  EXPECT_DOUBLE_EQ(block(1).value("width").toDouble(), 260);
  // The router's picture and the camera's video: links, never fetched.
  EXPECT_TRUE(view->plainText().contains(QStringLiteral("router")));
  EXPECT_EQ(view->linkCount(), 2);
  // An absolute count: it holds because the one picture here is refused and the caches were reset
  // for this test.
  EXPECT_EQ(MediaCaches::app().chatImageCache().downloadsStarted(), 0);
  // The players' items may come later than the layout, so the test waits for the audio card before
  // it looks up the video block without a wait of its own.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::findItem(root.get(), QStringLiteral("audio_message_card")); }, kMediaWaitMs));
  QQuickItem* video = test::findItem(root.get(), QStringLiteral("markdownVideoBlock"));
  ASSERT_NE(video, nullptr);
  // Its focus mark shows while it has the keyboard, and only then.
  EXPECT_FALSE(test::focusRingShown(video));
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  video->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::focusRingShown(video));
  view->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_FALSE(test::focusRingShown(video));
  video->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::focusRingShown(video));
}

// Each picture's view sits in the room its layout keeps; a new layout of
// the same media moves the views it has (the picture stays loaded), other
// media replace them.
TEST_F(MarkdownMediaScene, ANewLayoutMovesTheMediaViewsAndOtherMediaReplaceThem) {
  const QString url = storePicture(300, 200);
  view->setResult(renderedMedia(QStringLiteral("Before\n\n![small](%1)").arg(url)));
  // Turns null when the item is deleted, which is how the test sees the view replaced; a plain
  // pointer would dangle.
  QPointer<QQuickItem> picture;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (picture = test::findItem(root.get(), QStringLiteral("markdownImageView"))) != nullptr; },
      kMediaWaitMs));
  // Compares the item's place in its parent with the block's place in the body. The block is read
  // anew, so the check can be repeated after a new layout.
  const auto inItsRoom = [&](QQuickItem* item, int index) {
    return QRectF(item->position(), item->size()) ==
           QRectF(block(index).value("x").toDouble(), block(index).value("y").toDouble(),
                  block(index).value("width").toDouble(), block(index).value("height").toDouble());
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return block(0).value("height").toDouble() == 200; }, kMediaWaitMs));
  EXPECT_TRUE(inItsRoom(picture, 0));
  const qreal top = picture->y();
  // Lays the body out again at once; the larger "Before" above pushes the picture down, which is
  // why its top must grow.
  view->setTextScale(1.6);
  EXPECT_EQ(test::findItem(root.get(), QStringLiteral("markdownImageView")), picture.data());
  EXPECT_GT(picture->y(), top);
  EXPECT_TRUE(inItsRoom(picture, 0));
  // The same address under another alt text, now with audio after it, counts as other media, so
  // the old view must go even though its picture is already loaded.
  view->setResult(renderedMedia(
      QStringLiteral("![other](%1)\n\n<audio src=\"%2/_dev/media/voice.ogg\"></audio>").arg(url, server.baseUrl())));
  // The old and the new view share one object name, so the search below is sure to find the new
  // one once the old is gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picture.isNull(); }, kMediaWaitMs));
  QQuickItem* other = test::findItem(root.get(), QStringLiteral("markdownImageView"));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(inItsRoom(other, 0));
  EXPECT_EQ(other->property("alt").toString(), QStringLiteral("other"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return test::findItem(root.get(), QStringLiteral("audio_message_card")); }, kMediaWaitMs));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join(u'\n').toStdString();
}

TEST_F(MarkdownMediaScene, APictureOpensTheViewerByClickAndByEnter) {
  const QString url = storePicture(300, 200);
  view->setResult(renderedMedia(QStringLiteral("![small](%1)").arg(url)));
  QQuickItem* picture = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (picture = test::findItem(root.get(), QStringLiteral("markdownImageView"))) != nullptr; },
      kMediaWaitMs));
  // The centre to click is worked out once the picture has its measured height, or the layout
  // could still change under the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picture->height() == 200; }, kMediaWaitMs));
  QTest::mouseClick(window.get(), Qt::LeftButton, {},
                    picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 1; }, kMediaWaitMs));
  // Closed so that the count starts from 0 again and the next viewer is the one Enter opens.
  DialogService::instance().dismiss(DialogService::instance().topDialogId());
  ASSERT_EQ(DialogService::instance().count(), 0);
  EXPECT_FALSE(test::focusRingShown(picture));
  picture->forceActiveFocus(Qt::TabFocusReason);  // reached by the keyboard: ringed
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_TRUE(test::focusRingShown(picture));
  QTest::keyClick(window.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 1; }, kMediaWaitMs));
}

}  // namespace
}  // namespace nolu
