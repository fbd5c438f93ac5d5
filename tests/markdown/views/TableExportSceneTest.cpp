// A table's download in a real window, offscreen: the title row's button
// (mouse or keyboard) opens one preview of the whole table, also the rows
// scrolled out of view, and saving writes it as a PNG to the downloads.
#include "SceneWaits.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/memory/RenderWorkers.h"
#include "core/toast/ToastService.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/BlockImageExport.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/MarkdownBodyRules.h"
#include "support/QmlWarningCapture.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QImageReader>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace nolu {
namespace {

// The pipeline runs right here on the calling thread, and the result moves into a shared pointer
// to const, so it can outlive this call.
ChatMarkdownResult tableSceneResult(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text)));
}

// Member order matters, because members are built top down and destroyed bottom up. The services
// refer to the clock, the scheduler, the diagrams and the platform, so they come after them. The
// window goes first, then the item tree, then the engine that created the items.
class TableExportScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // Downloads go to a folder of the test's own (the XDG user-dirs file names it).
    ASSERT_TRUE(config.isValid() && downloads.isValid());
    // On Linux, QStandardPaths looks up the download folder in user-dirs.dirs under
    // XDG_CONFIG_HOME.
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
    // Closing flushes the buffered line to disk; QStandardPaths reads the file back a few lines
    // below.
    dirs.close();
    // Kept before it is overwritten. qgetenv gives a null array for an unset variable and an empty
    // one for an empty value, and TearDown relies on that difference to restore the right state.
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Stops the test if the redirection did not take effect, since it would otherwise write into
    // the user's real downloads.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads.path());

    Clock::setApp(&clock);
    FrameScheduler::setApp(&frames);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Has to be set before the component is created, because the `services: viewServices` binding
    // looks the name up then.
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &viewServices);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
        "Rectangle { width: 620; height: 700; color: Theme.surface\n"
        "  ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; y: 20; width: 560; textColor: "
        "Theme.textBody }\n"
        "  DialogHost {} }",
        QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(620, 700);
    // Sets only the visual parent. The item stays owned by `root`, not by the window.
    root->setParentItem(window->contentItem());
    window->show();
    // Mouse and key events are sent to a real window, so nothing may be clicked before it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    ASSERT_NE(view, nullptr);
    ToastService::setApp(&toasts);
    toasts.attachHost();
  }
  // The dialog service is reached through a shared instance, so a dialog left open would leak into
  // the next test. The app-wide toast, frame and clock pointers are cleared here because the
  // objects behind them die with the fixture.
  void TearDown() override {
    auto& dialogs = DialogService::instance();
    while (dialogs.count() > 0) dialogs.dismiss(dialogs.topDialogId());
    toasts.detachHost();
    ToastService::setApp(nullptr);
    FrameScheduler::setApp(nullptr);
    Clock::setApp(nullptr);
    if (oldConfig.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", oldConfig);
    }
  }

  // Takes view coordinates. The view sits at (20, 20) in a root that starts at the window's
  // origin, so (10, 10) in the view is clicked at (30, 30) in the window.
  void click(const QPointF& inView) {
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, view->mapToScene(inView).toPoint());
  }
  // Sorted by name, so a test can compare the whole list with a fixed order.
  QStringList savedFiles() const { return QDir(downloads.path()).entryList(QDir::Files, QDir::Name); }
  // An item of the open preview (null when there is none).
  // (Dialogs are items of the window, not QObject children of it: walk the items.)
  static QQuickItem* findItem(QQuickItem* item, const QString& name) {
    // Depth first, the item itself before its children; the first match wins, visible or not.
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
  }
  QQuickItem* previewItem(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
  // Being in the tree is not enough: an item may exist but be hidden, so visibility is checked as
  // well.
  bool previewShows(const char* name) const {
    QQuickItem* item = previewItem(name);
    return item && item->isVisible();
  }
  // The assertion leaves only this helper. On a null item the test is marked failed, but the
  // caller runs on.
  void tap(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  int openDialogs() const { return DialogService::instance().count(); }

  QTemporaryDir config;
  QTemporaryDir downloads;
  QByteArray oldConfig;
  // The tests never move this clock, so the saved files carry exactly this number in their names.
  ManualClock clock{1700000000000};
  // Frames run only when a test calls pumpFrame(), which lets it look at the state between the
  // click and the capture.
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  // Toasts get a clock and a scheduler of their own, so pumping `frames` for a capture does not
  // drive them too.
  ManualClock toastClock;
  FrameScheduler toastFrames{FrameScheduler::Mode::Manual};
  ToastService toasts{toastClock, toastFrames};
  test::QmlWarningCapture capture;
  test::FakePlatform platform;
  DiagramLayouts diagrams{renderWorkers()};
  // External links go to the fake platform instead of a browser. The lambda captures `this`, so
  // the services must not be used after the fixture is gone.
  MarkdownViewServices viewServices{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
                                     [this](const QUrl& url) { platform.urls->openExternal(url); },
                                     &test::publicMediaOnly, &cardKindOf}};
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  // Not owned: it points into the tree held by `root`.
  ChatMarkdownView* view = nullptr;
};

// Row i holds file-i and the size i * 10, so tallTable(3) ends with file-2 and 20. The "Files:"
// paragraph puts the table below other text.
QString tallTable(int rows) {
  QString text = QStringLiteral("Files:\n\n| Name | Size | Note |\n| --- | ---: | --- |\n");
  for (int i = 0; i < rows; ++i) text += QStringLiteral("| file-%1 | %2 | kept |\n").arg(i).arg(i * 10);
  return text;
}

TEST_F(TableExportScene, TheDownloadPreviewsAndSavesTheWholeTableAsOnePng) {
  view->setResult(tableSceneResult(tallTable(40)));
  ASSERT_EQ(view->tableBlockCount(), 1);
  const QRectF button = view->tableDownloadButtonRect(0);
  ASSERT_FALSE(button.isEmpty());
  // Taken from the layout before the export, to work out the expected size of the image later.
  const QSizeF content = view->bodyLayout().tableBoundarySize(0);
  // Forty rows do not fit the 360 high viewport: the export still holds them all.
  ASSERT_GT(content.height(), 360);

  // The click marks the table as exporting and opens the dialog at once, before there is an image.
  // That is why the next checks need no wait.
  click(button.center());
  EXPECT_TRUE(view->tableBlockExporting(0));
  EXPECT_FALSE(view->downloadTableImage(0)) << "one export per table at a time";
  ASSERT_EQ(openDialogs(), 1);
  EXPECT_FALSE(previewShows("imageExportPreviewSave")) << "nothing to save before the capture";
  // The capture needs this frame. The picture may reach the dialog some event loop turns later, so
  // the wait that follows keeps processing events for up to two seconds.
  frames.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows("imageExportPreviewSave"); }, 2000));

  // New toasts are appended, so the old count is the index of the next one: with 2 before, the new
  // message is at 2.
  const int toastsBefore = toasts.count();
  QSignalSpy finished(view, &ChatMarkdownView::tableExportFinished);
  tap(previewItem("imageExportPreviewSave"));
  // Checked without a wait, so the file must be written while the click is handled. The assertion
  // also guards the first() call below.
  ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("markdown_table_1700000000000.png")});
  const QString path = QDir(downloads.path()).filePath(savedFiles().first());
  ASSERT_EQ(toasts.count(), toastsBefore + 1);
  EXPECT_EQ(toasts.messageAt(toastsBefore), i18n("markdown_table_saved").arg(path));
  EXPECT_FALSE(toasts.isErrorAt(toastsBefore));
  EXPECT_EQ(openDialogs(), 1) << "the preview stays open after saving";

  QImageReader reader(path);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  const QImage png = reader.read();
  ASSERT_FALSE(png.isNull());
  const qreal ratio = exportPixelRatio(content, 1.0);
  // Each side is rounded up on its own, so a part pixel is not cut off: 100.3 at a ratio of 2
  // gives 200.6, hence 201.
  EXPECT_EQ(png.size(), QSize(int(std::ceil(content.width() * ratio)), int(std::ceil(content.height() * ratio))));
  // The last row is drawn too: ink in the bottom tenth of the image.
  int ink = 0;
  for (int y = png.height() * 9 / 10; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); x += 2) {
      // The alpha test is needed because a fully transparent pixel can read as black and would
      // otherwise count as ink.
      if (png.pixelColor(x, y).alpha() > 0 && png.pixelColor(x, y).lightness() < 120) ++ink;
    }
  }
  EXPECT_GT(ink, 20);

  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(openDialogs(), 0);
  // Closing the preview ends the export, not saving. The signal may come after the dialog is gone,
  // so it is awaited; its second argument is the saved path.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
  EXPECT_EQ(finished.first().at(1).toString(), path);
  EXPECT_FALSE(view->tableBlockExporting(0));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

TEST_F(TableExportScene, TheKeyboardReachesTheDownloadButtonAndAFailedCaptureCannotBeSaved) {
  view->setResult(tableSceneResult(QStringLiteral("| a | b |\n| - | - |\n| [site](https://example.com) | 2 |\n")));
  ASSERT_EQ(view->tableBlockCount(), 1);
  view->forceActiveFocus();
  // The button sits in the title row, before the link in the cells.
  QTest::keyClick(window.get(), Qt::Key_Tab);
  // An empty link shows that the first Tab did not land on the cell's link; Return opening the
  // dialog then shows that it landed on the button.
  EXPECT_EQ(view->focusedLink(), QString());
  QTest::keyClick(window.get(), Qt::Key_Return);
  ASSERT_EQ(openDialogs(), 1);
  EXPECT_TRUE(view->tableBlockExporting(0));
  // The message changes before the capture: the preview shows the failure.
  view->setResult(tableSceneResult(QStringLiteral("plain words")));
  // The capture is due only now, when the table it was asked for has already been replaced.
  frames.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows("imageExportPreviewFailure"); }, 2000));
  EXPECT_EQ(previewItem("imageExportPreviewFailure")->property("text").toString(),
            i18n("markdown_table_preview_failed"));
  EXPECT_FALSE(previewShows("imageExportPreviewSave"));
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(openDialogs(), 0);
  EXPECT_TRUE(savedFiles().isEmpty());
}

// Sends the export preview's content to a file that does not exist, as a
// preview that cannot be made.
class BrokenPreviewUrls : public QQmlAbstractUrlInterceptor {
 public:
  // Matches on the end of the path, whatever folder or module it is loaded from, and passes other
  // URLs through unchanged. The leading slash keeps longer file names with the same ending from
  // matching.
  QUrl intercept(const QUrl& url, DataType) override {
    if (!url.path().endsWith(QStringLiteral("/ImageExportPreviewDialog.qml"))) return url;
    return QUrl(QStringLiteral("qrc:/missing/ImageExportPreviewDialog.qml"));
  }
};

// A preview that cannot be shown closes at once (no barrier is left over the
// window), says the download failed and lets the button work again.
TEST_F(TableExportScene, APreviewThatCannotBeShownSaysTheDownloadFailedAndFreesTheButton) {
  BrokenPreviewUrls broken;
  // The engine keeps only a pointer to this local object, so it is removed again before the test
  // body ends.
  engine.addUrlInterceptor(&broken);
  view->setResult(tableSceneResult(tallTable(3)));
  ASSERT_EQ(view->tableBlockCount(), 1);
  QSignalSpy finished(view, &ChatMarkdownView::tableExportFinished);
  const int toastsBefore = toasts.count();

  click(view->tableDownloadButtonRect(0).center());
  frames.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
  EXPECT_EQ(openDialogs(), 0);
  ASSERT_EQ(toasts.count(), toastsBefore + 1);
  EXPECT_EQ(toasts.messageAt(toastsBefore), i18n("markdown_table_download_failed"));
  EXPECT_TRUE(toasts.isErrorAt(toastsBefore));
  // An empty path is how the signal reports that nothing was saved.
  EXPECT_EQ(finished.first().at(1).toString(), QString());
  EXPECT_FALSE(view->tableBlockExporting(0));
  EXPECT_TRUE(savedFiles().isEmpty());

  engine.removeUrlInterceptor(&broken);
  // With the real file reachable again, the same table exports in the same view, so the failure
  // left no busy mark behind. The dialog opened here is dismissed by TearDown.
  EXPECT_TRUE(view->downloadTableImage(0));
  EXPECT_EQ(openDialogs(), 1);
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

// A diagram's picture: the view button, by mouse and by keyboard, and a tap
// on the drawing open one preview of the whole drawing at three times, saved
// under a new name each time; while it is open the button is inert.
TEST_F(TableExportScene, ADiagramPreviewsAndSavesItsWholeDrawing) {
  view->setResult(tableSceneResult(
      QStringLiteral("```mermaid\nflowchart TD\nA[Start] --> B{Ready?}\nB -->|yes| C[Ship]\nB -->|no| A\n```\n")));
  ASSERT_EQ(view->diagramBlockCount(), 1);
  const QSizeF content = view->bodyLayout().diagramContentSize(0);
  const QRectF button = view->diagramViewButtonRect(0);
  ASSERT_FALSE(button.isEmpty());

  click(button.center());
  EXPECT_TRUE(view->diagramBlockExporting(0));
  EXPECT_FALSE(view->viewDiagramImage(0)) << "one picture per diagram at a time";
  click(button.center());
  ASSERT_EQ(openDialogs(), 1);
  frames.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows("imageExportPreviewSave"); }, 2000));
  QSignalSpy finished(view, &ChatMarkdownView::diagramExportFinished);
  tap(previewItem("imageExportPreviewSave"));
  tap(previewItem("imageExportPreviewSave"));
  // Both saves fall on the same clock value, so the second name gets " (2)". It sorts first
  // because a space comes before a dot.
  ASSERT_EQ(savedFiles(), (QStringList{QStringLiteral("mermaid_diagram_1700000000000 (2).png"),
                                       QStringLiteral("mermaid_diagram_1700000000000.png")}));
  const QImage png(QDir(downloads.path()).filePath(QStringLiteral("mermaid_diagram_1700000000000.png")));
  ASSERT_FALSE(png.isNull());
  // Three pixels per layout unit, rounded up: a width of 200.5 becomes 601.5 and so 602.
  EXPECT_EQ(png.size(), QSize(int(std::ceil(content.width() * 3)), int(std::ceil(content.height() * 3))));
  int ink = 0;
  for (int y = 0; y < png.height(); y += 2) {
    for (int x = 0; x < png.width(); x += 2) {
      // Only nearly opaque, dark pixels count, so pale fills and soft edges do not pass for a
      // drawing. Every second row and column is sampled, a quarter of the pixels.
      if (png.pixelColor(x, y).alpha() > 200 && png.pixelColor(x, y).lightness() < 100) ++ink;
    }
  }
  EXPECT_GT(ink, 200);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  // The same spy serves all three rounds, so the expected count grows from 1 to 3.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
  EXPECT_FALSE(view->diagramBlockExporting(0));

  // A tap on the drawing does the same; so does the keyboard on the button.
  const MarkdownScrollBox& box = view->bodyLayout().boxes()[std::size_t(view->bodyLayout().diagramBlocks()[0].box)];
  // The block stores the index of its scroll box, and the box's viewport is in the view's
  // coordinates, as click() expects.
  click(box.viewport.center());
  EXPECT_TRUE(view->diagramBlockExporting(0));
  ASSERT_EQ(openDialogs(), 1);
  // No frame was pumped in this round, so the preview is closed before its capture; the export
  // must still report its end.
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 2000));
  // Focus returns to the view first, so that a single Tab reaches the button.
  view->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Tab);
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_TRUE(view->diagramBlockExporting(0));
  ASSERT_EQ(openDialogs(), 1);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 2000));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
