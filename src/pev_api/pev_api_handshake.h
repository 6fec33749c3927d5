#ifndef PEV_PEV_API_PEV_API_HANDSHAKE_H
#define PEV_PEV_API_PEV_API_HANDSHAKE_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The values the order servers verify during the handshake: the multiplier of the pre-logon's
 * check sum and the constant that enters the DES key of the logon's password. They belong to the
 * servers' installation, so a caller sets them to match; no log line ever shows them.
 * Process-wide, written without a lock: set them before the threads log on.
 */
typedef struct PevApiHandshakeValues {
    uint32_t        checkSumMultiplier;     /* odd values keep every bit of the token in play */
    uint32_t        __filler;
    uint64_t        passwordKeyConstant;
} PevApiHandshakeValues;

/* Replaces the values; NULL restores the kit's defaults. */
PEV_API void PevApi_SetHandshakeValues(const PevApiHandshakeValues *pValues);
/* Copies the values in effect; NULL is ignored. */
PEV_API void PevApi_GetHandshakeValues(PevApiHandshakeValues *pOutValues);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_HANDSHAKE_H */
