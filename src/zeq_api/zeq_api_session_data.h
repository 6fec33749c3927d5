#ifndef PEV_ZEQ_API_ZEQ_API_SESSION_DATA_H
#define PEV_ZEQ_API_ZEQ_API_SESSION_DATA_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * What a caller assigns to one market-data channel before its logon, in place of the values the
 * logon would find itself. A block whose validMark is not PEV_VALIDITY_MARK is zeroed and marked
 * at connect; a marked block is never cleared again, so the assigned values survive reconnects.
 */
typedef struct ZeqApiAssignedClient {
    char            clientIp[16];       /* IPv4 text */
    char            clientMac[20];
    char            clientDriverId[21]; /* at most 20 characters */
    uint8_t         driverType;         /* device type 1 to 14; 0 not assigned */
    uint16_t        internatPort;       /* 0 not assigned */
    char            internatIp[16];     /* IPv4 text */
    int32_t         validMark;
} ZeqApiAssignedClient;
PEV_STATIC_ASSERT(sizeof(ZeqApiAssignedClient) == 80, "session data layout");
PEV_ASSERT_OFFSET(ZeqApiAssignedClient, clientMac, 16);
PEV_ASSERT_OFFSET(ZeqApiAssignedClient, clientDriverId, 36);
PEV_ASSERT_OFFSET(ZeqApiAssignedClient, driverType, 57);
PEV_ASSERT_OFFSET(ZeqApiAssignedClient, internatPort, 58);
PEV_ASSERT_OFFSET(ZeqApiAssignedClient, internatIp, 60);
PEV_ASSERT_OFFSET(ZeqApiAssignedClient, validMark, 76);

/*
 * The market-data API's part of a session's first 128-byte extension area. Every connect clears
 * the fields before the assigned-client block; the block is left alone once marked.
 */
typedef struct ZeqApiSessionData {
    int64_t         lastCtrlReqTime;    /* ms since the epoch of the last control request; 0 after connect */
    uint64_t        sessionId;          /* from the pre-logon answer */
    int16_t         preLogonClientId;   /* from the pre-logon answer */
    uint8_t         clientType;         /* from the logon answer */
    uint8_t         clientStatus;       /* from the logon answer */
    ZeqApiAssignedClient assignedClient;
} ZeqApiSessionData;
PEV_STATIC_ASSERT(sizeof(ZeqApiSessionData) <= 128, "fits the session's API extension area");
PEV_STATIC_ASSERT(sizeof(ZeqApiSessionData) == 104, "session data layout");
PEV_ASSERT_OFFSET(ZeqApiSessionData, sessionId, 8);
PEV_ASSERT_OFFSET(ZeqApiSessionData, preLogonClientId, 16);
PEV_ASSERT_OFFSET(ZeqApiSessionData, clientType, 18);
PEV_ASSERT_OFFSET(ZeqApiSessionData, clientStatus, 19);
PEV_ASSERT_OFFSET(ZeqApiSessionData, assignedClient, 20);

/* The bytes of ZeqApiSessionData that every connect clears. */
#define ZEQ_API_SESSION_CONNECT_BLOCK_SIZE  offsetof(ZeqApiSessionData, assignedClient)

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SESSION_DATA_H */
