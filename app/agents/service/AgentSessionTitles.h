#pragma once

#include "agents/service/AgentService.h"

#include <QCoroTask>

namespace nolu {

class LocalDb;
class SessionList;

// Follows renamed agents into the private sessions with them: each private
// session whose peer is an agent (peer type 2) listed in `newNames` takes the
// new name as nickname and title where those still showed the agent's name
// (SessionModel::withAgentIdentity); names the user or the server set stay.
// Changed sessions are replaced in the list at once and then written to the
// store one at a time. Group sessions are never touched.
QCoro::Task<> renameAgentSessions(SessionList& sessions, LocalDb* db, AgentNames newNames, AgentNames previousNames);

}  // namespace nolu
