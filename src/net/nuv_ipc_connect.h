#ifndef PEV_NET_NUV_IPC_CONNECT_H
#define PEV_NET_NUV_IPC_CONNECT_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr;
struct sockaddr_storage;

/*
 * Unix-domain stream sockets. Paths hold at most 107 characters; a longer one is refused
 * (errno ENAMETOOLONG), never cut. Only soRcvbuf, soSndbuf and soBacklog of the options apply.
 * A listener replaces a stale socket file at its path but never removes a file of another kind.
 * Every connect binds its own end to <home>/data/UNCLIENT_<pid, 5 digits at least>; the data
 * directory must exist.
 */

/* The path text (blanks around it cut) into a Unix-domain socket address in a 128-byte area;
 * isBind is ignored. 0, -22 for bad arguments, -36 for a path that does not fit. */
PEV_API int32_t SNet_ResolveIpcUriAddr(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr,
        int32_t isBind);

/* The listening socket, or -1 with errno. */
PEV_API int32_t SNet_CreateIpcListener3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateIpcListener2(const char *pPath, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateIpcListener(const char *pPath);

/* The connected socket, or -1 with errno. */
PEV_API int32_t SNet_ConnectToIpc3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToIpc2(const char *pPath, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToIpc(const char *pPath);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_IPC_CONNECT_H */
