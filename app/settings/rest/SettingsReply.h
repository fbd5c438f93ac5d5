#pragma once

#include "core/http/HttpTypes.h"
#include "core/json/Json.h"

#include <QString>

namespace nolu {

// What the settings services count as an accepted reply: HTTP 200, a JSON
// object body and `code` 0 as a JSON number (a text "0", a missing code or
// another 2xx status is a failure).
bool isAcceptedReply(const HttpResult& result);
bool hasZeroCode(const Json& body);

// Why a reply was not accepted, for the log: the body's `msg` when the body
// is an object holding one; for a transport failure without such a body the
// error's own message; otherwise the text of "common_unknown_error".
QString replyFailureMessage(const HttpResult& result);

// The body of a reply (the error's reply for a refused status), or null.
const Json& replyBody(const HttpResult& result);

}  // namespace nolu
