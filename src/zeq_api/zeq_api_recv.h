#ifndef PEV_ZEQ_API_ZEQ_API_RECV_H
#define PEV_ZEQ_API_ZEQ_API_RECV_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/nuv_socket_types.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Receive steps, called in a loop by the caller. Each hands every whole received message to
 * fnOnMsg (the body is valid during the call only) and returns after at most 100 cycles: the last
 * callback result (0 or more), the first negative callback result (the step stops behind that
 * message; the next call goes on after it), -110 when timeoutMs passed without data, -32 when the
 * channel broke, -8 when a compressed body cannot be decompressed (Compressible only), or the
 * negated errno of another failure. ZeqApi_GetLastError tells errno values; a callback's own
 * result is left to the caller.
 */
PEV_API int32_t ZeqApi_WaitOnMsg(SSessionInfo *pTcpChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams);
/* LZ4-compressed bodies and batches reach fnOnMsg decompressed, one message at a time. */
PEV_API int32_t ZeqApi_WaitOnMsgCompressible(SSessionInfo *pTcpChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams);
/*
 * The multicast step: one datagram (a 16-byte ZeqUdpPktHead and packed messages) per cycle. The
 * datagram count, bytes and first / last pktSeq of the session feed its loss figures. An empty
 * datagram is skipped, one shorter than its head is dropped with a WARN line, and a message that
 * would run past its datagram ends the datagram with an ERROR line; none of them fails the step.
 */
PEV_API int32_t ZeqApi_WaitOnUdpMsg(SSessionInfo *pUdpChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams);

/*
 * Opens a multicast channel: joins the group of a "udp-mcast://" URI and makes the session a
 * non-blocking multicast session (channel type 12, 4 MiB receive buffer). Nothing is sent; the
 * server never hears of it. A session still connected is refused. 1, or 0 with the last error.
 */
PEV_API int32_t ZeqApi_ConnectToUdpMcast(SSessionInfo *pOutSessionInfo, const char *pUri,
        const SSocketOptionCfg *pSocketOptions);

/* Channel groups of market-data channels: 1, or 0 with the reason in last error and errno. */
PEV_API int32_t ZeqApi_InitChannelGroup(SChannelGroup *pChannelGroup);
/* Destroys every member still in the group (statistics logged), then empties it. */
PEV_API int32_t ZeqApi_DestoryChannelGroup(SChannelGroup *pChannelGroup);
PEV_API int32_t ZeqApi_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel);
PEV_API int32_t ZeqApi_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel);
/* The member at slot index (a negative index: the first slot), or NULL. */
PEV_API SSessionInfo *ZeqApi_GetFromChannelGroup(SChannelGroup *pChannelGroup, int32_t index);
PEV_API SSessionInfo *ZeqApi_GetFromChannelGroupBySocket(SChannelGroup *pChannelGroup, int32_t socketFd);
/* Seconds of the latest receive / send of any member; 0 when none. */
PEV_API int64_t ZeqApi_GetChannelGroupLastRecvTime(SChannelGroup *pChannelGroup);
PEV_API int64_t ZeqApi_GetChannelGroupLastSendTime(SChannelGroup *pChannelGroup);
/* fnCallback for each member in slot order: 0, or its first negative result. */
PEV_API int32_t ZeqApi_ForeachInChannelGroup(SChannelGroup *pChannelGroup,
        int32_t (*fnCallback)(SSessionInfo *pChannel, void *pParams), void *pParams);

/*
 * Group waits: at most 100 polls of the group, each ready member served once per poll (a TCP
 * member by one receive, a multicast member by one datagram; the rest of a multicast member's
 * datagram after a failed callback is dropped). Results as the steps above, plus -1 for a failed
 * receive. A failure of one member names it in *ppOutFailed (NULL for a time-out or a failed
 * poll); ppOutFailed may be NULL. A member whose socket changed without its delete from the
 * group fails at once with -1 and EBADF: delete it before a reconnect and add it again after.
 * C++17 callers may compile the same waits around their own handler: __ZeqApi_WaitOn*ChannelGroup.
 */
PEV_API int32_t ZeqApi_WaitOnTcpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        SOnMsgCallback fnOnMsg, void *pCallbackParams, SSessionInfo **ppOutFailed);
PEV_API int32_t ZeqApi_WaitOnTcpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        SOnMsgCallback fnOnMsg, void *pCallbackParams, SSessionInfo **ppOutFailed);
PEV_API int32_t ZeqApi_WaitOnUdpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        SOnMsgCallback fnOnMsg, void *pCallbackParams, SSessionInfo **ppOutFailed);

#ifdef __cplusplus
}

/* The inline steps and waits are C++17; an older C++ caller has the exported functions above. */
#if __cplusplus >= 201703L
#include "zeq_api/_zeq_api_recv.hpp"
#endif
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_RECV_H */
