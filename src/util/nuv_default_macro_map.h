#ifndef PEV_UTIL_NUV_DEFAULT_MACRO_MAP_H
#define PEV_UTIL_NUV_DEFAULT_MACRO_MAP_H

#include <stdint.h>
#include "util/export.h"
#include "util/nuv_macro.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of the built-in default macro map (APP_HOME .. FIRST_LOCALHOST_IP). */
#define SENV_DEFAULT_MACRO_COUNT    20

/* The map that SStr_ReplaceAllVar uses, and its row count. */
PEV_API const SMacroMapItem *SEnv_GetDefaultMacroMap(void);
PEV_API int32_t SEnv_GetDefaultMacroNumber(void);
/*
 * Installs a map the caller keeps alive (count 0 installs an empty map); a NULL map or a negative
 * count restores the built-in one. Returns 1. Meant for start-up, before threads share the map.
 */
PEV_API int32_t SEnv_SetDefaultMacroMap(const SMacroMapItem *pMap, int32_t count);

/*
 * Getters of the built-in date, time and first-address macros. Each returns a buffer of the
 * calling thread that its next call overwrites. Date and time are those of UTC+8, whatever the
 * machine's time zone: YYYYMMDD and HHMMSS. The address falls back to "127.0.0.1".
 */
PEV_API const char *SEnv_DefaultSysDateGetter(void);
PEV_API const char *SEnv_DefaultSysTimeGetter(void);
PEV_API const char *SEnv_DefaultFirstLocalIpGetter(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_DEFAULT_MACRO_MAP_H */
