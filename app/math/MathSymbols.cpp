/*
 * Answers what a formula command or character stands for: a code point with its atom class, an
 * operator's limits mode, an accent, a space width or an alphabet. The lookups by name are
 * independent of each other and return nullopt for a name they do not hold, so a caller can try
 * one after another. Their tables are built on first use and only read afterwards. Alphabets work
 * in two steps: a command name gives an Alphabet, and mapAlphabet then moves single characters
 * into that alphabet's Unicode range. Characters typed directly get their class from a switch
 * instead of a table.
 */
#include "math/MathSymbols.h"

#include <QHash>

namespace nolu::math {

namespace {

using C = AtomClass;

// The table is a function-local static, so C++ guarantees that it is filled exactly once even when
// several threads ask at the same moment, and later lookups need no lock. Keys are command names
// without the leading backslash and are case-sensitive: "rightarrow" and "Rightarrow" are
// different arrows.
const QHash<QString, SymbolInfo>& symbolTable() {
  static const QHash<QString, SymbolInfo> table = [] {
    QHash<QString, SymbolInfo> t;
    // Both helpers use insert, which replaces an existing entry, so a name added twice keeps the
    // later meaning. op also sets the last two fields of SymbolInfo, which add leaves at their
    // defaults.
    auto add = [&t](const char* name, char32_t cp, C cls) { t.insert(QString::fromLatin1(name), {cp, cls}); };
    auto op = [&t](const char* name, char32_t cp, LimitsMode limits) {
      t.insert(QString::fromLatin1(name), {cp, C::Op, true, limits});
    };
    // Lower-case Greek is italic in formulas, upper-case upright.
    const char* lower[] = {"alpha", "beta",   "gamma",   "delta",  "varepsilon", "zeta",    "eta",  "theta", "iota",
                           "kappa", "lambda", "mu",      "nu",     "xi",         "omicron", "pi",   "rho",   "varsigma",
                           "sigma", "tau",    "upsilon", "varphi", "chi",        "psi",     "omega"};
    // The array order is the order of Unicode's mathematical italic Greek block, so the index is
    // the offset from alpha. "sigma" at index 18 gives 0x1D6FC + 18 = 0x1D70E. Final sigma needs
    // its place at index 17, and removing or reordering a name would shift the letters after it.
    for (int i = 0; i < 25; ++i) add(lower[i], 0x1D6FC + i, C::Ord);
    // These seven follow omega (0x1D714) in the same block but not in alphabet order, so they are
    // listed one by one. Note the pairs: "varepsilon" and "varphi" come from the loop above, while
    // "epsilon" and "phi" are the variant shapes here.
    add("partial", 0x1D715, C::Ord);
    add("epsilon", 0x1D716, C::Ord);
    add("vartheta", 0x1D717, C::Ord);
    add("varkappa", 0x1D718, C::Ord);
    add("phi", 0x1D719, C::Ord);
    add("varrho", 0x1D71A, C::Ord);
    add("varpi", 0x1D71B, C::Ord);
    const char* upper[] = {"Alpha", "Beta",   "Gamma",   "Delta", "Epsilon", "Zeta",    "Eta",  "Theta", "Iota",
                           "Kappa", "Lambda", "Mu",      "Nu",    "Xi",      "Omicron", "Pi",   "Rho",   "",
                           "Sigma", "Tau",    "Upsilon", "Phi",   "Chi",     "Psi",     "Omega"};
    // Unicode leaves U+03A2 unassigned, between Rho (U+03A1) and Sigma (U+03A3). The empty name at
    // index 17 keeps the later letters aligned and is skipped here, so "Sigma" at index 18 gives
    // 0x391 + 18 = 0x3A3.
    for (int i = 0; i < 25; ++i)
      if (*upper[i]) add(upper[i], 0x391 + i, C::Ord);
    struct Row {
      const char* name;
      char32_t cp;
      C cls;
    };
    // Several names may share a code point, either as plain synonyms ("le" and "leq") or with a
    // different class. The bar '|' is Ord as "vert", Open as "lvert" and Close as "rvert"; U+25B3
    // is Bin as "bigtriangleup" but Ord as "triangle". When adding a name, choose the class by its
    // role in a formula, not by its shape.
    static const Row rows[] = {
        // binary operators
        {"pm", 0xB1, C::Bin},
        {"mp", 0x2213, C::Bin},
        {"times", 0xD7, C::Bin},
        {"div", 0xF7, C::Bin},
        {"cdot", 0x22C5, C::Bin},
        {"circ", 0x2218, C::Bin},
        {"bullet", 0x2219, C::Bin},
        {"ast", 0x2217, C::Bin},
        {"star", 0x22C6, C::Bin},
        {"oplus", 0x2295, C::Bin},
        {"ominus", 0x2296, C::Bin},
        {"otimes", 0x2297, C::Bin},
        {"oslash", 0x2298, C::Bin},
        {"odot", 0x2299, C::Bin},
        {"cup", 0x222A, C::Bin},
        {"cap", 0x2229, C::Bin},
        {"wedge", 0x2227, C::Bin},
        {"land", 0x2227, C::Bin},
        {"vee", 0x2228, C::Bin},
        {"lor", 0x2228, C::Bin},
        {"setminus", 0x2216, C::Bin},
        {"dagger", 0x2020, C::Bin},
        {"ddagger", 0x2021, C::Bin},
        {"uplus", 0x228E, C::Bin},
        {"sqcap", 0x2293, C::Bin},
        {"sqcup", 0x2294, C::Bin},
        {"diamond", 0x22C4, C::Bin},
        {"bigtriangleup", 0x25B3, C::Bin},
        {"bigtriangledown", 0x25BD, C::Bin},
        {"wr", 0x2240, C::Bin},
        {"amalg", 0x2A3F, C::Bin},
        // relations
        {"le", 0x2264, C::Rel},
        {"leq", 0x2264, C::Rel},
        {"ge", 0x2265, C::Rel},
        {"geq", 0x2265, C::Rel},
        {"ne", 0x2260, C::Rel},
        {"neq", 0x2260, C::Rel},
        {"approx", 0x2248, C::Rel},
        {"equiv", 0x2261, C::Rel},
        {"sim", 0x223C, C::Rel},
        {"simeq", 0x2243, C::Rel},
        {"cong", 0x2245, C::Rel},
        {"propto", 0x221D, C::Rel},
        {"in", 0x2208, C::Rel},
        {"notin", 0x2209, C::Rel},
        {"ni", 0x220B, C::Rel},
        {"owns", 0x220B, C::Rel},
        {"subset", 0x2282, C::Rel},
        {"supset", 0x2283, C::Rel},
        {"subseteq", 0x2286, C::Rel},
        {"supseteq", 0x2287, C::Rel},
        {"subsetneq", 0x228A, C::Rel},
        {"supsetneq", 0x228B, C::Rel},
        {"sqsubset", 0x228F, C::Rel},
        {"sqsubseteq", 0x2291, C::Rel},
        {"sqsupseteq", 0x2292, C::Rel},
        {"to", 0x2192, C::Rel},
        {"rightarrow", 0x2192, C::Rel},
        {"leftarrow", 0x2190, C::Rel},
        {"gets", 0x2190, C::Rel},
        {"leftrightarrow", 0x2194, C::Rel},
        {"Rightarrow", 0x21D2, C::Rel},
        {"Leftarrow", 0x21D0, C::Rel},
        {"Leftrightarrow", 0x21D4, C::Rel},
        {"implies", 0x27F9, C::Rel},
        {"impliedby", 0x27F8, C::Rel},
        {"iff", 0x27FA, C::Rel},
        {"mapsto", 0x21A6, C::Rel},
        {"longmapsto", 0x27FC, C::Rel},
        {"longrightarrow", 0x27F6, C::Rel},
        {"longleftarrow", 0x27F5, C::Rel},
        {"longleftrightarrow", 0x27F7, C::Rel},
        {"Longrightarrow", 0x27F9, C::Rel},
        {"Longleftarrow", 0x27F8, C::Rel},
        {"Longleftrightarrow", 0x27FA, C::Rel},
        {"uparrow", 0x2191, C::Rel},
        {"downarrow", 0x2193, C::Rel},
        {"updownarrow", 0x2195, C::Rel},
        {"Uparrow", 0x21D1, C::Rel},
        {"Downarrow", 0x21D3, C::Rel},
        {"nearrow", 0x2197, C::Rel},
        {"searrow", 0x2198, C::Rel},
        {"swarrow", 0x2199, C::Rel},
        {"nwarrow", 0x2196, C::Rel},
        {"hookrightarrow", 0x21AA, C::Rel},
        {"hookleftarrow", 0x21A9, C::Rel},
        {"rightharpoonup", 0x21C0, C::Rel},
        {"rightleftharpoons", 0x21CC, C::Rel},
        {"leftrightarrows", 0x21C6, C::Rel},
        {"rightleftarrows", 0x21C4, C::Rel},
        {"ll", 0x226A, C::Rel},
        {"gg", 0x226B, C::Rel},
        {"perp", 0x27C2, C::Rel},
        {"mid", 0x2223, C::Rel},
        {"nmid", 0x2224, C::Rel},
        {"parallel", 0x2225, C::Rel},
        {"nparallel", 0x2226, C::Rel},
        {"vdash", 0x22A2, C::Rel},
        {"dashv", 0x22A3, C::Rel},
        {"models", 0x22A8, C::Rel},
        {"prec", 0x227A, C::Rel},
        {"succ", 0x227B, C::Rel},
        {"preceq", 0x2AAF, C::Rel},
        {"succeq", 0x2AB0, C::Rel},
        {"doteq", 0x2250, C::Rel},
        {"lesssim", 0x2272, C::Rel},
        {"gtrsim", 0x2273, C::Rel},
        {"leqslant", 0x2A7D, C::Rel},
        {"geqslant", 0x2A7E, C::Rel},
        {"asymp", 0x224D, C::Rel},
        {"bowtie", 0x22C8, C::Rel},
        {"coloneqq", 0x2254, C::Rel},
        {"triangleq", 0x225C, C::Rel},
        {"nleq", 0x2270, C::Rel},
        {"ngeq", 0x2271, C::Rel},
        {"nsubseteq", 0x2288, C::Rel},
        {"approxeq", 0x224A, C::Rel},
        {"lll", 0x22D8, C::Rel},
        {"ggg", 0x22D9, C::Rel},
        {"smile", 0x2323, C::Rel},
        {"frown", 0x2322, C::Rel},
        {"therefore", 0x2234, C::Rel},
        {"because", 0x2235, C::Rel},
        // ordinary symbols
        {"infty", 0x221E, C::Ord},
        {"nabla", 0x2207, C::Ord},
        {"forall", 0x2200, C::Ord},
        {"exists", 0x2203, C::Ord},
        {"nexists", 0x2204, C::Ord},
        {"neg", 0xAC, C::Ord},
        {"lnot", 0xAC, C::Ord},
        {"emptyset", 0x2205, C::Ord},
        {"varnothing", 0x2300, C::Ord},
        {"hbar", 0x210F, C::Ord},
        {"hslash", 0x210F, C::Ord},
        {"ell", 0x2113, C::Ord},
        {"wp", 0x2118, C::Ord},
        {"Re", 0x211C, C::Ord},
        {"Im", 0x2111, C::Ord},
        {"aleph", 0x2135, C::Ord},
        {"beth", 0x2136, C::Ord},
        {"prime", 0x2032, C::Ord},
        {"angle", 0x2220, C::Ord},
        {"measuredangle", 0x2221, C::Ord},
        {"triangle", 0x25B3, C::Ord},
        {"square", 0x25A1, C::Ord},
        {"Box", 0x25A1, C::Ord},
        {"blacksquare", 0x25A0, C::Ord},
        {"top", 0x22A4, C::Ord},
        {"bot", 0x22A5, C::Ord},
        {"flat", 0x266D, C::Ord},
        {"sharp", 0x266F, C::Ord},
        {"natural", 0x266E, C::Ord},
        {"imath", 0x1D6A4, C::Ord},
        {"jmath", 0x1D6A5, C::Ord},
        {"checkmark", 0x2713, C::Ord},
        {"S", 0xA7, C::Ord},
        {"P", 0xB6, C::Ord},
        {"%", '%', C::Ord},
        {"$", '$', C::Ord},
        {"#", '#', C::Ord},
        {"&", '&', C::Ord},
        {"_", '_', C::Ord},
        {"degree", 0xB0, C::Ord},
        {"backslash", '\\', C::Ord},
        {"clubsuit", 0x2663, C::Ord},
        {"diamondsuit", 0x2662, C::Ord},
        {"heartsuit", 0x2661, C::Ord},
        {"spadesuit", 0x2660, C::Ord},
        {"complement", 0x2201, C::Ord},
        {"ldots", 0x2026, C::Inner},
        {"dots", 0x2026, C::Inner},
        {"dotsc", 0x2026, C::Inner},
        {"dotsb", 0x22EF, C::Inner},
        {"cdots", 0x22EF, C::Inner},
        {"vdots", 0x22EE, C::Ord},
        {"ddots", 0x22F1, C::Inner},
        {"colon", ':', C::Punct},
        {"vert", '|', C::Ord},
        {"Vert", 0x2016, C::Ord},
        {"|", 0x2016, C::Ord},
        // delimiters
        {"{", '{', C::Open},
        {"}", '}', C::Close},
        {"lbrace", '{', C::Open},
        {"rbrace", '}', C::Close},
        {"lbrack", '[', C::Open},
        {"rbrack", ']', C::Close},
        {"langle", 0x27E8, C::Open},
        {"rangle", 0x27E9, C::Close},
        {"lfloor", 0x230A, C::Open},
        {"rfloor", 0x230B, C::Close},
        {"lceil", 0x2308, C::Open},
        {"rceil", 0x2309, C::Close},
        {"lvert", '|', C::Open},
        {"rvert", '|', C::Close},
        {"lVert", 0x2016, C::Open},
        {"rVert", 0x2016, C::Close},
        {"ulcorner", 0x231C, C::Open},
        {"urcorner", 0x231D, C::Close},
        {"lgroup", 0x27EE, C::Open},
        {"rgroup", 0x27EF, C::Close},
    };
    for (const Row& r : rows) add(r.name, r.cp, r.cls);
    // Big operators are entered through op because a Row has no room for a limits mode. They use
    // the n-ary code points: "bigcup" is U+22C3, while the binary "cup" above is U+222A.
    op("sum", 0x2211, LimitsMode::Auto);
    op("prod", 0x220F, LimitsMode::Auto);
    op("coprod", 0x2210, LimitsMode::Auto);
    op("bigcup", 0x22C3, LimitsMode::Auto);
    op("bigcap", 0x22C2, LimitsMode::Auto);
    op("bigoplus", 0x2A01, LimitsMode::Auto);
    op("bigotimes", 0x2A02, LimitsMode::Auto);
    op("bigodot", 0x2A00, LimitsMode::Auto);
    op("biguplus", 0x2A04, LimitsMode::Auto);
    op("bigsqcup", 0x2A06, LimitsMode::Auto);
    op("bigvee", 0x22C1, LimitsMode::Auto);
    op("bigwedge", 0x22C0, LimitsMode::Auto);
    // Integrals keep their limits at the side unless asked.
    op("int", 0x222B, LimitsMode::NoLimits);
    op("iint", 0x222C, LimitsMode::NoLimits);
    op("iiint", 0x222D, LimitsMode::NoLimits);
    op("oint", 0x222E, LimitsMode::NoLimits);
    op("oiint", 0x222F, LimitsMode::NoLimits);
    return t;
  }();
  return table;
}

}  // namespace

// Returns a copy of the entry, so the caller never holds a reference into the shared table.
std::optional<SymbolInfo> symbolCommand(const QString& name) {
  const auto& t = symbolTable();
  auto it = t.constFind(name);
  if (it == t.constEnd()) return std::nullopt;
  return *it;
}

// The answer carries a limits mode and no code point, since such an operator is written as a word
// and not as a single symbol. Names like "sum" and "int" are not found here; they are in the
// symbol table.
std::optional<LimitsMode> namedOperator(const QString& name) {
  static const QHash<QString, LimitsMode> ops = [] {
    QHash<QString, LimitsMode> o;
    for (const char* n : {"sin",  "cos",  "tan",  "cot",  "sec", "csc", "arcsin", "arccos", "arctan", "sinh", "cosh",
                          "tanh", "coth", "log",  "ln",   "lg",  "exp", "deg",    "dim",    "hom",    "ker",  "arg",
                          "sgn",  "tr",   "rank", "span", "Tr",  "erf", "Var",    "Cov",    "diag"})
      o.insert(QString::fromLatin1(n), LimitsMode::NoLimits);
    // The split follows TeX, where "lim", "max" and "sup" take their subscript underneath in
    // display style, while "sin" and "log" keep it at the side.
    for (const char* n :
         {"lim", "liminf", "limsup", "max", "min", "sup", "inf", "det", "gcd", "Pr", "argmax", "argmin"})
      o.insert(QString::fromLatin1(n), LimitsMode::Auto);
    return o;
  }();
  auto it = ops.constFind(name);
  if (it == ops.constEnd()) return std::nullopt;
  return *it;
}

// The flag beside the code point is true for the wide accents and the over-arrows. "hat" and
// "widehat" share U+0302 and differ only in that flag. Most entries are combining marks, but the
// over-arrows use the ordinary arrow characters: "vec" is the combining U+20D7, "overrightarrow"
// the same U+2192 as "to".
std::optional<AccentInfo> accentCommand(const QString& name) {
  static const QHash<QString, AccentInfo> accents = {
      {"hat", {0x302, false}},
      {"widehat", {0x302, true}},
      {"tilde", {0x303, false}},
      {"widetilde", {0x303, true}},
      {"bar", {0x304, false}},
      {"vec", {0x20D7, false}},
      {"dot", {0x307, false}},
      {"ddot", {0x308, false}},
      {"dddot", {0x20DB, false}},
      {"acute", {0x301, false}},
      {"grave", {0x300, false}},
      {"breve", {0x306, false}},
      {"check", {0x30C, false}},
      {"mathring", {0x30A, false}},
      {"overrightarrow", {0x2192, true}},
      {"overleftarrow", {0x2190, true}},
      {"overleftrightarrow", {0x2194, true}},
  };
  auto it = accents.constFind(name);
  if (it == accents.constEnd()) return std::nullopt;
  return *it;
}

// The widths agree with TeX's math units, where a quad is 18 units or one em, so a thin space of 3
// is a sixth of an em. Negative values pull the neighbours together. The key " " is the command
// made of a backslash and a space, not a bare space in the source.
std::optional<double> spaceCommand(const QString& name) {
  static const QHash<QString, double> spaces = {
      {",", 3},
      {":", 4},
      {">", 4},
      {";", 5},
      {"!", -3},
      {" ", 6},
      {"quad", 18},
      {"qquad", 36},
      {"enspace", 9},
      {"thinspace", 3},
      {"medspace", 4},
      {"thickspace", 5},
      {"negthinspace", -3},
      {"negmedspace", -4},
      {"negthickspace", -5},
  };
  auto it = spaces.constFind(name);
  if (it == spaces.constEnd()) return std::nullopt;
  return *it;
}

// Some commands are synonyms here: "mathcal" and "mathscr" both give Script, "bm" and "boldsymbol"
// both give BoldItalic. "mathnormal" gives Default, the alphabet in which letters come out italic
// and digits stay upright.
std::optional<Alphabet> alphabetCommand(const QString& name) {
  static const QHash<QString, Alphabet> names = {
      {"mathrm", Alphabet::Roman},          {"mathbf", Alphabet::Bold},      {"mathit", Alphabet::Italic},
      {"boldsymbol", Alphabet::BoldItalic}, {"bm", Alphabet::BoldItalic},    {"mathbb", Alphabet::DoubleStruck},
      {"mathcal", Alphabet::Script},        {"mathscr", Alphabet::Script},   {"mathfrak", Alphabet::Fraktur},
      {"mathsf", Alphabet::SansSerif},      {"mathtt", Alphabet::Monospace}, {"mathnormal", Alphabet::Default},
  };
  auto it = names.constFind(name);
  if (it == names.constEnd()) return std::nullopt;
  return *it;
}

namespace {

// Letters that Unicode placed in the Letterlike Symbols block instead of the
// math alphanumerics (the holes in those ranges).
char32_t hole(char32_t mapped) {
  // The input is a code point already computed by offset, not the typed letter. The offsets in
  // mapAlphabet assume 52 letters in a row, but the slots listed here are reserved in Unicode and
  // have no character, so without this step those letters would have no glyph.
  switch (mapped) {
    case 0x1D455:
      return 0x210E;  // italic h
    case 0x1D49D:
      return 0x212C;  // script B
    case 0x1D4A0:
      return 0x2130;
    case 0x1D4A1:
      return 0x2131;
    case 0x1D4A3:
      return 0x210B;
    case 0x1D4A4:
      return 0x2110;
    case 0x1D4A7:
      return 0x2112;
    case 0x1D4A8:
      return 0x2133;
    case 0x1D4AD:
      return 0x211B;
    case 0x1D4BA:
      return 0x212F;
    case 0x1D4BC:
      return 0x210A;
    case 0x1D4C4:
      return 0x2134;
    case 0x1D506:
      return 0x212D;  // fraktur C
    case 0x1D50B:
      return 0x210C;
    case 0x1D50C:
      return 0x2111;
    case 0x1D515:
      return 0x211C;
    case 0x1D51D:
      return 0x2128;
    case 0x1D53A:
      return 0x2102;  // double-struck C
    case 0x1D53F:
      return 0x210D;
    case 0x1D545:
      return 0x2115;
    case 0x1D547:
      return 0x2119;
    case 0x1D548:
      return 0x211A;
    case 0x1D549:
      return 0x211D;
    case 0x1D551:
      return 0x2124;
    default:
      // Letters whose slot is filled keep the computed code point.
      return mapped;
  }
}

}  // namespace

// Maps one character into an alphabet by its distance from the start of a Unicode range. A
// character that the alphabet has no form for comes back unchanged, so operators and punctuation
// can be passed in as they are.
char32_t mapAlphabet(char32_t c, Alphabet alphabet) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool greekLower = c >= 0x3B1 && c <= 0x3C9;
  const bool greekUpper = c >= 0x391 && c <= 0x3A9;
  // Each alphabet stores A to Z directly followed by a to z, hence the 26 for lower case. Italic
  // 'h' gives 0x1D434 + 26 + 7 = 0x1D455, which is a hole and becomes U+210E; 'x' gives 0x1D465
  // and stays. Anything that is not an ASCII letter is returned untouched, so the cases below can
  // call this as their fallback.
  auto latin = [&](char32_t capitalA) -> char32_t {
    if (upper) return hole(capitalA + (c - 'A'));
    if (lower) return hole(capitalA + 26 + (c - 'a'));
    return c;
  };
  // Digits are ten in a row from the alphabet's zero: bold '7' gives 0x1D7CE + 7 = 0x1D7D5.
  auto digits = [&](char32_t zero) -> char32_t { return digit ? zero + (c - '0') : c; };
  switch (alphabet) {
    case Alphabet::Default:
      // Digits and upright Greek capitals pass through, so by default "2x" has an upright 2 and an
      // italic x.
      return (upper || lower) ? latin(0x1D434) : c;
    case Alphabet::Roman:
      return c;
    case Alphabet::Italic:
      return (upper || lower) ? latin(0x1D434) : c;
    case Alphabet::Bold:
      // Greek is tested before the fallback because latin would return it unchanged. Both ranges
      // keep the spacing of the basic Greek block, including the gap at U+03A2, so one offset is
      // enough: Sigma (0x3A3) gives 0x1D6A8 + 18 = 0x1D6BA.
      if (greekUpper) return 0x1D6A8 + (c - 0x391);
      if (greekLower) return 0x1D6C2 + (c - 0x3B1);
      return digit ? digits(0x1D7CE) : latin(0x1D400);
    case Alphabet::BoldItalic:
      if (greekUpper) return 0x1D71C + (c - 0x391);
      if (greekLower) return 0x1D736 + (c - 0x3B1);
      // Commands such as "alpha" already yield italic code points from the symbol table, so they
      // miss the two tests above. The range runs from alpha to "varpi", and both blocks have the
      // same layout: alpha 0x1D6FC + 0x3A gives 0x1D736.
      if (c >= 0x1D6FC && c <= 0x1D71B) return c + 0x3A;  // italic Greek to bold italic
      // Unicode has no bold italic digits, so the upright bold ones are used.
      return digit ? digits(0x1D7CE) : latin(0x1D468);
    case Alphabet::DoubleStruck:
      return digit ? digits(0x1D7D8) : latin(0x1D538);
    case Alphabet::Script:
      // Script and Fraktur have no digits of their own in Unicode, so digits stay as typed here
      // and in the next case.
      return latin(0x1D49C);
    case Alphabet::Fraktur:
      return latin(0x1D504);
    case Alphabet::SansSerif:
      return digit ? digits(0x1D7E2) : latin(0x1D5A0);
    case Alphabet::Monospace:
      return digit ? digits(0x1D7F6) : latin(0x1D670);
  }
  // Reached only for a value outside the cases above; the character is then left alone.
  return c;
}

// Gives the class of a character typed directly, while commands carry theirs in the symbol table.
// The same sign can differ between the two: a typed ':' is a relation, as in a ratio, but the
// command "colon" is punctuation.
AtomClass classOfChar(char32_t c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    // The true minus sign is treated like the ASCII hyphen, so pasted formulas get the same class.
    case 0x2212:
      return C::Bin;
    case '=':
    case '<':
    case '>':
    case ':':
      return C::Rel;
    case ',':
    case ';':
      return C::Punct;
    case '(':
    case '[':
      return C::Open;
    case ')':
    case ']':
    case '!':
    // As in TeX, '!' and '?' count as closing, so a factorial stays tight against what it follows.
    case '?':
      return C::Close;
    default:
      // Letters, digits, '/', '.' and '|' end up here. So do bare braces; the escaped ones get
      // Open and Close from the symbol table.
      return C::Ord;
  }
}

}  // namespace nolu::math
