// The one unit that knows the build's web share host (a compile definition
// of this file alone).
#include "social/qr/ShareLinks.h"

#ifndef NOLU_WEB_SHARE_HOST
#define NOLU_WEB_SHARE_HOST ""
#endif

namespace nolu {

QString builtInWebShareHost() { return QString::fromUtf8(NOLU_WEB_SHARE_HOST).trimmed(); }

}  // namespace nolu
