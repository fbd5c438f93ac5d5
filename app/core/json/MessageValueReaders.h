#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <string_view>

// The strict readers of packets and store rows, and the rules of message ids.
// Unlike the lenient readers in core/json, these report a value that is no
// integer as a format error, so that a malformed row or packet is skipped
// instead of read as 0. (The boolean reading of flags is parseJsonBool in
// core/json/JsonReaders.h.)
namespace nolu {

// Integer reading of a stored or packet value: an integer as it is, a big
// integer clamped to 64 bits, a real without fraction as that integer, any
// other value by its trimmed text form matching -?[0-9]+ within 64 bits.
// Null and everything else give none.
std::optional<qint64> toIntOrNull(const Json& value);

// toIntOrNull, or the format error "<label> expects integer number, got <type>".
Parsed<qint64> parseRequiredInt(const Json& value, const QString& label);

// The type name printed in format errors ("int", "double", "String", ...).
QString jsonTypeName(const Json& value);

// visible_to: null gives none; a text is decoded as JSON (a bad text is a
// format error) and read when it is a list; a list gives the text form of
// each element (null as "") with empty texts dropped; an empty result and any
// other value give none.
Parsed<std::optional<QStringList>> parseVisibleTo(const Json& value);

// Message times of REST history items: integers and reals (truncated) and
// decimal texts normalised from seconds, ISO 8601 texts as they are, else 0.
qint64 readCreatedAtMillis(const Json& value);

// Server message ids are decimal numbers of any length, compared as big
// integers. A text is a server id when, trimmed, it is an integer above 0.
bool isServerMsgId(QStringView id);

// Two ids name the same thing: equal once trimmed, and not empty.
bool sameId(QStringView a, QStringView b);

// Numeric order of two ids (negative, 0, positive); an unparsable or empty id
// counts as 0, so "temp_..." ids compare equal to each other and to "0".
int compareMsgIds(QStringView a, QStringView b);
int compareMsgIds(std::string_view a, std::string_view b);

// A total order for sorting by id: numeric first, then the texts themselves,
// so that ids equal as numbers ("07", "7", "temp_a", "temp_b") still have a
// fixed order. This is also the store's SQL collation "MSGID".
int compareMsgIdsTotal(std::string_view a, std::string_view b);
int compareMsgIdsTotal(const QString& a, const QString& b);

}  // namespace nolu
