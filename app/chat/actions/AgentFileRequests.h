#pragma once

#include "core/json/Json.h"
#include "remote_files/picker/RemoteFileEntry.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class ImService;

// A `size` that is not an integer is left out (logged): one odd entry must
// not cost the user the whole listing.
RemoteFileEntry remoteEntryFromListing(const Json& entry);

// Lists a directory of an agent's host over the IM link (none: the root).
// Fails at once when the request cannot be written, after 15 s without a
// reply (a later reply is dropped), or with the server's error text.
QCoro::Task<RemoteListing> listAgentFiles(ImService& im, QString agentId, std::optional<QString> parentId,
                                          QString sessionId, bool showHidden);
// Creates a folder `name` on the agent's host under `parent` (none: the
// host's default folder); the folder's entry, or the failure's text.
struct CreatedRemoteFolder {
  std::optional<RemoteFileEntry> folder;
  QString error;
};
QCoro::Task<CreatedRemoteFolder> createAgentFolder(ImService& im, QString agentId, QString name,
                                                   std::optional<QString> parent, QString sessionId);

Json agentFileListPayload(const QString& agentId, const std::optional<QString>& parentId, const QString& sessionId,
                          bool showHidden);

}  // namespace nolu
