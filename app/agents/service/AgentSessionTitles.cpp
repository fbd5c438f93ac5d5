#include "agents/service/AgentSessionTitles.h"

#include "im/sessionlist/SessionList.h"
#include "im/sessionsync/SessionSync.h"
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
  const auto renamedOf = [&names, &previous](const SessionModel& session) -> std::optional<SessionModel> {
    if (session.type != QLatin1String("private") || session.peer_type != 2) return std::nullopt;
    const auto name = names.constFind(session.peer_id.trimmed());
    if (name == names.cend()) return std::nullopt;
    return SessionModel::withAgentIdentity(session, *name, previous.value(session.peer_id.trimmed()));
  };
  // The store first, then the list: a reload from the store that read it
  // before these writes hands its rows over before they end (the store
  // answers in order), so it cannot bring the old names back afterwards.
  if (db) {
    std::vector<SessionModel> changed;
    for (const SessionModel& session : sessions.sessions()) {
      if (std::optional<SessionModel> renamed = renamedOf(session)) changed.push_back(std::move(*renamed));
    }
    QPointer<SessionList> list(&sessions);
    for (const SessionModel& s : changed) co_await db->upsertSessionRow(s.toMap());
    if (!list) co_return;
  }
  // By index, reading the length again at every step: replacing an entry
  // notifies listeners, which may change the list.
  for (qsizetype i = 0; i < sessions.sessions().size(); ++i) {
    if (std::optional<SessionModel> renamed = renamedOf(sessions.sessions().at(i))) sessions.replaceSession(*renamed);
  }
}

QCoro::Task<> renameAgentSessionsPastSyncs(SessionSync* sync, SessionList& sessions, LocalDb* db, AgentNames newNames,
                                           AgentNames previousNames) {
  QPointer<SessionSync> running(sync && sync->isAnySyncRunning() ? sync : nullptr);
  co_await renameAgentSessions(sessions, db, newNames, previousNames);
  if (!running) co_return;
  const bool sameUser = co_await running->settleRunningSyncs();
  if (!running || !sameUser) co_return;
  co_await renameAgentSessions(running->sessionList(), db, std::move(newNames), std::move(previousNames));
}

}  // namespace nolu
