/*
 * Shows an agent's connection log beside its ban rules and lets the user ban an address or lift a
 * ban. Opening the page resolves the target, then fetches logs and rules for an agent-API agent.
 * Both row builders read the same rules_, so a change of rules alters the ban list and the banned
 * mark of each log row. After a successful change the rules are fetched again instead of being
 * edited locally.
 */
#include "agents/access/AgentConnectionsController.h"

#include "agents/service/AgentService.h"
#include "core/i18n/Translations.h"

#include <QHostAddress>

namespace nolu {

// Gives "-" for a missing or invalid time; 5 March 2024, 9:07 becomes "2024-03-05 09:07". The
// value's own time zone is used, without conversion.
QString formatConnectionTime(const std::optional<QDateTime>& time) {
  if (!time || !time->isValid()) return QStringLiteral("-");
  const QDate d = time->date();
  const QTime t = time->time();
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(d.year())
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// An open connection shows its start alone, whereas an end that is present but invalid shows as
// "-" after the arrow.
QString connectionTimeRange(const AgentConnectionLog& entry) {
  QString out = formatConnectionTime(entry.connected_at);
  if (entry.disconnected_at) out += QStringLiteral(" → ") + formatConnectionTime(entry.disconnected_at);
  return out;
}

bool addressMatchesRule(const QString& address, const QString& ipCidr) {
  const QString a = address.trimmed();
  const QString rule = ipCidr.trimmed();
  if (a.isEmpty() || rule.isEmpty()) return false;
  // Equal text matches before any parsing, so even a string that is no valid IP address can match
  // its own rule.
  if (a == rule) return true;
  const QHostAddress host(a);
  if (host.isNull()) return false;
  // Comparing parsed addresses lets different spellings of one IPv6 address match.
  if (!rule.contains(QLatin1Char('/'))) return host.isEqual(QHostAddress(rule));
  const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(rule);
  // parseSubnet() reports a malformed rule as a null address with length -1.
  if (subnet.first.isNull() || subnet.second < 0) return false;
  return host.isInSubnet(subnet);
}

AgentConnectionsController::AgentConnectionsController(AgentAccessPageDeps deps, QObject* parent)
    : AgentApiPageController(std::move(deps), parent) {}

void AgentConnectionsController::onInit() {
  openWith(textKey("ai_agent_conn_target_invalid"), [this] { return load(); });
}

QList<AgentIpRule> AgentConnectionsController::banRules() const {
  QList<AgentIpRule> out;
  for (const AgentIpRule& r : rules_)
    if (r.rule_type == QLatin1String("ban")) out << r;
  return out;
}

// Rules of other types are skipped, and a ban on a subnet counts for each address inside it.
bool AgentConnectionsController::isBanned(const QString& address) const {
  for (const AgentIpRule& r : rules_)
    if (r.rule_type == QLatin1String("ban") && addressMatchesRule(address, r.ip_cidr)) return true;
  return false;
}

QVariantList AgentConnectionsController::logRows() const {
  QVariantList out;
  for (const AgentConnectionLog& l : logs_) {
    // A log without a disconnect time counts as online.
    out.append(QVariantMap{{QStringLiteral("ip"), l.client_ip},
                           {QStringLiteral("location"), l.ip_location},
                           {QStringLiteral("clientType"), l.client_type},
                           {QStringLiteral("online"), !l.disconnected_at.has_value()},
                           {QStringLiteral("geoChanged"), l.geo_changed},
                           {QStringLiteral("time"), connectionTimeRange(l)},
                           {QStringLiteral("banned"), isBanned(l.client_ip)}});
  }
  return out;
}

QVariantList AgentConnectionsController::banRows() const {
  QVariantList out;
  for (const AgentIpRule& r : banRules())
    out.append(QVariantMap{
        {QStringLiteral("id"), r.id}, {QStringLiteral("ip"), r.ip_cidr}, {QStringLiteral("remark"), r.remark}});
  return out;
}

QCoro::Task<> AgentConnectionsController::load() {
  const LivenessGuard alive = guard();
  co_await resolveTarget();
  if (!alive) co_return;
  // The provider type is settled only once resolveTarget() has finished, so this test cannot come
  // earlier.
  if (isAgentApi()) co_await loadLogsAndRules();
}

// The loading flag keeps a second load from overlapping the first. The two requests are
// independent: if one fails, its message is shown, its old list stays, and the other still takes
// effect.
QCoro::Task<> AgentConnectionsController::loadLogsAndRules() {
  if (agentId().isEmpty() || !isAgentApi() || loading()) co_return;
  const LivenessGuard alive = guard();
  setLoading(true);
  const ApiResult<QList<AgentConnectionLog>> logs = co_await deps_.service.getAgentConnectionLogs(agentId());
  if (!alive) co_return;
  if (logs.ok) {
    logs_ = logs.data.value_or(QList<AgentConnectionLog>{});
    Q_EMIT listsChanged();
  } else {
    toast(logs.message, true);
  }
  const ApiResult<QList<AgentIpRule>> rules = co_await deps_.service.getAgentIPRules(agentId());
  if (!alive) co_return;
  if (rules.ok) {
    rules_ = rules.data.value_or(QList<AgentIpRule>{});
    // Signalled again because the banned marks in the log rows depend on the rules that have just
    // arrived.
    Q_EMIT listsChanged();
  } else {
    toast(rules.message, true);
  }
  setLoading(false);
}

QCoro::Task<> AgentConnectionsController::reloadRules() {
  const LivenessGuard alive = guard();
  const ApiResult<QList<AgentIpRule>> rules = co_await deps_.service.getAgentIPRules(agentId());
  // On failure the previous rules stay in place and no toast is shown.
  if (!alive || !rules.ok) co_return;
  rules_ = rules.data.value_or(QList<AgentIpRule>{});
  Q_EMIT listsChanged();
}

// The address is taken by value so the coroutine owns it while the question is open; ban() then
// checks the current state itself.
QCoro::Task<> AgentConnectionsController::confirmBan(QString address) {
  const LivenessGuard alive = guard();
  bool confirmed = true;
  {
    confirmed = co_await deps_.confirm(text(textKey("ai_agent_conn_ban_confirm_title")),
                                       text(textKey("ai_agent_conn_ban_confirm_body")).arg(address),
                                       text(textKey("ai_agent_conn_ban")));
  }
  if (!alive || !confirmed) co_return;
  co_await ban(std::move(address));
}

QCoro::Task<> AgentConnectionsController::ban(QString address) {
  const QString a = address.trimmed();
  // An address already covered by a ban, even through a subnet, gets no second rule. The busy flag
  // is shared with unban(), so one change runs at a time.
  if (a.isEmpty() || !isAgentApi() || busy() || isBanned(a)) co_return;
  const LivenessGuard alive = guard();
  setBusy(true);
  const auto created = co_await deps_.service.createAgentIPRule(agentId(), a);
  if (!alive) co_return;
  if (created.ok) {
    // Busy stays set during the reload, so the next ban is checked against the refreshed rules.
    co_await reloadRules();
    if (!alive) co_return;
    toast(text(textKey("ai_agent_conn_ban_success")), false);
  } else {
    toast(created.message, true);
  }
  setBusy(false);
}

// Takes the rule's id, as banRows() gives it, not the address.
QCoro::Task<> AgentConnectionsController::unban(QString ruleId) {
  const QString id = ruleId.trimmed();
  if (id.isEmpty() || !isAgentApi() || busy()) co_return;
  const LivenessGuard alive = guard();
  setBusy(true);
  const ApiResult<> deleted = co_await deps_.service.deleteAgentIPRule(agentId(), id);
  if (!alive) co_return;
  if (deleted.ok) {
    co_await reloadRules();
    if (!alive) co_return;
    toast(text(textKey("ai_agent_conn_unban_success")), false);
  } else {
    toast(deleted.message, true);
  }
  setBusy(false);
}

}  // namespace nolu
