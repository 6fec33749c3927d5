#ifndef PEV_ZEQ_API_ZEQ_API_CHANNEL_H
#define PEV_ZEQ_API_ZEQ_API_CHANNEL_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads of a market-data session; a NULL session reads as 0. */
PEV_API int32_t ZeqApi_GetClientId(const SSessionInfo *pSessionInfo);
PEV_API uint8_t ZeqApi_GetClientType(const SSessionInfo *pSessionInfo);
PEV_API uint8_t ZeqApi_GetClientStatus(const SSessionInfo *pSessionInfo);
/* Seconds of the real-time clock at the last receive / send. */
PEV_API int64_t ZeqApi_GetLastRecvTime(const SSessionInfo *pSessionInfo);
PEV_API int64_t ZeqApi_GetLastSendTime(const SSessionInfo *pSessionInfo);
/* Received bytes not yet handed to a callback; above 0 when data waits in the session's buffer. */
PEV_API int32_t ZeqApi_HasMoreCachedData(const SSessionInfo *pSessionInfo);

/* 1 when the session holds its own open connection, is initialised and is of the channel type
 * (11 TCP, 13 query, 12 multicast); never logs. */
PEV_API int32_t ZeqApi_IsValidTcpChannel(const SSessionInfo *pSessionInfo);
PEV_API int32_t ZeqApi_IsValidQryChannel(const SSessionInfo *pSessionInfo);
PEV_API int32_t ZeqApi_IsValidUdpChannel(const SSessionInfo *pSessionInfo);
/* 1 when the group is given and has a used slot. */
PEV_API int32_t ZeqApi_IsValidChannelGroup(const SChannelGroup *pChannelGroup);

/*
 * The channel's assigned-client block: values the logon sends in place of the ones it would find
 * itself. Setters return 1 (stored or cleared by a blank text), 0 for a refused value (the block
 * unchanged; last error 22) or -22 for a NULL session. IP texts must name a real client (no
 * loopback, 0.x, 255.x), at most 15 characters; a MAC text a real interface (23 characters are
 * checked, 19 stored); the driver id keeps 20 visible characters; the driver type 0 to 14 and
 * the port 0 to 65535 (values of 0 or less store 0). Getters return the field, or NULL / 0 for a
 * NULL session.
 */
PEV_API int32_t __ZeqApi_SetAssignedClientIp(SSessionInfo *pSessionInfo, const char *pIpStr);
PEV_API const char *__ZeqApi_GetAssignedClientIp(const SSessionInfo *pSessionInfo);
PEV_API int32_t __ZeqApi_SetAssignedClientMac(SSessionInfo *pSessionInfo, const char *pMacStr);
PEV_API const char *__ZeqApi_GetAssignedClientMac(const SSessionInfo *pSessionInfo);
PEV_API int32_t __ZeqApi_SetAssignedClientDriverId(SSessionInfo *pSessionInfo, const char *pDriverId);
PEV_API const char *__ZeqApi_GetAssignedClientDriverId(const SSessionInfo *pSessionInfo);
PEV_API int32_t __ZeqApi_SetAssignedClientDriverType(SSessionInfo *pSessionInfo, int32_t driverType);
PEV_API uint8_t __ZeqApi_GetAssignedClientDriverType(const SSessionInfo *pSessionInfo);
PEV_API int32_t __ZeqApi_SetAssignedClientInternatIp(SSessionInfo *pSessionInfo, const char *pIpStr);
PEV_API const char *__ZeqApi_GetAssignedClientInternatIp(const SSessionInfo *pSessionInfo);
PEV_API int32_t __ZeqApi_SetAssignedClientInternatPort(SSessionInfo *pSessionInfo, int32_t port);
PEV_API uint16_t __ZeqApi_GetAssignedClientInternatPort(const SSessionInfo *pSessionInfo);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_CHANNEL_H */
