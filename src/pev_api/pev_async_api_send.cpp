// Sends on the channels of an order context, in the caller's thread. Each holds the channel's send
// lock from its state check to the end of its write, so that any number of threads can send on one
// channel while the communication thread receives on it and, when it drops, closes it.
#define SLOG_THIS_MASK 0
// Forwards order, report and control messages from the caller's thread to the synchronous senders,
// adding pointer checks, the channel's send lock and a state check. An order-channel member wraps
// its sender in a lambda and hands it to sendOnOrdChannel; the heartbeat and the test request go
// through sendControl. Both fronts end in sendWhenReady, which locks, checks the state and then
// runs the lambda on the session. Report synchronization has its own sequence, because it accepts
// a channel that is not ready yet. Order sends fail with a negative errno value, the others with
// 0, so callers must not test both kinds alike.
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_socket_connect.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_async_api_internal.hpp"

namespace {

using pev::async::ChannelPlace;
using pev::async::ChannelSendLock;
using pev::async::placeOf;
using pev::async::channelStateOf;
using pev::async::isCompleteChannel;

// The logs print with %lld, while int64_t is plain long on some platforms; the cast keeps argument
// and format matched.
long long ll(int64_t value) {
    return static_cast<long long>(value);
}

// Takes the state the caller has already tested instead of reading it again, so the logged
// isConnected is the value that caused the refusal.
void logNotReady(const char *pFunction, SAsyncChannel *pAsyncChannel, uint8_t state) {
    const ChannelPlace place = placeOf(pAsyncChannel, state);
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Channel status is not ready! server[%s:%d], socketFd[%lld], "
            "channelTag[%s], isConnected[%d]", place.addr, place.port, place.socketFd,
            pAsyncChannel->pChannelCfg->channelTag, state);
}

// Failure mapper for the order sends: EPIPE, 32 on Linux, comes back as -32.
int32_t negated(int32_t err) {
    return -err;
}

// Failure mapper for the TRUE / FALSE members: the errno value is dropped from the result, so the
// caller finds it only in the last error.
int32_t falseOf(int32_t) {
    return 0;
}

// Runs the sender on the channel's session with the send lock held, once the channel is ready;
// a failure before it gives fnFailure(errno value).
template <typename Send>
int32_t sendWhenReady(const char *pFunction, SAsyncChannel *pAsyncChannel, int32_t (*fnFailure)(int32_t),
        Send send) {
    // Declared at function scope so that it outlives the send call in the return statement; a
    // narrower scope would let another thread's bytes, or a close, come in during the write.
    ChannelSendLock lock(pAsyncChannel);
    if (unlikely(lock.result() != 0)) {
        // The lock reports failure as a negative errno value, so it is negated once to get the
        // positive number that both the last error and fnFailure expect.
        pev::pevSetLastError(-lock.result());
        return fnFailure(-lock.result());
    }
    const uint8_t state = channelStateOf(pAsyncChannel);
    // Every state below ready is refused, not just a channel that is down, so a channel still
    // being set up gives EPIPE here too.
    if (unlikely(state < SENDPOINT_CHANNEL_READY)) {
        logNotReady(pFunction, pAsyncChannel, state);
        pev::pevSetLastError(EPIPE);
        return fnFailure(EPIPE);
    }
    // The sender's own result goes back unchanged, without passing through fnFailure, so each
    // lambda must already follow the convention of its front.
    return send(pAsyncChannel->pSessionInfo);
}

// The front of the six order-channel sends: 0 or a negative errno value.
template <typename Send>
int32_t sendOnOrdChannel(const char *pFunction, SAsyncChannel *pAsyncOrdChannel, Send send) {
    // Tested before the lock is built, since the lock and the state check both work on the channel
    // object.
    if (unlikely(!pAsyncOrdChannel || !pAsyncOrdChannel->pSessionInfo)) {
        // Whichever half of the test failed, there is no session to show, hence the constant null
        // for the second pointer.
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncOrdChannel[%p], pSessionInfo[%p]",
                static_cast<void *>(pAsyncOrdChannel), nullptr);
        pev::pevSetLastError(EINVAL);
        return -EINVAL;
    }
    return sendWhenReady(pFunction, pAsyncOrdChannel, negated, send);
}

// The front of the heartbeat and the test request: TRUE / FALSE.
template <typename Send>
int32_t sendControl(const char *pFunction, SAsyncChannel *pAsyncChannel, Send send) {
    // Stricter than the order front: the lambda of the test request reads pChannelCfg, so a
    // session alone is not enough. The log below tests the channel again before each member
    // access, as the channel itself may be the null one.
    if (unlikely(!isCompleteChannel(pAsyncChannel))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncChannel[%p], pSessionInfo[%p], "
                "pChannelCfg[%p], pContext[%p]", static_cast<void *>(pAsyncChannel),
                pAsyncChannel ? static_cast<void *>(pAsyncChannel->pSessionInfo) : nullptr,
                pAsyncChannel ? static_cast<void *>(pAsyncChannel->pChannelCfg) : nullptr,
                pAsyncChannel ? static_cast<void *>(pAsyncChannel->pContext) : nullptr);
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    return sendWhenReady(pFunction, pAsyncChannel, falseOf, send);
}

}  // namespace

extern "C" {

// The lambda runs before this call returns, so capturing the bare request pointer is enough; the
// same holds for the other members.
int32_t PevAsyncApi_SendOrderReq(SAsyncChannel *pAsyncOrdChannel, PevOrdReq *pOrdReq) {
    return sendOnOrdChannel(__func__, pAsyncOrdChannel, [pOrdReq](SSessionInfo *pSession) {
        return __PevApi_SendOrderReq<true>(pSession, pOrdReq);
    });
}

int32_t PevAsyncApi_SendOrderCancelReq(SAsyncChannel *pAsyncOrdChannel, PevOrdCancelReq *pCancelReq) {
    return sendOnOrdChannel(__func__, pAsyncOrdChannel, [pCancelReq](SSessionInfo *pSession) {
        return __PevApi_SendOrderCancelReq<true>(pSession, pCancelReq);
    });
}

// The whole batch goes to the sender under one hold of the send lock, so sends by other threads
// through these members cannot fall between its orders, as they could if the caller looped over
// single sends.
int32_t PevAsyncApi_SendBatchOrdersReq(SAsyncChannel *pAsyncOrdChannel, PevOrdReq *ppOrdPtrList[],
        int32_t ordCount) {
    return sendOnOrdChannel(__func__, pAsyncOrdChannel, [ppOrdPtrList, ordCount](SSessionInfo *pSession) {
        return __PevApi_SendBatchOrdersReq(pSession, ppOrdPtrList, ordCount);
    });
}

// Same locking as the pointer-list form, but the orders lie one after another in a single array.
int32_t PevAsyncApi_SendBatchOrdersReq2(SAsyncChannel *pAsyncOrdChannel, PevOrdReq *pOrdReqArray, int32_t ordCount) {
    return sendOnOrdChannel(__func__, pAsyncOrdChannel, [pOrdReqArray, ordCount](SSessionInfo *pSession) {
        return __PevApi_SendBatchOrdersReq2(pSession, pOrdReqArray, ordCount);
    });
}

int32_t PevAsyncApi_SendFundTransferReq(SAsyncChannel *pAsyncOrdChannel, const PevFundTrsfReq *pFundTrsfReq) {
    return sendOnOrdChannel(__func__, pAsyncOrdChannel, [pFundTrsfReq](SSessionInfo *pSession) {
        return __PevApi_SendFundTransferReqImpl(pSession, pFundTrsfReq, 1);
    });
}

// The answer comes on the order channel (message 0x22), to its message callback.
int32_t PevAsyncApi_SendChangePasswordReq(SAsyncChannel *pAsyncOrdChannel,
        const PevChangePasswordReq *pChangePasswordReq) {
    // A result of 0 speaks for the send alone; whether the password was changed is known only once
    // the answer arrives.
    return sendOnOrdChannel(__func__, pAsyncOrdChannel, [pChangePasswordReq](SSessionInfo *pSession) {
        return PevApi_SendChangePasswordReqAsynced(pSession, pChangePasswordReq);
    });
}

// Returns 1 once the request is sent and 0 on failure. A negative argument means "use the
// channel's value", separately for each of the three: with -1, -1, -1 and a lastInMsgSeq of 500,
// the request carries the configured environment and report types and sequence number 500. Zero is
// a real value and is sent as given.
int32_t PevAsyncApi_SendReportSynchronization(SAsyncChannel *pAsyncRptChannel, int8_t subscribeEnvId,
        int32_t subscribeRptTypes, int64_t lastRptSeqNum) {
    if (unlikely(!isCompleteChannel(pAsyncRptChannel))) {
        SLOG_ERROR("Invalid params! pAsyncRptChannel[%p], pSessionInfo[%p], pChannelCfg[%p], pContext[%p]",
                static_cast<void *>(pAsyncRptChannel),
                pAsyncRptChannel ? static_cast<void *>(pAsyncRptChannel->pSessionInfo) : nullptr,
                pAsyncRptChannel ? static_cast<void *>(pAsyncRptChannel->pChannelCfg) : nullptr,
                pAsyncRptChannel ? static_cast<void *>(pAsyncRptChannel->pContext) : nullptr);
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    SSessionInfo *pSession = pAsyncRptChannel->pSessionInfo;
    const SAsyncChannelCfg &cfg = *pAsyncRptChannel->pChannelCfg;
    // A reference and not a copy, so the logs further down show the address as it is when they
    // run.
    const SSocketChannelInfo &ch = pSession->channelInfo;
    // The type is checked before the lock and the state, so a channel of another type gives EBADF
    // even while it is down.
    if (unlikely(cfg.channelType != PEV_CHANNEL_TYPE_REPORT)) {
        const ChannelPlace place = placeOf(pAsyncRptChannel, channelStateOf(pAsyncRptChannel));
        SLOG_ERROR("Invalid channel type! server[%s:%d], channelTag[%s], channelType[%d]", place.addr, place.port,
                cfg.channelTag, cfg.channelType);
        pev::pevSetLastError(EBADF);
        return 0;
    }
    // Allowed while the caller's connect callback runs (state 1), which subscribes from there.
    ChannelSendLock lock(pAsyncRptChannel);
    if (unlikely(lock.result() != 0)) {
        pev::pevSetLastError(-lock.result());
        return 0;
    }
    const uint8_t state = channelStateOf(pAsyncRptChannel);
    // Only the down state is refused; using the ready test of sendWhenReady here would reject a
    // subscription made from the connect callback.
    if (unlikely(state == SENDPOINT_CHANNEL_DOWN)) {
        const ChannelPlace place = placeOf(pAsyncRptChannel, state);
        SLOG_ERROR("Channel is disconnected! server[%s:%d], socketFd[%lld], isConnected[%d]", place.addr, place.port,
                place.socketFd, state);
        pev::pevSetLastError(EPIPE);
        return 0;
    }
    const PevApiSubscribeInfo *pSubscribe = pev::async::subscribeInfoOf(pAsyncRptChannel);
    if (unlikely(!pSubscribe)) {
        SLOG_ERROR("Illegal extended subscribe info! pAsyncRptChannel[%p], channelTag[%s]",
                static_cast<void *>(pAsyncRptChannel), cfg.channelTag);
        errno = EFAULT;
        return 0;
    }
    const int8_t envId = subscribeEnvId < 0 ? pSubscribe->subscribeEnvId : subscribeEnvId;
    const int32_t rptTypes = subscribeRptTypes < 0 ? pSubscribe->subscribeRptTypes : subscribeRptTypes;
    // Read with the send lock held and after the state check, just before the request that carries
    // it.
    const int64_t seqNum = lastRptSeqNum < 0 ? pSession->lastInMsgSeq : lastRptSeqNum;
    SLOG_INFO("Subscribe report data... REQ.subscribeEnvId[%hhd (%hhd)], REQ.subscribeRptTypes[%d (%d)], "
            "REQ.lastRptSeqNum[%lld (%lld)], server[%s:%d], channelTag[%s], lastInMsgSeq[%lld], lastOutMsgSeq[%lld]",
            subscribeEnvId, envId, subscribeRptTypes, rptTypes, ll(lastRptSeqNum), ll(seqNum), ch.remoteAddr,
            ch.remotePort, cfg.channelTag, ll(pSession->lastInMsgSeq), ll(pSession->lastOutMsgSeq));
    // Any nonzero result of the sender becomes 1 for the caller.
    if (!PevApi_SendReportSynchronization(pSession, envId, rptTypes, seqNum)) {
        SLOG_ERROR("Send report synchronization failure! server[%s:%d], channelTag[%s]", ch.remoteAddr,
                ch.remotePort, cfg.channelTag);
        return 0;
    }
    return 1;
}

int32_t PevAsyncApi_SendHeartbeat(SAsyncChannel *pAsyncChannel) {
    return sendControl(__func__, pAsyncChannel, [](SSessionInfo *pSession) {
        return PevApi_SendHeartbeat(pSession);
    });
}

int32_t PevAsyncApi_SendTestReq(SAsyncChannel *pAsyncChannel, const char *pTestReqId, int32_t testReqIdSize) {
    // The channel type is looked at inside the lambda, thus after the lock and the ready check: a
    // channel that is down gives EPIPE whatever its type, unlike in report synchronization.
    return sendControl(__func__, pAsyncChannel, [pAsyncChannel, pTestReqId, testReqIdSize](SSessionInfo *pSession) {
        const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
        if (cfg.channelType == PEV_CHANNEL_TYPE_ORDER) {
            return PevApi_TestOrdChannelAsynced(pSession, pTestReqId, testReqIdSize);
        }
        if (cfg.channelType == PEV_CHANNEL_TYPE_REPORT) {
            return PevApi_TestRptChannel(pSession, pTestReqId, testReqIdSize);
        }
        // The member's name is spelled out because __func__ inside a lambda names the lambda's
        // call operator.
        PEV_API_LOG_AT("PevAsyncApi_SendTestReq", SLOG_LEVEL_ERROR, "Invalid channel type! server[%s:%d], "
                "channelTag[%s], channelType[%d]", pSession->channelInfo.remoteAddr, pSession->channelInfo.remotePort,
                cfg.channelTag, cfg.channelType);
        pev::pevSetLastError(EBADF);
        return 0;
    });
}

}  // extern "C"
