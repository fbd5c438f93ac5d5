// Pictures as the program starts them (its set-up of the image caches on
// its frame scheduler): a body's picture downloads once the frame that shows
// the page is out and appears in the room its placeholder kept; a download
// waiting for a frame starts at once when the window hides or goes or the
// scheduler goes, and a save the user asked for never waits for a frame.
#include "DevObjectStore.h"
#include "DevServer.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/http/HttpClient.h"
#include "core/media/MeasuredImageSizes.h"
#include "core/media/MediaCaches.h"
#include "core/media/MediaDiskCache.h"
#include "core/media/MediaSaves.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "markdown/views/MarkdownViewServices.h"
#include "media/MediaViews.h"
#include "shell/bootstrap/PictureStarts.h"
#include "support/QuickItems.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kPictureWaitMs = 15'000;

class PictureStartsScene : public ::testing::Test {
 protected:
  // The caches and the measured sizes are shared by the whole process. They are emptied and
  // pointed at a fresh temporary folder, so no picture from another test is found there.
  void SetUp() override {
    ASSERT_TRUE(server.start());
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(dir.filePath(QStringLiteral("cache")));
    MeasuredImageSizes::app().clear();
    window.resize(640, 900);
    // With the window as context the count is raised on the window's own thread, even when the
    // render loop emits the signal from another one.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++swapped; });
  }
  // The scene goes first, so no view is still showing pictures when the caches under it are reset.
  void TearDown() override {
    root.reset();
    MediaCaches::app().reset();
    MediaCaches::app().setRootFolder(QString());
    MeasuredImageSizes::app().clear();
  }
  // Makes a one-colour PNG of the given size, puts it in the development server's object store and
  // returns the address it is served from.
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
  // The window shown, its first frames out, and nothing asking for more.
  void showSettled() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Being exposed does not mean that a frame was presented, so the first swap is awaited too.
    // The short wait after it lets frames already asked for run out before a test takes its
    // baseline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapped > 0; }, 5000));
    QTest::qWait(30);
  }
  MediaDiskCache& pictures() { return MediaCaches::app().chatImageCache(); }

  dev::DevServer server;
  QTemporaryDir dir;
  QQuickWindow window;
  int swapped = 0;
  std::unique_ptr<QQuickItem> root;
};

using Result = std::optional<std::optional<QString>>;

// Fills out when the request ends: an empty outer optional means still waiting, an empty inner one
// means no file was obtained. The url is taken by value because the coroutine outlives the call;
// cache and out must outlive the task.
QCoro::Task<> showPicture(MediaDiskCache& cache, QString url, Result& out) {
  out = co_await cache.ensureCached(url, CancelToken(), MediaNeed::show);
}

TEST_F(PictureStartsScene, ABodysPictureStartsAfterTheFrameAndAppearsWhereItsPlaceholderWas) {
  FrameScheduler frames;
  frames.attachWindow(&window);
  // Comes before any picture is asked for, so that the download below already waits for this
  // scheduler's frames.
  startShownPicturesAfterFrames(MediaCaches::app(), frames);
  test::FakePlatform platform;
  ManualClock clock;
  DiagramLayouts diagrams{renderWorkers()};
  MarkdownViewServices services{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
                                 [](const QUrl&) {}, [](const QUrl&) { return true; }, &cardKindOf}};
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  MediaViews::provide(engine, MediaViewsDeps{.players = std::nullopt, .clock = Clock::app()});
  engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &services);
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Nolu.Markdown\n"
      "Item { width: 640; height: 900\n"
      "  ChatMarkdownView { objectName: \"body\"; services: viewServices; width: 560 } }",
      QUrl());
  root.reset(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setParentItem(window.contentItem());
  showSettled();
  auto* view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
  ASSERT_NE(view, nullptr);

  // Seen before: the body lays out at its size at once.
  const QString url = storePicture(800, 400);
  // With the size known, the body can reserve the right room before a single byte has arrived.
  MeasuredImageSizes::app().remember(url, QSize(800, 400));
  const int framesBefore = swapped;
  view->setResult(ChatMarkdownResult(std::make_shared<const ChatMarkdownRenderResult>(
      ChatMarkdownPipeline::shared().render(QStringLiteral("Look:\n\n![harbour](%1)").arg(url)))));
  ASSERT_EQ(view->mediaBlocks().size(), 1);
  const auto blockHeight = [&] { return view->mediaBlocks().value(0).toMap().value("height").toDouble(); };
  // The view is 560 wide and the picture 800 by 400, so it is scaled to 560 * 400 / 800 = 280.
  EXPECT_DOUBLE_EQ(blockHeight(), 280);
  // No event loop has run since setResult, so a download counted here would have started in the
  // same turn.
  EXPECT_EQ(pictures().downloadsStarted(), 0) << "not in the turn that makes the page";

  QQuickItem* picture = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Looked up again on each try, since the picture item may appear only after the download
        // has ended.
        picture = test::findItem(root.get(), QStringLiteral("markdownImagePicture"));
        return picture && picture->property("status").toInt() == 2;
      },
      kPictureWaitMs));
  // At least one frame was presented between the request and the picture; the next check allows
  // exactly one download for it.
  EXPECT_GT(swapped, framesBefore);
  EXPECT_EQ(pictures().downloadsStarted(), 1);
  EXPECT_DOUBLE_EQ(blockHeight(), 280) << "the picture takes the room its placeholder kept";
  EXPECT_EQ(picture->size(), QSizeF(560, 280));
}

// A download waiting for a frame that will not come starts at once. The
// manual scheduler asks for no frame: none is presented meanwhile.
TEST_F(PictureStartsScene, AWaitingPictureStartsWhenTheWindowHidesOrGoesOrTheSchedulerGoes) {
  enum class End { hide, windowGoes, schedulerGoes };
  for (const End end : {End::hide, End::windowGoes, End::schedulerGoes}) {
    SCOPED_TRACE(int(end));
    // A window and a scheduler for each round, held by pointers so that a case can destroy either
    // of them while the download is waiting.
    auto shown = std::make_unique<QQuickWindow>();
    shown->resize(200, 200);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    auto frames = std::make_unique<FrameScheduler>(FrameScheduler::Mode::Manual);
    frames->attachWindow(shown.get());
    QTest::qWait(30);
    // Set again in each round, because the scheduler of the round before is gone.
    startShownPicturesAfterFrames(MediaCaches::app(), *frames);
    // The counter runs on over the rounds, so each one compares with its own starting value.
    const int started = pictures().downloadsStarted();
    Result result;
    // Runs up to the point where the download must wait, then returns; result stays empty until
    // the task is resumed.
    auto task = showPicture(pictures(), storePicture(40, 30), result);
    QTest::qWait(50);
    ASSERT_EQ(pictures().downloadsStarted(), started) << "it waits for the shown window's frame";
    // Each case takes away one reason to expect a frame, and the other object, if it still exists,
    // is left as it was.
    switch (end) {
      case End::hide:
        shown->hide();
        break;
      case End::windowGoes:
        shown.reset();
        break;
      case End::schedulerGoes:
        frames.reset();
        break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kPictureWaitMs));
    // The wait above shows only that the request ended; the inner value shows that it ended with a
    // cached file.
    EXPECT_TRUE(result->has_value());
  }
  // Never shown: no frame to wait for.
  FrameScheduler frames;
  frames.attachWindow(&window);
  startShownPicturesAfterFrames(MediaCaches::app(), frames);
  Result result;
  auto task = showPicture(pictures(), storePicture(40, 30), result);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kPictureWaitMs));
  EXPECT_TRUE(result->has_value());
  // The fixture's window was never shown, so the download cannot have been started by a presented
  // frame.
  EXPECT_EQ(swapped, 0);
}

TEST_F(PictureStartsScene, ASaveTheUserAskedForCompletesWithNoFramePresented) {
  showSettled();
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  frames.attachWindow(&window);
  QTest::qWait(30);
  startShownPicturesAfterFrames(MediaCaches::app(), frames);
  // Taken once the window has settled, so any later rise would be a frame presented during the
  // save.
  const int framesBefore = swapped;
  const QString url = storePicture(64, 48);
  // The same picture on its way to the screen, waiting for the frame.
  Result shownResult;
  // Left waiting on purpose: it uses the same address as the save, so the two can share one
  // download.
  auto shownTask = showPicture(pictures(), url, shownResult);
  QTemporaryDir saves;
  ManualClock clock;
  HttpClient client(HttpClientOptions{}, nullptr, &clock);
  std::optional<MediaSaveResult> saved;
  // A coroutine lambda reads its captures through the lambda object, so the lambda is kept in a
  // named variable that outlives the task. Called as a temporary, it would leave the resumed body
  // with dangling captures.
  auto save = [&]() -> QCoro::Task<> { saved = co_await saveImageToDisk(pictures(), client, saves.path(), url, 5); };
  auto saveTask = save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kPictureWaitMs));
  EXPECT_TRUE(saved->saved()) << saved->error.toStdString();
  EXPECT_TRUE(QFile::exists(saved->path));
  EXPECT_EQ(pictures().downloadsStarted(), 1) << "the save joined the waiting download";
  // The shown picture is completed by the download that the save set going, although its own frame
  // never came.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownResult.has_value(); }, kPictureWaitMs));
  EXPECT_TRUE(shownResult->has_value());
  EXPECT_EQ(swapped, framesBefore) << "no frame was presented meanwhile";
}

}  // namespace
}  // namespace nolu
