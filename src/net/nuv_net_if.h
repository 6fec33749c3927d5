#ifndef PEV_NET_NUV_NET_IF_H
#define PEV_NET_NUV_NET_IF_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Local addresses of a socket and of the host's interfaces. The numeric forms return 1 on
 * success and 0 on failure (logged); the text forms return the buffer, or NULL and leave it
 * untouched. IPv4 values are in network order, MACs packed with octet n in bits 8n..8n+7.
 */

/* The local IPv4 address of a socket; a socket of another family gives 0 with errno EAFNOSUPPORT. */
PEV_API int32_t SNet_GetLocalIpUint32(int32_t socketFd, uint32_t *pOutIpv4);
PEV_API char *SNet_GetLocalIp(int32_t socketFd, char *pBuf, int32_t bufSize);

/* The MAC of the running, non-loopback interface that holds the IPv4 address. */
PEV_API int32_t SNet_GetLocalMacUin64(uint32_t ipv4, uint64_t *pOutMac);
PEV_API char *SNet_GetLocalMac(const char *pIpStr, char *pBuf, int32_t bufSize);

/* The first IPv4 address of an interface that is neither loopback nor point-to-point (and
 * running, when isRunningOnly is non-zero). */
PEV_API int32_t SNet_GetFirstLocalIpUint32(uint32_t *pOutIpv4, int32_t isRunningOnly);
PEV_API char *SNet_GetFirstLocalIp(char *pBuf, int32_t bufSize, int32_t isRunningOnly);

/* The MAC of the first running interface that is neither loopback nor point-to-point. */
PEV_API int32_t SNet_GetFirstLocalMacUint64(uint64_t *pOutMac);
PEV_API char *SNet_GetFirstLocalMac(char *pBuf, int32_t bufSize);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_NET_IF_H */
