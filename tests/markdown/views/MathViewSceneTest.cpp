// Formulas in a real window, offscreen: a display formula lays out on the
// worker and then takes its typeset height, and its download button saves one
// PNG of the boundary at the export ratio, however often it is tapped.
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/toast/ToastService.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/BlockImageExport.h"
#include "markdown/views/ChatMarkdownView.h"
#include "markdown/views/MathBlockService.h"
#include "math/MathRenderer.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/platform/FakePlatform.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QImageReader>
#include <QQmlComponent>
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

ChatMarkdownResult mathSceneResult(const QString& text) {
  return ChatMarkdownResult(
      std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownPipeline::shared().render(text)));
}

class MathViewScene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!math::MathRenderer::app().font()) GTEST_SKIP() << "no math font installed";
    // Downloads go to a folder of the test's own (the XDG user-dirs file names it).
    ASSERT_TRUE(config.isValid() && downloads.isValid());
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.path().toUtf8() + "\"\n");
    dirs.close();
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads.path());

    Clock::setApp(&clock);
    FrameScheduler::setApp(&frames);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Nolu\nimport Nolu.Markdown\n"
        "Rectangle { width: 620; height: 700; color: Theme.surface\n"
        "  ChatMarkdownView { objectName: \"body\"; x: 20; y: 20; width: 560; textColor: Theme.textBody } }",
        QUrl());
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(620, 700);
    root->setParentItem(window->contentItem());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = root->findChild<ChatMarkdownView*>(QStringLiteral("body"));
    ASSERT_NE(view, nullptr);
    ToastService::setApp(&toasts);
    toasts.attachHost();
  }
  void TearDown() override {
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

  void showTypeset(const QString& text) {
    view->setResult(mathSceneResult(text));
    ASSERT_GT(view->mathBlockCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->mathBlockTypeset(0); }, 10000));
  }
  void click(const QPointF& inView) {
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, view->mapToScene(inView).toPoint());
  }
  QStringList savedFiles() const { return QDir(downloads.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir config;
  QTemporaryDir downloads;
  QByteArray oldConfig;
  ManualClock clock{1700000000000};
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  ManualClock toastClock;
  FrameScheduler toastFrames{FrameScheduler::Mode::Manual};
  ToastService toasts{toastClock, toastFrames};
  test::QmlWarningCapture capture;
  test::FakePlatform platform;
  QQmlEngine engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  ChatMarkdownView* view = nullptr;
};

TEST_F(MathViewScene, ABlockShowsItsSourceUntilTheWorkerAnswersThenTakesTheFormulasHeight) {
  const QString tex =
      QStringLiteral("\\sum_{k=1}^{n} \\frac{%1}{k^2}").arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
  view->setResult(mathSceneResult(QStringLiteral("Sum:\n\n$$\n") + tex + QStringLiteral("\n$$\n")));
  ASSERT_EQ(view->mathBlockCount(), 1);
  EXPECT_FALSE(view->mathBlockTypeset(0));
  const qreal sourceHeight = view->implicitHeight();
  QSignalSpy relaid(view, &ChatMarkdownView::layoutChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->mathBlockTypeset(0); }, 10000));
  // One layout when the formula arrives, not one per frame.
  QTest::qWait(20);
  EXPECT_EQ(relaid.count(), 1);
  // A sum with limits in display style is taller than its one line of source.
  EXPECT_GT(view->implicitHeight(), sourceHeight + 10);
  const QRectF boundary = view->mathBoundaryRect(0);
  EXPECT_NEAR(view->implicitHeight(), boundary.bottom() + 12, 0.6);
  EXPECT_EQ(view->plainText(), QStringLiteral("Sum:\n$$") + tex + QStringLiteral("$$"));
  EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

TEST_F(MathViewScene, TheDownloadButtonSavesOnePngOfTheBoundaryAtTheExportRatio) {
  showTypeset(QStringLiteral("$$\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}$$"));
  const QRectF button = view->mathDownloadButtonRect(0);
  const QRectF boundary = view->mathBoundaryRect(0);
  ASSERT_FALSE(button.isEmpty());

  // Two quick taps: the second finds the export running and does nothing.
  const int toastsBefore = toasts.count();
  click(button.center());
  EXPECT_TRUE(view->mathBlockExporting(0));
  click(button.center());
  EXPECT_FALSE(view->downloadMathImage(0));
  QSignalSpy finished(view, &ChatMarkdownView::mathExportFinished);
  frames.pumpFrame();
  ASSERT_EQ(finished.count(), 1);
  EXPECT_FALSE(view->mathBlockExporting(0));
  ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("math_formula_1700000000000.png")});
  const QString path = finished.first().at(1).toString();
  EXPECT_EQ(path, QDir(downloads.path()).filePath(savedFiles().first()));
  ASSERT_EQ(toasts.count(), toastsBefore + 1);
  EXPECT_EQ(toasts.messageAt(toastsBefore), QStringLiteral("公式已保存: ") + path);
  EXPECT_FALSE(toasts.isErrorAt(toastsBefore));

  // The offscreen screen has ratio 1, so the export is three times the boundary.
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  const QImage png = reader.read();
  ASSERT_FALSE(png.isNull());
  const qreal ratio = exportPixelRatio(boundary.size(), 1.0);
  EXPECT_DOUBLE_EQ(ratio, 3.0);
  EXPECT_EQ(png.size(), QSize(int(std::ceil(boundary.width() * 3)), int(std::ceil(boundary.height() * 3))));
  // The formula is in it: dark ink on the card's background.
  int ink = 0;
  for (int y = 0; y < png.height(); y += 2) {
    for (int x = 0; x < png.width(); x += 2) {
      if (png.pixelColor(x, y).lightness() < 100) ++ink;
    }
  }
  EXPECT_GT(ink, 100);
  if (const QString shots = qEnvironmentVariable("NOLU_SHOTS_DIR"); !shots.isEmpty()) {
    QDir().mkpath(shots);
    QFile::remove(shots + QStringLiteral("/export.png"));
    QFile::copy(path, shots + QStringLiteral("/export.png"));
  }

  // Another export in the same millisecond gets a name of its own.
  EXPECT_TRUE(view->downloadMathImage(0));
  frames.pumpFrame();
  EXPECT_EQ(savedFiles(), (QStringList{QStringLiteral("math_formula_1700000000000 (2).png"),
                                       QStringLiteral("math_formula_1700000000000.png")}));

  // The message changes before the frame: the old block is not captured.
  ASSERT_TRUE(view->downloadMathImage(0));
  view->setResult(mathSceneResult(QStringLiteral("$$\\beta$$")));
  frames.pumpFrame();
  EXPECT_EQ(savedFiles().size(), 2);
  EXPECT_FALSE(view->mathBlockExporting(0));
  showTypeset(QStringLiteral("$$\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}$$"));

  // From the keyboard: Tab reaches the button, Enter presses it.
  root->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Tab);
  ASSERT_TRUE(view->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_TRUE(view->mathBlockExporting(0));
  frames.pumpFrame();
  EXPECT_EQ(savedFiles().size(), 3);
}

TEST_F(MathViewScene, AFormulaIsSelectedAndCopiedWhole) {
  view->setResult(mathSceneResult(QStringLiteral("Take $x^2+y_1$ now and $\\frac{a}{b}$ too.")));
  const auto& pieces = view->bodyLayout().pieces();
  ASSERT_FALSE(pieces.empty());
  ASSERT_EQ(pieces[0].maths.size(), 2u);
  const auto& first = pieces[0].maths[0];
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
  QTest::mouseMove(window.get(), view->mapToScene(onFormula + QPointF(20, 0)).toPoint());
  QTest::mouseMove(window.get(), view->mapToScene(inSecond).toPoint());
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, view->mapToScene(inSecond).toPoint());
  EXPECT_EQ(view->selectedText(), QStringLiteral("$x^2+y_1$ now and $\\frac{a}{b}$"));
}

// Twenty formulas of the kinds agents write, inline and displayed, at the
// normal chat size and enlarged: all typeset (none falls back to its source).
TEST_F(MathViewScene, TypicalAgentFormulasAllTypesetAtTwoSizes) {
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
      if (p.codeBlock < 0 && p.box < 0) inlineFormulas += int(p.maths.size());
    }
    EXPECT_EQ(inlineFormulas, 5);
    // Wide formulas scroll inside their card instead of widening the body.
    EXPECT_LE(view->bodyLayout().naturalWidth(), width + 0.5);
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      view->update();
      QTest::qWait(50);
      const QImage shot = window->grabWindow();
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
