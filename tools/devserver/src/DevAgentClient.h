#pragma once

#include "DevHttp.h"

#include <QHash>
#include <QString>

namespace nolu::dev {

class DevAgents;

// An outside agent program as the quick onboarding meets it: once armed,
// it connects to an agent-API agent when that agent has been read
// (GET /agents/{id}) a given number of times, so a page that polls sees the
// agent come online at that read.
class DevAgentClient {
 public:
  explicit DevAgentClient(DevAgents& agents) : agents_(agents) {}

  // Every agent-API agent comes online at its `reads`-th read; 0: never.
  void connectAtRead(int reads) { connectAt_ = reads; }
  // One request of "/agents/..." by the signed-in user, before it is answered.
  void observe(const DevHttpRequest& request);
  // How often the agent was read.
  int readsOf(const QString& agentId) const { return reads_.value(agentId); }

 private:
  DevAgents& agents_;
  int connectAt_ = 0;
  QHash<QString, int> reads_;
};

}  // namespace nolu::dev
