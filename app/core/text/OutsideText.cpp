/*
 * Makes text fit to display by walking it one code point at a time, so that a surrogate pair is
 * classified and kept or dropped whole. Wrapping a name for a sentence builds on the name
 * cleaning. The cap for other texts is a separate walk that cuts surplus marks and leaves controls
 * alone.
 */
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
    // The range check guards the cast, which would cut U+1200E down to 0x200E. The mark count is
    // not reset, so a control between accents gives no new allowance.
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

QString boundCombiningMarks(const QString& text, int max) {
  // A first pass finds whether anything needs cutting; most texts need none.
  const auto markAt = [&](qsizetype i, qsizetype* width) {
    char32_t c = text[i].unicode();
    *width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      *width = 2;
    }
    return isCombiningMark(c);
  };
  qsizetype firstCut = -1;
  int run = 0;
  for (qsizetype i = 0, w = 1; i < text.size(); i += w) {
    run = markAt(i, &w) ? run + 1 : 0;
    if (run > max) {
      firstCut = i;
      break;
    }
  }
  if (firstCut < 0) return text;
  QString out = text.left(firstCut);
  out.reserve(text.size());
  // firstCut is itself a surplus mark; counting from 0 would keep it as the first of a new run.
  run = max + 1;
  for (qsizetype i = firstCut, w = 1; i < text.size(); i += w) {
    run = markAt(i, &w) ? run + 1 : 0;
    if (run <= max) out += QStringView(text).mid(i, w);
  }
  return out;
}

QString isolatedName(QStringView text) {
  if (text.isEmpty()) return {};
  // Cleaning takes out any U+2069 in the name, which would close the isolate early.
  return QChar(0x2068) + cleanOutsideText(text) + QChar(0x2069);
}

}  // namespace nolu
