#include "core/json/JsonReaders.h"
#include "core/text/OutsideText.h"

#include "core/json/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace nolu {
namespace {

const Json& nullJson() {
  static const Json value;
  return value;
}

bool isAsciiSpaceByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims white space as QString::trimmed() does. Texts are UTF-8; the fast path
// handles ASCII blanks and hands anything non-ASCII at an edge (a no-break
// space, an ideographic space, ...) to Qt.
std::string_view trimView(std::string_view text, std::string& storage) {
  while (!text.empty() && isAsciiSpaceByte(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpaceByte(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return text;
  if (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80) return text;
  storage = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
  return storage;
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer literal: optional sign, then decimal digits or "0x" and hex
// digits, the whole text, within the signed 64-bit range.
std::optional<qint64> parseIntegerLiteral(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  const quint64 base = hex ? 16 : 10;
  const quint64 limit =
      negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
  quint64 magnitude = 0;
  for (char c : text) {
    const int d = digitValue(c, hex);
    if (d < 0) return std::nullopt;
    if (magnitude > (limit - quint64(d)) / base) return std::nullopt;
    magnitude = magnitude * base + quint64(d);
  }
  if (negative) return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
  return qint64(magnitude);
}

std::optional<qint64> truncateReal(double value) {
  // -2^63 and 2^63 are exact doubles; the range check also refuses NaN.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (!(value >= -kTwoPow63 && value < kTwoPow63)) return std::nullopt;
  return static_cast<qint64>(std::trunc(value));
}

std::optional<qint64> readNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return truncateReal(value.get<double>());
  return std::nullopt;
}

std::optional<qint64> readInteger(const Json& value, bool trim) {
  if (value.is_number()) return readNumber(value);
  // The text form of a boolean, list or map never parses as an integer.
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!trim) return parseIntegerLiteral(text);
  std::string storage;
  return parseIntegerLiteral(trimView(text, storage));
}

// A decimal or exponent literal ("4.0", "-.5", "1e3"), the whole text;
// infinities and NaN are refused.
std::optional<double> parseRealLiteral(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result)) return std::nullopt;
  return result;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool readBoolean(const Json& value, bool acceptYes) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_number())
    return !value.is_number_unsigned() ? value.get<std::int64_t>() != 0 : value.get<std::uint64_t>() != 0;
  // Null reads as the empty text and lists or maps never spell a true word, so
  // only texts are left to look at.
  if (!value.is_string()) return false;
  std::string storage;
  const std::string_view text = trimView(value.get_ref<const std::string&>(), storage);
  // Lower-casing cannot turn a non-ASCII letter into one of these words, so
  // an ASCII comparison is the whole rule.
  return text == "1" || equalsIgnoringAsciiCase(text, "true") || (acceptYes && equalsIgnoringAsciiCase(text, "yes"));
}

}  // namespace

const Json& jsonField(const Json& object, std::string_view key) {
  const Json::object_t* members = object.get_ptr<const Json::object_t*>();
  if (!members) return nullJson();
  // The map's own lookup, in member order (a parsed map holds each key once),
  // with the length and first byte compared before the rest: the keys of one
  // packet mostly differ there, so most members cost no call to compare.
  const size_t size = key.size();
  for (const auto& [name, value] : *members) {
    if (name.size() != size) continue;
    if (size == 0 || (name[0] == key[0] && std::memcmp(name.data(), key.data(), size) == 0)) return value;
  }
  return nullJson();
}

QString jsonTextOrEmpty(const Json& value) { return value.is_null() ? QString() : jsonTextForm(value); }

QString jsonTextForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return QStringLiteral("null");
    case Json::value_t::string:
      return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
      return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return QString::number(value.get<std::uint64_t>());
    default:
      // Reals, lists and maps: nlohmann writes reals with their fraction
      // ("7.0") and shortest round-trip digits; replace keeps a broken UTF-8
      // text from throwing.
      return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

std::optional<qint64> readJsonIntValue(const Json& value) { return readInteger(value, true); }

qint64 readJsonInt(const Json& value) { return readInteger(value, true).value_or(0); }
qint64 readJsonIntOf(const Json& value) { return readJsonInt(value); }
qint64 parseIntOrZero(const Json& value) { return readJsonInt(value); }

qint64 readJsonIntOr(const Json& value, qint64 fallback) { return readInteger(value, true).value_or(fallback); }
qint64 parseIntOr(const Json& value, qint64 fallback) { return readJsonIntOr(value, fallback); }
qint64 parseIntOrFallback(const Json& value, qint64 fallback) { return readJsonIntOr(value, fallback); }

qint64 readJsonIntNoTrim(const Json& value) { return readInteger(value, false).value_or(0); }

qint64 readIntLenient(const Json& value) {
  if (auto integer = readInteger(value, true)) return *integer;
  if (!value.is_string()) return 0;
  std::string storage;
  const auto real = parseRealLiteral(trimView(value.get_ref<const std::string&>(), storage));
  if (!real) return 0;
  return truncateReal(*real).value_or(0);
}

bool readJsonBool(const Json& value) { return readBoolean(value, false); }
bool readJsonBoolOf(const Json& value) { return readBoolean(value, false); }
bool parseJsonBool(const Json& value) { return readBoolean(value, false); }
bool parseBoolLoose(const Json& value) { return readBoolean(value, true); }

QString trimmedText(const Json& value) {
  if (value.is_null()) return QString();
  return jsonTextForm(value).trimmed();
}
QString outsideNameText(const Json& value) { return cleanOutsideText(trimmedText(value)).trimmed(); }
QString readJsonString(const Json& value) { return trimmedText(value); }
QString readJsonStringOf(const Json& value) { return trimmedText(value); }

std::optional<QString> trimmedTextOrNone(const Json& value) {
  QString text = trimmedText(value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<Json> asJsonObject(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<Json> asJsonObject(Json&& value) {
  if (!value.is_object()) return std::nullopt;
  return std::move(value);
}

std::optional<Json> readJsonMapLenient(const Json& value) {
  if (value.is_object()) return value;
  if (!value.is_string()) return std::nullopt;
  // A text that is not JSON is an ordinary case here, not a fault: no log.
  auto decoded = tryParseJson(value.get_ref<const std::string&>());
  if (!decoded || !decoded->is_object()) return std::nullopt;
  return decoded;
}

}  // namespace nolu
