#pragma once

#include <QColor>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace nolu::math {

// TeX's atom classes; they pick the space between neighbours.
enum class AtomClass { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

enum class LimitsMode { Auto, Limits, NoLimits };

struct MathNode;
using MathList = std::vector<MathNode>;

// One item of a parsed formula. A tagged record rather than a class tree:
// the parser builds it once and the layout reads it.
struct MathNode {
  enum class Kind {
    Symbol,     // text: one or more code points drawn from the math font
    Group,      // children
    Fraction,   // a = numerator, b = denominator
    Scripts,    // base (nucleus), sub (a), sup (b); either may be empty
    Radical,    // a = body, b = degree (may be empty)
    LeftRight,  // children; delims: left, middles..., right
    Accent,     // a = body; text = accent code point; wide/stretchy in flag
    OverUnder,  // a = body, b = the script; text: the stretchy glyph or empty
    Space,      // amount in mu
    Text,       // text drawn with the UI font
    Color,      // children drawn in color
    Array,      // rows of cells, columns' alignment in text
    Style,      // children in a fixed style (styleIndex)
    Not,        // a = the negated symbol
    Cancel,     // a = body
    Rule,       // a horizontal bar over or under a (overline, underline)
  };
  Kind kind = Kind::Symbol;
  AtomClass cls = AtomClass::Ord;
  QString text;
  MathList children;
  std::shared_ptr<MathList> a;
  std::shared_ptr<MathList> b;
  std::shared_ptr<MathList> nucleus;
  std::vector<std::vector<MathList>> rows;
  std::vector<QString> delims;
  QColor color;
  double amount = 0;
  LimitsMode limits = LimitsMode::Auto;
  int styleIndex = -1;   // Style: 0 display, 1 text, 2 script, 3 scriptscript; Fraction: forced style
  bool flag = false;     // Fraction: no rule (binom); Accent: wide; OverUnder/Rule: under
  bool largeOp = false;  // Symbol: a big operator that grows in display style
};

// The outcome of a parse: the list, or an error message (the caller then
// shows the source text).
struct ParsedFormula {
  MathList list;
  QString tag;  // the \tag text, empty when none
  QString error;
  bool ok() const { return error.isEmpty(); }
};

struct ParseLimits {
  int maxDepth = 64;
  int maxNodes = 4000;
  int maxSourceLength = 20000;
};

ParsedFormula parseMath(const QString& source, const ParseLimits& limits = {});

}  // namespace nolu::math
