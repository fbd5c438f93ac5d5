#pragma once

namespace nolu {

// The endpoints the build names ("" when none). Their own tiny unit holds the
// definitions, so only that unit depends on the configured values.
const char* builtInApiBaseUrlGlobalText();  // NOLU_BUILTIN_API_BASE_URL_GLOBAL
const char* builtInWsUrlCnText();           // NOLU_BUILTIN_WS_URL_CN
const char* builtInWsUrlGlobalText();       // NOLU_BUILTIN_WS_URL_GLOBAL

}  // namespace nolu
