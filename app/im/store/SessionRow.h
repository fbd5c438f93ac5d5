#pragma once

#include "core/json/FormatError.h"
#include "core/json/Json.h"

#include <QStringList>

namespace nolu {

// The 16 columns of a stored session, in table order.
const QStringList& sessionColumns();

// The row form of a session map written into `sessions`: only the column
// keys, in the map's order; booleans as 1/0; integer columns checked
// ("sessions.<column> expects integer number, got ..."), with updated_at,
// pinned_at and last_message_time in seconds turned into milliseconds. An
// absent column stays absent.
Parsed<Json> toSessionRow(const Json& map);

}  // namespace nolu
