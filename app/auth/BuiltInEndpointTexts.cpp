/*
 * Each function returns a string literal chosen by the preprocessor, so the pointer stays valid
 * for the whole process; a macro the build leaves undefined becomes empty text.
 */
#include "auth/BuiltInEndpointTexts.h"

#ifndef NOLU_BUILTIN_API_BASE_URL_GLOBAL
#define NOLU_BUILTIN_API_BASE_URL_GLOBAL ""
#endif
#ifndef NOLU_BUILTIN_WS_URL_CN
#define NOLU_BUILTIN_WS_URL_CN ""
#endif
#ifndef NOLU_BUILTIN_WS_URL_GLOBAL
#define NOLU_BUILTIN_WS_URL_GLOBAL ""
#endif

const char* nolu::builtInApiBaseUrlGlobalText() { return NOLU_BUILTIN_API_BASE_URL_GLOBAL; }
const char* nolu::builtInWsUrlCnText() { return NOLU_BUILTIN_WS_URL_CN; }
const char* nolu::builtInWsUrlGlobalText() { return NOLU_BUILTIN_WS_URL_GLOBAL; }
