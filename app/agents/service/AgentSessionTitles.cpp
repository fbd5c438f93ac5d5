#include "agents/service/AgentSessionTitles.h"

#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/records/SessionModel.h"

#include <QPointer>

namespace nolu {
namespace {

AgentNames cleanAgentNames(const AgentNames& names) {
  AgentNames out;
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    const QString id = it.key().trimmed();
    const QString name = it.value().trimmed();
    if (!id.isEmpty() && !name.isEmpty()) out.insert(id, name);
  }
  return out;
}

}  // namespace

QCoro::Task<> renameAgentSessions(SessionList& sessions, LocalDb* db, AgentNames newNames, AgentNames previousNames) {
  if (newNames.isEmpty() || sessions.sessions().isEmpty()) co_return;
  const AgentNames names = cleanAgentNames(newNames);
  const AgentNames previous = cleanAgentNames(previousNames);
  if (names.isEmpty()) co_return;
  std::vector<SessionModel> changed;
  // By index, reading the length again at every step: replacing an entry
  // notifies listeners, which may change the list.
  for (qsizetype i = 0; i < sessions.sessions().size(); ++i) {
    const SessionModel session = sessions.sessions().at(i);
    if (session.type != QLatin1String("private") || session.peer_type != 2) continue;
    const auto name = names.constFind(session.peer_id.trimmed());
    if (name == names.cend()) continue;
    std::optional<SessionModel> renamed =
        SessionModel::withAgentIdentity(session, *name, previous.value(session.peer_id.trimmed()));
    if (!renamed) continue;
    sessions.replaceSession(*renamed);
    changed.push_back(std::move(*renamed));
  }
  if (!db) co_return;
  for (const SessionModel& s : changed) co_await db->upsertSessionRow(s.toMap());
}

}  // namespace nolu
