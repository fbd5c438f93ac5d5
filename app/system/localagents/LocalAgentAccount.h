#pragma once

#include "core/json/Json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

// An agent identity the service created for a local agent.
struct CreatedLocalAgent {
  QString id;
  QString apiEndpoint;  // where its program connects; empty: the built-in one
  QString apiKey;       // a secret: passed to the connector, never shown
};

// The service side of a local agent, as the add-agent flow needs it: the
// agents service and the chat, handed in by the composition.
class LocalAgentAccount {
 public:
  virtual ~LocalAgentAccount() = default;
  // Creates the agent ({agent_name, provider_type 3, agent_client_type});
  // none when the service refused (`lastError` says why).
  virtual QCoro::Task<std::optional<CreatedLocalAgent>> createAgent(Json payload) = 0;
  virtual QString lastError() const = 0;
  // The agent-API WebSocket URL of the service's default host.
  virtual QString builtInAgentApiUrl() const = 0;
  // The newest private session with the agent (made when none); empty on failure.
  virtual QCoro::Task<QString> openLatestSession(QString agentId) = 0;
  // The session lists load again (a new agent's session is in them).
  virtual void clearSessionListCache() = 0;
  virtual void openChat(QString sessionId, QString title) = 0;
};

}  // namespace nolu
