/*
 * Turns a parsed formula into a MathBox by walking its node tree, following TeX's rules with the
 * measures of the font's MATH table. list() sets a row of atoms with the spacing between them,
 * node() picks the method for one atom, and most of those methods call list() again for their
 * parts. A Ctx carries style, cramping and colour downwards; extents and drawing items come back
 * up in the boxes. Because place() moves items without touching extents, each method sets the
 * width, height and depth of its result itself. In offsets y grows downwards, so raising a part
 * means a negative dy.
 */
#include "math/MathLayout.h"

#include "math/MathSymbols.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace nolu::math {

namespace {

using K = MathNode::Kind;

// Joins a surrogate pair into one code point and gives 0 for an empty string. Further characters
// are ignored, so a delimiter or accent is known by its first one.
char32_t firstCodePoint(const QString& s) {
  if (s.isEmpty()) return 0;
  if (s.size() >= 2 && s[0].isHighSurrogate()) return QChar::surrogateToUcs4(s[0], s[1]);
  return s[0].unicode();
}

bool singleCodePoint(const QString& s) { return s.size() == 1 || (s.size() == 2 && s[0].isHighSurrogate()); }

// The class decides the space around an atom. Scripts on a single nucleus atom take that atom's
// class, so a sum with limits still spaces as an operator and a relation with a superscript still
// as a relation.
AtomClass classOf(const MathNode& n) {
  switch (n.kind) {
    case K::Symbol:
    case K::Group:
    case K::OverUnder:
    case K::Not:
      return n.cls;
    case K::Scripts:
      return n.nucleus && n.nucleus->size() == 1 ? classOf(n.nucleus->front()) : n.cls;
    case K::Fraction:
    case K::LeftRight:
      return AtomClass::Inner;
    default:
      return AtomClass::Ord;
  }
}

}  // namespace

// Gives the space in mu, an eighteenth of the font size. Ord next to Bin holds -4, which yields 4
// in display and text style and 0 in the script styles, while Ord next to Op holds 3 and yields 3
// in all of them.
int interAtomSpace(AtomClass left, AtomClass right, bool scriptStyle) {
  // Rows: left class; columns: right class (Ord Op Bin Rel Open Close Punct
  // Inner). Positive: always; negative: not in script styles.
  static const int table[8][8] = {
      {0, 3, -4, -5, 0, 0, 0, -3},      // Ord
      {3, 3, 0, -5, 0, 0, 0, -3},       // Op
      {-4, -4, 0, 0, -4, 0, 0, -4},     // Bin
      {-5, -5, 0, 0, -5, 0, 0, -5},     // Rel
      {0, 0, 0, 0, 0, 0, 0, 0},         // Open
      {0, 3, -4, -5, 0, 0, 0, -3},      // Close
      {-3, -3, 0, -3, -3, -3, -3, -3},  // Punct
      {-3, 3, -4, -5, -3, 0, -3, -3},   // Inner
  };
  // The enum values index the table directly, so the order of AtomClass has to match the rows and
  // columns.
  const int v = table[static_cast<int>(left)][static_cast<int>(right)];
  if (v < 0) return scriptStyle ? 0 : -v;
  return v;
}

MathLayout::MathLayout(std::shared_ptr<const MathFont> font, MathLayoutOptions options)
    : font_(std::move(font)), options_(std::move(options)) {
  // Keeps the size positive and bounded, since all other measures are scaled from it.
  options_.fontSize = std::clamp(options_.fontSize, 1.0, 512.0);
}

// Styles run 0 display, 1 text, 2 script, 3 script of script. The font gives the two script sizes
// as percentages: 70 at a font size of 20 makes 14. Display and text share the full size and
// differ in spacing, limits and shifts.
double MathLayout::sizeOf(const Ctx& c) const {
  if (c.style == 2) return options_.fontSize * font_->constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
  if (c.style == 3)
    return options_.fontSize * font_->constant(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
  return options_.fontSize;
}

// Scripts jump to style 2 from display or text and to 3 from there on, whereas fraction parts go
// down one step at a time, so a numerator in a display formula is still full size. Subscripts and
// denominators turn cramping on, which lowers the superscripts inside them; superscripts and
// numerators inherit it.
MathLayout::Ctx MathLayout::sup(const Ctx& c) { return {c.style <= 1 ? 2 : 3, c.cramped, c.color}; }
MathLayout::Ctx MathLayout::sub(const Ctx& c) { return {c.style <= 1 ? 2 : 3, true, c.color}; }
MathLayout::Ctx MathLayout::num(const Ctx& c) { return {std::min(c.style + 1, 3), c.cramped, c.color}; }
MathLayout::Ctx MathLayout::den(const Ctx& c) { return {std::min(c.style + 1, 3), true, c.color}; }

MathBox MathLayout::layout(const ParsedFormula& formula) const {
  MathBox box = layout(formula.list);
  if (!formula.tag.isEmpty()) {
    // The tag sits a quad to the right, in upright text.
    const MathBox tag = textBox(formula.tag, options_.fontSize, options_.color);
    // With a formula 100 wide and a font size of 20 the tag starts at 120. Both share the
    // baseline.
    const double x = box.width + options_.fontSize;
    box.place(tag, x, 0);
    box.width = x + tag.width;
    box.height = std::max(box.height, tag.height);
    box.depth = std::max(box.depth, tag.depth);
  }
  return box;
}

// The outermost list starts uncramped; cramping is switched on further down by the parts that need
// it.
MathBox MathLayout::layout(const MathList& l) const {
  return list(l, Ctx{static_cast<int>(options_.style), false, options_.color});
}

// Works in three passes: flatten the nodes into items, correct the classes of binary operators,
// then place the boxes from left to right. The corrections have to be finished before placing,
// because an operator's class can depend on the atom after it. leadingOrd acts as if an empty
// ordinary atom stood before the first item.
MathBox MathLayout::list(const MathList& l, const Ctx& c, bool leadingOrd) const {
  // Colour and style switches apply to the rest of their group: flatten them
  // into one run of atoms so spacing sees across them.
  struct Item {
    // Points into the caller's tree, which therefore has to outlive this call.
    const MathNode* node;
    Ctx ctx;
    AtomClass cls;
  };
  std::vector<Item> items;
  auto flatten = [&](auto&& self, const MathList& nodes, const Ctx& ctx) -> void {
    for (const MathNode& n : nodes) {
      // A colour with zero alpha is not flattened; it stays one item that node() lays out as a
      // group of its own.
      if (n.kind == K::Color && n.color.alpha() != 0) {
        self(self, n.children, Ctx{ctx.style, ctx.cramped, n.color});
      } else if (n.kind == K::Style) {
        // Cramping survives a style switch that names the current style; a change to another style
        // starts uncramped.
        self(self, n.children, Ctx{n.styleIndex, ctx.style == n.styleIndex ? ctx.cramped : false, ctx.color});
      } else {
        items.push_back({&n, ctx, classOf(n)});
      }
    }
  };
  flatten(flatten, l, c);

  // A binary operator with nothing to bind on either side is ordinary.
  AtomClass prev = leadingOrd ? AtomClass::Ord : AtomClass::Open;
  bool havePrev = leadingOrd;
  int prevIndex = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    // Explicit spaces have no class: the atoms on both sides of one still count as neighbours,
    // here and in the placing loop.
    if (items[i].node->kind == K::Space) continue;
    AtomClass& cls = items[i].cls;
    // In "-x" the minus comes first and in "a=-x" it follows a relation, so both become ordinary
    // and lose the space around them. In "a-x" it follows an ordinary atom and stays binary.
    if (cls == AtomClass::Bin) {
      if (!havePrev || prev == AtomClass::Bin || prev == AtomClass::Op || prev == AtomClass::Rel ||
          prev == AtomClass::Open || prev == AtomClass::Punct)
        cls = AtomClass::Ord;
    }
    // The same from the other side: in "(a+)" the plus is already accepted as binary when the
    // closing parenthesis turns it back.
    if (prevIndex >= 0 && items[prevIndex].cls == AtomClass::Bin &&
        (cls == AtomClass::Rel || cls == AtomClass::Close || cls == AtomClass::Punct))
      items[prevIndex].cls = AtomClass::Ord;
    prev = cls;
    havePrev = true;
    prevIndex = static_cast<int>(i);
  }
  // An operator at the very end has no right operand either.
  if (prevIndex >= 0 && items[prevIndex].cls == AtomClass::Bin) items[prevIndex].cls = AtomClass::Ord;

  MathBox out;
  // With leadingOrd the first atom is not treated as first, so it gets its space against last,
  // which starts as Ord: a leading "=" is moved right by 5 mu.
  bool first = !leadingOrd;
  AtomClass last = AtomClass::Ord;
  for (const Item& it : items) {
    // The mu follows the atom's own size, so a gap shrinks with the style of the atom on its
    // right.
    const double mu = sizeOf(it.ctx) / 18;
    if (it.node->kind == K::Space) {
      out.width += it.node->amount * mu;
      continue;
    }
    // The space depends on the corrected classes and on the style of the right-hand atom.
    if (!first) out.width += interAtomSpace(last, it.cls, it.ctx.style >= 2) * mu;
    MathBox b = node(*it.node, it.ctx);
    out.place(b, out.width, 0);
    // A big operator's advance already holds its italic correction.
    const double italic = it.cls == AtomClass::Op ? 0 : b.italic;
    out.width += b.width + italic;
    out.height = std::max(out.height, b.height);
    out.depth = std::max(out.depth, b.depth);
    // The correction is taken out of the width again and handed up in italic, so that scripts()
    // can put a superscript after it and a subscript before it. In a longer row it has become
    // plain width by now, and the row's italic stays 0.
    if (items.size() == 1) {
      // A lone glyph keeps its italic correction for scripts.
      out.width -= italic;
      out.italic = b.italic;
    }
    last = it.cls;
    first = false;
  }
  return out;
}

// Lays out one atom. list() adds the width of a Space itself and flattens Style nodes, so neither
// arrives here from there. A kind without a case gives an empty box.
MathBox MathLayout::node(const MathNode& n, const Ctx& c) const {
  switch (n.kind) {
    case K::Symbol:
      return symbol(n, c);
    case K::Group:
      return list(n.children, c);
    case K::Fraction:
      return fraction(n, c);
    case K::Scripts:
      return scripts(n, c);
    case K::Radical:
      return radical(n, c);
    case K::LeftRight:
      return leftRight(n, c);
    case K::Accent:
      return accent(n, c);
    case K::OverUnder:
      return overUnder(n, c);
    case K::Space: {
      MathBox b;
      b.width = n.amount * sizeOf(c) / 18;
      return b;
    }
    case K::Text:
      return textBox(n.text, sizeOf(c), c.color);
    case K::Color:
      return list(n.children, Ctx{c.style, c.cramped, n.color});
    case K::Array:
      return array(n, c);
    case K::Style:
      return list(n.children, Ctx{n.styleIndex, false, c.color});
    case K::Not:
      return negated(n, c);
    case K::Cancel:
      return decorated(n, c);
    case K::Rule:
      return rule(n, c);
  }
  return {};
}

// s converts font units to pixels: with 1000 units per em and a size of 20, an advance of 500 is
// 10 pixels wide. The italic correction is reported beside the width, not within it, and the
// caller decides whether to add it.
MathBox MathLayout::glyphBox(unsigned glyph, double size, const QColor& color) const {
  const double s = size / font_->unitsPerEm();
  const GlyphExtents e = font_->extents(glyph);
  MathBox b;
  b.width = e.advance * s;
  b.height = e.height * s;
  b.depth = e.depth * s;
  b.italic = font_->italicCorrection(glyph) * s;
  b.glyphs.push_back({glyph, QPointF(0, 0), size, color});
  return b;
}

// Used for text and for characters the math font lacks. Height and depth are the font's ascent and
// descent rather than the ink of this text, so all strings of one size get the same extents.
MathBox MathLayout::textBox(const QString& text, double size, const QColor& color) const {
  QFont f = options_.textFont;
  // QFont takes whole pixel sizes above zero, so small script sizes are rounded and held at 1 or
  // more.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  const QFontMetricsF fm(f);
  MathBox b;
  b.width = fm.horizontalAdvance(text);
  b.height = fm.ascent();
  b.depth = fm.descent();
  b.texts.push_back({text, QPointF(0, 0), f, color});
  return b;
}

MathBox MathLayout::symbol(const MathNode& n, const Ctx& c) const {
  const double size = sizeOf(c);
  if (n.amount > 0) {  // \big and friends: a delimiter of a fixed size
    // The target is measured in the base font size and not in the current style, so a fixed-size
    // delimiter asks for the same height inside a script.
    if (n.text.isEmpty()) return {};
    return delimiter(n.text, n.amount * options_.fontSize, c);
  }
  if (!singleCodePoint(n.text)) {
    // A named operator or several characters: upright glyphs in a row.
    MathBox out;
    // Goes through code points rather than QChars, so characters outside the basic plane stay
    // whole. An empty text runs no round and gives an empty box.
    for (char32_t cp : n.text.toUcs4()) {
      const unsigned g = font_->glyphFor(cp);
      MathBox b = g ? glyphBox(g, size, c.color) : textBox(QString::fromUcs4(&cp, 1), size, c.color);
      out.place(b, out.width, 0);
      out.width += b.width;
      out.height = std::max(out.height, b.height);
      out.depth = std::max(out.depth, b.depth);
    }
    return out;
  }
  const char32_t cp = firstCodePoint(n.text);
  unsigned g = font_->glyphFor(cp);
  if (!g) return textBox(n.text, size, c.color);
  if (n.largeOp) {
    if (c.style == 0) {
      // Display operators take the first variant tall enough.
      const double minHeight = cst(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT, c) / k(c);
      // Variant advances are in font units, which is why the minimum was divided by k(c) first.
      // HarfBuzz lists them in the font's order, from small to large, so if none is tall enough
      // the last one is kept, and without variants g stays the base glyph.
      for (const GlyphVariant& v : font_->variants(g, true)) {
        g = v.glyph;
        if (v.advance >= minHeight) break;
      }
    }
    MathBox b = glyphBox(g, size, c.color);
    // Centred on the axis.
    const double shift = (b.height - b.depth) / 2 - cst(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, c);
    MathBox out;
    out.place(b, 0, shift);
    out.width = b.width;
    out.height = b.height - shift;
    out.depth = b.depth + shift;
    out.italic = b.italic;
    return out;
  }
  return glyphBox(g, size, c.color);
}

// Builds a large glyph from parts: choose the number of extender repeats, list the parts in order,
// then overlap them to come down to the target. The font lists the parts from bottom to top or
// from left to right, and that order is kept.
MathBox MathLayout::assemble(const std::vector<AssemblyPart>& parts, double target, bool vertical, double size,
                             const QColor& color) const {
  const double s = size / font_->unitsPerEm();
  const double minOverlap = font_->minConnectorOverlap(vertical) * s;
  // The fewest extender repeats that reach the target with the least overlap.
  double fixedLen = 0, extLen = 0;
  int fixedCount = 0, extCount = 0;
  for (const AssemblyPart& p : parts) {
    if (p.extender) {
      extLen += p.fullAdvance * s;
      ++extCount;
    } else {
      fixedLen += p.fullAdvance * s;
      ++fixedCount;
    }
  }
  int repeats = 0;
  auto lengthWith = [&](int r) {
    // Neighbouring parts share one overlap, so n parts lose n - 1 of them. With two fixed parts of
    // 5, one extender of 4 and a least overlap of 1 the length is 9 + 3r, so a target of 20 needs
    // r = 4, which gives 21.
    const int count = fixedCount + r * extCount;
    return fixedLen + r * extLen - std::max(0, count - 1) * minOverlap;
  };
  if (extCount > 0) {
    // Bounded: a formula's height is bounded by its node count, and this
    // keeps a hostile target from drawing thousands of glyphs.
    while (repeats < 200 && lengthWith(repeats) < target) ++repeats;
  }
  // Each extender is repeated on the spot, so a brace with two of them grows equally on both sides
  // of its middle piece.
  std::vector<AssemblyPart> seq;
  for (const AssemblyPart& p : parts) {
    if (p.extender)
      for (int r = 0; r < repeats; ++r) seq.push_back(p);
    else
      seq.push_back(p);
  }
  const int joints = std::max<int>(0, static_cast<int>(seq.size()) - 1);
  // In the example above six parts have five joints and 1 too much, so each joint gets 0.2 more
  // overlap and the total comes to exactly 20.
  const double full = lengthWith(repeats);
  // Spread the excess over the joints, never past a connector's length.
  double extra = joints > 0 ? std::max(0.0, full - target) / joints : 0;
  std::vector<double> pos(seq.size());
  double at = 0;
  for (size_t i = 0; i < seq.size(); ++i) {
    if (i > 0) {
      // Two parts can slide over each other no further than the shorter of the connectors that
      // meet. Where that stops the extra overlap, the result ends up longer than the target. The
      // outer max keeps the clamp's upper bound from falling below its lower one, which std::clamp
      // does not allow.
      const double maxOverlap = std::min(seq[i - 1].endConnector, seq[i].startConnector) * s;
      const double overlap = std::clamp(minOverlap + extra, minOverlap, std::max(minOverlap, maxOverlap));
      at -= overlap;
    }
    pos[i] = at;
    at += seq[i].fullAdvance * s;
  }
  MathBox out;
  if (vertical) {
    // Parts run bottom to top; the box's baseline is its bottom for now.
    double width = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
      const GlyphExtents e = font_->extents(seq[i].glyph);
      const double bottom = pos[i];
      // A glyph's ink reaches e.depth below its origin, so the origin is raised by that much for
      // the ink to start exactly at bottom. The minus turns the upward distance into a downward y.
      out.glyphs.push_back({seq[i].glyph, QPointF(0, -(bottom + e.depth * s)), size, color});
      width = std::max(width, e.advance * s);
    }
    out.width = width;
    out.height = at;
    out.depth = 0;
  } else {
    double height = 0, depth = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
      const GlyphExtents e = font_->extents(seq[i].glyph);
      out.glyphs.push_back({seq[i].glyph, QPointF(pos[i], 0), size, color});
      height = std::max(height, e.height * s);
      depth = std::max(depth, e.depth * s);
    }
    out.width = at;
    out.height = height;
    out.depth = depth;
  }
  return out;
}

// Finds a delimiter of at least the target height, trying the font's variants first, then the base
// glyph, then an assembly, and otherwise the last variant. The result is centred on the math axis.
// A character the math font lacks comes back as plain text, neither stretched nor centred.
MathBox MathLayout::stretchedDelimiter(char32_t codePoint, double target, double size) const {
  Ctx c{1, false, options_.color};
  const double s = size / font_->unitsPerEm();
  const double axis = font_->constant(HB_OT_MATH_CONSTANT_AXIS_HEIGHT) * s;
  const unsigned base = font_->glyphFor(codePoint);
  MathBox b;
  if (!base) return textBox(QString::fromUcs4(&codePoint, 1), size, c.color);
  unsigned chosen = base;
  bool found = false;
  for (const GlyphVariant& v : font_->variants(base, true)) {
    chosen = v.glyph;
    if (v.advance * s >= target) {
      found = true;
      break;
    }
  }
  const GlyphExtents e0 = font_->extents(base);
  // Matters for a font that lists no variants for this character: the base glyph may be tall
  // enough as it is.
  if (!found && (e0.height + e0.depth) * s >= target) {
    chosen = base;
    found = true;
  }
  if (!found) {
    const auto parts = font_->assembly(base, true);
    if (!parts.empty()) {
      b = assemble(parts, target, true, size, c.color);
    } else {
      b = glyphBox(chosen, size, c.color);
    }
  } else {
    b = glyphBox(chosen, size, c.color);
  }
  // Centre on the axis.
  const double total = b.height + b.depth;
  // The centre lies (height - depth) / 2 above the baseline and belongs at the axis. After the
  // move, half of the total lies above the axis and half below it, which gives the extents set
  // further down.
  const double shift = (b.height - b.depth) / 2 - axis;  // move down by this
  MathBox out;
  out.place(b, 0, shift);
  out.width = b.width;
  out.height = total / 2 + axis;
  out.depth = total / 2 - axis;
  return out;
}

MathBox MathLayout::delimiter(const QString& d, double target, const Ctx& c) const {
  // An empty delimiter draws nothing but still takes up some width.
  if (d.isEmpty()) {
    MathBox b;
    b.width = 0.12 * sizeOf(c);  // TeX's null delimiter space
    return b;
  }
  MathBox b = stretchedDelimiter(firstCodePoint(d), target, sizeOf(c));
  // stretchedDelimiter() colours its glyphs with the base colour, so the colour of the current
  // group is put on afterwards.
  for (PlacedGlyph& g : b.glyphs) g.color = c.color;
  return b;
}

MathBox MathLayout::fraction(const MathNode& n, const Ctx& outer) const {
  Ctx c = outer;
  // A styleIndex of 0 or more fixes the fraction's own style whatever surrounds it; a negative one
  // inherits. This comes before num() and den(), so the parts follow the fixed style.
  if (n.styleIndex >= 0) c = Ctx{n.styleIndex, outer.cramped, outer.color};
  const bool display = c.style == 0;
  const MathBox top = list(*n.a, num(c));
  const MathBox bottom = list(*n.b, den(c));
  const double axis = cst(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, c);
  double u, v, thickness = 0;
  if (!n.flag) {
    thickness = cst(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, c);
    const double numShift = cst(display ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP
                                        : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP,
                                c);
    const double denShift = cst(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                                        : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN,
                                c);
    const double numGap = cst(display ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN
                                      : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN,
                              c);
    const double denGap = cst(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN
                                      : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN,
                              c);
    // The font's shift holds unless the part would come too near the rule. With the axis at 5,
    // thickness 1, gap 2 and a numerator depth of 3, u is at least 10.5: the numerator then ends
    // 7.5 above the baseline, 2 above the rule's upper edge at 5.5.
    u = std::max(numShift, axis + thickness / 2 + numGap + top.depth);
    // The mirror image for the denominator: with a height of 8 and the same numbers v is at least
    // 5.5, so its top lies 2.5 above the baseline, 2 under the rule's lower edge at 4.5.
    v = std::max(denShift, bottom.height - (axis - thickness / 2 - denGap));
  } else {
    const double topShift =
        cst(display ? HB_OT_MATH_CONSTANT_STACK_TOP_DISPLAY_STYLE_SHIFT_UP : HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP, c);
    const double bottomShift = cst(display ? HB_OT_MATH_CONSTANT_STACK_BOTTOM_DISPLAY_STYLE_SHIFT_DOWN
                                           : HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN,
                                   c);
    const double gapMin =
        cst(display ? HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_STACK_GAP_MIN, c);
    u = topShift;
    v = bottomShift;
    // The gap runs from the bottom of the upper part to the top of the lower one. With u 10, upper
    // depth 2, lower height 8 and v 4 it is 8 - 4 = 4; if 6 is required, both parts move away by
    // 1.
    const double gap = (u - top.depth) - (bottom.height - v);
    if (gap < gapMin) {
      u += (gapMin - gap) / 2;
      v += (gapMin - gap) / 2;
    }
  }
  const double pad = 0.12 * sizeOf(c);  // TeX's null delimiter space on each side
  const double inner = std::max(top.width, bottom.width);
  MathBox frac;
  // Both parts are centred over the wider one, which also sets the length of the rule.
  frac.place(top, pad + (inner - top.width) / 2, -u);
  frac.place(bottom, pad + (inner - bottom.width) / 2, v);
  if (!n.flag) frac.rects.push_back({QRectF(pad, -(axis + thickness / 2), inner, thickness), c.color});
  frac.width = inner + 2 * pad;
  frac.height = u + top.height;
  frac.depth = v + bottom.depth;
  if (n.delims.size() != 2) return frac;
  // \binom: parentheses of the display or text delimiter size.
  const double target = (display ? 2.39 : 1.01) * sizeOf(c);
  // Delimiters are centred on the axis, so they have to cover the larger half twice. Height 25,
  // depth 10 and the axis at 5 give halves of 20 and 15, hence 40 rather than the plain total of
  // 35.
  const double need = std::max(target, 2 * std::max(frac.height - axis, frac.depth + axis));
  const MathBox l = delimiter(n.delims[0], need, c);
  const MathBox r = delimiter(n.delims[1], need, c);
  MathBox out;
  out.place(l, 0, 0);
  out.place(frac, l.width, 0);
  out.place(r, l.width + frac.width, 0);
  out.width = l.width + frac.width + r.width;
  out.height = std::max({l.height, frac.height, r.height});
  out.depth = std::max({l.depth, frac.depth, r.depth});
  return out;
}

// Tells scripts() whether to set them above and below the base rather than beside it. An explicit
// choice on the operator wins; otherwise limits are used in display style, so a sum in running
// text keeps its scripts at the side.
bool MathLayout::isLimitsOp(const MathNode& n, const Ctx& c) const {
  if (n.kind == K::OverUnder && !n.text.isEmpty()) return true;  // braces take their labels above/below
  if (n.cls != AtomClass::Op || n.kind != K::Symbol) return false;
  if (n.limits == LimitsMode::Limits) return true;
  if (n.limits == LimitsMode::NoLimits) return false;
  return c.style == 0;
}

// Stacks the optional lists over and under the base, all centred in the widest of the three. A
// null list means there is nothing on that side. overUnder() uses it as well, passing an italic of
// 0.
MathBox MathLayout::limits(const MathBox& base, const MathList* over, const MathList* under, const Ctx& c,
                           double italic) const {
  MathBox overBox, underBox;
  if (over) overBox = list(*over, sup(c));
  if (under) underBox = list(*under, sub(c));
  const double width = std::max({base.width, over ? overBox.width : 0, under ? underBox.width : 0});
  MathBox out;
  const double bx = (width - base.width) / 2;
  out.place(base, bx, 0);
  out.height = base.height;
  out.depth = base.depth;
  if (over) {
    // Two minimums compete: the distance from the base's top to the limit's baseline, and the
    // clear gap to the limit's lowest ink. A limit with deep descenders is pushed up by the
    // second.
    const double shift = std::max(cst(HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN, c) + base.height,
                                  base.height + cst(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, c) + overBox.depth);
    // The upper limit leans right by half the italic correction.
    out.place(overBox, (width - overBox.width) / 2 + italic / 2, -shift);
    out.height = shift + overBox.height;
  }
  if (under) {
    const double shift = std::max(cst(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN, c) + base.depth,
                                  base.depth + cst(HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, c) + underBox.height);
    out.place(underBox, (width - underBox.width) / 2 - italic / 2, shift);
    out.depth = shift + underBox.depth;
  }
  out.width = width;
  return out;
}

// n.a is the subscript and n.b the superscript; either may be null. After the branch for limits, u
// and v are worked out as upward and downward shifts, then corrected together if both scripts are
// there.
MathBox MathLayout::scripts(const MathNode& n, const Ctx& c) const {
  const MathNode* single = n.nucleus && n.nucleus->size() == 1 ? &n.nucleus->front() : nullptr;
  if (single && isLimitsOp(*single, c)) {
    MathBox base = node(*single, c);
    // The correction is read before the base is handed on, so that limits() can lean the upper one
    // right and the lower one left.
    const double italic = single->kind == K::Symbol ? base.italic : 0;
    base.italic = 0;
    if (single->kind == K::OverUnder) {
      // \overbrace{..}^{label}: the label goes above the brace.
      const bool under = single->flag;
      return limits(base, under ? nullptr : n.b.get(), under ? n.a.get() : nullptr, c, 0);
    }
    return limits(base, n.b.get(), n.a.get(), c, italic);
  }
  MathBox base = n.nucleus ? list(*n.nucleus, c) : MathBox{};
  const bool glyphBase = single && single->kind == K::Symbol && singleCodePoint(single->text);
  const bool isOp = single && single->cls == AtomClass::Op;
  const double italic = base.italic;
  MathBox supBox, subBox;
  const bool hasSup = n.b != nullptr, hasSub = n.a != nullptr;
  if (hasSup) supBox = list(*n.b, sup(c));
  if (hasSub) subBox = list(*n.a, sub(c));
  // A single character's scripts ignore its height and depth (TeX's rule
  // 18a); anything larger drops them from its edges.
  const double baseHeight = glyphBase && !isOp ? 0 : base.height;
  // A big operator is a single character too, but it keeps its real extents here, so scripts
  // beside a tall integral sit near its ends instead of its middle.
  const double baseDepth = glyphBase && !isOp ? 0 : base.depth;
  double u = 0, v = 0;
  if (hasSup) {
    const double shiftUp =
        cst(c.cramped ? HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED : HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP, c);
    // The largest of three wins: the font's normal shift, the one that keeps the script near the
    // top of a tall base, and the one that holds its lowest ink above the baseline. A script depth
    // of 3 with a required bottom of 4 needs at least 7.
    u = std::max({shiftUp, baseHeight - cst(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX, c),
                  supBox.depth + cst(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, c)});
  }
  if (hasSub) {
    // The same for the subscript, where the last term lowers a tall one until its top is no higher
    // than the font's limit.
    v = std::max({cst(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, c),
                  baseDepth + cst(HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, c),
                  subBox.height - cst(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, c)});
  }
  if (hasSup && hasSub) {
    const double gapMin = cst(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, c);
    const double gap = (u - supBox.depth) - (subBox.height - v);
    if (gap < gapMin) {
      // Raise the superscript up to its limit, then lower the subscript.
      const double supBottomMax = cst(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, c);
      // With a required gap of 4, a gap of 1, the superscript's bottom at 5 and its limit at 7,
      // the superscript rises by 2 and the subscript drops by the remaining 1. A bottom already
      // past the limit gives no raise, and the subscript takes it all.
      const double raise = std::max(0.0, std::min(gapMin - gap, supBottomMax - (u - supBox.depth)));
      u += raise;
      v += gapMin - gap - raise;
    }
  }
  const double space = cst(HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, c);
  MathBox out;
  out.place(base, 0, 0);
  out.height = base.height;
  out.depth = base.depth;
  double right = base.width;
  if (hasSup) {
    // Superscripts sit after the italic correction; on a big operator the
    // advance holds it and the subscript tucks under the slant instead.
    const double x = base.width + (isOp ? 0 : italic);
    out.place(supBox, x, -u);
    out.height = std::max(out.height, u + supBox.height);
    right = std::max(right, x + supBox.width);
  }
  if (hasSub) {
    // An operator's width includes its slant, so going back by the correction brings the subscript
    // to the foot of the glyph.
    const double x = base.width - (isOp ? italic : 0);
    out.place(subBox, x, v);
    out.depth = std::max(out.depth, v + subBox.depth);
    right = std::max(right, x + subBox.width);
  }
  if (!hasSup && !hasSub) right = base.width;
  // The trailing space keeps the next atom clear of the scripts and is left out when there are
  // none.
  out.width = right + ((hasSup || hasSub) ? space : 0);
  return out;
}

// The body sets the needed height, the sign is chosen to cover it, and the rule is then aligned
// with the top of the sign that was found. n.b is the optional degree.
MathBox MathLayout::radical(const MathNode& n, const Ctx& c) const {
  const MathBox body = list(*n.a, Ctx{c.style, true, c.color});
  const bool display = c.style == 0;
  const double size = sizeOf(c);
  const double thickness = cst(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, c);
  double gap = cst(
      display ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP, c);
  const double extra = cst(HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER, c);
  const double need = body.height + body.depth + gap + thickness;
  // The sign: a variant or an assembly at least as tall as the body and gap.
  MathBox sign;
  {
    const unsigned base = font_->glyphFor(0x221A);
    const double s = k(c);
    unsigned chosen = base;
    bool found = false;
    // As with delimiters, the first variant that is tall enough wins. If none is, an assembly is
    // built, and without one the last variant is used.
    for (const GlyphVariant& v : font_->variants(base, true)) {
      chosen = v.glyph;
      if (v.advance * s >= need) {
        found = true;
        break;
      }
    }
    if (!found && !font_->assembly(base, true).empty()) {
      sign = assemble(font_->assembly(base, true), need, true, size, c.color);
    } else {
      sign = glyphBox(chosen, size, c.color);
    }
  }
  // For a body of height 10 and depth 3, a gap of 2 and a rule of 1, need is 16. A sign 20 tall
  // has 4 to spare, so the gap grows to 4 and the sign reaches 2 below the body: the excess is
  // split between top and bottom.
  const double signTotal = sign.height + sign.depth;
  // Extra height of the sign widens the gap by half of it.
  if (signTotal > need) gap += (signTotal - need) / 2;
  // The sign's top is the rule's top.
  const double ruleTop = body.height + gap + thickness;
  const double signShift = -ruleTop + sign.height;  // y of the sign's origin
  MathBox deg;
  double degreeWidth = 0, degreeX = 0;
  const bool hasDegree = n.b && !n.b->empty();
  if (hasDegree) {
    // The degree is set in the smallest style whatever the style of the radical.
    deg = list(*n.b, Ctx{3, true, c.color});
    const double before = cst(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, c);
    const double after = cst(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, c);
    degreeX = before;
    // The kern after the degree is normally negative and pulls the sign back under it. With kerns
    // of 5 and -10 around a degree 6 wide the sign starts at 1; a narrower degree is held at 0, so
    // the sign does not go left of the box.
    degreeWidth = std::max(0.0, before + deg.width + after);
  }
  MathBox out;
  const double signX = degreeWidth;
  out.place(sign, signX, signShift);
  // The rule starts at the right edge of the sign and spans the body, with its upper edge level
  // with the sign's top.
  out.rects.push_back({QRectF(signX + sign.width, -ruleTop, body.width, thickness), c.color});
  out.place(body, signX + sign.width, 0);
  out.width = signX + sign.width + body.width;
  out.height = ruleTop + extra;
  out.depth = std::max(body.depth, signTotal - ruleTop);
  if (hasDegree) {
    // The raise is a share of the sign's full height, measured from its bottom. With 60 percent of
    // 20 and a sign reaching 5 below the baseline, the degree's baseline is at 5 - 12 = -7, thus 7
    // above.
    const double raise = font_->constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100 * signTotal;
    const double signBottom = signTotal - ruleTop;  // depth of the sign below the baseline
    const double degBaseline = signBottom - raise;  // y (down) of the degree's baseline
    out.place(deg, degreeX, degBaseline);
    out.height = std::max(out.height, -degBaseline + deg.height);
  }
  return out;
}

// The children are the segments between the delimiters: delimiter 0, segment 0, delimiter 1 and so
// on. All segments are measured first, because every delimiter gets the same target height.
MathBox MathLayout::leftRight(const MathNode& n, const Ctx& c) const {
  std::vector<MathBox> segments;
  double h = 0, d = 0;
  for (const MathNode& seg : n.children) {
    segments.push_back(list(seg.children, c));
    h = std::max(h, segments.back().height);
    d = std::max(d, segments.back().depth);
  }
  const double axis = cst(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, c);
  // The larger distance from the axis counts, as the delimiters are centred there.
  const double half = std::max(h - axis, d + axis);
  // TeX: cover at least 90.1 % of the formula, at most 0.5 em short.
  const double target = std::max(2 * half * 0.901, 2 * half - 0.5 * sizeOf(c));
  MathBox out;
  auto add = [&](const MathBox& b) {
    out.place(b, out.width, 0);
    out.width += b.width;
    out.height = std::max(out.height, b.height);
    out.depth = std::max(out.depth, b.depth);
  };
  // A delimiter in the middle gets 5 mu on both sides, as much as a relation; the outer two get
  // none.
  const double thick = 5 * sizeOf(c) / 18;
  for (size_t i = 0; i < n.delims.size(); ++i) {
    const bool middle = i > 0 && i + 1 < n.delims.size();
    if (middle) out.width += thick;
    add(delimiter(n.delims[i], target, c));
    if (middle) out.width += thick;
    if (i < segments.size()) add(segments[i]);
  }
  return out;
}

// Returns the first horizontal variant that is wide enough, else an assembly, else the last
// variant even though it is too narrow. A missing glyph falls back to unstretched text.
MathBox MathLayout::stretchHorizontal(char32_t cp, double width, const Ctx& c) const {
  const unsigned base = font_->glyphFor(cp);
  if (!base) return textBox(QString::fromUcs4(&cp, 1), sizeOf(c), c.color);
  const double s = k(c);
  unsigned chosen = base;
  for (const GlyphVariant& v : font_->variants(base, false)) {
    chosen = v.glyph;
    if (v.advance * s >= width) return glyphBox(chosen, sizeOf(c), c.color);
  }
  const auto parts = font_->assembly(base, false);
  if (!parts.empty()) return assemble(parts, width, false, sizeOf(c), c.color);
  return glyphBox(chosen, sizeOf(c), c.color);
}

// Lines up the attachment point of the accent with that of the body. n.flag marks an accent that
// stretches over the whole body. The body is set cramped, so superscripts under the accent stay
// low.
MathBox MathLayout::accent(const MathNode& n, const Ctx& c) const {
  const MathBox body = list(*n.a, Ctx{c.style, true, c.color});
  const char32_t cp = firstCodePoint(n.text);
  // The font's attachment point describes one glyph, so it is used when the body is exactly that;
  // a longer body is accented at the middle of its width.
  const bool singleGlyph = n.a->size() == 1 && n.a->front().kind == K::Symbol && body.glyphs.size() == 1;
  const double s = k(c);
  MathBox acc;
  double accentAttach;
  if (n.flag) {
    acc = stretchHorizontal(cp, body.width, c);
    accentAttach = acc.width / 2;
    // A single glyph is centred by its ink, since the advance of a combining accent need not match
    // what is drawn, and is often zero.
    if (acc.glyphs.size() == 1) {
      const GlyphExtents e = font_->extents(acc.glyphs.front().glyph);
      accentAttach = (e.left + e.inkWidth / 2) * s;
    }
  } else {
    const unsigned g = font_->glyphFor(cp);
    // Without a glyph for the accent the body is returned bare.
    if (!g) return body;
    acc = glyphBox(g, sizeOf(c), c.color);
    accentAttach = font_->topAccentAttachment(g) * s;
  }
  const double baseAttach = singleGlyph ? font_->topAccentAttachment(body.glyphs.front().glyph) * s : body.width / 2;
  // Accents are drawn for a base of accent-base height; taller bases lift them.
  const double lift = std::max(0.0, body.height - cst(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT, c));
  MathBox out;
  double bodyX = 0;
  double accX = baseAttach - accentAttach;
  // An accent that would start left of the box moves the body instead: attachment points at 3 and
  // 5 give -2, so the body goes to 2 and the accent to 0, still aligned.
  if (accX < 0) {
    bodyX = -accX;
    accX = 0;
  }
  out.place(body, bodyX, 0);
  out.place(acc, accX, -lift);
  out.width = std::max(bodyX + body.width, accX + acc.width);
  out.height = std::max(body.height, lift + acc.height);
  out.depth = body.depth;
  // Passed on so that a superscript on an accented letter still clears its slant.
  out.italic = body.italic;
  return out;
}

MathBox MathLayout::overUnder(const MathNode& n, const Ctx& c) const {
  const MathBox body = list(*n.a, c);
  // A text names the character to stretch over the body, with n.flag putting it below. Without a
  // text, n.b is a list to be set above or below.
  if (!n.text.isEmpty()) {
    // A brace or bracket stretched over the body's width.
    const MathBox brace = stretchHorizontal(firstCodePoint(n.text), body.width, c);
    MathBox out;
    const double width = std::max(body.width, brace.width);
    out.place(body, (width - body.width) / 2, 0);
    if (!n.flag) {
      // Adding the brace's depth puts its lowest ink one gap above the body's top. The case below
      // adds its height for the same reason.
      const double y = body.height + cst(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_BELOW_MIN, c) + brace.depth;
      out.place(brace, (width - brace.width) / 2, -y);
      out.height = y + brace.height;
      out.depth = body.depth;
    } else {
      const double y = body.depth + cst(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_ABOVE_MIN, c) + brace.height;
      out.place(brace, (width - brace.width) / 2, y);
      out.height = body.height;
      out.depth = y + brace.depth;
    }
    out.width = width;
    return out;
  }
  // \overset, \underset, \stackrel: a script-style line above or below.
  return limits(body, n.flag ? nullptr : n.b.get(), n.flag ? n.b.get() : nullptr, c, 0);
}

// n.flag selects a line below the body. A line above cramps the body, so that superscripts stay
// low under it; a line below leaves cramping as it was.
MathBox MathLayout::rule(const MathNode& n, const Ctx& c) const {
  const bool under = n.flag;
  const MathBox body = list(*n.a, Ctx{c.style, under ? c.cramped : true, c.color});
  MathBox out;
  out.place(body, 0, 0);
  out.width = body.width;
  if (!under) {
    const double gap = cst(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, c);
    const double t = cst(HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS, c);
    const double extra = cst(HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER, c);
    // With a body height of 8, a gap of 2 and a thickness of 1 the rectangle covers y from -11 to
    // -10. The extra ascender is added to the height as blank space and keeps whatever is stacked
    // on top clear of the line.
    out.rects.push_back({QRectF(0, -(body.height + gap + t), body.width, t), c.color});
    out.height = body.height + gap + t + extra;
    out.depth = body.depth;
  } else {
    const double gap = cst(HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP, c);
    const double t = cst(HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS, c);
    const double extra = cst(HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER, c);
    out.rects.push_back({QRectF(0, body.depth + gap, body.width, t), c.color});
    out.height = body.height;
    out.depth = body.depth + gap + t + extra;
  }
  return out;
}

MathBox MathLayout::negated(const MathNode& n, const Ctx& c) const {
  const MathBox body = list(*n.a, c);
  MathBox out = body;
  // A long solidus through the middle of the symbol.
  const double axis = cst(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, c);
  // The stroke is centred on the axis and passes the farther edge of the symbol a little. With
  // height 10, depth 2, the axis at 4 and a size of 20, half is 6 * 1.1 + 2 = 8.6.
  const double half = std::max(body.height - axis, body.depth + axis) * 1.1 + 0.1 * sizeOf(c);
  const double cx = body.width / 2;
  const double lean = half * 0.35;
  // Runs from the lower left to the upper right. The box keeps the extents of the symbol, so the
  // stroke does not change the spacing around it.
  out.lines.push_back({QLineF(cx - lean, -(axis - half), cx + lean, -(axis + half)),
                       cst(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, c), c.color});
  return out;
}

MathBox MathLayout::decorated(const MathNode& n, const Ctx& c) const {
  const MathBox body = list(*n.a, c);
  const double t = cst(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, c);
  if (n.text == "boxed") {
    const double pad = 0.3 * sizeOf(c);
    MathBox out;
    // The frame counts in the extents, so the content moves right by the padding and the line
    // thickness.
    out.place(body, pad + t, 0);
    out.width = body.width + 2 * (pad + t);
    out.height = body.height + pad + t;
    out.depth = body.depth + pad + t;
    const QRectF r(0, -out.height, out.width, out.height + out.depth);
    out.rects.push_back({QRectF(r.left(), r.top(), r.width(), t), c.color});
    // The four bars lie inside r, so the frame does not stick out of the box. QRectF's bottom()
    // and right() are the true edges, and taking off t is all that is needed.
    out.rects.push_back({QRectF(r.left(), r.bottom() - t, r.width(), t), c.color});
    out.rects.push_back({QRectF(r.left(), r.top(), t, r.height()), c.color});
    out.rects.push_back({QRectF(r.right() - t, r.top(), t, r.height()), c.color});
    return out;
  }
  MathBox out = body;
  const QLineF rising(0, body.depth, body.width, -body.height);
  const QLineF falling(0, -body.height, body.width, body.depth);
  // "cancel" gets the rising line and "bcancel" the falling one; any other text gets both. The
  // lines run from corner to corner and leave the extents alone.
  if (n.text != "bcancel") out.lines.push_back({rising, t, c.color});
  if (n.text != "cancel") out.lines.push_back({falling, t, c.color});
  return out;
}

// Lays out all cells first, as column widths and row heights depend on the largest cell, then
// places them in rows, centres the table on the axis and adds delimiters. n.flag marks an
// alignment, whose columns come in pairs.
MathBox MathLayout::array(const MathNode& n, const Ctx& outer) const {
  // Alignment environments keep the outer style; matrices and cases set
  // their cells in text style, small matrices in script style.
  const int style = n.styleIndex == 0   ? outer.style
                    : n.styleIndex == 2 ? std::max(outer.style, 2)
                                        : std::max(outer.style, 1);
  // The max above means a table inside a script keeps the smaller style of its surroundings rather
  // than growing back to text size.
  const Ctx c{style, outer.cramped, outer.color};
  const double size = sizeOf(c);
  // Column alignments: letters of the column template; r/l pairs repeat for the
  // align family, the last letter repeats otherwise.
  QString columnLetters;
  // Other characters in the template are skipped, and a template without any of the three letters
  // centres its columns.
  for (QChar ch : n.text)
    if (ch == 'l' || ch == 'c' || ch == 'r') columnLetters += ch;
  if (columnLetters.isEmpty()) columnLetters = QStringLiteral("c");
  size_t cols = 0;
  // Rows may differ in length. The longest sets the number of columns, and missing cells are left
  // blank when placing.
  for (const auto& row : n.rows) cols = std::max(cols, row.size());
  auto alignOf = [&](size_t col) -> QChar {
    // Right then left alignment makes the two halves of a pair meet at one vertical line, which is
    // where the relation signs line up.
    if (n.flag) return col % 2 == 0 ? 'r' : 'l';
    return col < static_cast<size_t>(columnLetters.size()) ? columnLetters[static_cast<int>(col)]
                                                           : columnLetters.back();
  };
  std::vector<std::vector<MathBox>> cells;
  std::vector<double> widths(cols, 0);
  std::vector<double> heights, depths;
  // The least height and depth of a row, together 1.2 times the size: 8.4 and 3.6 at a size of 10.
  // Rows of low letters and empty rows thus keep an even distance.
  const double strutH = 0.7 * size * 1.2, strutD = 0.3 * size * 1.2;
  for (const auto& row : n.rows) {
    std::vector<MathBox> boxes;
    double h = strutH, d = strutD;
    for (size_t j = 0; j < row.size(); ++j) {
      // The right half of an alignment pair starts after an empty atom, so
      // "&= x" spaces its relation.
      boxes.push_back(list(row[j], c, n.flag && j % 2 == 1));
      // A cell's edge is its ink's edge: a lone italic letter keeps its
      // correction inside the cell.
      boxes.back().width += boxes.back().italic;
      // Cleared once it is part of the width, so that it is not counted twice.
      boxes.back().italic = 0;
      widths[j] = std::max(widths[j], boxes.back().width);
      h = std::max(h, boxes.back().height);
      d = std::max(d, boxes.back().depth);
    }
    cells.push_back(std::move(boxes));
    heights.push_back(h);
    depths.push_back(d);
  }
  const double rowGap = (n.flag ? 0.25 : 0.1) * size;
  const bool cases = n.delims.size() == 2 && (n.delims[0] == "{" || n.delims[1] == "}") && n.text == "ll";
  auto gapAfter = [&](size_t col) {
    // No gap inside a pair, so the halves touch, and two ems between one pair and the next.
    if (n.flag) return col % 2 == 1 ? 2.0 * size : 0.0;
    return cases ? 1.0 * size : 1.0 * size;
  };
  MathBox table;
  // y is the baseline of the current row below that of the first, so after the loop it holds the
  // last row's baseline.
  double y = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0)
      y += depths[i - 1] + rowGap + heights[i];
    else
      y = 0;
    double x = 0;
    for (size_t j = 0; j < cols; ++j) {
      if (j < cells[i].size()) {
        const MathBox& b = cells[i][j];
        const QChar a = alignOf(j);
        // The spare width of the column goes before the cell for r, after it for l, and half to
        // each side for c.
        const double dx = a == 'l' ? 0 : a == 'r' ? widths[j] - b.width : (widths[j] - b.width) / 2;
        table.place(b, x + dx, y);
      }
      x += widths[j] + (j + 1 < cols ? gapAfter(j) : 0);
    }
    table.width = x;
  }
  // From the top of the first row to the bottom of the last. Two rows of height 8 and depth 4 with
  // a row gap of 1 have baselines 13 apart and total 25.
  const double total = cells.empty() ? 0 : heights.front() + y + depths.back();
  const double axis = cst(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, c);
  // Centre the rows on the axis.
  const double top = cells.empty() ? 0 : heights.front();
  // With those numbers and the axis at 2.5 the shift is 12.5 + 2.5 - 8 = 7: the table then reaches
  // 15 above the baseline and 10 below it, which is 12.5 either way from the axis.
  const double shift = total / 2 + axis - top;  // raise the first baseline by this
  MathBox centred;
  centred.place(table, 0, -shift);
  centred.width = table.width;
  centred.height = total / 2 + axis;
  centred.depth = total / 2 - axis;
  if (n.delims.size() != 2 || (n.delims[0].isEmpty() && n.delims[1].isEmpty())) {
    // An alignment without delimiters gets no side padding, so its edges are those of its columns.
    if (n.flag || cases) return centred;
    // Matrices keep a little space inside their delimiters.
    MathBox padded;
    const double pad = 0.2 * size;
    padded.place(centred, pad, 0);
    padded.width = centred.width + 2 * pad;
    padded.height = centred.height;
    padded.depth = centred.depth;
    return padded;
  }
  // The table is already centred on the axis like the delimiters, so its plain total height is
  // enough as a target, plus a little to overshoot it.
  const double target = centred.height + centred.depth + 0.2 * size;
  MathBox out;
  auto add = [&](const MathBox& b) {
    out.place(b, out.width, 0);
    out.width += b.width;
    out.height = std::max(out.height, b.height);
    out.depth = std::max(out.depth, b.depth);
  };
  const double pad = 0.2 * size;
  // One side may be empty, as with a single brace on the left. It then adds an empty box, without
  // the width that delimiter() gives to an empty name; the padding next to it stays.
  add(n.delims[0].isEmpty() ? MathBox{} : delimiter(n.delims[0], target, c));
  out.width += pad;
  add(centred);
  out.width += pad;
  add(n.delims[1].isEmpty() ? MathBox{} : delimiter(n.delims[1], target, c));
  return out;
}

}  // namespace nolu::math
