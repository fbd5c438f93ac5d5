// Formulas in a real window, offscreen: a display formula lays out on the
// worker and then takes its typeset height, and its download button opens one
// preview of the boundary at the export ratio, however often it is tapped,
// from which the PNG is saved.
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
#include "markdown/views/MathBlockService.h"
#include "math/MathRenderer.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

namespace nolu {
namespace {

// Puts markdown text through the shared pipeline into a ChatMarkdownView in a shown window, then
// drives the view with real mouse and key events and checks what it lays out, exports and selects.
// The fixture replaces the app's clock, frame scheduler and toast service with its own and points
// the downloads folder at a temporary one, so file names and frames are under the test's control.
// Two kinds of waiting follow from that: typesetting comes back from a worker while the event loop
// runs, but an export is captured only after the test pumps a frame. TearDown puts the global
// state back for the next test.
ChatMarkdownResult mathSceneResult(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text)));
}

// Member order matters here. viewServices holds on to the clock, frames, diagrams and platform
// declared above it, and the engine's context points at viewServices. Destruction runs in reverse,
// so the window goes first, then the items, then the engine, and last what they used.
class MathViewScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine without a math font
    // reports skipped tests rather than failed ones. TearDown still runs.
    if (!math::MathRenderer::app().font()) GTEST_SKIP() << "no math font installed";
    // Downloads go to a folder of the test's own (the XDG user-dirs file names it).
    ASSERT_TRUE(config.isValid() && downloads.isValid());
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
    // Closing flushes the line to disk; the check of the download location below reads this file
    // through Qt.
    dirs.close();
    // Kept so TearDown can restore it, since the environment belongs to the whole process and not
    // to one test.
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Proves that the redirect took effect before a test can save anything. If it did not, the run
    // stops here instead of writing into the user's real downloads folder.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads.path());

    Clock::setApp(&clock);
    FrameScheduler::setApp(&frames);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Must be set before the component is created, because the QML below binds the view's services
    // to this name.
    engine.rootContext()->setContextProperty(QStringLiteral("viewServices"), &viewServices);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
        "Rectangle { width: 620; height: 700; color: Theme.surface\n"
        "  ChatMarkdownView { objectName: \"body\"; services: viewServices; x: 20; y: 20; width: 560; textColor: "
        "Theme.textBody }\n"
        "  DialogHost {} }",
        QUrl());
    // create() hands ownership to the caller. The result is null when the QML fails to load or its
    // root is no item, and the assert then prints the component's errors.
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(620, 700);
    // This sets only the visual parent. The unique_ptr still owns the item, so closing the window
    // does not delete it.
    root->setParentItem(window->contentItem());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    ASSERT_NE(view, nullptr);
    ToastService::setApp(&toasts);
    // The scene has a DialogHost but nothing that shows toasts, so the fixture attaches as the
    // host itself and detaches in TearDown.
    toasts.attachHost();
  }
  void TearDown() override {
    // The dialog service is one instance for the process. A preview left open, by a failed assert
    // or on purpose at the end of a test, would otherwise be counted by the next test.
    auto& dialogs = DialogService::instance();
    while (dialogs.count() > 0) dialogs.dismiss(dialogs.topDialogId());
    toasts.detachHost();
    ToastService::setApp(nullptr);
    FrameScheduler::setApp(nullptr);
    Clock::setApp(nullptr);
    // A null array means the variable was not set before, so it is removed again rather than
    // restored as an empty value.
    if (oldConfig.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", oldConfig);
    }
  }

  // Waits up to ten seconds for block 0 only; with several display formulas the others may still
  // show their source. The helper returns void because the ASSERT macros need that.
  void showTypeset(const QString& text) {
    view->setResult(mathSceneResult(text));
    ASSERT_GT(view->mathBlockCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->mathBlockTypeset(0); }, 10000));
  }
  // Takes a point in the view's own coordinates. The view sits at (20, 20) in the scene, so (100,
  // 50) in the view is clicked at (120, 70) in the window.
  void click(const QPointF& inView) {
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, view->mapToScene(inView).toPoint());
  }
  QStringList savedFiles() const { return QDir(downloads.path()).entryList(QDir::Files, QDir::Name); }
  // An item of the open preview (null when there is none).
  // (Dialogs are items of the window, not QObject children of it: walk the items.)
  static QQuickItem* findItem(QQuickItem* item, const QString& name) {
    // Depth first, the item before its children, so the first match wins if a name occurs twice.
    // Hidden items are found too, which is why previewShows also asks for visibility.
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
  }
  QQuickItem* previewItem(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
  // False both when the item does not exist and when it or an ancestor is hidden, so a negative
  // check does not tell the two apart.
  bool previewShows(const char* name) const {
    QQuickItem* item = previewItem(name);
    return item && item->isVisible();
  }
  void tap(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  int openDialogs() const { return DialogService::instance().count(); }

  QTemporaryDir config;
  QTemporaryDir downloads;
  QByteArray oldConfig;
  // A fixed time, which appears as the number in the saved file's name:
  // math_formula_1700000000000.png.
  ManualClock clock{1700000000000};
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  // Toasts get a clock and scheduler of their own, so pumping a frame for the view does not also
  // drive them.
  ManualClock toastClock;
  FrameScheduler toastFrames{FrameScheduler::Mode::Manual};
  ToastService toasts{toastClock, toastFrames};
  test::QmlWarningCapture capture;
  test::FakePlatform platform;
  DiagramLayouts diagrams{renderWorkers()};
  MarkdownViewServices viewServices{{clock, frames, ChatMarkdownPipeline::shared(), diagrams, *platform.clipboard,
                                     [this](const QUrl& url) { platform.urls->openExternal(url); },
                                     &test::publicMediaOnly, &cardKindOf}};
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  ChatMarkdownView* view = nullptr;
};

TEST_F(MathViewScene, ABlockShowsItsSourceUntilTheWorkerAnswersThenTakesTheFormulasHeight) {
  // The numerator is six random hex digits, for example \frac{3fa85f}{k^2}. A formula new to each
  // run cannot have been typeset earlier, so the check that the block still shows its source
  // holds.
  const QString tex =
      QStringLiteral("\\sum_{k=1}^{n} \\frac{%1}{k^2}").arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
  view->setResult(mathSceneResult(QStringLiteral("Sum:\n\n$$\n") + tex + QStringLiteral("\n$$\n")));
  ASSERT_EQ(view->mathBlockCount(), 1);
  EXPECT_FALSE(view->mathBlockTypeset(0));
  const qreal sourceHeight = view->implicitHeight();
  // Created after setResult, so the layout of the new text is not counted, only what the worker's
  // answer causes.
  QSignalSpy relaid(view, &ChatMarkdownView::layoutChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->mathBlockTypeset(0); }, 10000));
  // One layout when the formula arrives, not one per frame.
  frames.pumpFrame();
  // Two more window frames give a repeated layout time to show up in the count.
  ASSERT_TRUE(test::waitForFrames(window.get(), 2));
  EXPECT_EQ(relaid.count(), 1);
  // A sum with limits in display style is taller than its one line of source.
  EXPECT_GT(view->implicitHeight(), sourceHeight + 10);
  const QRectF boundary = view->mathBoundaryRect(0);
  // The formula is the last block, so the body ends 12 below its boundary; a boundary bottom at
  // 100 gives a height of 112, within rounding.
  EXPECT_NEAR(view->implicitHeight(), boundary.bottom() + 12, 0.6);
  // The blank line before the block and the line breaks inside the dollar signs are gone from the
  // plain text.
  EXPECT_EQ(view->plainText(), QStringLiteral("Sum:\n$$") + tex + QStringLiteral("$$"));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

TEST_F(MathViewScene, TheDownloadOpensOnePreviewThatSavesThePngAtTheExportRatioAndStaysOpen) {
  showTypeset(QStringLiteral("$$\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}$$"));
  // Both rectangles are read before the export starts; the boundary is later compared with the
  // preview's proportions and the PNG's size.
  const QRectF button = view->mathDownloadButtonRect(0);
  const QRectF boundary = view->mathBoundaryRect(0);
  ASSERT_FALSE(button.isEmpty());

  // Two quick taps: the second finds the export running and does nothing.
  click(button.center());
  EXPECT_TRUE(view->mathBlockExporting(0));
  EXPECT_FALSE(view->downloadMathImage(0));
  ASSERT_EQ(openDialogs(), 1);
  // Nothing to show or save before the frame is captured.
  EXPECT_TRUE(previewShows("imageExportPreviewSpinner"));
  EXPECT_FALSE(previewShows("imageExportPreviewSave"));
  EXPECT_FALSE(previewShows("imageExportPreviewImage"));
  EXPECT_TRUE(savedFiles().isEmpty());

  // The frame scheduler is manual, so the capture stays pending until this call. The wait after it
  // covers the time until the picture is ready.
  frames.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows("imageExportPreviewImage"); }, 2000));
  EXPECT_FALSE(previewShows("imageExportPreviewSpinner"));
  EXPECT_FALSE(previewShows("imageExportPreviewFailure"));
  ASSERT_TRUE(previewShows("imageExportPreviewSave"));
  // The image is fitted inside the viewer with the boundary's proportions.
  QQuickItem* image = previewItem("imageExportPreviewImage");
  QQuickItem* viewer = previewItem("imageExportPreviewViewer");
  ASSERT_TRUE(image && viewer);
  EXPECT_LE(image->width(), viewer->width() + 0.5);
  EXPECT_LE(image->height(), viewer->height() + 0.5);
  EXPECT_NEAR(image->width() / image->height(), boundary.width() / boundary.height(), 0.05);
  // A tap outside the image does not close the preview.
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(300, 650));
  EXPECT_EQ(openDialogs(), 1);

  // Zoom: only "in" at first; after one step all three; + and - keys too.
  QQuickItem* zoomIn = previewItem("imageExportPreviewZoomIn");
  QQuickItem* zoomOut = previewItem("imageExportPreviewZoomOut");
  QQuickItem* zoomReset = previewItem("imageExportPreviewZoomReset");
  ASSERT_TRUE(zoomIn && zoomOut && zoomReset);
  EXPECT_TRUE(zoomIn->isEnabled());
  EXPECT_FALSE(zoomOut->isEnabled());
  EXPECT_FALSE(zoomReset->isEnabled());
  const qreal fitted = image->width();
  tap(zoomIn);
  // Each step multiplies the width by 1.6, and a step back divides by it: 1.6, then 2.56, then 1.6
  // times the fitted width again.
  EXPECT_NEAR(image->width(), fitted * 1.6, 0.5);
  EXPECT_TRUE(zoomOut->isEnabled() && zoomReset->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_Plus);
  EXPECT_NEAR(image->width(), fitted * 1.6 * 1.6, 0.5);
  QTest::keyClick(window.get(), Qt::Key_Minus);
  EXPECT_NEAR(image->width(), fitted * 1.6, 0.5);
  tap(zoomReset);
  EXPECT_NEAR(image->width(), fitted, 0.5);
  // Ten presses go well past the limit: three steps give 4.096 and a fourth would give 6.55, so
  // the width stops at 6 times the fitted one and zooming in is disabled.
  for (int i = 0; i < 10; ++i) QTest::keyClick(window.get(), Qt::Key_Plus);
  EXPECT_NEAR(image->width(), fitted * 6, 0.5);
  EXPECT_FALSE(zoomIn->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_0);

  if (const QString shots = qEnvironmentVariable("NOLU_SHOTS_DIR"); !shots.isEmpty()) {
    QDir().mkpath(shots);
    EXPECT_TRUE(test::waitForFrame(window.get()));
    window->grabWindow().save(shots + QStringLiteral("/preview.png"));
  }

  // Saving writes one PNG and leaves the preview open.
  const int toastsBefore = toasts.count();
  // Connected before the save, so the zero count below shows that saving alone does not end the
  // export; only closing the preview does.
  QSignalSpy finished(view, &ChatMarkdownView::mathExportFinished);
  tap(previewItem("imageExportPreviewSave"));
  ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("math_formula_1700000000000.png")});
  const QString path = QDir(downloads.path()).filePath(savedFiles().first());
  ASSERT_EQ(toasts.count(), toastsBefore + 1);
  EXPECT_EQ(toasts.messageAt(toastsBefore), i18n("markdown_math_saved").arg(path));
  EXPECT_FALSE(toasts.isErrorAt(toastsBefore));
  EXPECT_EQ(openDialogs(), 1);
  EXPECT_TRUE(view->mathBlockExporting(0));
  EXPECT_EQ(finished.count(), 0);

  // The offscreen screen has ratio 1, so the export is three times the boundary.
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  const QImage png = reader.read();
  ASSERT_FALSE(png.isNull());
  const qreal ratio = exportPixelRatio(boundary.size(), 1.0);
  EXPECT_DOUBLE_EQ(ratio, 3.0);
  // Sizes round up to whole pixels. A boundary of 520.5 by 80.2 gives 1561.5 by 240.6, so a PNG of
  // 1562 by 241.
  EXPECT_EQ(png.size(), QSize(int(std::ceil(boundary.width() * 3)), int(std::ceil(boundary.height() * 3))));
  // The formula is in it: dark ink on the card's background.
  int ink = 0;
  // Samples every second pixel in both directions, a quarter of the image, which is enough to tell
  // a drawn formula from an empty card.
  for (int y = 0; y < png.height(); y += 2) {
    for (int x = 0; x < png.width(); x += 2) {
      if (png.pixelColor(x, y).lightness() < 100) ++ink;
    }
  }
  EXPECT_GT(ink, 100);
  if (const QString shots = qEnvironmentVariable("NOLU_SHOTS_DIR"); !shots.isEmpty()) {
    // QFile::copy does not overwrite, so a picture from an earlier run has to go first.
    QFile::remove(shots + QStringLiteral("/export.png"));
    QFile::copy(path, shots + QStringLiteral("/export.png"));
  }

  // Saved again in the same millisecond: a name of its own.
  tap(previewItem("imageExportPreviewSave"));
  // The list is sorted by name and a space sorts before a dot, so the newer file with " (2)" comes
  // first.
  EXPECT_EQ(savedFiles(), (QStringList{QStringLiteral("math_formula_1700000000000 (2).png"),
                                       QStringLiteral("math_formula_1700000000000.png")}));

  // Escape closes it; the export ends with the last file and the button works again.
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(openDialogs(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
  // first() is the " (2)" file, the last one saved, so the signal must carry that path and not the
  // first save's.
  EXPECT_EQ(finished.first().at(1).toString(), QDir(downloads.path()).filePath(savedFiles().first()));
  EXPECT_FALSE(view->mathBlockExporting(0));
  // Opens a second preview, which stays open at the end of the test and is dismissed by TearDown.
  EXPECT_TRUE(view->downloadMathImage(0));
  EXPECT_EQ(openDialogs(), 1);
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

TEST_F(MathViewScene, APreviewWhoseBlockIsGoneShowsTheFailureTitleAndCannotSave) {
  showTypeset(QStringLiteral("$$\\frac{a}{b}$$"));
  ASSERT_TRUE(view->downloadMathImage(0));
  // The message changes before the frame: the old block is not captured.
  view->setResult(mathSceneResult(QStringLiteral("$$\\beta$$")));
  // The new body has a block 0 as well, so a capture that looked only at the index would succeed
  // with the wrong formula. The failure shows that the request is tied to the old block.
  frames.pumpFrame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows("imageExportPreviewFailure"); }, 2000));
  EXPECT_EQ(previewItem("imageExportPreviewFailure")->property("text").toString(),
            i18n("markdown_math_preview_failed"));
  EXPECT_FALSE(previewShows("imageExportPreviewSpinner"));
  EXPECT_FALSE(previewShows("imageExportPreviewSave"));
  EXPECT_FALSE(previewShows("imageExportPreviewImage"));
  if (const QString shots = qEnvironmentVariable("NOLU_SHOTS_DIR"); !shots.isEmpty()) {
    QDir().mkpath(shots);
    EXPECT_TRUE(test::waitForFrame(window.get()));
    window->grabWindow().save(shots + QStringLiteral("/preview-failed.png"));
  }
  // A failure is shown, not saved.
  QTest::keyClick(window.get(), Qt::Key_Plus);
  EXPECT_FALSE(previewItem("imageExportPreviewZoomIn")->isEnabled());
  tap(previewItem("imageExportPreviewClose"));
  EXPECT_EQ(openDialogs(), 0);
  EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(MathViewScene, TabReachesTheDownloadButtonsInReadingOrderAndComesBackAfterThePreview) {
  view->setResult(mathSceneResult(
      QStringLiteral("See [first](https://first.example) here.\n\n$$x^2$$\n\nThen [second](https://second.example).")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->mathBlockTypeset(0); }, 10000));
  // Focus starts outside the view, so the first Tab has to enter it and land on its first stop.
  root->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Tab);
  ASSERT_TRUE(view->hasActiveFocus());
  EXPECT_EQ(view->focusedLink(), QStringLiteral("https://first.example"));
  QTest::keyClick(window.get(), Qt::Key_Tab);
  // The view has focus but no link does, which means the formula's button is the current stop;
  // Return below confirms it by starting the export.
  EXPECT_EQ(view->focusedLink(), QString());
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_TRUE(view->mathBlockExporting(0));
  ASSERT_EQ(openDialogs(), 1);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(openDialogs(), 0);
  // No frame was pumped in this test, so the preview was closed before the capture. The export
  // must end in that case too, or the button would stay blocked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->mathBlockExporting(0); }, 2000));
  // The keyboard is back on the formula's button; the next stop is the later link.
  EXPECT_TRUE(view->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Tab);
  EXPECT_EQ(view->focusedLink(), QStringLiteral("https://second.example"));
  // Two steps back from the second link: first the formula's button, then the first link.
  QTest::keyClick(window.get(), Qt::Key_Backtab);
  QTest::keyClick(window.get(), Qt::Key_Backtab);
  EXPECT_EQ(view->focusedLink(), QStringLiteral("https://first.example"));
}

TEST_F(MathViewScene, AFormulaIsSelectedAndCopiedWhole) {
  view->setResult(mathSceneResult(QStringLiteral("Take $x^2+y_1$ now and $\\frac{a}{b}$ too.")));
  const auto& pieces = view->bodyLayout().pieces();
  ASSERT_FALSE(pieces.empty());
  ASSERT_EQ(pieces[0].maths.size(), 2u);
  const auto& first = pieces[0].maths[0];
  // The origin is at the formula's left end and y grows downwards, so a box 60 wide and 12 high is
  // hit 30 to the right of the origin and 4 above it.
  const QPointF onFormula = view->bodyLayout().pieceRectInBody(0).topLeft() + first.origin +
                            QPointF(first.formula->box.width / 2, -first.formula->box.height / 3);
  QTest::mouseDClick(window.get(), Qt::LeftButton, {}, view->mapToScene(onFormula).toPoint());
  EXPECT_EQ(view->selectedText(), QStringLiteral("$x^2+y_1$"));
  // A word beside it is still a word.
  QTest::mouseDClick(window.get(), Qt::LeftButton, {}, view->mapToScene(view->pointOfTextPosition(1)).toPoint());
  EXPECT_EQ(view->selectedText(), QStringLiteral("Take"));
  // A drag from inside the first formula past the middle of the second takes both whole.
  const auto& second = pieces[0].maths[1];
  const QPointF inSecond =
      view->bodyLayout().pieceRectInBody(0).topLeft() + second.origin + QPointF(second.formula->box.width * 0.7, 0);
  QTest::mousePress(window.get(), Qt::LeftButton, {}, view->mapToScene(onFormula).toPoint());
  // A short move first turns the press into a drag before the pointer jumps to the second formula.
  QTest::mouseMove(window.get(), view->mapToScene(onFormula + QPointF(20, 0)).toPoint());
  QTest::mouseMove(window.get(), view->mapToScene(inSecond).toPoint());
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, view->mapToScene(inSecond).toPoint());
  EXPECT_EQ(view->selectedText(), QStringLiteral("$x^2+y_1$ now and $\\frac{a}{b}$"));
}

// Twenty formulas of the kinds agents write, inline and displayed, at the
// normal chat size and enlarged: all typeset (none falls back to its source).
TEST_F(MathViewScene, TypicalAgentFormulasAllTypesetAtTwoSizes) {
  // Five inline formulas in the opening paragraph and fifteen displayed ones; the counts checked
  // below have to change with this text.
  const QString body = QStringLiteral(
      "The derivative $f'(x) = \\lim_{h \\to 0} \\frac{f(x+h)-f(x)}{h}$ and the mean $\\bar{x} = \\frac{1}{n}\\sum_i "
      "x_i$; "
      "with $\\alpha, \\beta \\in \\mathbb{R}$ and $\\sigma^2$ the variance, $P(A \\mid B)$ follows.\n\n"
      "$$\\int_0^{\\infty} e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$$\n\n"
      "$$\\sum_{k=1}^{n} k^2 = \\frac{n(n+1)(2n+1)}{6}$$\n\n"
      "$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$\n\n"
      "$$A = \\begin{pmatrix} 1 & 2 & 3 \\\\ 4 & 5 & 6 \\\\ 7 & 8 & 9 \\end{pmatrix}, \\quad \\det(A - \\lambda I) = "
      "0$$\n\n"
      "$$f(x) = \\begin{cases} x^2 & x \\ge 0 \\\\ -x & x < 0 \\end{cases}$$\n\n"
      "$$\\begin{align*} (a+b)^2 &= a^2 + 2ab + b^2 \\\\ (a-b)^2 &= a^2 - 2ab + b^2 \\end{align*}$$\n\n"
      "$$\\left( \\sum_{i=1}^n a_i b_i \\right)^2 \\le \\left( \\sum_{i=1}^n a_i^2 \\right) \\left( \\sum_{i=1}^n "
      "b_i^2 \\right)$$\n\n"
      "$$\\nabla \\cdot \\mathbf{E} = \\frac{\\rho}{\\varepsilon_0}, \\qquad \\nabla \\times \\mathbf{B} = \\mu_0 "
      "\\mathbf{J}$$\n\n"
      "$$\\hat{\\beta} = (X^\\top X)^{-1} X^\\top y$$\n\n"
      "$$\\binom{n}{k} = \\frac{n!}{k!\\,(n-k)!}$$\n\n"
      "$$\\mathcal{N}(\\mu, \\sigma^2): \\; p(x) = \\frac{1}{\\sigma\\sqrt{2\\pi}} "
      "e^{-\\frac{(x-\\mu)^2}{2\\sigma^2}}$$\n\n"
      "$$\\text{速度 } v = \\frac{\\Delta s}{\\Delta t}$$\n\n"
      "$$\\overbrace{1 + 2 + \\cdots + n}^{n \\text{ terms}} = \\frac{n(n+1)}{2}$$\n\n"
      "$$\\oint_C \\vec{F} \\cdot d\\vec{r} = \\iint_S (\\nabla \\times \\vec{F}) \\cdot d\\vec{S}$$\n\n"
      "$$\\sqrt[3]{x^3 + y^3} \\ne x + y, \\quad \\tilde{H} = \\widehat{ABC}$$\n");
  // The normal size, enlarged, and the normal size in a narrow window.
  for (const auto& [scale, width] : {std::pair{1.0, 560.0}, std::pair{1.5, 560.0}, std::pair{1.0, 300.0}}) {
    SCOPED_TRACE(scale);
    // The window and the root are both made tall because the root does not follow the window's
    // size; at 700 the lower cards would be cut off.
    window->resize(620, 2600);
    root->setHeight(2600);
    view->setWidth(width);
    view->setTextScale(scale);
    view->setResult(mathSceneResult(body));
    ASSERT_EQ(view->mathBlockCount(), 15);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (int i = 0; i < view->mathBlockCount(); ++i) {
            if (!view->mathBlockTypeset(i)) return false;
          }
          return true;
        },
        20000));
    int inlineFormulas = 0;
    for (const auto& p : view->bodyLayout().pieces()) {
      // Leaves out pieces that belong to a code block or a scroll box, so only formulas in running
      // text are counted.
      if (p.codeBlock < 0 && p.box < 0) inlineFormulas += int(p.maths.size());
    }
    EXPECT_EQ(inlineFormulas, 5);
    // Wide formulas scroll inside their card instead of widening the body.
    EXPECT_LE(view->bodyLayout().naturalWidth(), width + 0.5);
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      view->update();
      EXPECT_TRUE(test::waitForFrame(window.get()));
      const QImage shot = window->grabWindow();
      // A scale of 1.5 at width 560 gives formulas-x1.5-w560.png. The width is needed in the name
      // because two of the cases share the scale 1.
      const QString name = QStringLiteral("%1/formulas-x%2-w%3").arg(dir).arg(scale).arg(width);
      shot.save(name + QStringLiteral(".png"));
      // The inline paragraph, enlarged, to check baselines by eye.
      shot.copy(0, 0, 620, 120).scaled(1240, 240).save(name + QStringLiteral("-inline.png"));
    }
  }
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
