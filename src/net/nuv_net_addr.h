#ifndef PEV_NET_NUV_NET_ADDR_H
#define PEV_NET_NUV_NET_ADDR_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr;
struct sockaddr_in;

/*
 * Value forms: an IPv4 "Uint32" is the network-order value as it stands in a socket address
 * (first octet in the lowest byte on little-endian hosts); a "LeUint32" is the host-order number
 * (first octet most significant). A packed MAC holds octet n in bits 8n..8n+7, the top two bytes zero.
 * 16 bytes hold any dotted IPv4 text and 18 any MAC text; shorter buffers get a cut, terminated text.
 */

/* Takes an IPv4 socket address apart; a non-IPv4 address gives zeros and an empty text. */
PEV_API void SNet_DistillSocketAddr(SSocketAddrInfo *pOutAddrInfo, const struct sockaddr_in *pSocketAddr);

/* 1 when the prefixLen most significant bits of the host-order values match (all 32 for a
 * prefix outside 1..31); a network address of 0 never matches. */
PEV_API int32_t SNet_IsIpMatch(uint32_t leIp, uint32_t leNetAddr, int32_t prefixLen);
PEV_API int32_t SNet_IsIpStrMatch(const char *pIpStr, const char *pNetAddrStr, int32_t prefixLen);

/* Text checks, 1 or 0. A MAC text is six hex pairs joined by ':' or '-'; the identified checks
 * also refuse loopback, zero and broadcast addresses. */
PEV_API int32_t SNet_IsValidMac(const char *pMacStr);
PEV_API int32_t SNet_IsValidIp(const char *pIpStr);
PEV_API int32_t SNet_IsValidIdentifiedMac(const char *pMacStr);
PEV_API int32_t SNet_IsValidIdentifiedIp(const char *pIpStr);

/* Conversions to text; they return the buffer. */
PEV_API char *SNet_MacUint64ToStr(uint64_t mac, char *pBuf, int32_t bufSize);
PEV_API char *SNet_MacSegsToStr(const uint8_t macSegs[6], char *pBuf, int32_t bufSize);
PEV_API char *SNet_Ipv4Uint32ToStr(uint32_t ipv4, char *pBuf, int32_t bufSize);
PEV_API char *SNet_Ipv4LeUint32ToStr(uint32_t leIpv4, char *pBuf, int32_t bufSize);

/* Conversions from text: 1 on success; else 0, a zero value and errno EINVAL for a bad text. */
PEV_API int32_t SNet_MacStrToUint64(const char *pMacStr, uint64_t *pOutMac);
PEV_API int32_t SNet_MacStrToSegs(const char *pMacStr, uint8_t pOutSegs[6]);
PEV_API int32_t SNet_Ipv4StrToUint32(const char *pIpStr, uint32_t *pOutIpv4);
PEV_API int32_t SNet_Ipv4StrToLeUint32(const char *pIpStr, uint32_t *pOutLeIpv4);

/*
 * Fills a channel record from a socket and its peer address (IPv4 or Unix-domain). With a NULL
 * peer only socketFd is set; a peer of another family leaves port, address and text empty.
 */
PEV_API void SNet_ResolvePeerAddr(int32_t socketFd, const struct sockaddr *pPeerAddr,
        SSocketChannelInfo *pOutChannelInfo);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_NET_ADDR_H */
