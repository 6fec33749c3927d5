#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_session_ctrl.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "log/nuv_log_time.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/api_ctrl_req_rule.hpp"

// A log line under the name of the function a shared step runs for.
#define LOG_AT(pFunction, levelValue, ...)                                                      \
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, (pFunction),     \
            SLOG_THIS_MASK, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace {

using namespace pev::send;
using pev::net::session::hasOpenedSocket;
using pev::net::session::isOpenedSocket;

constexpr int32_t kEchoWaitMs = 15000;
constexpr int32_t kTestReqIdSize = PEV_TEST_REQ_ID_SIZE;
constexpr useconds_t kAfterCtrlReqUs = 1000;
constexpr useconds_t kAfterLogoutUs = 50 * 1000;

// An empty-bodied session message (heartbeat, logout) on the socket.
int32_t sendEmptyMessage(int32_t socketFd, uint8_t msgId) {
    SMsgHead head = {0, msgId, 0, 0, 0};
    struct iovec part = {&head, sizeof(head)};
    return sendWriteParts(socketFd, &part, 1);
}

int32_t ctrlFailed(int32_t err) {
    pev::pevSetLastError(err);
    return 0;
}

int32_t ctrlDone() {
    pev::pevSetLastError(0);
    return 1;
}

void buildTestReq(PevTestRequestReq &outReq, const void *pTestReqId, int32_t testReqIdSize) {
    memset(&outReq, 0, sizeof(outReq));
    if (pTestReqId && testReqIdSize > 0) {
        // An id that fills the field is sent without a terminator, as the servers echo it.
        const int32_t size = testReqIdSize < kTestReqIdSize ? testReqIdSize : kTestReqIdSize;
        memcpy(outReq.testReqId, pTestReqId, static_cast<size_t>(size));
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const pev::log::CivilTime ct = pev::log::toUtc8(static_cast<int64_t>(ts.tv_sec));
    char text[64];
    const int len = snprintf(text, sizeof(text), "%d%02d%02d-%02d:%02d:%02d.%03d", ct.year, ct.month, ct.day,
            ct.hour, ct.minute, ct.second, static_cast<int>(ts.tv_nsec / 1000000));
    const size_t copied = len < 0 ? 0 : static_cast<size_t>(len) < sizeof(outReq.sendTime) ? static_cast<size_t>(len)
                                                                                         : sizeof(outReq.sendTime) - 1;
    memcpy(outReq.sendTime, text, copied);
}

// The spacing rule of a request that is sent anyway: the time it started.
int64_t testReqKeepSpacing(const char *pFunction, const SSessionInfo *pChannel) {
    const int64_t nowMs = pev::ctrlReqNowMs();
    const int64_t interval =
            pev::ctrlReqTooOftenInterval(reinterpret_cast<const PevApiSessionData *>(pChannel->apiData)->lastCtrlReqTime,
                    nowMs);
    if (interval >= 0) {
        LOG_AT(pFunction, SLOG_LEVEL_WARN, "Too often test request! server[%s:%d], socketFd[%lld], interval[%lld] ms",
                pChannel->channelInfo.remoteAddr, pChannel->channelInfo.remotePort,
                static_cast<long long>(pChannel->socketFd), static_cast<long long>(interval));
        pev::ctrlReqPause();
    }
    return nowMs;
}

// Writes the test request and counts it: 0, or the positive errno (logged).
int32_t testReqSend(const char *pFunction, SSessionInfo *pChannel, const PevTestRequestReq &req) {
    const int32_t err = sendMessage(pChannel, PEV_MSGTYPE_SESS_TEST_REQUEST, sizeof(req), &req, sizeof(req));
    if (unlikely(err != 0)) {
        LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Send test request failure! server[%s:%d], socketFd[%lld], ret[%d], "
                "error[%d - %s]",
                pChannel->channelInfo.remoteAddr, pChannel->channelInfo.remotePort,
                static_cast<long long>(pChannel->socketFd), -err, err, strerror(err));
        return err;
    }
    sendCountMessage(pChannel);
    return 0;
}

int32_t _PevApi_TestOrdChannelImpl(SSessionInfo *pOrdChannel, const PevTestRequestReq &req, bool isWaitRsp,
        PevTestRequestRsp *pOutTestRsp) {
    if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER))) {
        SLOG_ERROR("Invalid params! pOrdChannel[%p], channelType[%hhu]", static_cast<void *>(pOrdChannel),
                sendChannelType(pOrdChannel));
        return ctrlFailed(EINVAL);
    }
    const int64_t nowMs = testReqKeepSpacing(__func__, pOrdChannel);
    const int32_t err = testReqSend(__func__, pOrdChannel, req);
    if (unlikely(err != 0)) {
        return ctrlFailed(err);
    }
    const SSocketChannelInfo &ch = pOrdChannel->channelInfo;
    if (!isWaitRsp) {
        SLOG_DEBUG("Send test request success! server[%s:%d], socketFd[%lld]", ch.remoteAddr, ch.remotePort,
                static_cast<long long>(pOrdChannel->socketFd));
        usleep(kAfterCtrlReqUs);
        return ctrlDone();
    }

    PevTestRequestRsp localRsp;
    PevTestRequestRsp *pRsp = pOutTestRsp ? pOutTestRsp : &localRsp;
    memset(pRsp, 0, sizeof(*pRsp));
    SMsgHead head;
    const int32_t rc = SMsg_WaitRecvAllMessage(pOrdChannel, kEchoWaitMs, &head, pRsp,
            static_cast<int32_t>(sizeof(*pRsp)), PEV_MSGTYPE_SESS_TEST_REQUEST);
    if (unlikely(rc != 0)) {
        const int32_t recvErr = rc > 0 ? rc : -rc;
        SLOG_ERROR("Recv test request response failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
                ch.remoteAddr, ch.remotePort, static_cast<long long>(pOrdChannel->socketFd), rc, recvErr,
                strerror(recvErr));
        return ctrlFailed(recvErr);
    }
    sendSessionData(pOrdChannel).lastCtrlReqTime = nowMs;
    // The echo's texts come from the peer: cut each at its last byte before printing it.
    pRsp->testReqId[sizeof(pRsp->testReqId) - 1] = '\0';
    pRsp->origSendTime[sizeof(pRsp->origSendTime) - 1] = '\0';
    pRsp->respTime[sizeof(pRsp->respTime) - 1] = '\0';
    SLOG_DEBUG("Send and recv test request success! server[%s:%d], socketFd[%lld], endTime[%s], respTime[%s], "
               "__recvTime[%lld.%09lld], __collectedTime[%lld.%09lld], __pushingTime[%lld.%09lld]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pOrdChannel->socketFd), pRsp->origSendTime,
            pRsp->respTime, static_cast<long long>(pRsp->__recvTime.tv_sec),
            static_cast<long long>(pRsp->__recvTime.tv_nsec), static_cast<long long>(pRsp->__collectedTime.tv_sec),
            static_cast<long long>(pRsp->__collectedTime.tv_nsec), static_cast<long long>(pRsp->__pushingTime.tv_sec),
            static_cast<long long>(pRsp->__pushingTime.tv_nsec));
    usleep(kAfterCtrlReqUs);
    return ctrlDone();
}

// The statistics a channel leaves in the log when it ends, under the name of the function that
// ends it; none for a query channel.
void logChannelStatistics(const char *pFunction, SSessionInfo *pSessionInfo) {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    if (pSessionInfo->channelType == PEV_CHANNEL_TYPE_ORDER) {
        const PevApiSessionData &data = sendSessionData(pSessionInfo);
        const int32_t count = data.ordSendCount;
        LOG_AT(pFunction, SLOG_LEVEL_INFO,
                "Ord sending latency statistics. channelType[%hhu], clEnvId[%hhd], server[%s:%d], socketFd[%lld]\n"
                "    [ord-latency] =>           socket sending: { count: [%7d], avg: [%10.2f] Us }\n",
                pSessionInfo->channelType, pSessionInfo->clEnvId, ch.remoteAddr, ch.remotePort,
                static_cast<long long>(pSessionInfo->socketFd), count,
                data.ordSendLatencyTotal / (count < 1 ? 1 : count));
    } else if (pSessionInfo->channelType == PEV_CHANNEL_TYPE_REPORT) {
        LOG_AT(pFunction, SLOG_LEVEL_INFO,
                "Rpt data statistics. channelType[%hhu], clEnvId[%hhd], server[%s:%d], socketFd[%lld], "
                "totalInMsgCount[%llu], totalInMsgSize[%lld]",
                pSessionInfo->channelType, pSessionInfo->clEnvId, ch.remoteAddr, ch.remotePort,
                static_cast<long long>(pSessionInfo->socketFd),
                static_cast<unsigned long long>(pSessionInfo->totalInMsgCount),
                static_cast<long long>(pSessionInfo->totalInMsgSize));
    }
}

}  // namespace

extern "C" {

int32_t PevApi_SendHeartbeat(SSessionInfo *pSessionInfo) {
    if (unlikely(!pSessionInfo || pSessionInfo->socketFd < 0 || !hasOpenedSocket(pSessionInfo))) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p], socketFd[%lld]", static_cast<void *>(pSessionInfo),
                static_cast<long long>(pSessionInfo ? pSessionInfo->socketFd : -1));
        return ctrlFailed(EINVAL);
    }
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    PevApiSessionData &data = sendSessionData(pSessionInfo);
    const int64_t nowMs = pev::ctrlReqNowMs();
    const int64_t interval = pev::ctrlReqTooOftenInterval(data.lastCtrlReqTime, nowMs);
    if (interval >= 0) {
        SLOG_WARN("Too often heartbeat, ignored! server[%s:%d], socketFd[%lld], interval[%lld] ms", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), static_cast<long long>(interval));
        if (interval < pev::kCtrlReqHeartbeatRenewMs) {
            data.lastCtrlReqTime = nowMs;
            usleep(kAfterCtrlReqUs);
        }
        return ctrlDone();
    }

    const int32_t err = sendEmptyMessage(pSessionInfo->socketFd, PEV_MSGTYPE_SESS_HEARTBEAT);
    if (unlikely(err != 0)) {
        SLOG_ERROR("Send heartbeat failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), -err, err, strerror(err));
        return ctrlFailed(err);
    }
    sendCountMessage(pSessionInfo);
    data.lastCtrlReqTime = nowMs;
    SLOG_DEBUG("Send heartbeat success! server[%s:%d], socketFd[%lld]", ch.remoteAddr, ch.remotePort,
            static_cast<long long>(pSessionInfo->socketFd));
    return ctrlDone();
}

int32_t PevApi_TestOrdChannel(SSessionInfo *pOrdChannel, const void *pTestReqId, int32_t testReqIdSize) {
    PevTestRequestReq req;
    buildTestReq(req, pTestReqId, testReqIdSize);
    return _PevApi_TestOrdChannelImpl(pOrdChannel, req, true, nullptr);
}

int32_t PevApi_TestOrdChannel2(SSessionInfo *pOrdChannel, const PevTestRequestReq *pTestReq,
        PevTestRequestRsp *pOutTestRsp) {
    PevTestRequestReq req;
    if (pTestReq) {
        req = *pTestReq;
    } else {
        buildTestReq(req, nullptr, 0);
    }
    return _PevApi_TestOrdChannelImpl(pOrdChannel, req, true, pOutTestRsp);
}

int32_t PevApi_TestOrdChannelAsynced(SSessionInfo *pOrdChannel, const void *pTestReqId, int32_t testReqIdSize) {
    PevTestRequestReq req;
    buildTestReq(req, pTestReqId, testReqIdSize);
    return _PevApi_TestOrdChannelImpl(pOrdChannel, req, false, nullptr);
}

int32_t PevApi_TestRptChannel2(SSessionInfo *pRptChannel, const PevTestRequestReq *pTestReq) {
    if (unlikely(!sendIsValidChannel(pRptChannel, PEV_CHANNEL_TYPE_REPORT))) {
        SLOG_ERROR("Invalid params! pRptChannel[%p], channelType[%hhu]", static_cast<void *>(pRptChannel),
                sendChannelType(pRptChannel));
        return ctrlFailed(EINVAL);
    }
    PevTestRequestReq req;
    if (pTestReq) {
        req = *pTestReq;
    } else {
        buildTestReq(req, nullptr, 0);
    }
    const int64_t nowMs = testReqKeepSpacing(__func__, pRptChannel);
    const int32_t err = testReqSend(__func__, pRptChannel, req);
    if (unlikely(err != 0)) {
        return ctrlFailed(err);
    }
    SLOG_DEBUG("Send test request success! server[%s:%d], socketFd[%lld]", pRptChannel->channelInfo.remoteAddr,
            pRptChannel->channelInfo.remotePort, static_cast<long long>(pRptChannel->socketFd));
    sendSessionData(pRptChannel).lastCtrlReqTime = nowMs;
    usleep(kAfterCtrlReqUs);
    return ctrlDone();
}

int32_t PevApi_TestRptChannel(SSessionInfo *pRptChannel, const void *pTestReqId, int32_t testReqIdSize) {
    PevTestRequestReq req;
    buildTestReq(req, pTestReqId, testReqIdSize);
    return PevApi_TestRptChannel2(pRptChannel, &req);
}

int32_t PevApi_Logout(SSessionInfo *pSessionInfo, int32_t isDestory) {
    pev::pevSetLastError(0);
    if (unlikely(!pSessionInfo)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p]", static_cast<void *>(pSessionInfo));
        return ctrlFailed(EINVAL);
    }
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const bool isOpen = isOpenedSocket(ch);
    if (isOpen) {
        const int32_t err = sendEmptyMessage(ch.socketFd, PEV_MSGTYPE_SESS_LOGOUT);
        if (likely(err == 0)) {
            sendCountMessage(pSessionInfo);
            SLOG_INFO("Send logout message success! server[%s:%d], socketFd[%lld]", ch.remoteAddr, ch.remotePort,
                    static_cast<long long>(ch.socketFd));
            if (isDestory) {
                // Gives the server the logout before the close resets the connection.
                usleep(kAfterLogoutUs);
            }
        } else {
            SLOG_ERROR("Send logout message failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
                    ch.remoteAddr, ch.remotePort, static_cast<long long>(ch.socketFd), -err, err, strerror(err));
            pev::pevSetLastError(err);
        }
    }
    if (isOpen) {
        logChannelStatistics(__func__, pSessionInfo);
    }
    if (isDestory) {
        SGeneralClient_Destory(pSessionInfo);
    } else if (ch.socketFd >= 0) {
        // Also marks a never-connected record closed; the session layer closes only what it opened.
        SGeneralClient_CloseSocketChannel(&pSessionInfo->channelInfo);
        pSessionInfo->socketFd = -1;
    }
    return 1;
}

void PevApi_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers) {
    if (pSessionInfo && pSessionInfo->socketFd >= 0 && hasOpenedSocket(pSessionInfo)) {
        logChannelStatistics(__func__, pSessionInfo);
    }
    SGeneralClient_Destory2(pSessionInfo, isFreeBuffers);
}

void PevApi_Destory(SSessionInfo *pSessionInfo) {
    PevApi_Destory2(pSessionInfo, 1);
}

void PevApi_LogoutAll(PevApiClientEnv *pCliEnv, int32_t isDestory) {
    if (unlikely(!pCliEnv)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p]", static_cast<void *>(pCliEnv));
        pev::pevSetLastError(EINVAL);
        return;
    }
    PevApi_Logout(&pCliEnv->rptChannel, isDestory);
    PevApi_Logout(&pCliEnv->ordChannel, isDestory);
    PevApi_Logout(&pCliEnv->qryChannel, isDestory);
}

void PevApi_DestoryAll(PevApiClientEnv *pCliEnv) {
    if (unlikely(!pCliEnv)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p]", static_cast<void *>(pCliEnv));
        pev::pevSetLastError(EINVAL);
        return;
    }
    PevApi_Destory(&pCliEnv->rptChannel);
    PevApi_Destory(&pCliEnv->ordChannel);
    PevApi_Destory(&pCliEnv->qryChannel);
}

}  // extern "C"
