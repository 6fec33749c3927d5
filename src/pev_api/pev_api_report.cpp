// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/_general_client_env.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/api_ctrl_req_rule.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_api_settings.hpp"
#include "util/nuv_errno.h"
#include "util/result.hpp"

namespace pev {
namespace {

constexpr int32_t kWaitCycles = 100;
// The server needs a moment to switch the stream over before the first report can be trusted.
constexpr useconds_t kAfterSyncPauseUs = 50 * 1000;
constexpr char kRecvOneName[] = "_PevApi_RecvReportMsg_OnMsg";

// The session layer's failure becomes the API's when it is an errno value; a negative value there
// is a callback's own result, which the API leaves to the caller.
int32_t takeRecvResult(int32_t ret) noexcept {
    // Both conditions must hold: a negative ret with a last error of 0 or less leaves the API's
    // value alone, and so does a non-negative ret. Success therefore does not clear an older API
    // error here.
    if (ret < 0 && __SGeneralClient_threadLastError > 0) {
        __PevApi_threadLastError = __SGeneralClient_threadLastError;
    }
    return ret;
}

// Makes sure one whole message lies at dataStartPoint: 0, or the read's failure.
int32_t bufferOneMessage(SSessionInfo *pChannel, int32_t timeoutMs) noexcept {
    using namespace pev::net::recv;
    // Bytes left by an earlier read are used first, so with 5 bytes unread only kHeadSize - 5 more
    // are requested, and with a whole head buffered this step is skipped.
    if (pChannel->unreadDataSize < kHeadSize) {
        compactWhenShort(pChannel, kCompactThreshold);
        const int32_t ret = readAtLeast<true>(kRecvOneName, pChannel, kHeadSize - pChannel->unreadDataSize,
                timeoutMs, false);
        if (unlikely(ret < 0)) {
            return ret;
        }
    }
    const SMsgHead *pHead = reinterpret_cast<const SMsgHead *>(pChannel->dataStartPoint);
    // This check must precede any use of msgSize. It keeps the sum below from overflowing and
    // ensures that head and body fit the receive buffer together: with room for 1000 bytes behind
    // the head, a msgSize of 1000 passes and 1001 is refused.
    if (unlikely(pHead->msgSize < 0 || pHead->msgSize > pChannel->recvBuf.bufSize - kHeadSize)) {
        return refuseMessageSize<true>(kRecvOneName, pChannel, pHead);
    }
    const int32_t len = kHeadSize + pHead->msgSize;
    if (pChannel->unreadDataSize < len) {
        // Only the missing part is requested: for a 200-byte body with the head and 50 body bytes
        // already unread, need is 150. It is worked out before the compaction, after which pHead
        // is no longer used.
        const int32_t need = len - pChannel->unreadDataSize;
        compactWhenShort(pChannel, need);
        return readAtLeast<true>(kRecvOneName, pChannel, need, timeoutMs, true);
    }
    return 0;
}

// The group functions of the session layer log and set errno themselves; a refusal also becomes
// the API's last error.
int32_t takeGroupResult(int32_t ret) noexcept {
    // In these group functions 0 means refusal, the reverse of the receive functions. errno has to
    // be read straight after the group call, before anything else can change it; a non-zero ret
    // leaves the last error as it was.
    if (ret == 0) {
        __PevApi_threadLastError = errno;
    }
    return ret;
}

}  // namespace
}  // namespace pev

extern "C" {

// Returns 1 once the request is sent and 0 on failure, with the reason in the last error. A 1 says
// nothing about the server's answer, since no reply is read here. The caller's thread is blocked
// for the pause after sending, and for a further one when requests follow too closely.
int32_t PevApi_SendReportSynchronization(SSessionInfo *pRptChannel, int8_t subscribeEnvId, int32_t subscribeRptTypes,
        int64_t lastRptSeqNum) {
    if (unlikely(!PevApi_IsValidRptChannel(pRptChannel))) {
        SLOG_ERROR("Invalid params! pRptChannel[%p], channelType[%hhu]", static_cast<void *>(pRptChannel),
                pRptChannel ? pRptChannel->channelType : static_cast<uint8_t>(0));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    const SSocketChannelInfo &ch = pRptChannel->channelInfo;
    PevApiSessionData &data = pev::pevSessionData(pRptChannel);
    // The time is taken before any pause, and this same value is stored after a successful send,
    // so the next interval counts from here.
    const int64_t now = pev::ctrlReqNowMs();
    const int64_t interval = pev::ctrlReqTooOftenInterval(data.lastCtrlReqTime, now);
    // A negative interval means that the previous request is long enough ago. Zero or more is a
    // request made too soon, which is delayed and then still sent, not refused.
    if (interval >= 0) {
        SLOG_WARN("Too often report synchronization request! server[%s:%d], interval[%lld] ms", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(interval));
        pev::ctrlReqPause();
    }

    PevRptSyncReq req = {};
    req.lastRptSeqNum = lastRptSeqNum;
    // A subscribeEnvId of 0 selects the calling thread's default, so the same call can subscribe
    // differently from another thread. The log line below shows the value actually sent.
    req.subscribeEnvId = subscribeEnvId != 0 ? subscribeEnvId : pev::pevThreadDefaults().subscribeEnvId;
    req.subscribeRptTypes = subscribeRptTypes;
    const int32_t err = pev::send::sendMessage(pRptChannel, PEV_MSGTYPE_RPT_SYNCHRONIZATION,
            static_cast<int32_t>(sizeof(req)), &req, static_cast<int32_t>(sizeof(req)));
    if (unlikely(err != 0)) {
        SLOG_ERROR("Send report synchronization request failure! server[%s:%d], socketFd[%lld], ret[%d], "
                "error[%d - %s]", ch.remoteAddr, ch.remotePort, static_cast<long long>(pRptChannel->socketFd), -err,
                err, NuvErrno_Strerror(err));
        pev::pevSetLastError(err);
        return 0;
    }
    // The message count and the request time change only after a successful send, so a failed
    // attempt does not delay the next one.
    pev::send::sendCountMessage(pRptChannel);
    data.lastCtrlReqTime = now;
    SLOG_INFO("Send report synchronization request success! server[%s:%d], socketFd[%lld], lastRptSeqNum[%lld], "
            "subscribeEnvId[%hhd], subscribeRptTypes[%d]", ch.remoteAddr, ch.remotePort,
            static_cast<long long>(pRptChannel->socketFd), static_cast<long long>(lastRptSeqNum), req.subscribeEnvId,
            subscribeRptTypes);
    usleep(pev::kAfterSyncPauseUs);
    pev::pevSetLastError(0);
    return 1;
}

int32_t PevApi_WaitReportMsg(SSessionInfo *pRptChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams) {
    return pev::takeRecvResult(
            SGeneralClient_WaitOnTcpMsg(pRptChannel, timeoutMs, pev::kWaitCycles, fnOnMsg, pCallbackParams));
}

// Takes one message straight from the session buffer rather than through a receive cycle: a
// cycle hands every buffered message to its callback, and all but the last would be lost here.
int32_t PevApi_RecvReportMsg(SSessionInfo *pRptChannel, SMsgHead *pOutMsgHead, void *pOutMsgBody, int32_t bufSize,
        int32_t timeoutMs) {
    using namespace pev::net::recv;
    // A null body pointer is accepted with a bufSize of 0, which suits messages that consist of a
    // head alone.
    if (unlikely(!hasRecvBuffer(pRptChannel) || !pOutMsgHead || (!pOutMsgBody && bufSize > 0))) {
        return pev::takeRecvResult(refuseSession(pev::kRecvOneName, pRptChannel, pOutMsgHead));
    }
    // On failure nothing is consumed here and the caller's head and body are not written.
    const int32_t ret = pev::bufferOneMessage(pRptChannel, timeoutMs);
    if (unlikely(ret < 0)) {
        return pev::takeRecvResult(ret);
    }
    SMsgHead *pHead = reinterpret_cast<SMsgHead *>(pRptChannel->dataStartPoint);
    // pHead points into the session buffer, so the size is kept in a local for use after the
    // message has been consumed.
    const int32_t msgSize = pHead->msgSize;
    // The head is copied even when the body turns out not to fit, so the caller can read the
    // needed size from its msgSize.
    memcpy(pOutMsgHead, pHead, sizeof(SMsgHead));
    pRptChannel->totalInMsgCount++;
    int32_t rc = msgSize;
    // With a bufSize of 100 and a msgSize of 160 no body byte is copied, but the message is still
    // consumed below. Calling again with a larger buffer gets the next message, not this one.
    if (unlikely(bufSize < msgSize)) {
        PEV_API_LOG_AT(pev::kRecvOneName, SLOG_LEVEL_ERROR, "Not enough buffer size! bufSize[%d], msgSize[%u], msgId[%u]",
                bufSize, static_cast<uint32_t>(msgSize), static_cast<uint32_t>(pHead->msgId));
        rc = callbackFailed(kWaitOnMsgName, -EINVAL, pHead, msgSize);
    } else if (msgSize > 0) {
        // pHead + 1 is the first byte behind the head. Skipping empty bodies keeps a null
        // pOutMsgBody away from memcpy.
        memcpy(pOutMsgBody, pHead + 1, static_cast<size_t>(msgSize));
    }
    // Head and body are released together, and only after both copies, because the sources lie in
    // this buffer.
    consume(pRptChannel, kHeadSize + msgSize);
    // Less than a head left means the next call must read the socket again.
    if (pRptChannel->unreadDataSize < kHeadSize) {
        quickAck(pRptChannel->socketFd);
    }
    // For a delivered message this is the body size, so 0 is a success with an empty body.
    return rc;
}

int32_t PevApi_InitChannelGroup(SChannelGroup *pChannelGroup) {
    return pev::takeGroupResult(SGeneralClient_InitChannelGroup(pChannelGroup));
}

// PevApi_Destory is handed over so that the channels are released by the API's own function.
int32_t PevApi_DestoryChannelGroup(SChannelGroup *pChannelGroup) {
    return pev::takeGroupResult(SGeneralClient_DestoryChannelGroup(pChannelGroup, PevApi_Destory));
}

int32_t PevApi_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel) {
    return pev::takeGroupResult(SGeneralClient_AddToChannelGroup(pChannelGroup, pChannel));
}

int32_t PevApi_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel) {
    return pev::takeGroupResult(SGeneralClient_DeleteFromChannelGroup(pChannelGroup, pTargetChannel));
}

// From here on the lookups, times and iteration pass the session layer's result through; these
// wrappers do not copy errno into the API's last error.
SSessionInfo *PevApi_GetFromChannelGroup(SChannelGroup *pChannelGroup, int32_t index) {
    return SGeneralClient_GetFromChannelGroup(pChannelGroup, index);
}

SSessionInfo *PevApi_GetFromChannelGroupBySocket(SChannelGroup *pChannelGroup, int32_t socketFd) {
    return SGeneralClient_GetFromChannelGroupBySocket(pChannelGroup, socketFd);
}

int64_t PevApi_GetChannelGroupLastRecvTime(SChannelGroup *pChannelGroup) {
    return SGeneralClient_GetChannelGroupLastRecvTime(pChannelGroup);
}

int64_t PevApi_GetChannelGroupLastSendTime(SChannelGroup *pChannelGroup) {
    return SGeneralClient_GetChannelGroupLastSendTime(pChannelGroup);
}

int32_t PevApi_ForeachInChannelGroup(SChannelGroup *pChannelGroup,
        int32_t (*fnCallback)(SSessionInfo *pChannel, void *pParams), void *pParams) {
    return SGeneralClient_ForeachInChannelGroup(pChannelGroup, fnCallback, pParams);
}

int32_t PevApi_WaitOnChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams, SSessionInfo **ppOutFailed) {
    // Cleared before the parameter check, so the caller never sees a stale channel after a
    // refusal.
    if (ppOutFailed) {
        *ppOutFailed = nullptr;
    }
    if (unlikely(!pChannelGroup || !fnOnMsg)) {
        SLOG_ERROR("Invalid params! pChannelGroup[%p], fnOnMsg[%p]", static_cast<void *>(pChannelGroup),
                reinterpret_cast<void *>(fnOnMsg));
        pev::pevSetLastError(EINVAL);
        return -EINVAL;
    }
    // The temporary handler lives until this call returns, which is long enough because the wait
    // runs inside it.
    return __PevApi_WaitOnChannelGroup(pChannelGroup, timeoutMs,
            pev::net::recv::CallbackHandler{fnOnMsg, pCallbackParams}, ppOutFailed);
}

// Builds an order report from a trade report and returns the output pointer. Both pointers must be
// valid, as neither is checked. What is not taken from the trade is set to a constant.
PevOrdCnfm *PevHelper_ExtractOrdReportFromTrd(const PevTrdCnfm *pTrdReport, PevOrdCnfm *pOutOrdReport) {
    const PevTrdCnfm &trd = *pTrdReport;
    PevOrdCnfm &ord = *pOutOrdReport;
    ord.clSeqNo = trd.clSeqNo;
    ord.mktId = trd.mktId;
    ord.ordType = trd.ordType;
    ord.bsType = trd.ordBuySellType;
    static_assert(offsetof(PevOrdCnfm, securityId) - offsetof(PevOrdCnfm, invAcctId) == PEV_INV_ACCT_ID_SIZE
            && offsetof(PevTrdCnfm, securityId) - offsetof(PevTrdCnfm, invAcctId) == PEV_INV_ACCT_ID_SIZE,
            "account and security ids are adjacent in both records");
    // One copy covers both ids, starting at invAcctId and running on into securityId; a field
    // placed between them would fail the assertion above.
    memcpy(ord.invAcctId, trd.invAcctId, PEV_INV_ACCT_ID_SIZE + PEV_SECURITY_ID_SIZE);
    // Quantity and price are those of the original order, not of this trade. For an order of 1000
    // with 400 traded so far, ordQty is 1000 and cumQty 400.
    ord.ordQty = trd.origOrdQty;
    ord.ordPrice = trd.origOrdPrice;
    ord.origClOrdId = 0;
    ord.userInfo = trd.userInfo;
    ord.clOrdId = trd.clOrdId;
    ord.clientId = trd.clientId;
    ord.clEnvId = trd.clEnvId;
    ord.origClEnvId = 0;
    ord.origClSeqNo = 0;
    // The trade's date and time stand in for the order's, so ordTime and ordCnfmTime are equal and
    // neither tells when the order was entered.
    ord.ordDate = trd.trdDate;
    ord.ordTime = trd.trdTime;
    ord.ordCnfmTime = trd.trdTime;
    ord.ordStatus = trd.ordStatus;
    ord.ordCnfmSts = trd.ordStatus;
    ord.securityType = trd.securityType;
    ord.subSecurityType = trd.subSecurityType;
    ord.__platformId = trd.__platformId;
    ord.__passThroughFlag = trd.__passThroughFlag;
    // Only the first byte is written: the text reads as empty, while the bytes behind it keep
    // their former content.
    ord.exchOrdId[0] = '\0';
    ord.__declareFlag = 1;
    ord.frzAmt = 0;
    ord.frzInterest = 0;
    ord.frzFee = 0;
    ord.cumAmt = trd.cumAmt;
    ord.cumInterest = trd.cumInterest;
    ord.cumFee = trd.cumFee;
    ord.cumQty = trd.cumQty;
    ord.canceledQty = 0;
    ord.ordRejReason = 0;
    ord.exchErrCode = 0;
    ord.pbuId = trd.pbuId;
    ord.branchId = trd.branchId;
    ord.__rowNum = trd.__rowNum;
    return pOutOrdReport;
}

}  // extern "C"
