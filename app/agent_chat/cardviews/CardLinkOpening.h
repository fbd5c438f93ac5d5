#pragma once

#include "core/links/LinkSafety.h"

#include <QCoroTask>
#include <QString>

namespace nolu {

// Opens the web address a card names, stricter than a message's link: only
// http and https go to the system (an agent's card must not start a local
// program through another scheme), a malicious verdict never opens, and a
// suspicious one, or none at all (no check service, a check without an
// answer), asks the user first. True when the system took it.
QCoro::Task<bool> openCardUrl(ExternalLinkDeps deps, QString url);

}  // namespace nolu
