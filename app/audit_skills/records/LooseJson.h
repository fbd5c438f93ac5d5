#pragma once

#include "core/json/Json.h"

#include <QString>
#include <optional>
#include <vector>

// The lenient readers of the audit, skill and egg replies, whose fields
// arrive as numbers or numeric text and whose lists may hold anything.
namespace nolu {

// A number's integer part; any other value's text form parsed as a decimal
// integer ("+7" and "-7" included, no blanks, no hex); none otherwise (null,
// booleans, lists, maps, "7.5").
std::optional<qint64> tryParseIntLoose(const Json& value);

// The items of a list that are maps, in order; an empty list for anything
// else.
std::vector<Json> jsonMapList(const Json& value);

// A map as it is; an empty map for anything else.
Json jsonMapOrEmpty(const Json& value);

// The value's text form trimmed; none when missing, blank or "null".
std::optional<QString> looseText(const Json& value);

// Exactly the JSON value true.
inline bool isJsonTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

}  // namespace nolu
