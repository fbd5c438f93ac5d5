#pragma once

#include "math/MathNode.h"

#include <QString>
#include <optional>

namespace nolu::math {

struct SymbolInfo {
  char32_t codePoint = 0;
  AtomClass cls = AtomClass::Ord;
  bool largeOp = false;  // grows in display style
  LimitsMode limits = LimitsMode::Auto;
};

// A command naming one symbol (\alpha, \leq, \sum, \langle ...).
std::optional<SymbolInfo> symbolCommand(const QString& name);
// A named operator (\sin, \lim ...): its limits mode, absent when unknown.
std::optional<LimitsMode> namedOperator(const QString& name);
// The accent character of an accent command and whether it is wide.
struct AccentInfo {
  char32_t codePoint = 0;
  bool wide = false;
};
std::optional<AccentInfo> accentCommand(const QString& name);
// A spacing command's width in mu.
std::optional<double> spaceCommand(const QString& name);
// Maps a letter or digit into a math alphabet (mathbb, mathbf, ...); plain
// italic for the default. Returns the code point unchanged when the alphabet
// has no such letter.
enum class Alphabet { Default, Roman, Bold, Italic, BoldItalic, DoubleStruck, Script, Fraktur, SansSerif, Monospace };
char32_t mapAlphabet(char32_t c, Alphabet alphabet);
std::optional<Alphabet> alphabetCommand(const QString& name);
// The class of a plain character typed in a formula.
AtomClass classOfChar(char32_t c);

}  // namespace nolu::math
