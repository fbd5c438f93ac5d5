#pragma once

namespace nolu {

// The update signature key of this build (base64 of an Ed25519 public key),
// from the NOLU_UPDATE_PUBLIC_KEY build option; empty when none was given.
const char* updatePublicKeyText();

}  // namespace nolu
