/*
 * Turns loosely typed JSON values into integers, id lists and millisecond times, and orders
 * message ids of any length without converting them to a machine integer. The integer readers
 * share parseDecimal, which gives none on overflow, whereas the id functions go through parseBigId
 * and compare digit strings. Nothing here keeps state: depending on the function, unreadable input
 * comes back as an empty optional, a FormatError or 0.
 */
#include "core/json/MessageValueReaders.h"

#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace nolu {
namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// "-?[0-9]+" within the signed 64-bit range.
std::optional<qint64> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The negative side reaches one further, to 9223372036854775808, so the smallest qint64 can be
  // read too.
  const quint64 limit =
      negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
  quint64 magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = quint64(c - '0');
    // Tests before multiplying, so magnitude never wraps. With the positive limit and magnitude
    // 922337203685477580, the digit 7 passes because (limit - 7) / 10 equals magnitude, while 8
    // gives a quotient one lower and is rejected.
    if (magnitude > (limit - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  // 2^63 has no positive qint64, so that one magnitude is mapped directly instead of being cast
  // and negated.
  if (negative) return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
  return qint64(magnitude);
}

// A big integer as sign and digits without leading zeros; an unparsable id
// reads as zero.
struct BigId {
  bool negative = false;
  std::string_view digits;  // empty for zero
};

// Accepts one leading sign, then digits only: "+007" gives "7", while "temp_1" gives zero. The
// digits are a view into s, so the caller's text must outlive the BigId.
BigId parseBigId(std::string_view s) {
  s = trimAscii(s);
  BigId id;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    id.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return {};
  for (char c : s) {
    if (c < '0' || c > '9') return {};
  }
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  id.digits = s;
  // Keeps zero in a single form, so "-0" and "0" compare equal.
  if (s.empty()) id.negative = false;
  return id;
}

// Relies on the stripped zeros: more digits means a larger number ("10" beats "9"), and at equal
// length text order is numeric order. Zero, being empty, sorts below every other magnitude.
int compareMagnitude(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

QString jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return QStringLiteral("Null");
    case Json::value_t::boolean:
      return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return QStringLiteral("int");
    case Json::value_t::number_float:
      return QStringLiteral("double");
    case Json::value_t::string:
      return QStringLiteral("String");
    case Json::value_t::array:
      return QStringLiteral("List");
    case Json::value_t::object:
      return QStringLiteral("Map");
    default:
      return QStringLiteral("Object");
  }
}

std::optional<qint64> toIntOrNull(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<quint64>();
    return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d) {
      // 2^63 is exact as a double while the qint64 maximum is not, and casting an out-of-range
      // double is undefined, so both bounds are tested first. -2^63 itself still fits, hence the
      // strict comparison.
      constexpr double kTwoPow63 = 9223372036854775808.0;
      if (d >= kTwoPow63) return std::numeric_limits<qint64>::max();
      if (d < -kTwoPow63) return std::numeric_limits<qint64>::min();
      return qint64(d);
    }
  }
  const std::string text = jsonTextForm(value).toStdString();
  return parseDecimal(trimAscii(text));
}

Parsed<qint64> parseRequiredInt(const Json& value, const QString& label) {
  if (auto v = toIntOrNull(value)) return *v;
  return FormatError{label + QStringLiteral(" expects integer number, got ") + jsonTypeName(value)};
}

Parsed<std::optional<QStringList>> parseVisibleTo(const Json& value) {
  // Points either at the caller's value or at decoded, which is declared out here so that it lives
  // through the loop.
  const Json* list = &value;
  Json decoded;
  if (value.is_string()) {
    // The depth-checked reader: the text comes from a peer, and its error
    // text (which quotes the input) stays out of the message.
    std::optional<Json> parsed = tryParseJson(value.get_ref<const std::string&>());
    if (!parsed) return FormatError{QStringLiteral("visible_to is not a readable JSON text")};
    decoded = std::move(*parsed);
    list = &decoded;
  }
  if (!list->is_array()) return std::optional<QStringList>();
  QStringList ids;
  for (const Json& element : *list) {
    QString text = element.is_null() ? QString() : jsonTextForm(element);
    if (!text.isEmpty()) ids.append(std::move(text));
  }
  if (ids.isEmpty()) return std::optional<QStringList>();
  return std::optional<QStringList>(std::move(ids));
}

qint64 readCreatedAtMillis(const Json& value) {
  if (value.is_null()) return 0;
  if (value.is_number_integer()) return normalizeEpochMillis(toIntOrNull(value).value_or(0));
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound lies just under 2^63 (about 9.223e18), so the cast below cannot overflow.
    if (!std::isfinite(d) || std::abs(d) >= 9.2e18) return 0;
    return normalizeEpochMillis(qint64(std::trunc(d)));
  }
  if (!value.is_string()) return 0;
  const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
  if (text.isEmpty()) return 0;
  // Tried before the date formats, so an all-digit text such as "20240501" is taken as an epoch
  // number, not as a date.
  if (auto n = parseDecimal(text.toStdString())) return normalizeEpochMillis(*n);
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    // Servers also write a blank between date and time.
    QString withT = text;
    // Index 10 follows the ten characters of "2024-05-01"; the size test keeps at(10) in range.
    if (withT.size() > 10 && withT.at(10) == QLatin1Char(' ')) withT[10] = QLatin1Char('T');
    parsed = QDateTime::fromString(withT, Qt::ISODateWithMs);
  }
  return parsed.isValid() ? parsed.toMSecsSinceEpoch() : 0;
}

bool isServerMsgId(QStringView id) {
  const BigId parsed = parseBigId(id.trimmed().toLatin1().toStdString());
  return !parsed.negative && !parsed.digits.empty();
}

bool sameId(QStringView a, QStringView b) {
  const QStringView x = a.trimmed();
  return !x.isEmpty() && x == b.trimmed();
}

int compareMsgIds(std::string_view a, std::string_view b) {
  const BigId x = parseBigId(a);
  const BigId y = parseBigId(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  const int magnitude = compareMagnitude(x.digits, y.digits);
  // Among negatives the larger magnitude is the smaller number: for -9 against -5 the magnitudes
  // give 1, which is turned into -1.
  return x.negative ? -magnitude : magnitude;
}

int compareMsgIds(QStringView a, QStringView b) {
  // Non-ASCII characters make an id unparsable either way; Latin-1 keeps them
  // from turning into digits.
  return compareMsgIds(a.trimmed().toLatin1().toStdString(), b.trimmed().toLatin1().toStdString());
}

int compareMsgIdsTotal(std::string_view a, std::string_view b) {
  if (const int numeric = compareMsgIds(a, b)) return numeric;
  const int text = a.compare(b);
  return text < 0 ? -1 : (text > 0 ? 1 : 0);
}

int compareMsgIdsTotal(const QString& a, const QString& b) {
  if (const int numeric = compareMsgIds(QStringView(a), QStringView(b))) return numeric;
  const int text = a.compare(b);
  return text < 0 ? -1 : (text > 0 ? 1 : 0);
}

}  // namespace nolu
