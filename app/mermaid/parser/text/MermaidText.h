#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// Text routines every diagram parser shares. Views point into the source
// text that the entry keeps alive for the whole parse; models copy out.
namespace nolu::mermaid {

// The white space that trimming removes and indentation counts: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF. (Patterns' \s is ECMAScript's, which
// lacks U+0085.)
bool isMermaidSpace(QChar c);

QStringView trimmed(QStringView text);
QStringView leftTrimmed(QStringView text);
QStringView rightTrimmed(QStringView text);
// Leading white space characters, one per character.
qsizetype indentationOf(QStringView line);

// Trims, then removes one enclosing pair of double quotes, else of single
// quotes, when the trimmed text has at least two characters.
QStringView stripMermaidQuotes(QStringView text);
// One enclosing pair of double quotes removed (at least two characters), no trim.
QStringView stripDoubleQuotes(QStringView text);

bool startsWith(QStringView text, const char* prefix);
// The rest after `keyword` when the text starts with it.
std::optional<QStringView> afterKeyword(QStringView text, const char* keyword);
bool equals(QStringView text, const char* word);
// ASCII letters in small letters; everything else as it stands.
QString asciiLower(QStringView text);
bool startsWithIgnoringAsciiCase(QStringView text, const char* prefix);

// Splits at every `separator` (pieces may be empty).
std::vector<QStringView> splitAt(QStringView text, QChar separator);
std::vector<QStringView> splitAt(QStringView text, QStringView separator);
// Splits at runs of white space (pieces never empty).
std::vector<QStringView> splitAtSpaces(QStringView text);

// A decimal floating-point literal after trimming: optional sign, digits with
// an optional fraction (".5" and "5." included), optional exponent. Values
// that overflow to infinity are no number.
std::optional<double> parseMermaidNumber(QStringView text);
// An optional sign and decimal digits after trimming, within 64 bits.
std::optional<qint64> parseMermaidInteger(QStringView text);
// Decimal digits only (no sign, no trim), within 64 bits.
std::optional<qint64> parseDigits(QStringView text);

// The shortest decimal form that reads back as the same value, without a
// fraction for whole numbers ("2000", "2.5").
QString formatMermaidNumber(double value);

}  // namespace nolu::mermaid
