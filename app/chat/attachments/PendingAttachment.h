#pragma once

#include "chat/attachments/AttachmentRules.h"

#include <QString>
#include <optional>

namespace nolu {

// One staged attachment. Its content stays on disk (the picked file, or a
// file of ours in the private attachment folder for pasted and re-encoded
// images) and is streamed when uploaded.
struct PendingAttachment {
  quint64 id = 0;  // identity inside one chat's staged list
  ChatAttachmentType type = ChatAttachmentType::file;
  QString fileName;
  QString contentType;
  QString filePath;
  qint64 size = 0;
  std::optional<qint64> contentLength;  // videos and documents
  bool ownedFile = false;               // filePath is ours: deleted when unstaged
};

}  // namespace nolu
