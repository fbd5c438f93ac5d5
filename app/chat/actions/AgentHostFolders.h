#pragma once

#include "remote_files/picker/RemoteFolderSource.h"

#include <QString>

namespace nolu {

class ImService;

// The folders of a chat agent's host as the picker reaches them: listed and
// created by the agent over the IM link, for this chat's session.
class AgentHostFolders final : public RemoteFolderSource {
 public:
  AgentHostFolders(ImService& im, QString agentId, QString sessionId)
      : im_(im), agentId_(std::move(agentId)), sessionId_(std::move(sessionId)) {}

  QCoro::Task<RemoteListing> list(std::optional<QString> path, bool showHidden) override;
  QCoro::Task<Created> createFolder(std::optional<QString> parent, QString name) override;

 private:
  ImService& im_;
  QString agentId_;
  QString sessionId_;
};

}  // namespace nolu
