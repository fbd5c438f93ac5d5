#pragma once

#include "remote_files/picker/RemoteFileEntry.h"

#include <QCoroTask>
#include <optional>

namespace nolu {

// How a picker reaches one agent's host: folders are listed and created by
// the agent over the IM link. Each opening of the picker gets its own.
class RemoteFolderSource {
 public:
  virtual ~RemoteFolderSource() = default;
  // none: the host's default folder.
  virtual QCoro::Task<RemoteListing> list(std::optional<QString> path, bool showHidden) = 0;
  // The created folder, or the failure's text.
  struct Created {
    std::optional<RemoteFileEntry> folder;
    QString error;
  };
  virtual QCoro::Task<Created> createFolder(std::optional<QString> parent, QString name) = 0;
};

}  // namespace nolu
