#pragma once

#include "agents/service/AgentService.h"

#include <QCoroTask>

namespace nolu {

class LocalDb;
class SessionList;
class SessionSync;

// Follows renamed agents into the private sessions with them: each private
// session whose peer is an agent (peer type 2) listed in `newNames` takes the
// new name as nickname and title where those still showed the agent's name
// (SessionModel::withAgentIdentity); names the user or the server set stay.
// Changed sessions are written to the store, then replaced in the list. Group sessions are never touched.
QCoro::Task<> renameAgentSessions(SessionList& sessions, LocalDb* db, AgentNames newNames, AgentNames previousNames);

// renameAgentSessions now and, when a session sync is under way, once more
// after it ended: that sync read the server's list before the rename and
// writes the old titles back. Ends after the second pass (dropped after a
// sign-out).
QCoro::Task<> renameAgentSessionsPastSyncs(SessionSync* sync, SessionList& sessions, LocalDb* db, AgentNames newNames,
                                           AgentNames previousNames);

}  // namespace nolu
