#ifndef PEV_PEV_API_PEV_API_ORDER_KEYS_H
#define PEV_PEV_API_PEV_API_ORDER_KEYS_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The keys the order servers expect on the order channel's non-trading requests: the 8-digit
 * DES key of a fund transfer's two passwords, and the constant that enters the per-session DES
 * key of a password change. They belong to the server installation, so they are settings with
 * built-in defaults; no log line ever shows them. Set them before the threads send (no lock).
 */
typedef struct PevApiOrderKeys {
    char            fundTrsfPasswordKey[9];     /* 8 ASCII digits and a NUL */
    uint8_t         __filler[7];
    uint64_t        changePasswordKeyConstant;
} PevApiOrderKeys;
PEV_STATIC_ASSERT(sizeof(PevApiOrderKeys) == 24, "record layout");

/*
 * Replaces the keys; NULL restores the defaults. 1, or 0 with the order API's last error and
 * errno EINVAL (keys unchanged) when fundTrsfPasswordKey is not exactly 8 ASCII digits.
 */
PEV_API int32_t PevApi_SetOrderKeys(const PevApiOrderKeys *pKeys);
PEV_API void PevApi_GetOrderKeys(PevApiOrderKeys *pOutKeys);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_ORDER_KEYS_H */
