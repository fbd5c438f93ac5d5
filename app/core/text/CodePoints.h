#pragma once

#include <QString>
#include <QStringView>

// Counting and cutting text by Unicode code points. QString holds UTF-16, so
// a character outside the basic plane (most emoji) is two units; rules that
// count characters count it once and never cut it in half. A lone surrogate
// (broken text) counts as one code point of its own.
namespace nolu {

qsizetype codePointCount(QStringView text);

// True when the text has more than `limit` code points; stops counting early.
bool exceedsCodePoints(QStringView text, qsizetype limit);

// The first `count` code points of the text (all of it when shorter; none for
// a count of 0 or less).
QString leftCodePoints(QStringView text, qsizetype count);

// The UTF-16 length of the first `count` code points: where to cut.
qsizetype utf16LengthOfCodePoints(QStringView text, qsizetype count);

}  // namespace nolu
