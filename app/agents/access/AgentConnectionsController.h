#pragma once

#include "agents/access/AgentApiPageController.h"
#include "agents/records/AgentCatalogue.h"

#include <QList>
#include <QVariantList>

namespace nolu {

// "2024-03-05 07:08" (the year unpadded), "-" for none.
QString formatConnectionTime(const std::optional<QDateTime>& time);
// The connection's start, and " → " and its end once it ended.
QString connectionTimeRange(const AgentConnectionLog& entry);
// The address lies in the rule's text: the same address, or inside its
// network range ("10.0.0.0/8", "2001:db8::/32"). Texts that are no address
// match only themselves.
bool addressMatchesRule(const QString& address, const QString& ipCidr);

// The connection security page: the agent's recent client connections and
// its IP block list; a connection's address can be banned (after a
// confirmation) and a ban lifted.
class AgentConnectionsController : public nolu::AgentApiPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route bindings")
  // [{ip, location, clientType, online, geoChanged, time, banned}]
  Q_PROPERTY(QVariantList logRows READ logRows NOTIFY listsChanged)
  // [{id, ip, remark}], the ban rules only.
  Q_PROPERTY(QVariantList banRows READ banRows NOTIFY listsChanged)

 public:
  explicit AgentConnectionsController(AgentAccessPageDeps deps, QObject* parent = nullptr);

  void onInit() override;

  const QList<AgentConnectionLog>& logs() const { return logs_; }
  const QList<AgentIpRule>& rules() const { return rules_; }
  QList<AgentIpRule> banRules() const;
  // The address (trimmed) is covered by a ban rule, by range too.
  Q_INVOKABLE bool isBanned(const QString& address) const;
  QVariantList logRows() const;
  QVariantList banRows() const;

  QCoro::Task<> load();
  QCoro::Task<> loadLogsAndRules();
  QCoro::Task<> reloadRules();
  QCoro::Task<> confirmBan(QString address);
  QCoro::Task<> ban(QString address);
  QCoro::Task<> unban(QString ruleId);

  Q_INVOKABLE void refresh() { loadLogsAndRules(); }
  Q_INVOKABLE void askToBan(const QString& address) { confirmBan(address); }
  Q_INVOKABLE void liftBan(const QString& ruleId) { unban(ruleId); }

 Q_SIGNALS:
  void listsChanged();

 private:
  QList<AgentConnectionLog> logs_;
  QList<AgentIpRule> rules_;
};

}  // namespace nolu
