#ifndef PEV_ZEQ_API_ZEQ_API_HANDSHAKE_H
#define PEV_ZEQ_API_ZEQ_API_HANDSHAKE_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The values the market-data servers verify during the handshake: the multiplier of the user-name
 * hash in the pre-logon's check sum and the constant that enters the DES key of the logon's
 * password. They belong to the servers' installation: the kit's defaults only work with servers
 * set up alike, so a caller sets the installation's values. No log line ever shows them.
 * Process-wide, kept apart from the order side's, written without a lock: set them before the
 * threads log on.
 */
typedef struct ZeqApiHandshakeValues {
    uint32_t        checkSumMultiplier;
    uint32_t        __filler;
    uint64_t        passwordKeyConstant;    /* an 8-digit decimal number */
} ZeqApiHandshakeValues;

/* Replaces the values; NULL restores the kit's defaults. */
PEV_API void ZeqApi_SetHandshakeValues(const ZeqApiHandshakeValues *pValues);
/* Copies the values in effect; NULL is ignored. */
PEV_API void ZeqApi_GetHandshakeValues(ZeqApiHandshakeValues *pOutValues);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_HANDSHAKE_H */
