#ifndef PEV_NET_NUV_UDP_MCAST_CONNECT_H
#define PEV_NET_NUV_UDP_MCAST_CONNECT_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr;
struct sockaddr_storage;

/*
 * UDP multicast: a receiving socket bound to and joined to a group, and a sending socket connected
 * to it. Group texts are dotted IPv4 addresses from 220 to 239 ("22x" or "23x"); ports 1..65535.
 * A NULL options record means the defaults (1 MiB buffers, system TTL, loopback and interface).
 */

/* "group:port" (blanks around allowed) into the group's socket address in a 128-byte area;
 * isBind is ignored. 0 or -22. */
PEV_API int32_t SNet_ResolveUdpUriAddr(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr,
        int32_t isBind);

/* The receiving socket (blocking, joined through mcastInterfaceIp or the system's choice), or -1
 * with errno; the 2 and base forms return -22 for a refused group text or port. */
PEV_API int32_t SNet_CreateUdpMcastListener3(const struct sockaddr *pSocketAddr,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateUdpMcastListener2(const char *pMcastIp, int32_t listenPort,
        const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateUdpMcastListener(const char *pMcastIp, int32_t listenPort);

/* The sending socket (blocking, connected to the group), or -1 with errno. */
PEV_API int32_t SNet_ConnectToUdpMcast3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToUdpMcast2(const char *pMcastIp, int32_t mcastPort, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToUdpMcast(const char *pMcastIp, int32_t mcastPort);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_UDP_MCAST_CONNECT_H */
