// The media viewer in a real offscreen scene, opened as the chat opens it:
// pictures from the image cache, paging by keys and buttons, zoom with the
// wheel and keys (which locks paging), pan by a drag, save into Downloads
// under names that never replace a file, Escape closing it; and a picture
// too large to decode, refused with its reason.
#include "DevObjectStore.h"
#include "DevServer.h"
#include "MediaSceneHost.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaImageView.h"
#include "media/viewer/MediaVideoPageState.h"
#include "media/zoom/MediaZoomState.h"
#include "support/MediaTestImages.h"
#include "support/QuickScene.h"
#include "support/platform/FakeMediaPlayer.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

namespace nolu {
namespace {

// The upper limit of each wait. A wait ends as soon as its condition holds, so only a failing one
// takes this long.
constexpr int kViewerWaitMs = 15'000;

// Adds a local server for the pictures and temporary folders for cache, configuration and
// downloads, so that a test neither reads nor fills the user's own.
class MediaViewerScene : public test::MediaSceneHost {
 protected:
  void SetUp() override {
    test::MediaSceneHost::SetUp();
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(dir_.isValid() && config_.isValid() && downloads_.isValid());
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(dir_.filePath(QStringLiteral("cache")));
    // On Linux Qt looks up the download folder in user-dirs.dirs under XDG_CONFIG_HOME. Pointing
    // that variable at a folder with this file sends saved pictures to downloads_, where saved()
    // lists them.
    QFile dirs(config_.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads_.path().toUtf8() + "\"\n");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }
  void TearDown() override {
    // The base class closes the dialogs and drops the engine first, so no view of this scene is
    // left when the caches are reset.
    test::MediaSceneHost::TearDown();
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
    qputenv("XDG_CONFIG_HOME", oldConfig_);
  }
  // Gives the address under which the running server hands out the stored bytes, so it can be
  // called only after SetUp has started the server.
  QString store(const QString& name, const QByteArray& bytes, const QString& type = QStringLiteral("image/png")) {
    const QString key = server_.objectStore()->storeObject(QStringLiteral("u1"), name, type, bytes);
    return server_.baseUrl() + QStringLiteral("/_dev/oss/") + key;
  }
  MediaViews& views() { return MediaViews::of(root_.get()); }
  QObject* swipeState() const {
    QQuickItem* viewer = find(QStringLiteral("chat_message_media_swipe_viewer"));
    return viewer ? viewer->property("swipeState").value<QObject*>() : nullptr;
  }
  // The pages have come to rest on the current one.
  bool settled() const {
    QQuickItem* viewer = find(QStringLiteral("chat_message_media_swipe_viewer"));
    QObject* pages = viewer ? viewer->property("pages").value<QObject*>() : nullptr;
    QObject* s = swipeState();
    // False while the viewer is not there yet, which lets a wait poll this from the moment of
    // opening.
    if (!pages || !s) return false;
    const double x = pages->property("contentX").toDouble();
    // At rest, the offset is the index times the page width: for index 1 and pages 1280 wide,
    // contentX must be within half a pixel of 1280. The moving flag is checked too, since a slide
    // can pass through that offset.
    return !pages->property("moving").toBool() &&
           std::abs(x - s->property("currentIndex").toInt() * pages->property("width").toDouble()) < 0.5;
  }
  QString counter() const {
    QObject* s = swipeState();
    return s ? s->property("counterText").toString() : QString();
  }
  // The visible picture of the page on screen.
  MediaImageView* shownPicture() const {
    // More than one page can hold a picture of this name, so position decides. In a window 1280
    // wide, a full-width neighbour has its centre at -640 or 1920 and is passed over. In the
    // middle of a slide the answer can be the page being left, so tests wait for settled() first.
    QList<QQuickItem*> out;
    collect(window_->contentItem(), QStringLiteral("markdown_image_viewer_picture"), out);
    for (QQuickItem* item : out) {
      const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
      if (centre.x() > 0 && centre.x() < window_->width()) return qobject_cast<MediaImageView*>(item);
    }
    return nullptr;
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    // A hidden item ends the search of its whole branch, as its children are not visible either.
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  MediaZoomState* shownZoom() const {
    MediaImageView* picture = shownPicture();
    // Climbs from the picture to the nearest item whose "zoom" property holds a MediaZoomState. An
    // item without that property gives a null object, and the climb goes on.
    for (QQuickItem* p = picture; p; p = p->parentItem())
      if (auto* zoom = qobject_cast<MediaZoomState*>(p->property("zoom").value<QObject*>())) return zoom;
    return nullptr;
  }
  void wheelAt(QPointF at, int delta) {
    // The delta goes in as the angle, where 120 is one notch of a common wheel; the pixel delta
    // stays empty. sendEvent delivers before it returns, so a test can read the scale straight
    // afterwards.
    QWheelEvent event(at, window_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_.get(), &event);
  }
  QStringList saved() const { return QDir(downloads_.path()).entryList(QDir::Files); }

  dev::DevServer server_;
  QTemporaryDir dir_;
  QTemporaryDir config_;
  QTemporaryDir downloads_;
  QByteArray oldConfig_;
  test::FakeMediaPlayerFactory players_;
};

// One viewer serves the whole run, so each step starts from the page, zoom and focus the step
// before it left.
TEST_F(MediaViewerScene, PagesZoomsPansSavesAndClosesByKeyboard) {
  const QString beach = store(QStringLiteral("beach.png"), test::encodeImage(test::solidImage(1600, 1000, Qt::blue)));
  const QString quay = store(QStringLiteral("quay.png"), test::encodeImage(test::solidImage(300, 200, Qt::green)));
  const QVariantList items{
      QVariantMap{{"url", beach}, {"name", "beach.png"}, {"kind", "image"}},
      QVariantMap{{"url", quay}, {"name", "quay.png"}, {"kind", "image"}},
      QVariantMap{{"url", server_.baseUrl() + "/_dev/media/clip.webm"}, {"name", "clip.webm"}, {"kind", "video"}}};
  showHost({1280, 800}, &players_);
  // A failed ASSERT inside showHost returns only from showHost, so the test has to stop itself
  // before it uses a window that may not exist.
  ASSERT_FALSE(HasFatalFailure());
  // The index counts from zero: 1 opens the second item, which the counter shows as 2/3.
  ASSERT_TRUE(views().openMediaViewer(items, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter() == QStringLiteral("2/3") && settled(); }, kViewerWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownPicture() && shownPicture()->status() == MediaImageView::Ready; },
                              kViewerWaitMs));
  // A small picture shows at its own size.
  EXPECT_EQ(shownPicture()->size(), QSizeF(300, 200));
  test::saveSceneShot(window_.get(), QStringLiteral("media_viewer_small"), 3);

  key(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter() == QStringLiteral("3/3"); }, kViewerWaitMs));
  key(Qt::Key_Right);  // the last page: nothing further
  EXPECT_EQ(counter(), QStringLiteral("3/3"));
  // Two presses with no wait between them must both count, from 3/3 to 1/3.
  key(Qt::Key_Left);
  key(Qt::Key_Left);
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter() == QStringLiteral("1/3") && settled(); }, kViewerWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownPicture() && shownPicture()->status() == MediaImageView::Ready; },
                              kViewerWaitMs));
  MediaImageView* large = shownPicture();
  // A large one fits the page and decodes no larger than shown.
  EXPECT_LT(large->decodedSize().width(), 1600);
  test::saveSceneShot(window_.get(), QStringLiteral("media_viewer_fitted"), 3);

  // The wheel zooms around the pointer; a zoomed picture locks the paging.
  // The next button holding the keyboard meanwhile keeps it (a disabled one
  // dropped it) and takes no press until the zoom is undone.
  QQuickItem* next = find(QStringLiteral("chat_message_media_swipe_viewer_next"));
  ASSERT_NE(next, nullptr);
  next->forceActiveFocus(Qt::TabFocusReason);
  MediaZoomState* zoom = shownZoom();
  ASSERT_NE(zoom, nullptr);
  // A delta of 240 is two notches up. At the rate MediaZoomTest checks, 1.0018 to the power of 240
  // is about 1.54, just above the limit below.
  wheelAt(QPointF(640, 400), 240);
  EXPECT_GT(zoom->scale(), 1.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return swipeState()->property("isPageLocked").toBool(); }, kViewerWaitMs));
  EXPECT_TRUE(next->hasActiveFocus());
  EXPECT_FALSE(next->property("available").toBool());
  key(Qt::Key_Return);
  key(Qt::Key_Space);
  // The point is given in the button's own coordinates and mapped to the window, so the click
  // follows the button wherever the layout puts it.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, next->mapToScene(QPointF(22, 22)).toPoint());
  EXPECT_EQ(counter(), QStringLiteral("1/3"));
  EXPECT_TRUE(zoom->isZoomed());
  // Takes the keyboard off the button, so that the Right key is tried on the pages themselves and
  // meets the lock there.
  find(QStringLiteral("chat_message_media_swipe_viewer_pages"))->forceActiveFocus(Qt::OtherFocusReason);
  key(Qt::Key_Right);
  EXPECT_EQ(counter(), QStringLiteral("1/3"));
  // Zoomed in, the picture decodes sharper.
  ASSERT_TRUE(QTest::qWaitFor([&] { return large->decodedSize().width() > 1400; }, kViewerWaitMs));
  // A drag pans it.
  const double before = zoom->translateX();
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(640, 400));
  // Ten moves of 10 pixels carry the pointer 100 to the left. The check below asks for only 50,
  // which leaves room for what a drag threshold takes.
  for (int x = 630; x >= 540; x -= 10) QTest::mouseMove(window_.get(), QPoint(x, 400));
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(540, 400));
  EXPECT_LT(zoom->translateX(), before - 50);
  key(Qt::Key_Plus);
  const double zoomed = zoom->scale();
  key(Qt::Key_Minus);
  EXPECT_LT(zoom->scale(), zoomed);
  key(Qt::Key_0);
  EXPECT_FALSE(zoom->isZoomed());
  // The lock is waited for rather than read at once; the next button takes presses again only
  // after it is lifted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !swipeState()->property("isPageLocked").toBool(); }, kViewerWaitMs));

  // Ctrl+S saves under the picture's name, then under a new one.
  key(Qt::Key_S, Qt::ControlModifier);
  // The first file has to be there before the second save starts, or there would be no taken name
  // to avoid.
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved().size() == 1; }, kViewerWaitMs));
  key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved().size() == 2; }, kViewerWaitMs));
  // The folder is listed by name, and a space sorts before a dot, so the second save comes first.
  EXPECT_EQ(saved(), (QStringList{QStringLiteral("beach (2).png"), QStringLiteral("beach.png")}));

  // The next button pages too; Escape closes.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {}, next->mapToScene(QPointF(22, 22)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter() == QStringLiteral("2/3"); }, kViewerWaitMs));
  // Return on it pages as Space does.
  next->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter() == QStringLiteral("3/3"); }, kViewerWaitMs));
  key(Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DialogService::instance().count() == 0; }, kViewerWaitMs));
  // Checked last, so that QML warnings from every step above count.
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(u'\n').toStdString();
}

TEST_F(MediaViewerScene, APictureTooLargeToDecodeShowsWhyAndHoldsNoMemory) {
  const QString bomb = store(QStringLiteral("bomb.png"), test::decompressionBombPng(30'000));
  showHost({900, 700}, &players_);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(views().openImageViewer(bomb, QString()));
  // Set inside the wait's condition and used after it: once the wait succeeds, it points at the
  // visible failure text.
  QQuickItem* failure = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        failure = find(QStringLiteral("markdown_image_viewer_failure"));
        return failure && failure->isVisible();
      },
      kViewerWaitMs));
  // The reason has to name the size: 30000 is the number the picture was built with.
  EXPECT_TRUE(failure->property("text").toString().contains(QStringLiteral("30000")))
      << failure->property("text").toString().toStdString();
  // Either there is no picture item on the page, or it holds no decoded pixels.
  EXPECT_TRUE(shownPicture() == nullptr || shownPicture()->decodedSize().isEmpty());
  test::saveSceneShot(window_.get(), QStringLiteral("media_viewer_too_large"), 3);
}

// A file address, an ftp address and an empty list are each turned down with false, and the dialog
// count shows that nothing was opened along the way.
TEST_F(MediaViewerScene, OnlyWebAddressesOpenAViewer) {
  showHost({700, 500}, &players_);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(views().openImageViewer(QStringLiteral("file:///etc/passwd"), QString()));
  EXPECT_FALSE(views().openVideoPage(QStringLiteral("ftp://host/a.mp4")));
  EXPECT_FALSE(views().openMediaViewer({}, 0));
  EXPECT_EQ(DialogService::instance().count(), 0);
}

}  // namespace
}  // namespace nolu
