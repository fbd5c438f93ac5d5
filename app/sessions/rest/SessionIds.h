#pragma once

#include <QString>

namespace nolu {

// Session ids come from the server, routes and deep links. Before one goes
// into a URL or a query it must be a non-empty trimmed text without control
// characters.
bool isAcceptableSessionId(const QString& sessionId);

// The trimmed id percent-encoded as exactly one URL path segment ("/", "?",
// "#", "%" and everything outside the unreserved set are escaped).
QString sessionIdPathSegment(const QString& sessionId);

}  // namespace nolu
