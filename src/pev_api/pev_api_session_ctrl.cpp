// Sends heartbeats and test requests on order-side channels and ends those channels, by logout or
// by plain close. The C entry points check or prepare their arguments and hand the work to the
// shared ctrl* steps, which kPevCtrlSide adapts to this API. Spacing between control requests
// rests on lastCtrlReqTime in the session's API area. Order-channel tests all run through one
// helper that can wait for the echo, while report-channel tests return after sending. Ending a
// channel logs its statistics first, while the connection is still open, and then closes it
// through the session layer.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_session_ctrl.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/api_session_ctrl_common.hpp"

// A log line under the name of the function a shared step runs for.
#define LOG_AT(pFunction, levelValue, ...)                                                      \
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, (pFunction),     \
            SLOG_THIS_MASK, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace {

using namespace pev::send;
using pev::net::session::hasOpenedSocket;
using pev::net::session::isOpenedSocket;

// Milliseconds, as the receive call takes them; the limit applies to each read, so a slow echo
// that arrives in pieces can take longer in total.
constexpr int32_t kEchoWaitMs = 15000;
// Microseconds, so a successful test request holds its calling thread for 1 ms before returning.
constexpr useconds_t kAfterCtrlReqUs = 1000;

// Takes a positive errno, stores it as the last error and gives back the API's failure result, so
// that an error path can end in a single return.
int32_t ctrlFailed(int32_t err) {
    pev::pevSetLastError(err);
    return 0;
}

// Clears the last error as well, or a caller could read a value left by an earlier failure on the
// same thread after a success.
int32_t ctrlDone() {
    pev::pevSetLastError(0);
    return 1;
}

// Ties the shared control steps to this API: log source, the three message types and the setter
// for the last error. The values are positional, so their order has to follow the fields of
// ApiCtrlSide.
constexpr pev::ApiCtrlSide kPevCtrlSide = {"pev_api", PEV_MSGTYPE_SESS_HEARTBEAT, PEV_MSGTYPE_SESS_TEST_REQUEST,
        PEV_MSGTYPE_SESS_LOGOUT, pev::pevSetLastError};

// The whole record goes on the wire: 32 bytes of id, 22 of time and 2 of filler make 56. Zeroing
// it first keeps stack content out of the filler and of the unused tail of a short id.
void buildTestReq(PevTestRequestReq &outReq, const void *pTestReqId, int32_t testReqIdSize) {
    memset(&outReq, 0, sizeof(outReq));
    pev::ctrlBuildTestReq(outReq.testReqId, outReq.sendTime, pTestReqId, testReqIdSize);
}

// The spacing rule of a request that is sent anyway: the time it started.
int64_t testReqKeepSpacing(const char *pFunction, const SSessionInfo *pChannel) {
    return pev::ctrlKeepTestReqSpacing(kPevCtrlSide, pFunction, pChannel,
            reinterpret_cast<const PevApiSessionData *>(pChannel->apiData)->lastCtrlReqTime);
}

// Writes the test request and counts it: 0, or the positive errno (logged).
int32_t testReqSend(const char *pFunction, SSessionInfo *pChannel, const PevTestRequestReq &req) {
    return pev::ctrlSendTestReq(kPevCtrlSide, pFunction, pChannel, &req, sizeof(req));
}

// Common body of the order-channel tests. With isWaitRsp it returns 1 only after the echo was
// read; pOutTestRsp may be NULL, and a local record then takes the echo.
int32_t _PevApi_TestOrdChannelImpl(SSessionInfo *pOrdChannel, const PevTestRequestReq &req, bool isWaitRsp,
        PevTestRequestRsp *pOutTestRsp) {
    // Has to come first, because the spacing step already reads the channel's API area through the
    // pointer.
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
    // Without waiting, the echo stays on the channel for whatever code reads its messages next.
    if (!isWaitRsp) {
        SLOG_DEBUG("Send test request success! server[%s:%d], socketFd[%lld]", ch.remoteAddr, ch.remotePort,
                static_cast<long long>(pOrdChannel->socketFd));
        usleep(kAfterCtrlReqUs);
        return ctrlDone();
    }

    PevTestRequestRsp localRsp;
    PevTestRequestRsp *pRsp = pOutTestRsp ? pOutTestRsp : &localRsp;
    // An echo body shorter than 104 bytes thus leaves zeros behind it. A caller's record loses its
    // old content here even when the wait then fails.
    memset(pRsp, 0, sizeof(*pRsp));
    SMsgHead head;
    const int32_t rc = SMsg_WaitRecvAllMessage(pOrdChannel, kEchoWaitMs, &head, pRsp,
            static_cast<int32_t>(sizeof(*pRsp)), PEV_MSGTYPE_SESS_TEST_REQUEST);
    if (unlikely(rc != 0)) {
        // A failed receive may come back with either sign, while the last error holds a positive
        // errno: -110 and 110 both become 110.
        const int32_t recvErr = rc > 0 ? rc : -rc;
        SLOG_ERROR("Recv test request response failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
                ch.remoteAddr, ch.remotePort, static_cast<long long>(pOrdChannel->socketFd), rc, recvErr,
                strerror(recvErr));
        return ctrlFailed(recvErr);
    }
    // Holds the start of the request, not the arrival of the echo, so waiting counts towards the
    // spacing: after an echo that took 600 ms the next request is already outside the 500 ms
    // window.
    sendSessionData(pOrdChannel).lastCtrlReqTime = nowMs;
    // The echo's texts come from the peer: cut each at its last byte before printing it.
    pRsp->testReqId[sizeof(pRsp->testReqId) - 1] = '\0';
    // These cuts also show in the caller's record: an id that filled all 32 bytes comes back as
    // its first 31 characters.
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
        // Below 1 the divisor becomes 1, which avoids a division by zero on a channel that sent
        // nothing. With 4 sends and a total of 250 microseconds the line shows an average of
        // 62.50.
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
    // The NULL test must stay in front, since both other conditions read the record.
    const bool isConnected = pSessionInfo && pSessionInfo->socketFd >= 0 && hasOpenedSocket(pSessionInfo);
    // A record without a connection is never written to, its API area included.
    int64_t scratchCtrlReqTime = 0;
    // The shared step wants a reference even when there is no usable session, so it gets the local
    // one, whose value is dropped on return.
    int64_t &lastCtrlReqTime = isConnected ? sendSessionData(pSessionInfo).lastCtrlReqTime : scratchCtrlReqTime;
    return pev::ctrlSendHeartbeat(kPevCtrlSide, __func__, pSessionInfo, isConnected, lastCtrlReqTime);
}

int32_t PevApi_TestOrdChannel(SSessionInfo *pOrdChannel, const void *pTestReqId, int32_t testReqIdSize) {
    PevTestRequestReq req;
    // The send time is written here, before the spacing pause, so it can be some 100 ms older than
    // the moment the request really leaves.
    buildTestReq(req, pTestReqId, testReqIdSize);
    return _PevApi_TestOrdChannelImpl(pOrdChannel, req, true, nullptr);
}

int32_t PevApi_TestOrdChannel2(SSessionInfo *pOrdChannel, const PevTestRequestReq *pTestReq,
        PevTestRequestRsp *pOutTestRsp) {
    PevTestRequestReq req;
    if (pTestReq) {
        // Copies all 56 bytes, filler included; what the caller left there is sent as it is.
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

// Does not wait, because reports may arrive ahead of the echo; the echo reaches the code that
// reads the channel's messages.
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
    // Reached only after a successful send, so a failed request does not delay the next one.
    sendSessionData(pRptChannel).lastCtrlReqTime = nowMs;
    usleep(kAfterCtrlReqUs);
    return ctrlDone();
}

// Passes a finished record on, so log lines of this call carry the name of the "2" form.
int32_t PevApi_TestRptChannel(SSessionInfo *pRptChannel, const void *pTestReqId, int32_t testReqIdSize) {
    PevTestRequestReq req;
    buildTestReq(req, pTestReqId, testReqIdSize);
    return PevApi_TestRptChannel2(pRptChannel, &req);
}

int32_t PevApi_Logout(SSessionInfo *pSessionInfo, int32_t isDestory) {
    // Cleared at the start rather than before the final return, so an error set by a later step is
    // not wiped.
    pev::pevSetLastError(0);
    if (unlikely(!pSessionInfo)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p]", static_cast<void *>(pSessionInfo));
        return ctrlFailed(EINVAL);
    }
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const bool isOpen = isOpenedSocket(ch);
    if (isOpen) {
        // The logout message needs the open socket, and the statistics print its descriptor, so
        // both precede the close.
        pev::ctrlSendLogout(kPevCtrlSide, __func__, pSessionInfo, isDestory);
        logChannelStatistics(__func__, pSessionInfo);
    }
    if (isDestory) {
        SGeneralClient_Destory(pSessionInfo);
    } else if (ch.socketFd >= 0) {
        // Also marks a never-connected record closed; the session layer closes only what it opened.
        SGeneralClient_CloseSocketChannel(&pSessionInfo->channelInfo);
        // The session keeps its own copy of the descriptor, and the close call receives only
        // channelInfo. Left as it was, the copy could later name a descriptor the system has given
        // to another connection.
        pSessionInfo->socketFd = -1;
    }
    return 1;
}

void PevApi_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers) {
    // Logs only for a connection that is open, and before the teardown below ends it.
    if (pSessionInfo && pSessionInfo->socketFd >= 0 && hasOpenedSocket(pSessionInfo)) {
        logChannelStatistics(__func__, pSessionInfo);
    }
    SGeneralClient_Destory2(pSessionInfo, isFreeBuffers);
}

void PevApi_Destory(SSessionInfo *pSessionInfo) {
    PevApi_Destory2(pSessionInfo, 1);
}

// Results are ignored, so a failure on one channel does not keep the others open. Each logout
// clears the last error first, so afterwards it tells about the query channel only.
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

// Sends no logout message and frees the buffers of all three channels.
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
