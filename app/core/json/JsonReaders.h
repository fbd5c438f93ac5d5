#pragma once

#include "core/json/Json.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <string_view>

// Lenient readers for JSON whose value types vary between servers and
// versions: numbers as integers, reals or numeric text, flags as booleans,
// 0/1 or text, times in seconds or milliseconds. Every reader is total: it
// never throws and returns its fallback when the value cannot be read.
// A missing key reads as null (see jsonField).
namespace nolu {

// The member `key` of an object, or null when the value is not an object or
// has no such member. Never throws; the reference stays valid as long as
// `object` does.
const Json& jsonField(const Json& object, std::string_view key);

// The text form of a value, as the wire wrote it where that is known:
// a text is itself (no quotes); an integer in decimal ("7"); a real keeps its
// fraction ("7.0", "0.5", "1e+21"); booleans "true"/"false"; null "null";
// lists and maps their compact JSON text. Readers that want null to be the
// empty text (trimmedText, the boolean reading) say so themselves.
QString jsonTextForm(const Json& value);
// jsonTextForm, with null as the empty text.
QString jsonTextOrEmpty(const Json& value);

// Integer reading. An integer as it is; a real truncated toward zero (a real
// outside the signed 64-bit range fails); a text trimmed and parsed as an
// integer literal: optional "+" or "-", then decimal digits or "0x" and hex
// digits, within the signed 64-bit range. Null, booleans, lists and maps fail.
std::optional<qint64> readJsonIntValue(const Json& value);

// The integer reading with 0 on failure.
qint64 readJsonInt(const Json& value);
qint64 readJsonIntOf(const Json& value);
qint64 parseIntOrZero(const Json& value);

// The integer reading with the caller's fallback on failure.
qint64 readJsonIntOr(const Json& value, qint64 fallback = 0);
qint64 parseIntOr(const Json& value, qint64 fallback);
qint64 parseIntOrFallback(const Json& value, qint64 fallback);

// The integer reading without trimming a text first: " 42 " gives 0.
qint64 readJsonIntNoTrim(const Json& value);

// The integer reading that also accepts a decimal or exponent text, truncated
// toward zero ("4.0" gives 4, "1e3" gives 1000); 0 when nothing parses.
qint64 readIntLenient(const Json& value);

// Boolean reading. A boolean as it is; a number is true when not 0; anything
// else by its text form (null as ""), trimmed and lower-cased: true exactly for
// "true" and "1".
bool readJsonBool(const Json& value);
bool readJsonBoolOf(const Json& value);
bool parseJsonBool(const Json& value);

// The boolean reading that also takes "yes" as true.
bool parseBoolLoose(const Json& value);

// "" for null; otherwise the text form trimmed at both ends (inner blanks stay).
QString trimmedText(const Json& value);
// A name from outside (a person, group, agent or device) as trimmedText,
// cleaned of direction and other control characters and runs of combining
// marks (cleanOutsideText), so it shows as what it says.
QString outsideNameText(const Json& value);
QString readJsonString(const Json& value);
QString readJsonStringOf(const Json& value);

// The trimmed text, or none when it is empty (null included).
std::optional<QString> trimmedTextOrNone(const Json& value);

// A map as it is; anything else gives none. (JSON object keys are always
// texts, so no copy with converted keys is ever needed here.)
std::optional<Json> asJsonObject(const Json& value);
std::optional<Json> asJsonObject(Json&& value);

// A map as it is, a text holding the JSON of a map decoded; else none.
std::optional<Json> readJsonMapLenient(const Json& value);

// Epoch seconds to milliseconds: 1 ..= 9999999999 is taken as seconds and
// multiplied by 1000; 0, negatives and 10000000000 on (already milliseconds)
// are returned unchanged.
constexpr qint64 normalizeEpochMillis(qint64 value) {
  return (value >= 1 && value <= 9999999999LL) ? value * 1000 : value;
}

// A test that finds the element with the same id as `element` in a list of
// records (for replacing or removing it by id). Works with a public `id`
// member or an `id()` accessor.
template <typename T>
auto sameIdPredicate(const T& element) {
  if constexpr (requires { element.id(); }) {
    return [id = element.id()](const T& other) { return other.id() == id; };
  } else {
    return [id = element.id](const T& other) { return other.id == id; };
  }
}

}  // namespace nolu
