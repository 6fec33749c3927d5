#ifndef PEV_PEV_API_PEV_API_CHANNEL_H
#define PEV_PEV_API_PEV_API_CHANNEL_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * What the logon of an order-side channel left in its session. The channel must not be NULL
 * (the validity tests excepted, which answer 0 for NULL).
 */
PEV_API int32_t PevApi_GetClientId(const SSessionInfo *pSessionInfo);
PEV_API int8_t PevApi_GetClEnvId(const SSessionInfo *pSessionInfo);
PEV_API uint8_t PevApi_GetBusinessType(const SSessionInfo *pSessionInfo);
/* 1 when businessType is non-zero and every bit of it is in the server's supported scope. */
PEV_API int32_t PevApi_IsBusinessSupported(const SSessionInfo *pSessionInfo, int32_t businessType);
PEV_API uint8_t PevApi_GetClientType(const SSessionInfo *pSessionInfo);
PEV_API uint8_t PevApi_GetClientStatus(const SSessionInfo *pSessionInfo);
/* Seconds of the channel's last receive / send. */
PEV_API int64_t PevApi_GetLastRecvTime(const SSessionInfo *pSessionInfo);
PEV_API int64_t PevApi_GetLastSendTime(const SSessionInfo *pSessionInfo);
/* Received bytes not yet handed out. */
PEV_API int32_t PevApi_HasMoreCachedData(const SSessionInfo *pSessionInfo);

/* 1 for an open, initialised channel of the kind (order 1, report 2, query 3); else 0. */
PEV_API int32_t PevApi_IsValidOrdChannel(const SSessionInfo *pSessionInfo);
PEV_API int32_t PevApi_IsValidRptChannel(const SSessionInfo *pSessionInfo);
PEV_API int32_t PevApi_IsValidQryChannel(const SSessionInfo *pSessionInfo);
/* 1 for a group with at least one slot in use. */
PEV_API int32_t PevApi_IsValidChannelGroup(const SChannelGroup *pChannelGroup);

/*
 * The channel's assigned-client block: values its next logons send instead of those they would
 * find themselves. Setters return 1 (stored), 0 (refused, logged, last error and errno EINVAL, the
 * block unchanged) or -22 for a NULL channel; a NULL, empty or all-blank text clears the field.
 * IP texts must name a real client (no loopback, 0.x, 255.x), MAC texts a real interface; the
 * driver id keeps at most 20 characters with invisible ones replaced; the driver type is 0 to 14,
 * the port 0 to 65535 (values of 0 or less store 0). Getters return 0 / NULL for a NULL channel.
 */
PEV_API int32_t __PevApi_SetAssignedClientIp(SSessionInfo *pSessionInfo, const char *pIpStr);
PEV_API const char *__PevApi_GetAssignedClientIp(const SSessionInfo *pSessionInfo);
PEV_API int32_t __PevApi_SetAssignedClientMac(SSessionInfo *pSessionInfo, const char *pMacStr);
PEV_API const char *__PevApi_GetAssignedClientMac(const SSessionInfo *pSessionInfo);
PEV_API int32_t __PevApi_SetAssignedClientDriverId(SSessionInfo *pSessionInfo, const char *pDriverId);
PEV_API const char *__PevApi_GetAssignedClientDriverId(const SSessionInfo *pSessionInfo);
PEV_API int32_t __PevApi_SetAssignedClientDriverType(SSessionInfo *pSessionInfo, int32_t driverType);
PEV_API uint8_t __PevApi_GetAssignedClientDriverType(const SSessionInfo *pSessionInfo);
PEV_API int32_t __PevApi_SetAssignedClientInternatIp(SSessionInfo *pSessionInfo, const char *pIpStr);
PEV_API const char *__PevApi_GetAssignedClientInternatIp(const SSessionInfo *pSessionInfo);
PEV_API int32_t __PevApi_SetAssignedClientInternatPort(SSessionInfo *pSessionInfo, int32_t port);
PEV_API uint16_t __PevApi_GetAssignedClientInternatPort(const SSessionInfo *pSessionInfo);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_CHANNEL_H */
