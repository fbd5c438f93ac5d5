#pragma once

#include "core/routes/RouteArguments.h"

#include <QString>
#include <optional>

namespace nolu {

// The tag of the chat controller of one session: "chat:" and the trimmed id.
QString chatTagFor(const QString& sessionId);

// The chat controller tag of a route: the session id from the arguments' key
// "session_id" (when the arguments are a map), else from the query parameter
// "session_id". Absent when there is none; a "/chat" route without one logs.
std::optional<QString> chatControllerTag(const RouteArguments& route);

}  // namespace nolu
