#pragma once

#include "core/wiring/Maybe.h"
#include "remote_files/picker/RemoteFilePicker.h"

#include <QString>
#include <memory>

namespace nolu {

class Clock;
class FileServerClient;
class ImService;
class PreferenceStore;
class SessionService;
class TransferPrompts;

// What the pickers over the chat agents' hosts use: the IM link for the
// listings, the signed-in REST client (through the session service) for the
// favourites, the hosts' file server client, the transfers' dialogs and the
// clock that bounds a first listing.
struct AgentHostPickersDeps {
  ImService& im;
  SessionService& sessions;
  const FileServerClient& server;
  TransferPrompts& prompts;
  Maybe<PreferenceStore> preferences;
  Clock& clock;
};

// Opens the remote file picker over one chat agent's host: each opening
// gets its own listing source (the agent over the IM link, for the chat's
// session) and favourites service.
class AgentHostPickers {
 public:
  explicit AgentHostPickers(AgentHostPickersDeps deps) : d_(deps) {}

  // Null while the REST client is not made yet (not signed in).
  std::unique_ptr<RemoteFilePicker> open(const QString& agentId, const QString& sessionId,
                                         RemoteFilePickerOptions options) const;

 private:
  AgentHostPickersDeps d_;
};

}  // namespace nolu
