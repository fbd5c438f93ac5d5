#pragma once

#include "core/json/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

// Parsing and writing JSON text without exceptions. Inbound text comes from
// the server, the IM link and local files, so a bad text is an ordinary
// failure: it is logged (without its content, which may hold tokens) and
// reported as none.
namespace nolu {

// Deeper nesting than this is refused before parsing: writing or converting a
// value recurses once per level, and no message of ours comes close.
inline constexpr int kMaxJsonDepth = 512;

// Parses a whole JSON text (a UTF-8 byte order mark is skipped). On failure
// logs "[Json][parse] failed context=<context> error=<kind> byte=<offset>"
// and returns none.
std::optional<Json> parseJson(std::string_view text, QStringView context = {});
std::optional<Json> parseJson(const QByteArray& text, QStringView context = {});
std::optional<Json> parseJson(const QString& text, QStringView context = {});

// As parseJson, but the value must be a map; anything else is logged as
// "[Json][parse] not an object context=<context> type=<type>" and gives none.
std::optional<Json> parseJsonObject(std::string_view text, QStringView context = {});
std::optional<Json> parseJsonObject(const QByteArray& text, QStringView context = {});
std::optional<Json> parseJsonObject(const QString& text, QStringView context = {});

// As parseJson, without a log line: for texts that are expected to be JSON
// only sometimes (a message body that may hold a JSON payload).
std::optional<Json> tryParseJson(std::string_view text);
// As tryParseJson, keeping at most `maxElements` elements of every list: the
// rest are read past without being built, so a text's value costs memory
// and time for what is kept (a frame of 20,000 toolbar items).
std::optional<Json> tryParseJsonKeepingLists(std::string_view text, size_t maxElements);

// How many JSON texts the readers above parsed in this process (a counter
// tests use to show a text is parsed once on its way).
quint64 jsonTextParses();

// The JSON text of a value: compact by default (no blanks, keys in their
// order, characters outside ASCII as they are), or indented by `indent`
// blanks. Invalid UTF-8 inside a text is replaced instead of throwing.
std::string jsonString(const Json& value, int indent = -1);
QByteArray jsonBytes(const Json& value, int indent = -1);
QString jsonText(const Json& value, int indent = -1);

// A text value of the JSON model from a QString.
inline Json toJson(const QString& text) { return Json(text.toStdString()); }

}  // namespace nolu
