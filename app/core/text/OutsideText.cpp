#include "core/text/OutsideText.h"

namespace nolu {

bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

bool isCombiningMark(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString cleanOutsideText(QStringView text) {
  QString out;
  out.reserve(text.size());
  int marks = 0;
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text[i].unicode();
    qsizetype width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      width = 2;
    }
    const QStringView unit = text.mid(i, width);
    i += width;
    if (c <= 0xFFFF && isBidiControl(char16_t(c))) continue;
    if (isControl(c)) {
      out += u' ';
      marks = 0;
      continue;
    }
    if (isCombiningMark(c)) {
      if (++marks > kMaxCombiningMarks) continue;
    } else {
      marks = 0;
    }
    out += unit;
  }
  return out;
}

QString isolatedName(QStringView text) {
  if (text.isEmpty()) return {};
  return QChar(0x2068) + cleanOutsideText(text) + QChar(0x2069);
}

}  // namespace nolu
