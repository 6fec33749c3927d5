#ifndef PEV_NET_NUV_TCP_CONNECT_H
#define PEV_NET_NUV_TCP_CONNECT_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr;
struct sockaddr_storage;

/*
 * TCP listeners and connects. A NULL options record means the defaults (1 MiB buffers, no-delay,
 * keep-alive 300/30/9, back-log 128, connect time-out 10 s). Opened sockets are blocking; the
 * channel record, when given, is cleared first and holds the socket only on success (or while
 * a non-blocking connect is pending). Ports are 1..65535.
 */

/* "host:port" (blanks around allowed) into an IPv4 socket address in a 128-byte area. An empty
 * host or "*" is any local address for a bind and 127.0.0.1 for a peer; names are resolved.
 * 0, -22 for a bad text or name, -12 when the resolver ran out of memory. */
PEV_API int32_t SNet_ResolveTcpUriAddr(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr,
        int32_t isBind);

/* The listening socket, or -1 with errno. The 2 and base forms listen on 0.0.0.0 (port 0: the
 * system chooses). */
PEV_API int32_t SNet_CreateTcpListener3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateTcpListener2(int32_t port, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateTcpListener(int32_t port);

/* The connected socket after a wait bounded by the connect time-out, or -1 with errno. The 2 and
 * base forms take a dotted IPv4 text, no names. */
PEV_API int32_t SNet_ConnectToTcp3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToTcp2(const char *pRemoteIp, int32_t remotePort, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToTcp(const char *pRemoteIp, int32_t remotePort);

/*
 * Non-blocking connect: 0 connected, 11 pending (resume with SNet_TryConnectToTcpContinue until
 * the result is not 11), else minus the errno of the failure. The socket is passed back only in
 * the channel record, which is required.
 */
PEV_API int32_t SNet_TryConnectToTcp(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);

/*
 * Waits up to waitMs (0 looks once, negative means 10 s, at most 60 s) for a pending connect:
 * 0 connected, 11 still pending, -110 once the options' connect time-out has passed since the
 * attempt began (counted in whole seconds), -22 for a record that is not pending, else minus the
 * errno of the failure. A failed or timed-out attempt is closed and leaves socketFd -1.
 */
PEV_API int32_t SNet_TryConnectToTcpContinue(SSocketChannelInfo *pChannelInfo, int32_t waitMs,
        const SSocketOptionCfg *pSocketOpts);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_TCP_CONNECT_H */
