#pragma once

#include "core/json/Json.h"

#include <string>

namespace nolu {

// The INSERT OR REPLACE of one message row map whose keys are known columns
// (toMessageRow keeps nothing else), so no data reaches the SQL text; rows of
// the same columns give the same text and so reuse the cached statement.
std::string messageRowInsertSql(const Json& row);

}  // namespace nolu
