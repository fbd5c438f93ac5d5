/*
 * Assembles a remote file picker from the stored dependencies and a folder source made for the
 * given agent and session, whose ids are trimmed first.
 */
#include "chat/actions/AgentHostPickers.h"

#include "chat/actions/AgentHostFolders.h"
#include "sessions/rest/SessionService.h"

namespace nolu {

std::unique_ptr<RemoteFilePicker> AgentHostPickers::open(const QString& agentId, const QString& sessionId,
                                                         RemoteFilePickerOptions options) const {
  HttpClient* api = d_.sessions.httpClient();
  // Tested before anything is built, because the favourites service below takes the client by
  // dereferencing this pointer.
  if (!api) return nullptr;
  RemoteFilePickerDeps deps{
      .source = std::make_unique<AgentHostFolders>(d_.im, agentId.trimmed(), sessionId.trimmed()),
      .favorites = FavoritePathService(*api),
      .server = d_.server,
      .prompts = d_.prompts,
      .preferences = d_.preferences,
      .clock = d_.clock,
  };
  return std::make_unique<RemoteFilePicker>(std::move(deps), std::move(options));
}

}  // namespace nolu
