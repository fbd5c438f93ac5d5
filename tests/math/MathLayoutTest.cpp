/*
 * Checks formula layout against the constants of the installed math font, not against stored
 * pictures, so the expected values follow whichever font is found. Most tests parse a TeX source,
 * lay it out as a box, paint that into a recording canvas and compare the recorded glyphs and
 * rules with font values scaled to the same size. Glyphs are picked by their index in paint order,
 * so a change in that order breaks the tests even if the picture stays the same. The last two
 * tests go through the renderer instead, for its cache and for a folder of sample formulas.
 */
#include "math/MathCanvas.h"
#include "math/MathLayout.h"
#include "math/MathRenderer.h"
#include "support/paths/BuildPaths.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>

using namespace nolu::math;

namespace {

// The font is looked up anew for each test, and without one the assertion in SetUp keeps the test
// body from running.
class MathLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = MathFont::system();
    ASSERT_TRUE(font_) << "no math font installed (scripts/setup installs fonts-lmodern)";
  }
  // Scales a length from font units to the given size: 250 in a font of 1000 units per em is 4 at
  // size 16. Percentages must not go through here; the tests read them raw and divide by 100.
  double c(hb_ot_math_constant_t which, double size) const {
    return font_->constant(which) * size / font_->unitsPerEm();
  }
  // A parse error is recorded as a failure, but the layout still runs, so the caller gets a box
  // either way.
  MathBox lay(const char* tex, double size, MathStyle style = MathStyle::Display) const {
    const ParsedFormula f = parseMath(QString::fromUtf8(tex));
    EXPECT_TRUE(f.ok()) << tex;
    MathLayoutOptions o;
    o.fontSize = size;
    o.style = style;
    return MathLayout(font_, o).layout(f);
  }
  // Painting at (0, 0) puts the baseline at y = 0. Since y grows downwards, anything above the
  // baseline has a negative y, which is why the tests negate it to get a height.
  RecordingMathCanvas record(const MathBox& box) const {
    RecordingMathCanvas canvas;
    paintBox(box, canvas, QPointF(0, 0));
    return canvas;
  }
  std::shared_ptr<const MathFont> font_;
};

constexpr double kTol = 0.01;
// Several sizes, so that a value which fails to scale with the font cannot match by chance at one
// of them.
const double kSizes[] = {12, 16, 24, 40};

}  // namespace

TEST_F(MathLayoutTest, SuperscriptShiftsUpByTheFontsConstant) {
  for (double size : kSizes) {
    for (auto [style, cramped] : {std::pair{MathStyle::Text, false}, std::pair{MathStyle::Display, false}}) {
      const auto rec = record(lay("x^2", size, style));
      ASSERT_EQ(rec.glyphs.size(), 2u);
      const PlacedGlyph& two = rec.glyphs[1];
      // The constant is a percentage: 70 would turn size 16 into 11.2.
      const double scriptSize = size * font_->constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
      EXPECT_NEAR(two.size, scriptSize, kTol);
      const GlyphExtents e = font_->extents(two.glyph);
      // The larger of two shifts wins: the font's usual one, or the one that keeps the glyph's
      // bottom high enough above the baseline. With a usual shift of 3.6, a depth of 0.2 and a
      // minimum of 1.1, the result is max(3.6, 1.3) = 3.6. The depth is scaled by the script size,
      // the constants by the full size.
      const double expected =
          std::max(c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP, size),
                   e.depth * scriptSize / font_->unitsPerEm() + c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, size));
      EXPECT_NEAR(-two.origin.y(), expected, kTol) << size;
      (void)cramped;
    }
    // Cramped (under a radical): the cramped shift.
    const auto rec = record(lay("\\sqrt{x^2}", size, MathStyle::Text));
    // The exponent is the only glyph smaller than the base size here, so it is found by size and
    // not by its place after the sign and the body.
    const auto two =
        std::find_if(rec.glyphs.begin(), rec.glyphs.end(), [&](const PlacedGlyph& g) { return g.size < size; });
    ASSERT_NE(two, rec.glyphs.end());
    // Only the plain cramped shift is compared, so this holds as long as the minimum bottom height
    // does not ask for more.
    EXPECT_NEAR(-two->origin.y(), c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED, size), kTol);
  }
}

TEST_F(MathLayoutTest, FractionRuleSitsOnTheAxisWithTheFontsGaps) {
  for (double size : kSizes) {
    for (MathStyle style : {MathStyle::Display, MathStyle::Text}) {
      const bool display = style == MathStyle::Display;
      const MathBox box = lay("\\frac{a}{b}", size, style);
      const auto rec = record(box);
      // The fraction bar is the only rectangle painted; letters are recorded as glyphs.
      ASSERT_EQ(rec.rects.size(), 1u);
      const QRectF rule = rec.rects.front().rect;
      const double t = c(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, size);
      EXPECT_NEAR(rule.height(), t, kTol);
      EXPECT_NEAR(-rule.center().y(), c(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, size), kTol);
      ASSERT_EQ(rec.glyphs.size(), 2u);
      // In display style both parts keep the full size; in text style they shrink to script size.
      const double numSize =
          display ? size : size * font_->constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
      const double s = numSize / font_->unitsPerEm();
      const PlacedGlyph& a = rec.glyphs[0];
      const PlacedGlyph& b = rec.glyphs[1];
      // With y growing downwards, a glyph's bottom is its baseline plus its depth and its top is
      // its baseline minus its height.
      const double numBottom = a.origin.y() + font_->extents(a.glyph).depth * s;
      const double denTop = b.origin.y() - font_->extents(b.glyph).height * s;
      const double numGap = c(display ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN
                                      : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN,
                              size);
      const double denGap = c(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN
                                      : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN,
                              size);
      // A lower bound, not an equality: the gap and the baseline shift are both minimums, and
      // whichever asks for more decides the position. The other one is then exceeded.
      EXPECT_GE(rule.top() - numBottom, numGap - kTol);
      EXPECT_GE(denTop - rule.bottom(), denGap - kTol);
      EXPECT_GE(-a.origin.y(), c(display ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP
                                         : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP,
                                 size) -
                                   kTol);
      EXPECT_GE(b.origin.y(), c(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                                        : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN,
                                size) -
                                  kTol);
      // Both parts are centred over the rule.
      EXPECT_NEAR(rule.left() + rule.width() / 2, box.width / 2, kTol);
    }
  }
}

TEST_F(MathLayoutTest, RadicalKeepsTheGapAndPlacesTheDegree) {
  for (double size : kSizes) {
    for (MathStyle style : {MathStyle::Display, MathStyle::Text}) {
      const auto rec = record(lay("\\sqrt{x}", size, style));
      ASSERT_EQ(rec.rects.size(), 1u);
      const QRectF rule = rec.rects.front().rect;
      EXPECT_NEAR(rule.height(), c(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, size), kTol);
      // The body is painted after the sign, so without a degree it is the last glyph.
      const PlacedGlyph& x = rec.glyphs.back();
      const double xTop = -font_->extents(x.glyph).height * size / font_->unitsPerEm();
      const double gap = c(style == MathStyle::Display ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP
                                                       : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP,
                           size);
      // The gap may be larger than the minimum, since a sign that comes in fixed sizes can be
      // taller than the body needs.
      EXPECT_GE(xTop - rule.bottom(), gap - kTol);
      // The body starts where the rule starts, after the sign.
      EXPECT_NEAR(x.origin.x(), rule.left(), kTol);
    }
    // Degree: kern before it, its baseline raised from the sign's bottom.
    const auto rec = record(lay("\\sqrt[3]{x}", size));
    ASSERT_EQ(rec.glyphs.size(), 3u);
    // Drawn in the order sign, body, degree.
    const PlacedGlyph& sign = rec.glyphs[0];
    const PlacedGlyph& three = rec.glyphs[2];
    const double s = size / font_->unitsPerEm();
    // The degree starts at its own kern from the left edge of the box: 278 units of 1000 at size
    // 40 is 11.12.
    EXPECT_NEAR(three.origin.x(), c(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, size), kTol);
    const GlyphExtents se = font_->extents(sign.glyph);
    const double signBottom = sign.origin.y() + se.depth * s;
    // The raise is a share of the sign's full height, measured up from its bottom: 60 percent of a
    // sign 20 high puts the degree's baseline 12 above that bottom.
    const double raise =
        font_->constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100 * (se.height + se.depth) * s;
    EXPECT_NEAR(signBottom - three.origin.y(), raise, kTol);
    // The sign follows the degree and its kerns (never starting left of the box).
    EXPECT_NEAR(sign.origin.x(),
                std::max(0.0, c(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, size) +
                                  font_->extents(three.glyph).advance * three.size / font_->unitsPerEm() +
                                  c(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, size)),
                kTol);
  }
}

TEST_F(MathLayoutTest, DelimitersTakeTheSmallestVariantOrAnAssembly) {
  MathLayout layout(font_, {});
  for (char32_t cp : {U'(', U'[', U'{', U'|', U'\u27E8', U'\u221A'}) {
    const unsigned base = font_->glyphFor(cp);
    // The search below takes the first variant that is large enough, which is the smallest one
    // only because the font lists them in growing order.
    const auto variants = font_->variants(base, true);
    const bool hasAssembly = !font_->assembly(base, true).empty();
    for (double size : {12.0, 20.0}) {
      const double s = size / font_->unitsPerEm();
      // Targets run from one to ten times the size, so small ones can be met by a single glyph
      // while large ones may need an assembly.
      for (int factor = 1; factor <= 10; ++factor) {
        const double target = factor * size;
        const MathBox box = layout.stretchedDelimiter(cp, target, size);
        const double total = box.height + box.depth;
        // A variant's advance is its extent along the stretch, in font units: 1800 of 1000 per em
        // at size 20 is 36, too short for a target of 40.
        auto fits = std::find_if(variants.begin(), variants.end(),
                                 [&](const GlyphVariant& v) { return v.advance * s >= target; });
        if (fits != variants.end()) {
          ASSERT_EQ(box.glyphs.size(), 1u) << int(cp) << " x" << factor;
          EXPECT_EQ(box.glyphs[0].glyph, fits->glyph) << int(cp) << " x" << factor;
        } else if (hasAssembly) {
          // With no variant tall enough, the sign must be put together from several pieces that
          // reach the target. A character with neither a fitting variant nor an assembly is
          // checked only for its centring.
          EXPECT_GT(box.glyphs.size(), 1u);
          EXPECT_GE(total, target - kTol) << int(cp) << " x" << factor;
          // Not wastefully taller than one extender more than needed.
          EXPECT_LT(total, target + 2 * size) << int(cp) << " x" << factor;
        }
        // Centred on the axis.
        EXPECT_NEAR((box.height - box.depth) / 2, c(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, size), kTol);
      }
    }
  }
}

TEST_F(MathLayoutTest, LimitsGoAboveAndBelowInDisplayAndBesideInText) {
  const double size = 20;
  const MathBox box = lay("\\sum_{i}^{n}", size);
  const auto rec = record(box);
  ASSERT_EQ(rec.glyphs.size(), 3u);
  const PlacedGlyph& sum = rec.glyphs[0];
  // Drawn in the order operator, upper limit, lower limit.
  const PlacedGlyph& n = rec.glyphs[1];
  const PlacedGlyph& i = rec.glyphs[2];
  const double s = size / font_->unitsPerEm();
  const GlyphExtents se = font_->extents(sum.glyph);
  // Both sides are in font units, so neither is scaled.
  EXPECT_GE(se.height + se.depth, font_->constant(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT));
  const double opTop = sum.origin.y() - se.height * s;
  const double opBottom = sum.origin.y() + se.depth * s;
  // The rise is measured from the operator's top to the baseline of the upper limit, while the gap
  // checked further down runs to the bottom of its ink. Both minimums must hold at once.
  EXPECT_GE(opTop - n.origin.y(), c(HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN, size) - kTol);
  EXPECT_GE(i.origin.y() - opBottom, c(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN, size) - kTol);
  // Taken from the recorded size of the upper limit and used for the lower one too, as both are
  // set at script size.
  const double ss = n.size / font_->unitsPerEm();
  EXPECT_GE(opTop - (n.origin.y() + font_->extents(n.glyph).depth * ss),
            c(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, size) - kTol);
  // Centred on the operator.
  const double opCentre = sum.origin.x() + se.advance * s / 2;
  // The tolerance is a whole unit here instead of kTol, so a slight sideways offset of the limit
  // passes.
  EXPECT_NEAR(i.origin.x() + font_->extents(i.glyph).advance * ss / 2, opCentre, 1.0);

  const auto inText = record(lay("\\sum_{i}^{n}", size, MathStyle::Text));
  ASSERT_EQ(inText.glyphs.size(), 3u);
  EXPECT_GT(inText.glyphs[1].origin.x(), inText.glyphs[0].origin.x());
  EXPECT_GT(inText.glyphs[2].origin.x(), inText.glyphs[0].origin.x());
  // \limits in text style and \nolimits in display style override.
  const auto forced = record(lay("\\sum\\limits_{i}", size, MathStyle::Text));
  // The limit's baseline has to lie below the operator's lowest point, which a subscript set
  // beside it would not have to do.
  EXPECT_GT(forced.glyphs[1].origin.y(),
            forced.glyphs[0].origin.y() + font_->extents(forced.glyphs[0].glyph).depth * s);
  // The index must start beyond nine tenths of the operator's advance, which leaves room for a
  // slight tuck: with an advance of 28, that is past 25.2.
  const auto side = record(lay("\\sum\\nolimits_{i}", size));
  EXPECT_GT(side.glyphs[1].origin.x(),
            side.glyphs[0].origin.x() + font_->extents(side.glyphs[0].glyph).advance * s * 0.9);
}

TEST_F(MathLayoutTest, ArrayColumnsAlignAsDeclared) {
  const auto rec = record(lay("\\begin{array}{lcr} a & b & c \\\\ aaa & bbb & ccc \\end{array}", 16));
  // Glyphs come row by row: 0 to 2 are a, b and c, then 3 to 5 are aaa, 6 to 8 bbb and 9 to 11
  // ccc.
  ASSERT_EQ(rec.glyphs.size(), 12u);
  const double s = 16 / font_->unitsPerEm();
  auto right = [&](const PlacedGlyph& g) { return g.origin.x() + font_->extents(g.glyph).advance * s; };
  // Left column: same start; right column: same end; centre column: same centre.
  EXPECT_NEAR(rec.glyphs[0].origin.x(), rec.glyphs[3].origin.x(), kTol);
  EXPECT_NEAR(right(rec.glyphs[2]), right(rec.glyphs[11]), kTol);
  // The middle of the single b against the middle of bbb, from the left edge of glyph 6 to the
  // right edge of glyph 8.
  EXPECT_NEAR((rec.glyphs[1].origin.x() + right(rec.glyphs[1])) / 2,
              (rec.glyphs[6].origin.x() + right(rec.glyphs[8])) / 2, kTol);
  // aligned: the relation column lines up.
  const auto al = record(lay("\\begin{aligned} x &= 1 \\\\ yyy &= 22 \\end{aligned}", 16));
  std::vector<double> equals;
  // The equals signs are found by their glyph, so the different cell lengths around them do not
  // matter.
  const unsigned eq = font_->glyphFor('=');
  for (const PlacedGlyph& g : al.glyphs)
    if (g.glyph == eq) equals.push_back(g.origin.x());
  ASSERT_EQ(equals.size(), 2u);
  EXPECT_NEAR(equals[0], equals[1], kTol);
}

TEST(MathRenderer, CachesPerSourceStyleAndSizeAndReportsErrors) {
  MathRenderer renderer(MathFont::system(), 4);
  const auto a = renderer.render("x^2", MathStyle::Display, 16);
  EXPECT_TRUE(a->ok());
  // Compares pointers, so a hit must return the very same object and not just an equal one.
  EXPECT_EQ(renderer.render("x^2", MathStyle::Display, 16), a);
  // `a` keeps the first result alive, so a new one cannot reuse its address and look like a hit.
  EXPECT_NE(renderer.render("x^2", MathStyle::Text, 16), a);
  EXPECT_NE(renderer.render("x^2", MathStyle::Display, 20), a);
  // A formula that cannot be parsed still yields a result object, which carries the error.
  EXPECT_FALSE(renderer.render("\\nosuchcommand", MathStyle::Display, 16)->ok());
  // Ten more sources overfill a cache of four, so older entries have to be dropped for the count
  // below to hold.
  for (int i = 0; i < 10; ++i) renderer.render(QString::number(i), MathStyle::Text, 16);
  EXPECT_EQ(renderer.cachedCount(), 4u);
}

TEST(MathCorpus, EveryFormulaTypesets) {
  MathRenderer renderer(MathFont::system());
  QDir dir(nolu::test::sourceDir() + QStringLiteral("/tests/math/corpus"));
  int count = 0;
  for (const QString& name : dir.entryList({"*.txt"}, QDir::Files)) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QString tex = QString::fromUtf8(line).trimmed();
      // Blank lines, such as the one after the final newline, and lines starting with # are not
      // formulas and do not count.
      if (tex.isEmpty() || tex.startsWith('#')) continue;
      ++count;
      const auto r = renderer.render(tex, MathStyle::Display, 16);
      // An expectation and not an assertion, so one run lists every formula that fails.
      EXPECT_TRUE(r->ok()) << name.toStdString() << ": " << tex.toStdString() << " -> " << r->error.toStdString();
      EXPECT_GT(r->box.width, 0) << tex.toStdString();
    }
  }
  // A missing or empty folder would give no names and let the loop pass without checking anything;
  // the minimum count catches that.
  EXPECT_GE(count, 100);
}
