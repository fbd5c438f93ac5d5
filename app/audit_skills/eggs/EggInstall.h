#pragma once

#include "audit_skills/eggs/EggMarketService.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace nolu {

// An agent of the user as an install reads it.
struct EggAgent {
  QString id;
  QString name;
  QString clientType;
  int providerType = 0;
  int status = 0;
  bool isMain = false;
};

// What an install needs of the rest of the app: the user's agents (and their
// reload), and the
// opening of the chat in which the executor reports the install.
class EggInstallHost {
 public:
  virtual ~EggInstallHost() = default;
  virtual QList<EggAgent> agents() const = 0;
  // Loads the agent list again (a refresh of the pond); its failures are the
  // agent list's own to show.
  virtual QCoro::Task<> reloadAgents() = 0;
  // Makes the session known to the conversation list when it is not, then
  // opens its chat.
  virtual void openChat(const QString& sessionId, const QString& title) = 0;
};

// Client types an agent receives skill eggs with.
bool isSkillClientType(const QString& type);
// "agent": main agents that hatch eggs; "skill": agents with a client type.
QList<EggAgent> eggAgentsOfKind(const QList<EggAgent>& agents, const QString& kind);
// The agents an egg can go to: hatching executors first, then skill
// targets, each once.
QList<EggAgent> eggInstallCandidates(const EggItem& egg, const QList<EggAgent>& agents);
// "<client type label>: <name>", the name "#<id>" when it has none.
QString eggAgentOptionLabel(const EggAgent& agent);

// Sends an install; while the server asks for an executor, each candidate
// it names is tried once, in its order, then the install fails with
// "eggs_pond_install_choose_executor_missing".
QCoro::Task<ApiResult<EggInstallResult>> requestEggInstall(EggMarketService& market, EggItem egg, QString executorId,
                                                           QString key, QString mode, QString targetId);

}  // namespace nolu
