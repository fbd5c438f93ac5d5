#pragma once

#include "core/wiring/Callback.h"
#include "settings/account/ChatSettingsRules.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class ChatBackgroundService;
class Clock;
class OssService;

// What the background upload uses.
struct ChatBackgroundUploadDeps {
  // One picture from the gallery; none when refused or cancelled.
  Callback<QCoro::Task<std::optional<QString>>()> pickImage;
  // The object storage service; null while it is not registered.
  Callback<OssService*()> oss;
};

// Lets the user pick a picture, uploads it to object storage and makes its
// address the background image (the colour stays). Failed while an upload
// runs; canceled when nothing was picked.
QCoro::Task<ChatBackgroundUploadResult> pickAndUploadBackgroundImage(ChatBackgroundService& background, Clock& clock,
                                                                     ChatBackgroundUploadDeps deps);

}  // namespace nolu
