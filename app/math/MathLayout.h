#pragma once

#include "math/MathBox.h"
#include "math/MathFont.h"
#include "math/MathNode.h"

#include <QColor>
#include <QFont>
#include <memory>

namespace nolu::math {

enum class MathStyle { Display = 0, Text = 1, Script = 2, ScriptScript = 3 };

struct MathLayoutOptions {
  double fontSize = 16;  // pixels
  MathStyle style = MathStyle::Display;
  QColor color = Qt::black;
  QFont textFont;  // \text and characters the math font lacks (CJK)
};

// Lays out a parsed formula after TeX's rules for math, with the lengths
// taken from the font's MATH table. Never throws; box counts are bounded by
// the parser's node limit.
class MathLayout {
 public:
  MathLayout(std::shared_ptr<const MathFont> font, MathLayoutOptions options);

  MathBox layout(const ParsedFormula& formula) const;
  MathBox layout(const MathList& list) const;

  // Pieces the tests check against the font.
  // A vertical delimiter covering at least `target` pixels (height + depth),
  // centred on the math axis.
  MathBox stretchedDelimiter(char32_t codePoint, double target, double size) const;

 private:
  struct Ctx {
    int style;  // MathStyle
    bool cramped;
    QColor color;
  };
  double sizeOf(const Ctx& c) const;
  double k(const Ctx& c) const { return sizeOf(c) / font_->unitsPerEm(); }
  double cst(hb_ot_math_constant_t which, const Ctx& c) const { return font_->constant(which) * k(c); }
  static Ctx sup(const Ctx& c);
  static Ctx sub(const Ctx& c);
  static Ctx num(const Ctx& c);
  static Ctx den(const Ctx& c);

  MathBox list(const MathList& l, const Ctx& c, bool leadingOrd = false) const;
  MathBox node(const MathNode& n, const Ctx& c) const;
  MathBox glyphBox(unsigned glyph, double size, const QColor& color) const;
  MathBox symbol(const MathNode& n, const Ctx& c) const;
  MathBox textBox(const QString& text, double size, const QColor& color) const;
  MathBox fraction(const MathNode& n, const Ctx& c) const;
  MathBox scripts(const MathNode& n, const Ctx& c) const;
  MathBox limits(const MathBox& base, const MathList* over, const MathList* under, const Ctx& c, double italic) const;
  MathBox radical(const MathNode& n, const Ctx& c) const;
  MathBox leftRight(const MathNode& n, const Ctx& c) const;
  MathBox accent(const MathNode& n, const Ctx& c) const;
  MathBox overUnder(const MathNode& n, const Ctx& c) const;
  MathBox rule(const MathNode& n, const Ctx& c) const;
  MathBox array(const MathNode& n, const Ctx& c) const;
  MathBox decorated(const MathNode& n, const Ctx& c) const;
  MathBox negated(const MathNode& n, const Ctx& c) const;
  MathBox delimiter(const QString& d, double target, const Ctx& c) const;
  MathBox stretchHorizontal(char32_t cp, double width, const Ctx& c) const;
  MathBox assemble(const std::vector<AssemblyPart>& parts, double target, bool vertical, double size,
                   const QColor& color) const;
  bool isLimitsOp(const MathNode& n, const Ctx& c) const;

  std::shared_ptr<const MathFont> font_;
  MathLayoutOptions options_;
};

// Adds the spaces between atoms of the given classes, in mu (TeX's table);
// script styles drop the conditional ones.
int interAtomSpace(AtomClass left, AtomClass right, bool scriptStyle);

}  // namespace nolu::math
