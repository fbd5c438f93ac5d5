#pragma once

#include "core/links/LinkSafety.h"

#include <QCoroTask>
#include <QString>

namespace nolu {

// Opens the web address a card names, stricter than a message's link: only
// http and https go on, through the same link check (a malicious verdict
// never opens; a suspicious or unverified one asks first). True when the
// system took it.
QCoro::Task<bool> openCardUrl(ExternalLinkDeps deps, QString url);

}  // namespace nolu
