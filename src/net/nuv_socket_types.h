#ifndef PEV_NET_NUV_SOCKET_TYPES_H
#define PEV_NET_NUV_SOCKET_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protocol codes of the socket URI layer; the protocol table ends with SOCKET_PROTOCOL_END. */
typedef enum SSocketProtocolType {
    SOCKET_PROTOCOL_END         = -1,
    SOCKET_PROTOCOL_TCP         = 0,
    SOCKET_PROTOCOL_IPC         = 1,    /* Unix-domain stream socket */
    SOCKET_PROTOCOL_UDP         = 2,    /* unicast datagrams: parses, cannot be opened */
    SOCKET_PROTOCOL_UDP_MCAST   = 3,
    SOCKET_PROTOCOL_PGM         = 4,    /* parses, cannot be opened */
    SOCKET_PROTOCOL_EPGM        = 5     /* parses, cannot be opened */
} SSocketProtocolType;

/*
 * One opened socket as the listen and connect functions leave it; embedded in the session record.
 * socketFd is -1 while nothing is open: an open function writes the socket only on success, or
 * while a non-blocking TCP connect is pending (isTryConnecting 1).
 */
typedef struct SSocketChannelInfo {
    int32_t     socketFd;
    int32_t     remotePort;         /* host order: the peer's, a listener's own, a group's; 0 for Unix-domain */
    uint32_t    remoteIp;           /* network order, as in a socket address; 0 for Unix-domain */
    int8_t      protocolType;       /* SSocketProtocolType */
    uint8_t     __filler1[3];       /* kept zero */
    int8_t      isTryConnecting;    /* 1 while a non-blocking TCP connect is pending */
    uint8_t     __filler2[7];       /* alignment of connectStartTime, kept zero */
    int64_t     connectStartTime;   /* wall-clock seconds when the connect began or the socket became ready; 0 before */
    char        remoteAddr[128];    /* dotted IPv4 text or socket path, NUL-terminated */
} SSocketChannelInfo;
PEV_STATIC_ASSERT(sizeof(SSocketChannelInfo) == 160, "SSocketChannelInfo layout");
PEV_STATIC_ASSERT(offsetof(SSocketChannelInfo, protocolType) == 12, "SSocketChannelInfo layout");
PEV_STATIC_ASSERT(offsetof(SSocketChannelInfo, isTryConnecting) == 16, "SSocketChannelInfo layout");
PEV_STATIC_ASSERT(offsetof(SSocketChannelInfo, connectStartTime) == 24, "SSocketChannelInfo layout");
PEV_STATIC_ASSERT(offsetof(SSocketChannelInfo, remoteAddr) == 32, "SSocketChannelInfo layout");

/*
 * Socket options of one server or channel, filled from configuration keys named like the fields.
 * Buffer sizes are KiB: 0 asks for 1 MiB, a negative value keeps the system's size. The two
 * address texts may fill their arrays without a NUL; readers bound them by the array size.
 */
typedef struct SSocketOptionCfg {
    int32_t     soRcvbuf;
    int32_t     soSndbuf;
    int8_t      tcpNodelay;             /* > 0 turns TCP_NODELAY on */
    int8_t      quickAck;               /* kept from configuration; no open function applies it */
    int8_t      mcastTtlNum;            /* > 0 sets the multicast TTL of a sending socket */
    int8_t      mcastLoopbackDisabled;  /* > 0 stops a sending socket's own datagrams coming back */
    uint16_t    soBacklog;              /* 0 means 128 */
    uint16_t    connTimeoutMs;          /* 0 means 10000; a blocking connect waits at most 60000 */
    int16_t     keepIdle;               /* seconds, applied when keepalive > 0 */
    int16_t     keepIntvl;              /* seconds, applied when keepalive > 0 */
    int8_t      keepalive;
    int8_t      keepCnt;                /* probes, applied when keepalive > 0 */
    uint8_t     __filler[2];
    int32_t     localSendingPort;       /* > 0: local port bound before connecting */
    char        localSendingIp[20];     /* local IPv4 text bound before connecting; empty for none */
    char        mcastInterfaceIp[20];   /* IPv4 text of the multicast interface; empty: the system's choice */
} SSocketOptionCfg;
PEV_STATIC_ASSERT(sizeof(SSocketOptionCfg) == 68, "SSocketOptionCfg layout");
PEV_STATIC_ASSERT(offsetof(SSocketOptionCfg, soBacklog) == 12, "SSocketOptionCfg layout");
PEV_STATIC_ASSERT(offsetof(SSocketOptionCfg, keepalive) == 20, "SSocketOptionCfg layout");
PEV_STATIC_ASSERT(offsetof(SSocketOptionCfg, localSendingPort) == 24, "SSocketOptionCfg layout");
PEV_STATIC_ASSERT(offsetof(SSocketOptionCfg, mcastInterfaceIp) == 48, "SSocketOptionCfg layout");

/* An IPv4 socket address taken apart. */
typedef struct SSocketAddrInfo {
    uint32_t    ip;                 /* network order */
    int32_t     port;               /* host order */
    char        ipText[16];         /* dotted text, NUL-terminated */
} SSocketAddrInfo;
PEV_STATIC_ASSERT(sizeof(SSocketAddrInfo) == 24, "SSocketAddrInfo layout");

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_NUV_SOCKET_TYPES_H */
