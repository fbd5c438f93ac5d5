/*
 * Hands out the configured base URL, with a default definition so that the unit compiles without
 * one.
 */
#include "core/http/BuiltInApiBaseUrlText.h"

#ifndef NOLU_BUILTIN_API_BASE_URL
#define NOLU_BUILTIN_API_BASE_URL ""
#endif

const char* nolu::builtInApiBaseUrlText() { return NOLU_BUILTIN_API_BASE_URL; }
