// Formulas inside message bodies, laid out without a window: inline math sits
// on its line's baseline and makes room for itself, display math gets its
// card, and anything the engine cannot typeset shows its source.
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/BlockImageExport.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "markdown/views/MathBlockService.h"
#include "math/MathRenderer.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLine>
#include <QUuid>

namespace nolu {
namespace {

struct MathLaidOut {
  ChatMarkdownRenderResult result;
  MarkdownBodyLayout layout;
};

std::unique_ptr<MathLaidOut> mathLayoutOf(const QString& text, qreal width = 560, bool offThread = false) {
  auto out = std::make_unique<MathLaidOut>();
  out->result = ChatMarkdownPipeline::shared().render(text);
  MarkdownBodyLayout::Input input;
  input.document = out->result.document ? &*out->result.document : nullptr;
  input.text = out->result.normalizedText;
  input.mode = ChatMarkdownRenderMode::nativeAst;
  input.sheet = ChatMarkdownStyleSheet::make(Qt::black, QColor(0xE6, 0x39, 0x46), QColor(0xF2, 0xF2, 0xF2), 1.0);
  input.width = width;
  input.useHighlighter = false;
  input.mathOffThread = offThread;
  out->layout.build(input);
  return out;
}

const MarkdownTextPiece* pieceWithMath(const MarkdownBodyLayout& layout) {
  for (const auto& p : layout.pieces()) {
    if (!p.maths.empty()) return &p;
  }
  return nullptr;
}

bool mathFontInstalled() { return math::MathRenderer::app().font() != nullptr; }

class MathBodyLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mathFontInstalled()) GTEST_SKIP() << "no math font installed";
  }
};

TEST_F(MathBodyLayoutTest, InlineFormulasSitOnTheTextBaselineAndMakeRoomAboveAndBelow) {
  // A narrow body wraps the paragraph, so tall formulas land on inner lines too.
  const auto laid =
      mathLayoutOf(QStringLiteral("The energy $E=mc^2$ grows, the ratio $\\frac{a+b}{c_1}$ holds, "
                                  "and the sum $\\sum_{i=1}^{n} x_i^2$ is bounded by $\\sqrt{\\frac{1}{n}}$ here."),
                   220);
  const MarkdownTextPiece* piece = pieceWithMath(laid->layout);
  ASSERT_NE(piece, nullptr);
  ASSERT_EQ(piece->maths.size(), 4u);
  ASSERT_GT(piece->layout->lineCount(), 2);
  for (const auto& m : piece->maths) {
    const QTextLine line = piece->layout->lineForTextPosition(m.start);
    const math::MathBox& box = m.formula->box;
    SCOPED_TRACE(piece->text.mid(m.start, m.end - m.start).toStdString());
    // Baseline to baseline with the words around it.
    EXPECT_DOUBLE_EQ(m.origin.y(), line.y() + line.ascent());
    // The next character starts where the formula ends.
    if (m.end < piece->text.size()) {
      EXPECT_NEAR(line.cursorToX(m.end), m.origin.x() + box.width, 1.0);
    }
    // The lines above and below keep clear of its ink box.
    if (line.lineNumber() > 0) {
      const QTextLine above = piece->layout->lineAt(line.lineNumber() - 1);
      EXPECT_GE(m.origin.y() - box.height, above.y() + above.height() - 0.5);
    }
    if (line.lineNumber() + 1 < piece->layout->lineCount()) {
      const QTextLine below = piece->layout->lineAt(line.lineNumber() + 1);
      EXPECT_LE(m.origin.y() + box.depth, below.y() + 0.5);
    }
    EXPECT_LE(m.origin.y() + box.depth, piece->size.height() + 0.5);
  }
  // The source is what a copy gives.
  EXPECT_TRUE(laid->layout.plainText().contains(QStringLiteral("$\\frac{a+b}{c_1}$ holds")));

  // A small formula leaves the line as tall as plain words do.
  EXPECT_EQ(mathLayoutOf(QStringLiteral("take $x$ now"))->layout.height(),
            mathLayoutOf(QStringLiteral("take y now"))->layout.height());
  EXPECT_GT(mathLayoutOf(QStringLiteral("take $\\dfrac{\\int_0^1 f}{\\sqrt{2}}$ now"))->layout.height(),
            mathLayoutOf(QStringLiteral("take y now"))->layout.height());
}

TEST_F(MathBodyLayoutTest, WhatTheEngineCannotTypesetShowsItsSource) {
  const QString deep = QString(80, u'{') + u'x' + QString(80, u'}');
  const struct {
    QString text;
    QString shown;
  } cases[] = {
      {QStringLiteral("inline $\\nosuchcommand{x}$ here"), QStringLiteral("$\\nosuchcommand{x}$")},
      {QStringLiteral("$$\\nosuchcommand{x}$$"), QStringLiteral("$$\\nosuchcommand{x}$$")},
      {QStringLiteral("$$") + deep + QStringLiteral("$$"), QStringLiteral("$$") + deep + QStringLiteral("$$")},
      {QStringLiteral("$$\\frac{a}{b$$"), QStringLiteral("$$\\frac{a}{b$$")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const auto laid = mathLayoutOf(c.text);
    EXPECT_EQ(pieceWithMath(laid->layout), nullptr);
    EXPECT_TRUE(laid->layout.plainText().contains(c.shown)) << laid->layout.plainText().toStdString();
    for (const auto& block : laid->layout.mathBlocks()) EXPECT_FALSE(block.typeset);
  }
}

TEST_F(MathBodyLayoutTest, ABodyTypesetsABoundedNumberOfFormulasAndShowsTheRestAsSource) {
  QString text;
  for (int i = 0; i < 150; ++i) text += QStringLiteral("$x_{%1}$ ").arg(i);
  for (int i = 0; i < 140; ++i) text += QStringLiteral("\n\n$$\n y_{%1}\n$$\n").arg(i);
  const auto laid = mathLayoutOf(text);
  std::size_t inlineCount = 0;
  for (const auto& p : laid->layout.pieces()) {
    if (p.box < 0) inlineCount += p.maths.size();
  }
  EXPECT_EQ(inlineCount, 128u);
  ASSERT_EQ(laid->layout.mathBlocks().size(), 140u);
  EXPECT_TRUE(laid->layout.mathBlocks()[127].typeset);
  EXPECT_FALSE(laid->layout.mathBlocks()[128].typeset);
  // Every formula still copies as its source.
  EXPECT_TRUE(laid->layout.plainText().contains(QStringLiteral("$x_{149}$")));
  EXPECT_TRUE(laid->layout.plainText().contains(QStringLiteral("y_{139}")));
}

TEST_F(MathBodyLayoutTest, ADisplayFormulaGetsItsCardWithTheFormulaCentredInTheBoundary) {
  const auto laid = mathLayoutOf(QStringLiteral("Before\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\nAfter"));
  const auto& blocks = laid->layout.mathBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  const MarkdownMathBlock& block = blocks[0];
  ASSERT_TRUE(block.typeset);
  const MarkdownTextPiece& piece = laid->layout.pieces()[std::size_t(block.piece)];
  ASSERT_EQ(piece.maths.size(), 1u);
  const math::MathBox& box = piece.maths[0].formula->box;
  // 8 above and below the formula inside the boundary; the piece holds the whole ink box.
  EXPECT_DOUBLE_EQ(block.boundary.height(), piece.size.height() + 16);
  EXPECT_GE(piece.size.height() + 0.5, box.height + box.depth);
  EXPECT_EQ(block.downloadButton.size(), QSizeF(24, 24));
  EXPECT_DOUBLE_EQ(block.downloadButton.right(), 560 - 12);
  EXPECT_DOUBLE_EQ(block.boundary.top(), block.downloadButton.bottom() + 8);
  // Centred: equal room left and right of the formula.
  const auto& scroll = laid->layout.boxes()[std::size_t(block.box)];
  EXPECT_FALSE(scroll.canScrollX());
  const qreal left = piece.pos.x() + piece.maths[0].origin.x();
  EXPECT_NEAR(left, scroll.viewport.width() - (left + box.width), 2.0);
  // Copying gives the source as written; the card's header is not copied.
  EXPECT_EQ(laid->layout.plainText(), QStringLiteral("Before\n$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\nAfter"));

  // A formula wider than the card scrolls inside it; the boundary keeps the card's width.
  const auto narrow = mathLayoutOf(QStringLiteral("$$a_1+a_2+a_3+a_4+a_5+a_6+a_7+a_8+a_9+a_{10}+a_{11}+a_{12}$$"), 160);
  ASSERT_EQ(narrow->layout.mathBlocks().size(), 1u);
  const auto& wide = narrow->layout.mathBlocks()[0];
  EXPECT_TRUE(narrow->layout.boxes()[std::size_t(wide.box)].canScrollX());
  EXPECT_DOUBLE_EQ(wide.boundary.width(), 160 - 24);
}

TEST_F(MathBodyLayoutTest, AlignmentEnvironmentsAreTypesetAsAligned) {
  const auto laid = mathLayoutOf(QStringLiteral("$$\\begin{align*} a &= b + c \\\\ d &= e \\end{align*}$$"));
  ASSERT_EQ(laid->layout.mathBlocks().size(), 1u);
  EXPECT_TRUE(laid->layout.mathBlocks()[0].typeset);
  EXPECT_TRUE(laid->layout.mathBlocks()[0].tex.startsWith(QStringLiteral("\\begin{aligned}")));
}

TEST_F(MathBodyLayoutTest, DisplayFormulasLayOutOnTheWorkerAndShowTheSourceUntilThen) {
  // A formula no other test has asked for, so it is not cached yet.
  const QString tex = QStringLiteral("\\frac{%1}{2}").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
  const QString text = QStringLiteral("$$") + tex + QStringLiteral("$$");
  QSignalSpy rendered(&MathBlockService::shared(), &MathBlockService::rendered);
  const auto first = mathLayoutOf(text, 560, true);
  ASSERT_EQ(first->layout.mathBlocks().size(), 1u);
  EXPECT_FALSE(first->layout.mathBlocks()[0].typeset);
  ASSERT_EQ(first->layout.pendingMath().size(), 1);
  EXPECT_TRUE(first->layout.plainText().contains(tex));
  const QString key = *first->layout.pendingMath().begin();
  // Asking again while it runs starts nothing new.
  mathLayoutOf(text, 560, true);
  const auto answersFor = [&] {
    int n = 0;
    for (const auto& args : rendered) n += args.first().toString() == key ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return answersFor() > 0; }, 10000));
  MathBlockService::shared().waitForIdle();
  QCoreApplication::processEvents();
  EXPECT_EQ(answersFor(), 1);
  const auto second = mathLayoutOf(text, 560, true);
  EXPECT_TRUE(second->layout.mathBlocks()[0].typeset);
  EXPECT_TRUE(second->layout.pendingMath().isEmpty());
}

TEST_F(MathBodyLayoutTest, AServiceShutDownDropsQueuedFormulasAndStartsNoMore) {
  // The process-wide service is shut down this way before the application
  // goes; its renderer is a static that must see no write after that.
  math::MathRenderer renderer(math::MathFont::system(), 4096);
  MathBlockService service(renderer);
  QSignalSpy rendered(&service, &MathBlockService::rendered);
  MathBlockRequest request;
  for (int i = 0; i < 1000; ++i) {
    request.tex = QStringLiteral("\\frac{%1}{\\sqrt{x_%1}}").arg(i);
    EXPECT_EQ(service.lookupOrRequest(request), nullptr);
  }
  service.shutdown();
  const size_t done = renderer.cachedCount();
  EXPECT_LT(done, 1000u);

  request.tex = QStringLiteral("a+b");
  EXPECT_EQ(service.lookupOrRequest(request), nullptr);
  service.waitForIdle();
  QCoreApplication::processEvents();
  EXPECT_EQ(renderer.cachedCount(), done);
  EXPECT_EQ(std::size_t(rendered.size()), done);
}

TEST(BlockImageExportTest, ThePixelRatioIsAtLeastThreeAndKeepsTheLongSideWithin8192) {
  const struct {
    QSizeF size;
    qreal dpr;
    qreal ratio;
  } cases[] = {
      {{4000, 300}, 1, 2.048},  // 8192 / 4000
      {{0, 0}, 1, 3},           // nothing to measure: the floor alone
      {{200, 80}, 1, 3},
      {{200, 80}, 4, 4},    // a sharper screen wins
      {{300, 9000}, 2, 1},  // 8192 / 9000 is below the floor of 1
      {{300, 5000}, 2, 8192.0 / 5000},
      {{20000, 10}, 1, 1},  // never below 1
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(exportPixelRatio(c.size, c.dpr), c.ratio)
        << c.size.width() << "x" << c.size.height() << " dpr " << c.dpr;
  }
}

TEST(BlockImageExportTest, SavingNeverReplacesAFileAndReportsAFolderThatCannotBeWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray png = encodeExportPng(QImage(QSize(4, 3), QImage::Format_ARGB32));
  ASSERT_FALSE(png.isEmpty());
  const auto& texts = mathFormulaExportTexts();
  // Two saves in the same millisecond: two files.
  const auto a = saveExportPng(png, texts, 1700000000123, dir.path());
  const auto b = saveExportPng(png, texts, 1700000000123, dir.path());
  ASSERT_TRUE(a.path && b.path);
  EXPECT_EQ(QFileInfo(*a.path).fileName(), QStringLiteral("math_formula_1700000000123.png"));
  EXPECT_EQ(QFileInfo(*b.path).fileName(), QStringLiteral("math_formula_1700000000123 (2).png"));
  QFile written(*b.path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), png);

  // A folder path that is a file: no path, an error to log.
  const QString blocked = dir.filePath(QStringLiteral("not-a-folder"));
  QFile file(blocked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const auto failed = saveExportPng(png, texts, 1, blocked);
  EXPECT_FALSE(failed.path);
  EXPECT_FALSE(failed.error.isEmpty());
  // Nothing to save is refused before any file is made.
  EXPECT_FALSE(saveExportPng(QByteArray(), texts, 2, dir.path()).path);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

}  // namespace
}  // namespace nolu
