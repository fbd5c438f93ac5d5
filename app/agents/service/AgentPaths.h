#pragma once

#include <QString>
#include <optional>

namespace nolu {

// An agent, category, rule or user id as exactly one segment of a request
// path: every character outside the unreserved set is percent-encoded, so
// "/", "?", "#" and "%" cannot leave the segment. An empty id, "." and ".."
// (which a URL resolves as a step of the path, whatever their encoding) give
// none: no request can name them.
std::optional<QString> agentPathSegment(const QString& id);

// "/agents/" + the segment + tail; none when the id has no segment.
std::optional<QString> agentPath(const QString& id, const QString& tail = {});

}  // namespace nolu
