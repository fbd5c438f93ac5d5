/*
 * Turns ids into request paths, refusing those that cannot be a segment before anything is joined.
 */
#include "agents/service/AgentPaths.h"

#include "core/text/PercentCodec.h"

namespace nolu {

std::optional<QString> agentPathSegment(const QString& id) {
  if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
  return encodeUriComponent(id);
}

std::optional<QString> agentPath(const QString& id, const QString& tail) {
  const std::optional<QString> segment = agentPathSegment(id);
  if (!segment) return std::nullopt;
  // Only the id is encoded; the tail goes in unchanged, so "/avatar" keeps its slash.
  return QStringLiteral("/agents/") + *segment + tail;
}

}  // namespace nolu
