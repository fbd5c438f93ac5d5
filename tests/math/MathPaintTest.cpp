/*
 * Turns TeX formulas into laid-out boxes, draws them on in-memory images and judges the pixels.
 * The first test looks for dark ink in each formula; the other two compare images from two fonts
 * that should agree: installed against loaded from a since-deleted file, and one font serving
 * several sizes against a raw font built for a single size. The last test draws glyph runs
 * directly, without the renderer or its layout.
 */
#include "math/MathCanvas.h"
#include "math/MathRenderer.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <cmath>

using namespace nolu::math;

namespace {

QImage paint(const RenderedFormula& f, const std::shared_ptr<const MathFont>& font) {
  const int pad = 8;
  QImage image(static_cast<int>(std::ceil(f.box.width)) + 2 * pad,
               static_cast<int>(std::ceil(f.box.height + f.box.depth)) + 2 * pad, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels; without the fill, both the ink count and the image
  // comparisons would read garbage.
  image.fill(Qt::white);
  QPainter p(&image);
  PainterMathCanvas canvas(p, font);
  // The point passed is on the baseline: the box reaches its height above it and its depth below,
  // so its top lands at y = 8.
  paintBox(f.box, canvas, QPointF(pad, pad + f.box.height));
  canvas.flush();
  return image;
}

}  // namespace

// Paints through QRawFont/QGlyphRun; NOLU_MATH_SHOTS=<folder> keeps the
// pictures for a person to look at.
TEST(MathPaint, FormulasPaintInkInsideTheirBox) {
  const char* formulas[] = {
      "x^2 + y^2 = z^2",
      "\\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}",
      "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}",
      "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}",
      "\\sqrt[3]{x^3+1}",
      "\\left(\\frac{a}{b}\\right)^2",
      "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}",
      "f(x) = \\begin{cases} x & x \\ge 0 \\\\ -x & \\text{否则} \\end{cases}",
      "\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1",
      "\\mathbb{R}^n \\to \\mathcal{L}(V)",
      "\\hat{x} + \\widetilde{abc} + \\vec{v}",
      "\\overbrace{a+b+c}^{3} + \\underbrace{x+y}_{2}",
      "\\left\\{ \\frac{\\frac{1}{2}}{\\frac{3}{4}} \\right\\}",
      "P(A \\mid B) = \\frac{P(B \\mid A)P(A)}{P(B)}",
      "\\begin{aligned} a &= b + c \\\\ &= d \\end{aligned}",
      "E = mc^2 \\tag{1}",
      "\\nabla \\times \\mathbf{E} = -\\frac{\\partial \\mathbf{B}}{\\partial t}",
      "a \\not= b, \\cancel{x}",
      "\\boxed{\\text{速度} = \\frac{s}{t}}",
      "\\left( \\begin{array}{c} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\\\ 5 \\end{array} \\right)",
  };
  // Unset or empty, the variable leaves this string empty and no picture is written.
  const QString shots = qEnvironmentVariable("NOLU_MATH_SHOTS");
  if (!shots.isEmpty()) QDir().mkpath(shots);
  MathRenderer renderer(MathFont::system());
  int index = 0;
  for (const char* tex : formulas) {
    ++index;
    for (double size : {16.0, 32.0}) {
      const auto f = renderer.render(QString::fromUtf8(tex), MathStyle::Display, size);
      ASSERT_TRUE(f->ok()) << tex;
      const QImage image = paint(*f, renderer.font());
      // The white ground has grey value 255, so a pixel under 128 can only come from drawing;
      // faint antialiased edges are not counted.
      int dark = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (qGray(image.pixel(x, y)) < 128) ++dark;
      EXPECT_GT(dark, 0) << tex;
      // The index is padded to two digits so that files sort in formula order: the first formula
      // at 32 px becomes 01_32.png.
      if (!shots.isEmpty())
        image.save(QStringLiteral("%1/%2_%3.png").arg(shots).arg(index, 2, 10, QChar('0')).arg(int(size)));
    }
  }
}

// The font's file is mapped, not read: a font loaded from a file that is
// then removed (a package upgrade replaces it) keeps shaping and drawing,
// pixel for pixel as the installed one.
TEST(MathPaint, AFontWhoseFileWasRemovedAfterLoadingPaintsAsBefore) {
  const std::shared_ptr<const MathFont> installed = MathFont::system();
  ASSERT_TRUE(installed);
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("math.otf"));
  ASSERT_TRUE(QFile::copy(installed->path(), copy));
  std::shared_ptr<const MathFont> loaded = MathFont::load(copy);
  ASSERT_TRUE(loaded);
  // Removed before anything is rendered, so layout and drawing at both sizes have to work without
  // the path.
  ASSERT_TRUE(QFile::remove(copy));
  const QString tex = QStringLiteral("\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}");
  for (double size : {16.0, 32.0}) {
    // The renderers are new for each size, while the two fonts live through the whole loop.
    MathRenderer fromInstalled(installed), fromLoaded(loaded);
    const auto a = fromInstalled.render(tex, MathStyle::Display, size);
    const auto b = fromLoaded.render(tex, MathStyle::Display, size);
    ASSERT_TRUE(a->ok() && b->ok());
    EXPECT_EQ(paint(*b, loaded), paint(*a, installed)) << size;
  }
}

// Every size draws from one face: each size's glyphs, advances and metrics
// are those of a raw font loaded from the file at that size alone, whatever
// size was asked first, and again when asked once more.
TEST(MathPaint, EverySizeDrawsAsAFontLoadedAtThatSizeAlone) {
  const std::shared_ptr<const MathFont> installed = MathFont::system();
  ASSERT_TRUE(installed);
  std::shared_ptr<const MathFont> font = MathFont::load(installed->path());
  ASSERT_TRUE(font);
  QFile file(installed->path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  QList<quint32> glyphs;
  for (char32_t c : {U'x', U'A', U'(', U'∑', U'∫', U'√', U'π'}) glyphs.append(font->glyphFor(c));
  // Glyph 0 is the font's missing-glyph entry; a character mapped to it would make the comparisons
  // below say nothing about that character.
  ASSERT_FALSE(glyphs.contains(0u));
  // Places the glyphs from x = 4 by the font's own advances, and sizes the image from its own
  // metrics, so a wrong advance or ascent also alters the picture.
  const auto draw = [&glyphs](const QRawFont& raw) {
    QList<QPointF> positions;
    qreal x = 4;
    for (const QPointF& advance : raw.advancesForGlyphIndexes(glyphs)) {
      positions.append(QPointF(x, raw.ascent() + 4));
      x += advance.x();
    }
    QImage image(int(std::ceil(x)) + 8, int(std::ceil(raw.ascent() + raw.descent())) + 8, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    p.drawGlyphRun(QPointF(0, 0), run);
    return image;
  };
  // Text, script and scriptscript sizes around the body's, and a display one.
  for (double size : {11.2, 16.0, 8.0, 20.5, 33.0, 16.0}) {
    // Sizes are kept to 1/64 px.
    const double pixels = std::lround(size * 64) / 64.0;
    const QRawFont shared = font->rawFont(size);
    // Built from the bytes in memory for this one size, so nothing asked of the shared font
    // earlier can affect the reference.
    const QRawFont alone(data, pixels, QFont::PreferNoHinting);
    ASSERT_TRUE(shared.isValid() && alone.isValid());
    EXPECT_DOUBLE_EQ(shared.pixelSize(), pixels);
    EXPECT_DOUBLE_EQ(shared.ascent(), alone.ascent()) << size;
    EXPECT_DOUBLE_EQ(shared.descent(), alone.descent()) << size;
    EXPECT_EQ(shared.advancesForGlyphIndexes(glyphs), alone.advancesForGlyphIndexes(glyphs)) << size;
    EXPECT_EQ(draw(shared), draw(alone)) << size;
  }
}
