/*
 * Reads decimal texts into digits and a power of ten and writes them back by string work alone.
 * `parse` builds the DecimalText; `plain` and `fixed` pad or cut its digits to the wanted scale
 * and leave point and sign to withPoint. formatUsdPrice builds on `fixed`, formatAmount on
 * `plain`.
 */
#include "system/gateway/GatewayMoney.h"

#include <QRegularExpression>

namespace nolu {

namespace {

// Exponents are written out as zeros, so this bounds the length of the output: 1e1000 becomes 1001
// digits.
constexpr int kMaxExponent = 1000;
constexpr int kMaxDigits = 1000;

QString stripLeadingZeros(QString digits) {
  // Stops one short of the end, so "000" leaves "0" and not an empty text.
  qsizetype i = 0;
  while (i + 1 < digits.size() && digits[i] == u'0') ++i;
  digits.remove(0, i);
  return digits.isEmpty() ? QStringLiteral("0") : digits;
}

// Passes over the point as well, because withPoint asks after inserting it.
bool isZero(const QString& digits) {
  for (const QChar c : digits)
    if (c != u'0' && c != u'.') return false;
  return true;
}

// Adds one to a string of decimal digits.
QString incremented(QString digits) {
  // Carries from the right: 199 turns into 190, then 100, then 200.
  for (qsizetype i = digits.size() - 1; i >= 0; --i) {
    if (digits[i] != u'9') {
      digits[i] = QChar(digits[i].unicode() + 1);
      return digits;
    }
    digits[i] = u'0';
  }
  // Reached when every digit was a 9: 99 has become 00 and needs a 1 in front.
  return u'1' + digits;
}

// Digits (an integer) scaled down by `places`, with its point.
QString withPoint(QString digits, int places, bool negative) {
  if (places > 0) {
    // Pads until a digit stands before the point: "5" with 3 places becomes "0005", then "0.005".
    if (digits.size() <= places) digits = QString(places - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - places, u'.');
  }
  // A negative value that was rounded to zero loses its sign here.
  return (negative && !isZero(digits) ? QStringLiteral("-") : QString()) + digits;
}

}  // namespace

std::optional<DecimalText> DecimalText::parse(const QString& text) {
  static const QRegularExpression shape(QStringLiteral(R"(^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,6}))?$)"));
  const QRegularExpressionMatch m = shape.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QString whole = m.captured(2);
  const QString fraction = m.captured(3);
  if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
  if (whole.size() + fraction.size() > kMaxDigits) return std::nullopt;
  // The pattern admits at most six exponent digits, so toInt cannot overflow before the range
  // check.
  const int e = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  if (e > kMaxExponent || e < -kMaxExponent) return std::nullopt;
  DecimalText d;
  d.negative = m.captured(1) == u"-";
  d.digits = stripLeadingZeros(whole + fraction);
  // Each fraction digit lowers the exponent by one: "12.50e1" gives the digits 1250 and 1 - 2 =
  // -1, that is 125.
  d.exponent = e - int(fraction.size());
  return d;
}

QString DecimalText::plain() const {
  if (exponent >= 0) return withPoint(digits + QString(exponent, u'0'), 0, negative);
  QString text = withPoint(digits, -exponent, negative);
  // Trailing zeros of the fraction say nothing more about the value.
  while (text.contains(u'.') && text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text == u"-0" ? QStringLiteral("0") : text;
}

QString DecimalText::fixed(int places) const {
  const int scale = exponent + places;
  if (scale >= 0) return withPoint(digits + QString(scale, u'0'), places, negative);
  // The last `cut` digits go, and the first of them decides the rounding: 2.5000004 at 6 places
  // has exponent -7 and scale -1, so the 4 is dropped and 2.500000 stays.
  const qsizetype cut = -scale;
  QString kept = cut < digits.size() ? digits.left(digits.size() - cut) : QStringLiteral("0");
  // When the cut takes exactly all digits, the first one still counts: 0.0000005 at 6 places keeps
  // "0", sees the 5 and becomes 0.000001. A longer cut drops less than half a unit, so a 0 stands
  // in.
  const QChar next = cut <= digits.size() ? digits[digits.size() - cut] : QChar(u'0');
  if (next >= u'5') kept = incremented(kept);
  return withPoint(stripLeadingZeros(kept), places, negative);
}

QString formatUsdPrice(const QString& price) {
  const std::optional<DecimalText> d = DecimalText::parse(price);
  if (!d) return price;
  QString text = d->fixed(6);
  while (text.endsWith(u'0') && text.contains(u'.')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  if (text.isEmpty() || text == u"-0") return QStringLiteral("0");
  return text;
}

QString formatAmount(const QString& amount) {
  const std::optional<DecimalText> d = DecimalText::parse(amount);
  return d ? d->plain() : amount;
}

}  // namespace nolu
