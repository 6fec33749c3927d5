// API functions log under mask 0.
#define SLOG_THIS_MASK 0

#include "pev_api/pev_api_report.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/_general_client_env.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/pev_api_channel.h"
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
constexpr int64_t kCtrlReqSpacingMs = 500;
constexpr useconds_t kCtrlReqPauseUs = 100 * 1000;
// The server needs a moment to switch the stream over before the first report can be trusted.
constexpr useconds_t kAfterSyncPauseUs = 50 * 1000;
constexpr int32_t kWriteWaitMs = 15000;
constexpr char kRecvOneName[] = "_PevApi_RecvReportMsg_OnMsg";

int64_t nowMs() noexcept {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Head and body in one gathering write, resumed over partial writes; a full socket is waited on
// for at most 15 s. 0, or the errno value of the failure.
int32_t writeMessage(int32_t socketFd, uint8_t msgId, const void *pBody, int32_t bodySize) noexcept {
    SMsgHead head = {0, msgId, 0, 0, bodySize};
    struct iovec iov[2] = {{&head, sizeof(head)}, {const_cast<void *>(pBody), static_cast<size_t>(bodySize)}};
    struct msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    size_t left = sizeof(head) + static_cast<size_t>(bodySize);
    while (left > 0) {
        const ssize_t n = sendmsg(socketFd, &msg, MSG_NOSIGNAL);
        if (n > 0) {
            left -= static_cast<size_t>(n);
            size_t done = static_cast<size_t>(n);
            while (msg.msg_iovlen > 0 && done >= msg.msg_iov->iov_len) {
                done -= msg.msg_iov->iov_len;
                ++msg.msg_iov;
                --msg.msg_iovlen;
            }
            if (msg.msg_iovlen > 0) {
                msg.msg_iov->iov_base = static_cast<char *>(msg.msg_iov->iov_base) + done;
                msg.msg_iov->iov_len -= done;
            }
            continue;
        }
        if (n == 0) {
            return EPIPE;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        struct pollfd pfd = {socketFd, POLLOUT, 0};
        const int rc = poll(&pfd, 1, kWriteWaitMs);
        if (rc == 0) {
            return ETIMEDOUT;
        }
        if (rc < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// The session layer's failure becomes the API's when it is an errno value; a negative value there
// is a callback's own result, which the API leaves to the caller.
int32_t takeRecvResult(int32_t ret) noexcept {
    if (ret < 0 && __SGeneralClient_threadLastError > 0) {
        __PevApi_threadLastError = __SGeneralClient_threadLastError;
    }
    return ret;
}

// Makes sure one whole message lies at dataStartPoint: 0, or the read's failure.
int32_t bufferOneMessage(SSessionInfo *pChannel, int32_t timeoutMs) noexcept {
    using namespace pev::net::recv;
    if (pChannel->unreadDataSize < kHeadSize) {
        compactWhenShort(pChannel, kCompactThreshold);
        const int32_t ret = readAtLeast<true>(kRecvOneName, pChannel, kHeadSize - pChannel->unreadDataSize,
                timeoutMs, false);
        if (unlikely(ret < 0)) {
            return ret;
        }
    }
    const SMsgHead *pHead = reinterpret_cast<const SMsgHead *>(pChannel->dataStartPoint);
    if (unlikely(pHead->msgSize < 0 || pHead->msgSize > pChannel->recvBuf.bufSize - kHeadSize)) {
        return refuseMessageSize<true>(kRecvOneName, pChannel, pHead);
    }
    const int32_t len = kHeadSize + pHead->msgSize;
    if (pChannel->unreadDataSize < len) {
        const int32_t need = len - pChannel->unreadDataSize;
        compactWhenShort(pChannel, need);
        return readAtLeast<true>(kRecvOneName, pChannel, need, timeoutMs, true);
    }
    return 0;
}

// The group functions of the session layer log and set errno themselves; a refusal also becomes
// the API's last error.
int32_t takeGroupResult(int32_t ret) noexcept {
    if (ret == 0) {
        __PevApi_threadLastError = errno;
    }
    return ret;
}

}  // namespace
}  // namespace pev

extern "C" {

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
    const int64_t now = pev::nowMs();
    if (data.lastCtrlReqTime > 0 && now >= data.lastCtrlReqTime
            && now <= data.lastCtrlReqTime + pev::kCtrlReqSpacingMs - 1) {
        SLOG_WARN("Too often report synchronization request! server[%s:%d], interval[%lld] ms", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(now - data.lastCtrlReqTime));
        usleep(pev::kCtrlReqPauseUs);
    }

    PevRptSyncReq req = {};
    req.lastRptSeqNum = lastRptSeqNum;
    req.subscribeEnvId = subscribeEnvId != 0 ? subscribeEnvId : pev::pevThreadDefaults().subscribeEnvId;
    req.subscribeRptTypes = subscribeRptTypes;
    const int32_t err = pev::writeMessage(pRptChannel->socketFd, PEV_MSGTYPE_RPT_SYNCHRONIZATION, &req,
            static_cast<int32_t>(sizeof(req)));
    if (unlikely(err != 0)) {
        SLOG_ERROR("Send report synchronization request failure! server[%s:%d], socketFd[%lld], ret[%d], "
                "error[%d - %s]", ch.remoteAddr, ch.remotePort, static_cast<long long>(pRptChannel->socketFd), -err,
                err, NuvErrno_Strerror(err));
        pev::pevSetLastError(err);
        return 0;
    }
    __SMsg_GetRealTime(&pRptChannel->lastSendTime);
    pRptChannel->totalOutMsgCount++;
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
    if (unlikely(!hasRecvBuffer(pRptChannel) || !pOutMsgHead || (!pOutMsgBody && bufSize > 0))) {
        return pev::takeRecvResult(refuseSession(pev::kRecvOneName, pRptChannel, pOutMsgHead));
    }
    const int32_t ret = pev::bufferOneMessage(pRptChannel, timeoutMs);
    if (unlikely(ret < 0)) {
        return pev::takeRecvResult(ret);
    }
    SMsgHead *pHead = reinterpret_cast<SMsgHead *>(pRptChannel->dataStartPoint);
    const int32_t msgSize = pHead->msgSize;
    memcpy(pOutMsgHead, pHead, sizeof(SMsgHead));
    pRptChannel->totalInMsgCount++;
    int32_t rc = msgSize;
    if (unlikely(bufSize < msgSize)) {
        PEV_API_LOG_AT(pev::kRecvOneName, SLOG_LEVEL_ERROR, "Not enough buffer size! bufSize[%d], msgSize[%u], msgId[%u]",
                bufSize, static_cast<uint32_t>(msgSize), static_cast<uint32_t>(pHead->msgId));
        rc = callbackFailed(kWaitOnMsgName, -EINVAL, pHead, msgSize);
    } else if (msgSize > 0) {
        memcpy(pOutMsgBody, pHead + 1, static_cast<size_t>(msgSize));
    }
    consume(pRptChannel, kHeadSize + msgSize);
    if (pRptChannel->unreadDataSize < kHeadSize) {
        quickAck(pRptChannel->socketFd);
    }
    return rc;
}

int32_t PevApi_InitChannelGroup(SChannelGroup *pChannelGroup) {
    return pev::takeGroupResult(SGeneralClient_InitChannelGroup(pChannelGroup));
}

int32_t PevApi_DestoryChannelGroup(SChannelGroup *pChannelGroup) {
    return pev::takeGroupResult(SGeneralClient_DestoryChannelGroup(pChannelGroup, nullptr));
}

int32_t PevApi_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel) {
    return pev::takeGroupResult(SGeneralClient_AddToChannelGroup(pChannelGroup, pChannel));
}

int32_t PevApi_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel) {
    return pev::takeGroupResult(SGeneralClient_DeleteFromChannelGroup(pChannelGroup, pTargetChannel));
}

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
    return pev::takeRecvResult(SGeneralClient_WaitOnTcpChannelGroup(pChannelGroup, timeoutMs, pev::kWaitCycles,
            fnOnMsg, pCallbackParams, ppOutFailed));
}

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
    memcpy(ord.invAcctId, trd.invAcctId, PEV_INV_ACCT_ID_SIZE + PEV_SECURITY_ID_SIZE);
    ord.ordQty = trd.origOrdQty;
    ord.ordPrice = trd.origOrdPrice;
    ord.origClOrdId = 0;
    ord.userInfo = trd.userInfo;
    ord.clOrdId = trd.clOrdId;
    ord.clientId = trd.clientId;
    ord.clEnvId = trd.clEnvId;
    ord.origClEnvId = 0;
    ord.origClSeqNo = 0;
    ord.ordDate = trd.trdDate;
    ord.ordTime = trd.trdTime;
    ord.ordCnfmTime = trd.trdTime;
    ord.ordStatus = trd.ordStatus;
    ord.ordCnfmSts = trd.ordStatus;
    ord.securityType = trd.securityType;
    ord.subSecurityType = trd.subSecurityType;
    ord.__platformId = trd.__platformId;
    ord.__passThroughFlag = trd.__passThroughFlag;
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
