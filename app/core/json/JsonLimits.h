#pragma once

// Limits of the JSON readers beyond the nesting depth (kMaxJsonDepth in
// JsonText.h).
namespace nolu {

// A map with more members than this is refused: no message of ours comes
// close, and the cap bounds what one text can make us build per map.
inline constexpr int kMaxJsonObjectMembers = 10'000;

}  // namespace nolu
