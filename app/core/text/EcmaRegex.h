#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

// Regular expressions written with ECMAScript semantics, run on
// QRegularExpression (PCRE2). The two differ in places that matter for
// user text: ECMAScript's \s also matches the no-break space, the Unicode
// spaces and U+FEFF; "." stops at \r, U+2028 and U+2029 too; "$" (without the
// m flag) matches only at the very end, never before a final "\n"; \v is
// the vertical tab alone; "[^]" matches anything and "[]" nothing. \d and \w
// are ASCII in both as long as UseUnicodePropertiesOption stays off.
namespace nolu::ecma {

// Pattern fragments, usable inside a larger QRegularExpression pattern.
// The set bodies go inside a bracket class: "[" + kSpaceSet + ",;]".
inline constexpr char kSpaceSet[] =
    "\\x{09}\\x{0A}\\x{0B}\\x{0C}\\x{0D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
    "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
inline constexpr char kLineTerminatorSet[] = "\\x{0A}\\x{0D}\\x{2028}\\x{2029}";
inline constexpr char kDigitSet[] = "0-9";
inline constexpr char kWordSet[] = "A-Za-z0-9_";

// Whole classes: \s, \S, \d, \D, \w, \W.
QString spaceClass();
QString notSpaceClass();
QString digitClass();
QString notDigitClass();
QString wordClass();
QString notWordClass();

// Rewrites an ECMAScript pattern into a PCRE2 pattern with the same meaning.
// `flags` are the ECMAScript flags: i (case-insensitive), m (multi-line
// anchors), s (dot matches all), u (\u{...} escapes, \p classes); g, y and d
// do not change the pattern and are ignored. \S inside a bracket class keeps
// PCRE's meaning (not ASCII white space), the one case left approximate.
QString translatePattern(QStringView pattern, QStringView flags = {});

// A QRegularExpression for the ECMAScript pattern and flags.
QRegularExpression regularExpression(QStringView pattern, QStringView flags = {});

}  // namespace nolu::ecma
