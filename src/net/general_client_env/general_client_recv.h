#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_RECV_H
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_RECV_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "net/general_client_env/general_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The message callback of every receive loop. The head and body point into the session's
 * buffers and are valid only during the call. A negative result stops the loop, which returns it.
 */
typedef int32_t (*SOnMsgCallback)(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead, void *pMsgBody,
        void *pCallbackParams);

/*
 * Receive loops: read framed messages from the session's socket and hand each one to the
 * callback without copying. A cycle receives (each receive asking for all free buffer space)
 * until one message is complete, then dispatches every complete buffered message; an incomplete
 * one is left to the next cycle, and bytes not yet dispatched stay for the next call.
 *   timeoutMs   the longest a single wait for data may take; negative waits without limit.
 *   cycleCount  cycles to run; 0 or less runs until an error, a time-out or a failing callback.
 * Result: after cycleCount cycles the last callback's result; else -110 time-out, -32 the peer
 * closed, -74 a malformed message (a size below 0 or beyond the buffer, left in place on a
 * stream; a message past its datagram, whose rest is dropped; a batch entry past the batch's end,
 * which ends the consumed batch), -8 a body that does not decompress (left unconsumed),
 * -22 a session without a receive buffer or a NULL callback, the negated errno of a failed
 * receive, or the callback's negative result. errno and __SGeneralClient_threadLastError tell
 * the failure. The Compressible forms decompress bodies flagged SMSG_FLAG_COMPRESSED and unpack
 * batches; the others deliver every message as it came. The TCP forms switch TCP quick
 * acknowledgement on after every cycle.
 */
PEV_API int32_t SGeneralClient_WaitOnTcpMsg(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams);
PEV_API int32_t SGeneralClient_WaitOnTcpMsgCompressible(SSessionInfo *pSessionInfo, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams);
PEV_API int32_t SGeneralClient_WaitOnUdpMsg(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams);
PEV_API int32_t SGeneralClient_WaitOnUdpMsgCompressible(SSessionInfo *pSessionInfo, int32_t timeoutMs,
        int32_t cycleCount, SOnMsgCallback fnOnMsgCallback, void *pCallbackParams);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_RECV_H */
