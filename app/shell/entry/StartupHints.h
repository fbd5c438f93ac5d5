#pragma once

namespace nolu {

// A guess made before the bootstrap, only to choose what to load ahead of
// it: true when the profile's store names a signed-in user. The bootstrap's
// own decision is unaffected; a wrong guess only costs time.
bool storedSessionLikely();

}  // namespace nolu
