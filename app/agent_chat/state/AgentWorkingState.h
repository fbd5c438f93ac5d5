#pragma once

#include "core/json/Json.h"

#include <QString>
#include <optional>

namespace nolu {

// What the header of a chat with one agent says of it, as a translation key
// ("" for nothing): stopping while its run is being stopped, working while a
// run or a streamed reply is in flight, otherwise its presence when known.
QString agentWorkingStateKey(const std::optional<Json>& runState, bool streamInFlight, std::optional<bool> online);

}  // namespace nolu
