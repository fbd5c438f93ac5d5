#pragma once

#include "core/http/HttpTypes.h"
#include "core/json/Json.h"

#include <QString>

namespace nolu {

class Translations;

// How the agent services read a failed request: a reply that was not a
// success (HTTP 200 with code 0) leaves its body; a request that failed on
// the way (transport, time-out, an error status, a malformed payload) is a
// thrown error. The texts are what the pages show.

// 50001 when the body is not an object; its code as an integer (a real
// truncated, a text parsed); else 50001.
qint64 agentReadResponseCode(const Json& body);

// An object's msg (also an empty one); the rate-limit text for code 10005;
// else the text of "common_unknown_error".
QString agentErrorTextFromBody(const Translations& texts, const Json& body);

// The text of a thrown request error. `baseUrl` names the server in the
// connection-failed text.
QString agentDescribeError(const Translations& texts, const HttpError& error, const QString& baseUrl);

// The categories' own rules: an object's msg, else "common_unknown_error";
// no rate-limit, time-out or connection texts.
qint64 categoryReadResponseCode(const Json& body);
QString categoryErrorTextFromBody(const Translations& texts, const Json& body);
QString categoryDescribeError(const Translations& texts, const HttpError& error);

// A failure counts as unauthorized for the logs when the status is 401 or the
// body's code is 10001.
bool agentFailureIsUnauthorized(int status, const Json& body);

// True when the reply is HTTP 200 with an object body whose code is the
// number 0.
bool agentReplySucceeded(const HttpResponse& reply);

}  // namespace nolu
