#ifndef PEV_NET_NUV_SOCKET_CONNECT_H
#define PEV_NET_NUV_SOCKET_CONNECT_H

#include <stdint.h>
#include "util/export.h"
#include "net/nuv_socket_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr;
struct sockaddr_storage;

/*
 * Socket URIs: "proto://address" or a bare "host:port" (tcp). tcp, ipc (a Unix-domain path) and
 * udp-mcast ("group:port") open; udp, udp-ucast, pgm and epgm parse but are refused.
 */

/* Fills a socket address (a 128-byte area) from a URI's address part; 0 or a negative error. */
typedef int32_t (*SSocketResolveAddrFunc)(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr,
        int32_t isBind);
/* Opens a socket for a resolved address: the socket (or 0 / 11 for a try-connect), else negative. */
typedef int32_t (*SSocketOpenFunc)(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts);
/* Resumes a pending connect: 0, greater than 0 pending, negative on failure. */
typedef int32_t (*SSocketTryConnectContinueFunc)(SSocketChannelInfo *pChannelInfo, int32_t waitMs,
        const SSocketOptionCfg *pSocketOpts);

/* One row of the protocol table; a protocol opens when it has resolve, listener and connect. */
typedef struct SSocketProtocolInfo {
    int32_t                         protocolType;       /* SSocketProtocolType */
    char                            protocolName[32];   /* the URI's name, compared case-insensitively */
    char                            description[64];
    SSocketResolveAddrFunc          fnResolveAddr;
    SSocketOpenFunc                 fnCreateListener;
    SSocketOpenFunc                 fnConnect;
    SSocketOpenFunc                 fnTryConnect;       /* tcp only: a connect that does not wait */
    SSocketTryConnectContinueFunc   fnTryConnectContinue;
    void                            (*fnReserved)(void);
} SSocketProtocolInfo;

/* The row of a protocol code (2 gives the udp row), or NULL. */
PEV_API const SSocketProtocolInfo *SNet_GetProtocolInfo(int32_t protocolType);

/* The row of a protocol name, case-insensitively, or NULL. */
PEV_API const SSocketProtocolInfo *SNet_GetProtocolInfoByName(const char *pProtocolName);

/* The row of the URI's protocol, with the address part (blanks cut, at most bufSize - 1
 * characters) in the buffer; NULL with errno EINVAL for an empty URI, an unknown protocol or
 * one that cannot be opened. */
PEV_API const SSocketProtocolInfo *SNet_ParseUri(const char *pUri, char *pOutAddrBuf, int32_t bufSize);

/* The listening or receiving socket of a URI, or -1. The row goes to *ppOutProtocolInfo, when
 * given, only on success. */
PEV_API int32_t SNet_CreateUriListener3(const char *pUri, const SSocketProtocolInfo **ppOutProtocolInfo,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateUriListener2(const char *pUri, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_CreateUriListener(const char *pUri);

/* The connected socket of a URI, or -1. */
PEV_API int32_t SNet_ConnectToUri3(const char *pUri, const SSocketProtocolInfo **ppOutProtocolInfo,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToUri2(const char *pUri, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_ConnectToUri(const char *pUri);

/*
 * Starts a connect that does not wait (tcp; the other protocols open at once): 0 connected,
 * 11 pending, else negative. The socket is passed back only in the channel record (required).
 * Resume with SNet_TryConnectToUriContinue and the same URI and record until it returns other
 * than 11; -95 when the protocol cannot resume.
 */
PEV_API int32_t SNet_TryConnectToUri(const char *pUri, const SSocketProtocolInfo **ppOutProtocolInfo,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts);
PEV_API int32_t SNet_TryConnectToUriContinue(const char *pUri, SSocketChannelInfo *pChannelInfo, int32_t waitMs,
        const SSocketOptionCfg *pSocketOpts);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_SOCKET_CONNECT_H */
