#pragma once

#include "chat/ChatServices.h"
#include "shell/routes/CallPlaceholders.h"

namespace nolu {

class AgentHostPickers;
class Container;
class DialogTransferPrompts;
class FileServerClient;
class LocalTailnetMediaProxy;
class TailnetCertificateRule;

// The chat's neighbours as the running app has them: the root navigator and
// the app's chat opener, the signed-in account, the one link check, the
// calls and the agents' host files. One set per container, made with the first chat and kept.
class ChatNeighbours {
 public:
  explicit ChatNeighbours(Container& container);
  ChatNeighbours(const ChatNeighbours&) = delete;
  ChatNeighbours& operator=(const ChatNeighbours&) = delete;
  ~ChatNeighbours();

  // The container's set, made on first use.
  static ChatNeighbours& of(Container& container);

  ChatNavigation& navigation() { return *navigation_; }
  ChatAccount& account() { return *account_; }
  ChatLinks& links() { return *links_; }
  ChatCalls& calls() { return *calls_; }
  // The file pickers over the agents' hosts, their file server client and
  // the transfers' dialogs.
  AgentHostPickers& remoteFiles() { return *remoteFiles_; }
  // The loopback proxy for the hosts' media (players and media caches
  // fetch tailnet URLs through it).
  LocalTailnetMediaProxy& mediaProxy() { return *mediaProxy_; }
  // The agent pages' test call, through the same calls.
  AgentTestCalls& testCalls() { return *testCalls_; }

 private:
  std::unique_ptr<ChatNavigation> navigation_;
  std::unique_ptr<ChatAccount> account_;
  std::unique_ptr<ChatLinks> links_;
  std::unique_ptr<ChatCalls> calls_;
  AgentTestCalls* testCalls_ = nullptr;  // calls_ itself
  std::shared_ptr<const TailnetCertificateRule> tailnet_;
  std::unique_ptr<FileServerClient> fileServer_;
  std::unique_ptr<LocalTailnetMediaProxy> mediaProxy_;
  std::unique_ptr<DialogTransferPrompts> transferPrompts_;
  std::unique_ptr<AgentHostPickers> remoteFiles_;
};

}  // namespace nolu
