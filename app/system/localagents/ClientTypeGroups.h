#pragma once

#include "system/clients/AgentClientTypes.h"
#include "system/connector/ConnectorRecords.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

class Translations;

// What the system tab shows for one client type.
struct ClientTypeGroup {
  AgentClientTypeInfo clientType;
  QList<ProbedAgent> agents;  // in probe order
  QString status;
  std::optional<InstalledCliClient> installedClient;
};

// One group per row of the client type table that has probed agents or an
// installed client, in table order; sentry entries and unknown types left
// out. A group's status is the most severe of its agents' (the first of
// equally severe ones), else "installed" / "not_installed".
QList<ClientTypeGroup> groupAgentsByClientType(const QList<ProbedAgent>& agents,
                                               const QList<InstalledCliClient>& installed);

int probeStatusRank(const QString& status);
QColor probeStatusColor(const QString& status);
// The translated word of a status; a word outside the table is itself.
QString probeStatusText(const QString& status, const Translations& texts);

// The detail lines of a probed agent (CLI, process, conversation).
QStringList probeDetailLines(const ProbedAgent& agent, const Translations& texts);

// One row of the deployed agents list of a client type.
struct DeployedAgentRow {
  bool deployed = true;  // false: a probed agent the connector does not list
  QString name;
  QColor dotColor;
  QString line;  // adapter · state · pool, or the probe status word
  QStringList details;
  bool actionsEnabled = false;  // restart and remove (deployed rows with a name)
};

struct DeployedAgentsList {
  QList<DeployedAgentRow> rows;
  QString hint;  // shown when there are no rows
};

DeployedAgentsList deployedAgentsList(const AgentClientTypeInfo& row, const QList<ConnectorAgent>& deployed,
                                      const QList<ProbedAgent>& probed,
                                      const std::optional<InstalledCliClient>& installed, const Translations& texts);

// The name offered for a new agent of the type: "<id>-<k>" for the first k
// after the deployed count that no connector agent has, below 1000; else
// "<id>-<now in ms>".
QString suggestAgentName(const QString& typeId, const QList<ConnectorAgent>& connectorAgents, int deployedCount,
                         qint64 nowMs);

}  // namespace nolu
