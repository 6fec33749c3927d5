#ifndef PEV_PEV_API_PEV_API_REPORT_H
#define PEV_PEV_API_PEV_API_REPORT_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/general_client_env/general_client_recv.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_rpt_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Asks the server for the report stream after lastRptSeqNum (0 from the start); subscribeEnvId 0
 * takes the thread's default. The server echoes the request on the channel, then sends the
 * reports. Within 500 ms of the channel's last control request it waits 100 ms first.
 * 1 sent, 0 failed (last error and errno tell why).
 */
PEV_API int32_t PevApi_SendReportSynchronization(SSessionInfo *pRptChannel, int8_t subscribeEnvId,
        int32_t subscribeRptTypes, int64_t lastRptSeqNum);

/*
 * Hands received messages of a logged-on report channel to fnOnMsg for at most 100 receive cycles.
 * After the 100th cycle the last callback result; -110 when timeoutMs passed without data, -32
 * when the server closed, the negated errno of another read failure, or the first negative
 * callback result. Compressed bodies reach the callback as received.
 */
PEV_API int32_t PevApi_WaitReportMsg(SSessionInfo *pRptChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams);

/*
 * Receives exactly one message into the caller's buffer: its body size, or -22 when the body
 * does not fit bufSize (the head is still copied out, the message is dropped), or the failures
 * of PevApi_WaitReportMsg. Messages behind it stay buffered for the next call.
 */
PEV_API int32_t PevApi_RecvReportMsg(SSessionInfo *pRptChannel, SMsgHead *pOutMsgHead, void *pOutMsgBody,
        int32_t bufSize, int32_t timeoutMs);

/* Channel groups of order-side channels: 1, or 0 with the reason in last error and errno. */
PEV_API int32_t PevApi_InitChannelGroup(SChannelGroup *pChannelGroup);
/* Destroys every member still in the group, then empties it. */
PEV_API int32_t PevApi_DestoryChannelGroup(SChannelGroup *pChannelGroup);
PEV_API int32_t PevApi_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel);
PEV_API int32_t PevApi_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel);
PEV_API SSessionInfo *PevApi_GetFromChannelGroup(SChannelGroup *pChannelGroup, int32_t index);
PEV_API SSessionInfo *PevApi_GetFromChannelGroupBySocket(SChannelGroup *pChannelGroup, int32_t socketFd);
/* Seconds of the latest receive / send of any member; 0 when none. */
PEV_API int64_t PevApi_GetChannelGroupLastRecvTime(SChannelGroup *pChannelGroup);
PEV_API int64_t PevApi_GetChannelGroupLastSendTime(SChannelGroup *pChannelGroup);
/* fnCallback for each member in slot order: 0, or its first negative result. */
PEV_API int32_t PevApi_ForeachInChannelGroup(SChannelGroup *pChannelGroup,
        int32_t (*fnCallback)(SSessionInfo *pChannel, void *pParams), void *pParams);

/*
 * Polls the group at most 100 times and hands each ready member's messages to fnOnMsg. Results
 * as PevApi_WaitReportMsg, plus -1 for a failed receive. A failure of one member names it in
 * *ppOutFailed (NULL for a time-out or a failed poll); ppOutFailed may be NULL. A member whose
 * socket was closed without its delete from the group (PevApi_Destory, PevApi_Logout) fails at
 * once with -1 and EBADF: delete it, or the next wait names it again.
 * C++17 callers may compile the same wait around their own handler: __PevApi_WaitOnChannelGroup.
 */
PEV_API int32_t PevApi_WaitOnChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams, SSessionInfo **ppOutFailed);

/*
 * Fills the order fields of pOutOrdReport that a trade confirmation knows and leaves its other
 * bytes as they were; returns pOutOrdReport. Neither pointer may be NULL.
 */
PEV_API PevOrdCnfm *PevHelper_ExtractOrdReportFromTrd(const PevTrdCnfm *pTrdReport, PevOrdCnfm *pOutOrdReport);

#ifdef __cplusplus
}

/* The inline group wait is C++17; an older C++ caller has PevApi_WaitOnChannelGroup above. */
#if __cplusplus >= 201703L
#include "net/general_client_env/_general_client_env.hpp"
#include "pev_api/pev_api_settings.h"

/*
 * The order API's group wait, inline so that a message loop compiles its handler (any callable
 * (SSessionInfo *, SMsgHead *, void *body) -> int32_t) into the dispatch; PevApi_WaitOnChannelGroup
 * is this wait around a plain callback. Neither the group nor the handler is checked. Results and
 * last errors as PevApi_WaitOnChannelGroup; a failed poll is logged under this wait's own name.
 */
template <typename Handler>
inline int32_t __PevApi_WaitOnChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, Handler &&handler,
        SSessionInfo **ppOutFailed) {
    static constexpr char kSource[] = "_pev_api";
    static constexpr pev::net::recv::GroupWaitLogSite kLogSite = {kSource, sizeof(kSource),
            "__PevApi_WaitOnChannelGroup", SLOG_MASK_CONSOLE};
    constexpr int32_t kPasses = 100;
    const int32_t ret = pev::net::recv::__SGeneralClient_WaitOnChannelGroup<true, false>(pChannelGroup, timeoutMs,
            kPasses, handler, ppOutFailed, kLogSite);
    // An errno value becomes the API's last error too; a callback's own negative result does not.
    if (ret < 0 && __SGeneralClient_threadLastError > 0) {
        __PevApi_threadLastError = __SGeneralClient_threadLastError;
    }
    return ret;
}
#endif
#endif
#endif /* PEV_PEV_API_PEV_API_REPORT_H */
