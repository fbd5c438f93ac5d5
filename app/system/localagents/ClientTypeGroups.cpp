/*
 * Prepares what the screens show about agent clients: groups per client type, status colours and
 * texts, the agent rows of one type, and a free name for a new agent. The functions keep no state;
 * lists from the probe, the connector and the installed clients go in, and display values come
 * out. groupAgentsByClientType relies on the status rank, deployedAgentsList on colour, text and
 * detail lines. Statuses are plain strings that rank, colour and text each compare for themselves,
 * so a new status has to be considered in all three.
 */
#include "system/localagents/ClientTypeGroups.h"

#include "core/i18n/Translations.h"

#include <QHash>
#include <QSet>

namespace nolu {

namespace {

QString tr(const Translations& texts, const char* key) { return texts.text(QString::fromLatin1(key)); }

}  // namespace

// Both inputs are first sorted into hashes keyed by the `order` of their client type, then the
// type table is walked, so the groups follow the table and not the input. The key needs an `order`
// that is unique per type: two types sharing one would show the same agents.
QList<ClientTypeGroup> groupAgentsByClientType(const QList<ProbedAgent>& agents,
                                               const QList<InstalledCliClient>& installed) {
  QHash<int, QList<ProbedAgent>> agentsByRow;
  for (const ProbedAgent& a : agents) {
    if (isSentryEntry(a)) continue;
    // An agent whose client type is not in the table is left out.
    if (const AgentClientTypeInfo* row = agentClientTypeById(a.clientType)) agentsByRow[row->order].append(a);
  }
  QHash<int, InstalledCliClient> clientByRow;
  for (const InstalledCliClient& c : installed) {
    if (isSentryEntry(c)) continue;
    // With several records for one type, the last replaces the earlier ones.
    if (const AgentClientTypeInfo* row = agentClientTypeById(c.clientType)) clientByRow.insert(row->order, c);
  }
  QList<ClientTypeGroup> groups;
  for (const AgentClientTypeInfo& row : agentClientTypes()) {
    const QList<ProbedAgent> rowAgents = agentsByRow.value(row.order);
    const auto client = clientByRow.constFind(row.order);
    const bool hasClient = client != clientByRow.constEnd();
    // A type with neither agents nor a client record gets no group; a record alone is enough, even
    // one that says "not installed".
    if (rowAgents.isEmpty() && !hasClient) continue;
    ClientTypeGroup g;
    g.clientType = row;
    g.agents = rowAgents;
    if (hasClient) g.installedClient = *client;
    if (rowAgents.isEmpty()) {
      g.status = hasClient && client->installed ? QStringLiteral("installed") : QStringLiteral("not_installed");
    } else {
      QString status = QStringLiteral("healthy");
      // Starts below the lowest rank, so that a lone agent with an unknown status (rank 0) still
      // replaces the initial "healthy". For healthy, error, degraded the ranks 1, 4, 3 leave
      // "error". On a tie the first agent's status stays, since a later one must rank strictly
      // higher.
      int rank = -1;
      for (const ProbedAgent& a : rowAgents) {
        if (const int r = probeStatusRank(a.status); r > rank) {
          rank = r;
          status = a.status;
        }
      }
      g.status = status;
    }
    groups.append(g);
  }
  return groups;
}

// The higher the rank, the more the status weighs in a group. The three statuses of rank 2 tie,
// and an unknown one ranks below "healthy", so it shows only when no agent of the group has a
// known status.
int probeStatusRank(const QString& status) {
  if (status == u"error") return 4;
  if (status == u"degraded") return 3;
  if (status == u"installed" || status == u"unavailable" || status == u"not_installed") return 2;
  if (status == u"healthy") return 1;
  return 0;
}

// Colour does not follow rank: "installed" ranks above "healthy" yet shares its green, while
// "unavailable", "not_installed" and unknown statuses are grey.
QColor probeStatusColor(const QString& status) {
  if (status == u"healthy" || status == u"installed") return QColor::fromRgba(0xFF4CAF50);
  if (status == u"degraded") return QColor::fromRgba(0xFFFF9800);
  if (status == u"error") return QColor::fromRgba(0xFFF44336);
  return QColor::fromRgba(0xFF9E9E9E);
}

QString probeStatusText(const QString& status, const Translations& texts) {
  if (status == u"error") return tr(texts, textKey("system_probe_error"));
  if (status == u"degraded") return tr(texts, textKey("system_probe_degraded"));
  if (status == u"installed") return tr(texts, textKey("system_probe_installed"));
  if (status == u"unavailable") return tr(texts, textKey("system_probe_unavailable"));
  if (status == u"not_installed") return tr(texts, textKey("system_status_not_installed"));
  if (status == u"healthy") return tr(texts, textKey("system_probe_healthy"));
  // An unknown status is shown as the word that came in, not hidden.
  return status;
}

// The lines come in the order client, process, conversation. A part the probe did not report adds
// no line, and neither does a conversation that was not attempted.
QStringList probeDetailLines(const ProbedAgent& agent, const Translations& texts) {
  QStringList lines;
  if (agent.cli) {
    if (!agent.cli->installed) {
      lines << tr(texts, textKey("system_cli_not_installed"));
    } else {
      // Trimming takes off the blank that an empty version can leave at the end.
      lines << tr(texts, textKey("system_cli_installed")).arg(agent.cli->command, agent.cli->version).trimmed();
      if (!agent.cli->path.isEmpty()) lines << tr(texts, textKey("system_cli_path")).arg(agent.cli->path);
    }
  }
  if (agent.process) {
    QStringList words;
    if (agent.process->started) words << tr(texts, textKey("system_process_started"));
    if (agent.process->alive) words << tr(texts, textKey("system_status_running"));
    if (agent.process->busy) words << tr(texts, textKey("system_agent_busy"));
    // A reported process with none of the three flags set still gets a line, the one for "not
    // started".
    lines << (words.isEmpty() ? tr(texts, textKey("system_process_line_not_started"))
                              : tr(texts, textKey("system_process")).arg(words.join(QStringLiteral(" · "))));
  }
  if (agent.conversation && agent.conversation->attempted) {
    if (!agent.conversation->ok) {
      lines << tr(texts, textKey("system_conversation_failed"));
    } else if (!agent.conversation->latencyMs) {
      lines << tr(texts, textKey("system_conversation_ok"));
    } else {
      lines << tr(texts, textKey("system_conversation_ok_latency")).arg(*agent.conversation->latencyMs);
    }
  }
  return lines;
}

// Deployed agents come first, in the connector's order, each joined by name with its probe result;
// then follow the probed agents that match no deployed one.
DeployedAgentsList deployedAgentsList(const AgentClientTypeInfo& row, const QList<ConnectorAgent>& deployed,
                                      const QList<ProbedAgent>& probed,
                                      const std::optional<InstalledCliClient>& installed, const Translations& texts) {
  QHash<QString, ProbedAgent> byName;
  // Probed names are trimmed for the match, deployed names are taken as they stand. Nameless
  // probes cannot be matched and stay out; of two with the same name the later wins.
  for (const ProbedAgent& a : probed)
    if (const QString n = a.agentName.trimmed(); !n.isEmpty()) byName.insert(n, a);
  QSet<QString> deployedNames;
  for (const ConnectorAgent& d : deployed) deployedNames.insert(d.name);
  DeployedAgentsList list;
  // The hint is set whether or not rows follow, and tells apart no client record, a record saying
  // "not installed", and an installed client.
  if (!installed) {
    list.hint = tr(texts, textKey("system_no_deployed_agents")).arg(row.label);
  } else if (!installed->installed) {
    list.hint = tr(texts, textKey("system_label_not_installed_hint")).arg(row.label);
  } else {
    list.hint = tr(texts, textKey("system_installed_no_deployed")).arg(row.label);
  }
  for (const ConnectorAgent& d : deployed) {
    DeployedAgentRow r;
    r.name = d.name;
    const auto probe = byName.constFind(d.name);
    const bool withProbe = !d.name.isEmpty() && probe != byName.constEnd();
    // A probe result decides the dot over the connector's own flags, while the state in the line
    // still comes from those flags. An agent that is alive and idle but probed as "error" thus has
    // a red dot beside the text for ready.
    if (withProbe) {
      r.dotColor = probeStatusColor(probe->status);
    } else {
      r.dotColor = !d.alive ? QColor::fromRgba(0xFFF44336)
                            : (d.busy ? QColor::fromRgba(0xFFFF9800) : QColor::fromRgba(0xFF4CAF50));
    }
    const QString state =
        d.alive ? (d.busy ? tr(texts, textKey("system_agent_busy")) : tr(texts, textKey("system_agent_ready")))
                : tr(texts, textKey("common_offline"));
    const QString pool =
        d.hasPool ? QStringLiteral(" · ") + tr(texts, textKey("system_pool_ready")).arg(d.poolReady, d.poolTotal)
                  : QString();
    r.line = d.adapterType + QStringLiteral(" · ") + state + pool;
    if (withProbe) r.details = probeDetailLines(*probe, texts);
    // removeLocalAgent and restartLocalAgent of the controller identify an agent by its name, so a
    // row without one has its actions off.
    r.actionsEnabled = !d.name.isEmpty();
    list.rows.append(r);
  }
  for (const ProbedAgent& a : probed) {
    const QString n = a.agentName.trimmed();
    // Already shown above with its details. A nameless probe is not skipped, as it could not have
    // been matched there.
    if (!n.isEmpty() && deployedNames.contains(n)) continue;
    DeployedAgentRow r;
    r.deployed = false;
    r.name = a.agentName;
    r.dotColor = probeStatusColor(a.status);
    r.line = probeStatusText(a.status, texts);
    r.details = probeDetailLines(a, texts);
    list.rows.append(r);
  }
  return list;
}

// Names have the form type-number. `connectorAgents` should hold the agents of every type, because
// a name is checked against that whole list.
QString suggestAgentName(const QString& typeId, const QList<ConnectorAgent>& connectorAgents, int deployedCount,
                         qint64 nowMs) {
  QSet<QString> taken;
  for (const ConnectorAgent& a : connectorAgents) taken.insert(a.name);
  // Counting starts after the deployed count, so gaps below are not refilled: with one agent left,
  // named `x-2`, the search starts at 2, finds it taken and gives `x-3`.
  for (int k = deployedCount + 1; k < 1000; ++k) {
    const QString candidate = typeId + u'-' + QString::number(k);
    if (!taken.contains(candidate)) return candidate;
  }
  // Reached when no number up to 999 was free, or at once with 999 or more deployed; the time in
  // milliseconds then serves as the number and is not checked against the taken names.
  return typeId + u'-' + QString::number(nowMs);
}

}  // namespace nolu
