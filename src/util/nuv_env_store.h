#ifndef PEV_UTIL_NUV_ENV_STORE_H
#define PEV_UTIL_NUV_ENV_STORE_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Variables shared by the processes of one installation: one file per variable, holding the
 * value's text exactly, in a directory per system (root/system/key). System and key names are
 * single path components: an empty name (where one is required), or one with "/" or "..", is
 * refused (EINVAL), and so is a path longer than 255 characters (ENAMETOOLONG), so that nothing
 * outside the store's root is ever written or removed. Process-wide state, set at start-up.
 */

/* Opens (creating when missing) root/system, or root for an empty system: 0, or -1 (logged). */
PEV_API int32_t SEnv_InitEnv(const char *pRoot, const char *pSystem);
/* Removes root/system, or root for an empty system, with all it holds: 0, or -1 (logged). */
PEV_API int32_t SEnv_ResetEnv(const char *pRoot, const char *pSystem);

PEV_API const char *SEnv_GetRootEnvStorage(void);
PEV_API const char *SEnv_GetEnvStorage(void);
/* NULL, the field itself or a path longer than 255 characters changes nothing. */
PEV_API void SEnv_SetRootEnvStorage(const char *pPath);
PEV_API void SEnv_SetEnvStorage(const char *pPath);
/* root/system for a non-empty system, else the current system directory, into buf; NULL if refused. */
PEV_API char *SEnv_GetEnvStorageSpecific(char *pBuf, int32_t size, const char *pSystem);

/*
 * Writes a variable of the current system: 0 written, 1 present and kept (isOverwrite 0), -1 on
 * failure (ENODEV without a log when no store is open). A NULL value writes an empty one.
 */
PEV_API int32_t SEnv_SetEnv(const char *pKey, const char *pValue, int32_t isOverwrite);
/* Reads a variable (at most size - 1 bytes) into buf: buf, empty when no store is open; NULL if absent. */
PEV_API char *SEnv_GetEnv(char *pBuf, int32_t size, const char *pKey);
/* The same in root/system, or in the root for an empty system. */
PEV_API int32_t SEnv_SetEnvFully(const char *pSystem, const char *pKey, const char *pValue, int32_t isOverwrite);
PEV_API char *SEnv_GetEnvFully(char *pBuf, int32_t size, const char *pSystem, const char *pKey);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_ENV_STORE_H */
