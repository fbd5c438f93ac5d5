/*
 * Counts GET requests for single agents of one provider type and sets an agent online when its
 * count hits the chosen read.
 */
#include "DevAgentClient.h"

#include "DevAgentApi.h"

#include <QUrl>

namespace nolu::dev {

void DevAgentClient::observe(const DevHttpRequest& request) {
  if (request.method != "GET") return;
  QByteArray path = request.rawPath;
  // Keeps the slash after the prefix: "/v1/agents/7" becomes "/agents/7", which splits into
  // "agents" and "7".
  if (path.startsWith("/v1/")) path = path.mid(3);
  const QList<QByteArray> parts = path.mid(1).split('/');
  if (parts.size() != 2 || parts[0] != "agents") return;
  const QString id = QUrl::fromPercentEncoding(parts[1]);
  const DevAgents::Json record = agents_.agentRecord(id);
  if (!record.is_object() || record.value("provider_type", 0) != 3) return;
  const int reads = ++reads_[id];
  if (connectAt_ > 0 && reads == connectAt_) agents_.setAgentOnline(id, true);
}

}  // namespace nolu::dev
