#ifndef PEV_PEV_API_PEV_API_SESSION_DATA_H
#define PEV_PEV_API_PEV_API_SESSION_DATA_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * What a caller assigns to one channel before its logon, in place of the values the logon would
 * find itself. A block whose validMark is not PEV_VALIDITY_MARK is zeroed and marked on first use;
 * a marked block is never cleared again, so the assigned values survive reconnects.
 */
typedef struct PevApiAssignedClient {
    char            clientIp[16];       /* IPv4 text */
    char            clientMac[20];
    char            clientDriverId[21]; /* at most 20 characters */
    uint8_t         driverType;         /* device type 1 to 14; 0 not assigned */
    uint16_t        internatPort;       /* 0 not assigned */
    char            internatIp[16];     /* IPv4 text */
    int32_t         validMark;
} PevApiAssignedClient;
PEV_STATIC_ASSERT(sizeof(PevApiAssignedClient) == 80, "session data layout");
PEV_ASSERT_OFFSET(PevApiAssignedClient, clientIp, 0);
PEV_ASSERT_OFFSET(PevApiAssignedClient, clientMac, 16);
PEV_ASSERT_OFFSET(PevApiAssignedClient, clientDriverId, 36);
PEV_ASSERT_OFFSET(PevApiAssignedClient, driverType, 57);
PEV_ASSERT_OFFSET(PevApiAssignedClient, internatPort, 58);
PEV_ASSERT_OFFSET(PevApiAssignedClient, internatIp, 60);
PEV_ASSERT_OFFSET(PevApiAssignedClient, validMark, 76);

/*
 * The order API's part of a session's first 128-byte extension area. The fields from ordSendCount
 * to queryServerPort form the logon block, cleared before every logon; the assigned-client block
 * comes last and is left alone by the logon. The area must be 8-byte aligned inside the session.
 */
typedef struct PevApiSessionData {
    int32_t         ordSendCount;           /* order, cancel and batch messages sent */
    int32_t         __filler1;
    double          ordSendLatencyTotal;    /* sum of their send latencies, microseconds */
    int64_t         lastCtrlReqTime;        /* ms since the epoch of the last control request */
    uint64_t        sessionId;              /* from the pre-logon response */
    int16_t         preLogonClientId;       /* from the pre-logon response */
    uint8_t         clientType;             /* from the logon response */
    uint8_t         clientStatus;           /* from the logon response */
    uint8_t         servSupportBusinessScope;   /* bit set of PevBusinessType values */
    uint8_t         __filler2;
    uint16_t        queryServerPort;        /* low 16 bits of the logon response's port */
    PevApiAssignedClient assignedClient;
} PevApiSessionData;
PEV_STATIC_ASSERT(sizeof(PevApiSessionData) <= 128, "fits the session's API extension area");
PEV_STATIC_ASSERT(sizeof(PevApiSessionData) == 120, "session data layout");
PEV_ASSERT_OFFSET(PevApiSessionData, ordSendCount, 0);
PEV_ASSERT_OFFSET(PevApiSessionData, ordSendLatencyTotal, 8);
PEV_ASSERT_OFFSET(PevApiSessionData, lastCtrlReqTime, 16);
PEV_ASSERT_OFFSET(PevApiSessionData, sessionId, 24);
PEV_ASSERT_OFFSET(PevApiSessionData, preLogonClientId, 32);
PEV_ASSERT_OFFSET(PevApiSessionData, clientType, 34);
PEV_ASSERT_OFFSET(PevApiSessionData, clientStatus, 35);
PEV_ASSERT_OFFSET(PevApiSessionData, servSupportBusinessScope, 36);
PEV_ASSERT_OFFSET(PevApiSessionData, queryServerPort, 38);
PEV_ASSERT_OFFSET(PevApiSessionData, assignedClient, 40);

/* The logon block: the bytes of PevApiSessionData that every logon clears. */
#define PEV_API_SESSION_LOGON_BLOCK_SIZE    offsetof(PevApiSessionData, assignedClient)

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_SESSION_DATA_H */
