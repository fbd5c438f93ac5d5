#pragma once

namespace nolu {

// The API base URL the build names (NOLU_BUILTIN_API_BASE_URL), "" when none.
// Its own tiny unit holds the definition, so only that unit depends on the
// configured value and every other source compiles the same in every build.
const char* builtInApiBaseUrlText();

}  // namespace nolu
