#pragma once

#include "core/http/HttpTypes.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace nolu {

// The local copy of a message's video or audio in the chat media cache,
// downloaded into it first when missing. The players play only such copies:
// the cache's download keeps to the media limits and never follows a
// redirect off the address's origin, which a player's own HTTP stack would.
QCoro::Task<std::optional<QString>> localMediaFile(QString url, CancelToken cancel = {});
// The copy when it is there already.
std::optional<QString> cachedMediaFile(const QString& url);

}  // namespace nolu
