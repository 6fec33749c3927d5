// API functions log under mask 0.
#define SLOG_THIS_MASK 0

#include "pev_api/api_session_ctrl_common.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "log/nuv_log_time.hpp"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/api_ctrl_req_rule.hpp"

// A line under the API's source name and the function it runs for.
#define CTRL_LOG(side, pFunction, levelValue, ...)                                                      \
    _SLog_LogImpl((side).pSourceName, static_cast<int32_t>(strlen((side).pSourceName) + 1), __LINE__,   \
            (pFunction), SLOG_THIS_MASK, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace pev {
namespace {

// Pause in microseconds, 1 ms, after a heartbeat that was ignored and whose stamp was renewed.
constexpr useconds_t kAfterCtrlReqUs = 1000;
constexpr useconds_t kAfterLogoutUs = 50 * 1000;

// Writes a bare head: only the message id is set, the other fields are 0 and no body follows.
// Gives 0 or a positive errno, which callers negate for the "ret" of their log line. It neither
// counts the message nor sets the last error, so both are left to the caller.
int32_t sendEmptyMessage(int32_t socketFd, uint8_t msgId) {
    SMsgHead head = {0, msgId, 0, 0, 0};
    struct iovec part = {&head, sizeof(head)};
    return send::sendWriteParts(socketFd, &part, 1);
}

}  // namespace

int32_t ctrlSendHeartbeat(const ApiCtrlSide &side, const char *pFunction, SSessionInfo *pSessionInfo,
        bool isConnected, int64_t &lastCtrlReqTime) noexcept {
    // A null session is logged with socketFd -1, because the descriptor can only be read from a
    // session that exists.
    if (unlikely(!pSessionInfo || !isConnected)) {
        CTRL_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pSessionInfo[%p], socketFd[%lld]",
                static_cast<void *>(pSessionInfo), static_cast<long long>(pSessionInfo ? pSessionInfo->socketFd : -1));
        side.setLastError(EINVAL);
        return 0;
    }
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const int64_t nowMs = ctrlReqNowMs();
    const int64_t interval = ctrlReqTooOftenInterval(lastCtrlReqTime, nowMs);
    // A negative interval means the spacing has passed and the heartbeat may go out; 0 still
    // counts as too often.
    if (interval >= 0) {
        CTRL_LOG(side, pFunction, SLOG_LEVEL_WARN,
                "Too often heartbeat, ignored! server[%s:%d], socketFd[%lld], interval[%lld] ms", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), static_cast<long long>(interval));
        // A very early repeat moves the stamp forward, so a caller that keeps coming back faster
        // than this limit stays in the ignored branch, slowed by the short sleep. A repeat at or
        // above the limit leaves the stamp alone, so the spacing can run out and a later call
        // sends.
        if (interval < kCtrlReqHeartbeatRenewMs) {
            lastCtrlReqTime = nowMs;
            usleep(kAfterCtrlReqUs);
        }
        return 1;
    }

    const int32_t err = sendEmptyMessage(pSessionInfo->socketFd, side.heartbeatMsgId);
    if (unlikely(err != 0)) {
        CTRL_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Send heartbeat failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), -err, err, NuvErrno_Strerror(err));
        side.setLastError(err);
        return 0;
    }
    // Counting and stamping come only after the write succeeded. A failed heartbeat leaves
    // lastCtrlReqTime as it was, so it does not hold back the retry. The stamp is the time read
    // before the write.
    send::sendCountMessage(pSessionInfo);
    lastCtrlReqTime = nowMs;
    CTRL_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Send heartbeat success! server[%s:%d], socketFd[%lld]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd));
    side.setLastError(0);
    return 1;
}

void ctrlBuildTestReq(char (&outTestReqId)[32], char (&outSendTime)[22], const void *pTestReqId,
        int32_t testReqIdSize) noexcept {
    // Both fields are zeroed first, so the bytes behind a short id, and the NUL behind the time,
    // come from here and no stack contents travel in the request.
    memset(outTestReqId, 0, sizeof(outTestReqId));
    memset(outSendTime, 0, sizeof(outSendTime));
    if (pTestReqId && testReqIdSize > 0) {
        // An id that fills the field is sent without a terminator, as the servers echo it.
        const size_t size = static_cast<size_t>(testReqIdSize) < sizeof(outTestReqId)
                ? static_cast<size_t>(testReqIdSize) : sizeof(outTestReqId);
        memcpy(outTestReqId, pTestReqId, size);
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const log::CivilTime ct = log::toUtc8(static_cast<int64_t>(ts.tv_sec));
    char text[64];
    // With a four-digit year the text has 21 characters, such as 20240305-14:07:09.042, and fills
    // the 22-byte field exactly with its NUL. The division cuts instead of rounding, so 999999999
    // ns gives 999 and never a fourth digit.
    const int len = snprintf(text, sizeof(text), "%d%02d%02d-%02d:%02d:%02d.%03d", ct.year, ct.month, ct.day,
            ct.hour, ct.minute, ct.second, static_cast<int>(ts.tv_nsec / 1000000));
    // A formatting error copies nothing, and a longer text is cut to 21 characters so that the
    // zeroed last byte still ends it.
    const size_t copied = len < 0 ? 0 : static_cast<size_t>(len) < sizeof(outSendTime) ? static_cast<size_t>(len)
                                                                                      : sizeof(outSendTime) - 1;
    memcpy(outSendTime, text, copied);
}

// Unlike the heartbeat, an early test request is delayed and not dropped. The session must not be
// null, since the warning reads it unchecked.
int64_t ctrlKeepTestReqSpacing(const ApiCtrlSide &side, const char *pFunction, const SSessionInfo *pSessionInfo,
        int64_t lastCtrlReqTime) noexcept {
    const int64_t nowMs = ctrlReqNowMs();
    const int64_t interval = ctrlReqTooOftenInterval(lastCtrlReqTime, nowMs);
    if (interval >= 0) {
        CTRL_LOG(side, pFunction, SLOG_LEVEL_WARN,
                "Too often test request! server[%s:%d], socketFd[%lld], interval[%lld] ms",
                pSessionInfo->channelInfo.remoteAddr, pSessionInfo->channelInfo.remotePort,
                static_cast<long long>(pSessionInfo->socketFd), static_cast<long long>(interval));
        ctrlReqPause();
    }
    // This is the time from before the pause, so the next spacing is measured from the start of
    // this call.
    return nowMs;
}

int32_t ctrlSendTestReq(const ApiCtrlSide &side, const char *pFunction, SSessionInfo *pSessionInfo, const void *pReq,
        int32_t reqSize) noexcept {
    // The errno is only returned here. The last error stays untouched, so the caller has to set it
    // from the result, whereas ctrlSendLogout sets it itself.
    const int32_t err = send::sendMessage(pSessionInfo, side.testRequestMsgId, reqSize, pReq, reqSize);
    if (unlikely(err != 0)) {
        CTRL_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Send test request failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
                pSessionInfo->channelInfo.remoteAddr, pSessionInfo->channelInfo.remotePort,
                static_cast<long long>(pSessionInfo->socketFd), -err, err, NuvErrno_Strerror(err));
        return err;
    }
    send::sendCountMessage(pSessionInfo);
    return 0;
}

// Reads the session without a null check, so the caller has to have validated it. Only a failure
// changes the last error; after a success it keeps its earlier value.
int32_t ctrlSendLogout(const ApiCtrlSide &side, const char *pFunction, SSessionInfo *pSessionInfo,
        int32_t isDestory) noexcept {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const int32_t err = sendEmptyMessage(ch.socketFd, side.logoutMsgId);
    if (unlikely(err != 0)) {
        CTRL_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Send logout message failure! server[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(ch.socketFd), -err, err, NuvErrno_Strerror(err));
        side.setLastError(err);
        return err;
    }
    send::sendCountMessage(pSessionInfo);
    CTRL_LOG(side, pFunction, SLOG_LEVEL_INFO, "Send logout message success! server[%s:%d], socketFd[%lld]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(ch.socketFd));
    // The wait blocks the calling thread and is skipped when the session is not about to be
    // destroyed. A failed send has already returned above and does not wait.
    if (isDestory) {
        usleep(kAfterLogoutUs);
    }
    return 0;
}

}  // namespace pev
