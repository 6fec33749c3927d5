// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_session_ctrl.h"

#include <unistd.h>

#include "log/nuv_log.h"
#include "pev_api/api_session_ctrl_common.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/result.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_udp_stats.hpp"
#include "zeq_api/zeq_channel_stats.hpp"

namespace pev {
namespace {

// Microseconds, so the pause after a sent test request is 1 ms.
constexpr useconds_t kAfterCtrlReqUs = 1000;

// Tells the shared control helpers which message types to send and which setter receives their
// errors. Heartbeat, test request and logout all pass this one record.
constexpr ApiCtrlSide kZeqCtrlSide = {"zeq_api", ZEQ_MSGTYPE_HEARTBEAT, ZEQ_MSGTYPE_TEST_REQUEST, ZEQ_MSGTYPE_LOGOUT,
        zeqSetLastError};

}  // namespace

// The statistics a channel leaves in the log when it ends; none for a query channel.
void zeqLogChannelStatistics(const SLogSource &source, const char *pFunction, const SSessionInfo *pSessionInfo) {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    // Worked out once for both branches, from the received size and the byte counts before and
    // after decompression.
    const ZeqCompressionRatios ratios = zeqCompressionRatios(pSessionInfo->totalInMsgSize,
            pSessionInfo->totalCompressed, pSessionInfo->totalDecompress);
    if (pSessionInfo->channelType == ZEQ_CHANNEL_TYPE_TCP) {
        // The log function is called directly because the source and function name come from the
        // caller, so the entry names the API function that ended the channel. The line number is
        // still the one in this function.
        _SLog_LogImpl(source.pName, source.nameSize, __LINE__, pFunction, SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                "ZEQ-TCP performance statistics. channelType[%hhu], clEnvId[%hhd], server[%s:%d], socketFd[%lld]\n"
                "    [zeq-tcp]   =>  totalInMsgCount: [%llu], totalInMsgSize: [%lld]\n"
                "    [zeq-tcp]   =>  totalCompressed: [%lld], totalDecompress: [%lld], "
                "compressionRatio: [%.2f (%.2f)]\n",
                pSessionInfo->channelType, pSessionInfo->clEnvId, ch.remoteAddr, ch.remotePort,
                static_cast<long long>(pSessionInfo->socketFd),
                static_cast<unsigned long long>(pSessionInfo->totalInMsgCount),
                static_cast<long long>(pSessionInfo->totalInMsgSize),
                static_cast<long long>(pSessionInfo->totalCompressed),
                static_cast<long long>(pSessionInfo->totalDecompress), ratios.codec, ratios.overall);
    } else if (pSessionInfo->channelType == ZEQ_CHANNEL_TYPE_UDP) {
        // On a multicast session this counter counts datagrams, not messages. It is made signed to
        // match the loss calculation, which sets it against the first and last sequence numbers.
        const auto datagrams = static_cast<int64_t>(pSessionInfo->totalInMsgCount);
        const ZeqUdpLoss loss = zeqUdpLoss(pSessionInfo->firstInMsgSeq, pSessionInfo->lastInMsgSeq, datagrams);
        _SLog_LogImpl(source.pName, source.nameSize, __LINE__, pFunction, SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                "ZEQ-UDP performance statistics. channelType[%hhu], clEnvId[%hhd], server[%s:%d], socketFd[%lld]\n"
                "    [zeq-udp]   =>  totalPacketCount: [%lld], totalPacketLoss: [%lld], packetLossRatio: [%.2f%%]\n"
                "    [zeq-udp]   =>  totalInMsgSize: [%lld], totalCompressed: [%lld], totalDecompress: [%lld], "
                "compressionRatio: [%.2f (%.2f)]\n",
                pSessionInfo->channelType, pSessionInfo->clEnvId, ch.remoteAddr, ch.remotePort,
                static_cast<long long>(pSessionInfo->socketFd), static_cast<long long>(datagrams),
                static_cast<long long>(loss.loss), loss.lossRatio,
                static_cast<long long>(pSessionInfo->totalInMsgSize),
                static_cast<long long>(pSessionInfo->totalCompressed),
                static_cast<long long>(pSessionInfo->totalDecompress), ratios.codec, ratios.overall);
    }
}

}  // namespace pev

extern "C" {

int32_t ZeqApi_SendHeartbeat(SSessionInfo *pSessionInfo) {
    const bool isConnected = pev::zeqIsConnected(pSessionInfo);
    // A record without a connection has no API area of a logon yet; a scratch stamp keeps it untouched.
    int64_t scratchCtrlReqTime = 0;
    // Both operands are int64_t lvalues, so the reference binds to the session's own field and not
    // to a copy. The helper can then update the stamp in place.
    int64_t &lastCtrlReqTime =
            isConnected ? pev::zeqSessionData(pSessionInfo).lastCtrlReqTime : scratchCtrlReqTime;
    return pev::ctrlSendHeartbeat(pev::kZeqCtrlSide, __func__, pSessionInfo, isConnected, lastCtrlReqTime);
}

int32_t ZeqApi_SendTestRequest(SSessionInfo *pSessionInfo, const void *pTestReqId, int32_t testReqIdSize) {
    if (unlikely(!pev::zeqIsConnected(pSessionInfo))) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p], socketFd[%lld]", static_cast<void *>(pSessionInfo),
                static_cast<long long>(pSessionInfo ? pSessionInfo->socketFd : -1));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    ZeqApiSessionData &data = pev::zeqSessionData(pSessionInfo);
    // May pause the thread to keep the spacing. The returned time is held back in nowMs and stored
    // only after the send has succeeded.
    const int64_t nowMs = pev::ctrlKeepTestReqSpacing(pev::kZeqCtrlSide, __func__, pSessionInfo, data.lastCtrlReqTime);
    // Zeroed so that the filler bytes and the unused tail of a short id go out as zeros.
    ZeqTestRequestReq req = {};
    pev::ctrlBuildTestReq(req.testReqId, req.sendTime, pTestReqId, testReqIdSize);
    // Returns an errno value with 0 for success, the reverse of the 1 and 0 this API function
    // returns.
    const int32_t err = pev::ctrlSendTestReq(pev::kZeqCtrlSide, __func__, pSessionInfo, &req, sizeof(req));
    if (unlikely(err != 0)) {
        pev::zeqSetLastError(err);
        return 0;
    }
    // A failed send leaves the old stamp, so it does not cause the next heartbeat to be skipped.
    // After a success at 10000 ms, a heartbeat at 10300 ms falls within the 500 ms spacing and is
    // skipped.
    data.lastCtrlReqTime = nowMs;
    SLOG_DEBUG("Send test request success! server[%s:%d], socketFd[%lld]", pSessionInfo->channelInfo.remoteAddr,
            pSessionInfo->channelInfo.remotePort, static_cast<long long>(pSessionInfo->socketFd));
    // Blocks the calling thread. The last error is cleared after it, so neither the log call nor
    // the sleep can disturb the reported success.
    usleep(pev::kAfterCtrlReqUs);
    pev::zeqSetLastError(0);
    return 1;
}

int32_t ZeqApi_Logout(SSessionInfo *pSessionInfo, int32_t isDestory) {
    pev::zeqSetLastError(0);
    if (unlikely(!pSessionInfo)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p]", static_cast<void *>(pSessionInfo));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // Read once before anything is closed, since the answer steers both the farewell and the
    // choice of cleanup below.
    const bool isConnected = pev::zeqIsConnected(pSessionInfo);
    if (isConnected) {
        // A multicast channel only listens and has no logon at a server, so there is nobody to
        // tell.
        if (pSessionInfo->channelType != ZEQ_CHANNEL_TYPE_UDP) {
            pev::ctrlSendLogout(pev::kZeqCtrlSide, __func__, pSessionInfo, isDestory);
        }
        // Must come before the cleanup, because it prints the socket descriptor and the counters
        // of the session.
        pev::zeqLogChannelStatistics(pev::kZeqApiLogSource, __func__, pSessionInfo);
    }
    if (isDestory) {
        // Runs for a closed channel too, so buffers kept by an earlier logout can still be freed.
        // ZeqApi_Destory would be wrong here: the channel still counts as connected, so its
        // statistics would be logged twice.
        SGeneralClient_Destory(pSessionInfo);
    } else if (isConnected) {
        SGeneralClient_CloseSocketChannel(&pSessionInfo->channelInfo);
        // Marks the channel as closed while its buffers stay for the next logon. A second logout
        // then skips the message, the statistics and the close; with the old number left in place
        // it could act on a descriptor the system has since reused.
        pSessionInfo->socketFd = -1;
    }
    return 1;
}

void ZeqApi_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers) {
    if (!pSessionInfo) {
        return;
    }
    // A channel already closed by ZeqApi_Logout has logged its statistics there, so they are not
    // repeated.
    if (pev::zeqIsConnected(pSessionInfo)) {
        pev::zeqLogChannelStatistics(pev::kZeqApiLogSource, __func__, pSessionInfo);
    }
    SGeneralClient_Destory2(pSessionInfo, isFreeBuffers);
}

void ZeqApi_Destory(SSessionInfo *pSessionInfo) {
    // Frees the buffers as well. The single-parameter form is what ZeqApi_DestoryChannelGroup
    // passes as its member destructor, so the signature has to stay as it is.
    ZeqApi_Destory2(pSessionInfo, 1);
}

}  // extern "C"
