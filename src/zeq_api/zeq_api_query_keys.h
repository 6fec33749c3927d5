#ifndef PEV_ZEQ_API_ZEQ_API_QUERY_KEYS_H
#define PEV_ZEQ_API_ZEQ_API_QUERY_KEYS_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The constants the market-data servers add into the per-session DES key of the query channel's
 * passwords: one to decipher the download passwords of the upgrade information, one to encipher a
 * password change. They belong to the server installation, so they are settings with built-in
 * defaults; no log line ever shows them. Set them before the threads query (no lock).
 */
typedef struct ZeqApiQryKeys {
    uint64_t        applUpgradeKeyConstant;
    uint64_t        changePasswordKeyConstant;
} ZeqApiQryKeys;
PEV_STATIC_ASSERT(sizeof(ZeqApiQryKeys) == 16, "record layout");

/* Replaces the constants; NULL restores the defaults. Always 1. */
PEV_API int32_t ZeqApi_SetQryKeys(const ZeqApiQryKeys *pKeys);
PEV_API void ZeqApi_GetQryKeys(ZeqApiQryKeys *pOutKeys);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_QUERY_KEYS_H */
