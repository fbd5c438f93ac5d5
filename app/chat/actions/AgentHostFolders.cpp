/*
 * Forwards folder listing and creation to the agent file requests, adding the agent and session
 * ids this object holds to each call.
 */
#include "chat/actions/AgentHostFolders.h"

#include "chat/actions/AgentFileRequests.h"

namespace nolu {

QCoro::Task<RemoteListing> AgentHostFolders::list(std::optional<QString> path, bool showHidden) {
  auto request = listAgentFiles(im_, agentId_, std::move(path), sessionId_, showHidden);
  co_return co_await std::move(request);
}

QCoro::Task<RemoteFolderSource::Created> AgentHostFolders::createFolder(std::optional<QString> parent, QString name) {
  // createAgentFolder takes the name before the parent, the reverse of this method's own order.
  auto request = createAgentFolder(im_, agentId_, std::move(name), std::move(parent), sessionId_);
  const CreatedRemoteFolder created = co_await std::move(request);
  co_return Created{created.folder, created.error};
}

}  // namespace nolu
