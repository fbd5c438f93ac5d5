#include "core/text/CodePoints.h"

namespace nolu {
namespace {

// Units taken by the code point that starts at `i`: 2 for a complete pair.
qsizetype unitsAt(QStringView text, qsizetype i) {
  if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
    return 2;
  return 1;
}

}  // namespace

qsizetype codePointCount(QStringView text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); i += unitsAt(text, i)) ++count;
  return count;
}

bool exceedsCodePoints(QStringView text, qsizetype limit) {
  // Each code point takes one or two units, so the length alone often decides.
  if (text.size() <= limit) return false;
  if (limit >= 0 && text.size() > 2 * limit) return true;
  return utf16LengthOfCodePoints(text, limit) < text.size();
}

qsizetype utf16LengthOfCodePoints(QStringView text, qsizetype count) {
  qsizetype i = 0;
  for (qsizetype taken = 0; taken < count && i < text.size(); ++taken) i += unitsAt(text, i);
  return i;
}

QString leftCodePoints(QStringView text, qsizetype count) {
  return text.left(utf16LengthOfCodePoints(text, count)).toString();
}

}  // namespace nolu
