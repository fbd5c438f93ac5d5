#include "core/desktop/UpdatePublicKeyText.h"

// A unit that includes nothing else: a change of the key rebuilds only this.
#ifndef NOLU_UPDATE_PUBLIC_KEY
#define NOLU_UPDATE_PUBLIC_KEY ""
#endif

namespace nolu {

const char* updatePublicKeyText() { return NOLU_UPDATE_PUBLIC_KEY; }

}  // namespace nolu
