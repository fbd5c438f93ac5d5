#pragma once

#include "core/json/Json.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace nolu {

struct ProbedAgentCli {
  QString command;
  bool installed = false;
  QString path;
  QString version;
};

struct ProbedAgentConversationCheck {
  bool attempted = false;
  bool ok = false;
  std::optional<qint64> latencyMs;
};

struct ProbedAgentProcess {
  bool started = false;
  bool alive = false;
  bool busy = false;
};

// One agent of the connector's probe.
struct ProbedAgent {
  QString agentName;
  QString clientType;
  QString status = QStringLiteral("unavailable");
  std::optional<ProbedAgentCli> cli;
  std::optional<ProbedAgentConversationCheck> conversation;
  std::optional<ProbedAgentProcess> process;
};

// A client program the probe found (or did not find) on this machine.
struct InstalledCliClient {
  QString clientType;
  QString command;
  bool installed = false;
};

// One agent of the health reply's `agents` list: the keys the screens read.
struct ConnectorAgent {
  QString name;        // `name`, else `agent_name`, trimmed
  QString clientType;  // `clientType`, else `client_type`, else `client-type`, trimmed, lower case
  bool alive = false;  // only the JSON value true
  bool busy = false;
  QString adapterType;  // the text form of `adapterType`, empty when absent
  bool hasPool = false;
  QString poolReady;  // text forms ("null" when the pool map lacks the key)
  QString poolTotal;
};

// The health reply of the connector.
struct ConnectorHealth {
  QString status;
  qint64 uptime = 0;
  qint64 pid = 0;
  QList<ConnectorAgent> agents;
  QString version;  // the semantic version found in the text form of `version`, else empty
};

struct ConnectorProbe {
  QList<ProbedAgent> agents;
  QList<InstalledCliClient> installedClients;
};

// Readers of the connector's replies: a value, or the text of what was wrong
// with the body. At most kMaxListEntries agents or clients are read.
inline constexpr int kMaxConnectorListEntries = 1000;
std::variant<ConnectorHealth, QString> readConnectorHealth(const Json& body);
std::variant<ConnectorProbe, QString> readConnectorProbe(const Json& body);
ConnectorAgent readConnectorAgent(const Json& object);

// The reserved client name "sentry": such entries are never shown or counted.
bool isSentryEntry(const ProbedAgent& agent);
bool isSentryEntry(const InstalledCliClient& client);

}  // namespace nolu
