#pragma once

#include "core/links/LinkSafety.h"

namespace nolu {

class Container;

// What every link leaving the program goes through: the system's launcher,
// the link check of the deferred start (looked up at each call, so a page
// made before it existed uses it once it does), the warning before a
// doubtful web link and the question before a link of another scheme.
ExternalLinkDeps appExternalLinkDeps(Container& container);

}  // namespace nolu
