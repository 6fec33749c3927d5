// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_recv.h"

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/pev_api_log.hpp"
#include "net/nuv_socket_connect.h"
#include "net/nuv_socket_io.h"
#include "util/nuv_errno.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.hpp"

namespace pev {
namespace {


// The group functions of the session layer log and set errno themselves; a refusal also becomes
// the API's last error.
int32_t takeGroupResult(int32_t ret) noexcept {
    // Zero is the refusal value here, so errno is copied straight after the group call, before
    // other code can change it. A nonzero result leaves the last error as it was.
    if (ret == 0) {
        __ZeqApi_threadLastError = errno;
    }
    return ret;
}

// The caller passes its own __func__, since __func__ in here would put this helper's name in the
// log. The target is a const void pointer so that a single channel and a channel group can share
// the refusal, and printing both pointers shows which argument was null.
int32_t refuseWait(const char *pFunction, const void *pTarget, SOnMsgCallback fnOnMsg) noexcept {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pTarget[%p], fnOnMsg[%p]", pTarget, reinterpret_cast<void *>(fnOnMsg));
    return zeq::recv::failBoth(EINVAL);
}

// Steps 4 to 6 of the multicast open: FALSE with the session destroyed.
int32_t failMcastOpen(SSessionInfo *pSessionInfo, int32_t err) noexcept {
    // The cause arrives by value, so cleanup that changes errno cannot replace it. The last error
    // is set after the destroy for the same reason. Use this only once the listener call has
    // succeeded; before that there is no opened session to destroy.
    SGeneralClient_Destory(pSessionInfo);
    zeqSetLastError(err);
    return 0;
}

}  // namespace
}  // namespace pev

extern "C" {

int32_t ZeqApi_WaitOnMsg(SSessionInfo *pTcpChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams) {
    // The arguments go unchecked to the session layer, and takeSessionResult turns its answer into
    // the API's result. The UDP wait below differs: it tests its arguments itself before entering
    // the inline step.
    return pev::zeq::recv::takeSessionResult(
            SGeneralClient_WaitOnTcpMsg(pTcpChannel, timeoutMs, pev::zeq::recv::kSyncPasses, fnOnMsg, pCallbackParams));
}

int32_t ZeqApi_WaitOnMsgCompressible(SSessionInfo *pTcpChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams) {
    return pev::zeq::recv::takeSessionResult(
            SGeneralClient_WaitOnTcpMsgCompressible(pTcpChannel, timeoutMs, pev::zeq::recv::kSyncPasses, fnOnMsg, pCallbackParams));
}

int32_t ZeqApi_WaitOnUdpMsg(SSessionInfo *pUdpChannel, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams) {
    // The receive buffer is set up by ZeqApi_ConnectToUdpMcast, so a session that was never opened
    // is turned away here, before the step could write a datagram. A null callback is refused at
    // the same point because CallbackHandler only wraps the pointer.
    if (unlikely(!pev::zeq::recv::hasUdpBuffer(pUdpChannel) || !fnOnMsg)) {
        return pev::refuseWait(__func__, pUdpChannel, fnOnMsg);
    }
    return __ZeqApi_WaitOnUdpMsg(pUdpChannel, timeoutMs, pev::zeq::recv::kSyncPasses,
            pev::net::recv::CallbackHandler{fnOnMsg, pCallbackParams});
}

// The order matters for cleanup. Argument checks come first and leave the session alone, then the
// context is taken, then the socket is opened into channelInfo. A failed open gives back only the
// context, while every later failure goes through failMcastOpen, which destroys the session.
int32_t ZeqApi_ConnectToUdpMcast(SSessionInfo *pOutSessionInfo, const char *pUri,
        const SSocketOptionCfg *pSocketOptions) {
    // strspn counts the leading white space, so the character behind it tells whether anything
    // else follows. For a URI of two blanks it gives 2 and pUri[2] is the terminator, which is
    // refused; an empty string gives 0 and is refused too. The null test must stay in front, as
    // strspn cannot take a null pointer.
    if (unlikely(!pOutSessionInfo || !pUri || pUri[strspn(pUri, " \t\r\n\v\f")] == '\0')) {
        SLOG_ERROR("Invalid params! pOutSessionInfo[%p], pUri[%s]", static_cast<void *>(pOutSessionInfo),
                pUri ? pUri : "NULL");
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // A live channel keeps its socket: opening over it would lose the descriptor for good.
    if (unlikely(pev::channelIsConnected(pOutSessionInfo))) {
        SLOG_ERROR("Channel is connected, cannot connect again! pOutSessionInfo[%p], channelType[%hhu], "
                "socketFd[%lld], url[%s]", static_cast<void *>(pOutSessionInfo), pOutSessionInfo->channelType,
                static_cast<long long>(pOutSessionInfo->socketFd), pUri);
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    if (unlikely(!SGeneralClient_InitializeContext())) {
        // errno is saved before logging, because the log call may itself change it.
        const int32_t err = errno;
        SLOG_ERROR("Init context failure! url[%s], error[%d - %s]", pUri, err, NuvErrno_Strerror(err));
        pev::zeqSetLastError(err);
        return 0;
    }
    // Starts as null so that the check after the open can tell when no protocol was reported.
    const SSocketProtocolInfo *pProtocol = nullptr;
    if (unlikely(SNet_CreateUriListener3(pUri, &pProtocol, &pOutSessionInfo->channelInfo, pSocketOptions) < 0)) {
        const int32_t err = errno;
        SLOG_ERROR("Connect to multicast address failure! url[%s], error[%d - %s]", pUri, err, NuvErrno_Strerror(err));
        // The failed call was given channelInfo to fill, so the descriptor is put back to -1 and
        // later code cannot take a leftover number for an open socket. The context taken above is
        // released here because this path does not run the destroy.
        pOutSessionInfo->channelInfo.socketFd = -1;
        SGeneralClient_ReleaseContext();
        pev::zeqSetLastError(err);
        return 0;
    }
    // A successful open does not yet prove that the URI named a multicast group, so the resulting
    // protocol type is tested. The socket is already open at this point, which is why the refusal
    // has to destroy the session instead of just returning.
    if (unlikely(!pProtocol || pOutSessionInfo->channelInfo.protocolType != SOCKET_PROTOCOL_UDP_MCAST)) {
        SLOG_ERROR("Invalid multicast address! url[%s]", pUri);
        return pev::failMcastOpen(pOutSessionInfo, EINVAL);
    }
    // On a blocking socket a receive without waiting data could hold the caller past its
    // timeoutMs.
    if (unlikely(SIo_SetNonblock(pOutSessionInfo->channelInfo.socketFd) < 0)) {
        const int32_t err = errno;
        SLOG_ERROR("Set socket to nonblocking failure! url[%s], error[%d - %s]", pUri, err, NuvErrno_Strerror(err));
        return pev::failMcastOpen(pOutSessionInfo, err);
    }
    if (unlikely(!SGeneralClient_InitBaseSessionData2(pOutSessionInfo, &pOutSessionInfo->channelInfo,
                SGENERAL_CLIENT_UDP_RECV_BUF_SIZE, 0, 0))) {
        const int32_t err = errno;
        SLOG_ERROR("Init session data failure! url[%s]", pUri);
        return pev::failMcastOpen(pOutSessionInfo, err);
    }
    // Clears the 20 bytes in front of the assigned-client block, so lastCtrlReqTime starts again
    // at 0. A block already marked valid keeps its values; an unmarked one is zeroed and marked.
    pev::zeqResetApiArea(pOutSessionInfo);
    // extData is a separate area from the API's own, and a process-wide setting decides whether
    // its contents outlive a new connect.
    if (!pev::zeqProcessSettings().isRetainExtDataAble) {
        memset(pOutSessionInfo->extData, 0, sizeof(pOutSessionInfo->extData));
    }
    // ZeqApi_Logout and zeqLogChannelStatistics branch on this type: with UDP no logout message is
    // sent, and the datagram loss figures are logged.
    pOutSessionInfo->channelType = ZEQ_CHANNEL_TYPE_UDP;
    SLOG_INFO("Connect multicast success! url[%s], socketFd[%lld], heartBtInt[%d], ZeqApi.applVerValue[%d]", pUri,
            static_cast<long long>(pOutSessionInfo->socketFd), pOutSessionInfo->heartBtInt, ZEQ_API_APPL_VER_VALUE);
    pev::zeqSetLastError(0);
    return 1;
}

int32_t ZeqApi_InitChannelGroup(SChannelGroup *pChannelGroup) {
    return pev::takeGroupResult(SGeneralClient_InitChannelGroup(pChannelGroup));
}

int32_t ZeqApi_DestoryChannelGroup(SChannelGroup *pChannelGroup) {
    // ZeqApi_Destory is handed over as the member destructor, so a member that is still connected
    // logs its statistics before its buffers are freed.
    return pev::takeGroupResult(SGeneralClient_DestoryChannelGroup(pChannelGroup, ZeqApi_Destory));
}

int32_t ZeqApi_AddToChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pChannel) {
    return pev::takeGroupResult(SGeneralClient_AddToChannelGroup(pChannelGroup, pChannel));
}

int32_t ZeqApi_DeleteFromChannelGroup(SChannelGroup *pChannelGroup, SSessionInfo *pTargetChannel) {
    return pev::takeGroupResult(SGeneralClient_DeleteFromChannelGroup(pChannelGroup, pTargetChannel));
}

SSessionInfo *ZeqApi_GetFromChannelGroup(SChannelGroup *pChannelGroup, int32_t index) {
    // This lookup and the ones below bypass takeGroupResult, so a NULL or 0 from them does not set
    // the API's last error here.
    return SGeneralClient_GetFromChannelGroup(pChannelGroup, index);
}

SSessionInfo *ZeqApi_GetFromChannelGroupBySocket(SChannelGroup *pChannelGroup, int32_t socketFd) {
    return SGeneralClient_GetFromChannelGroupBySocket(pChannelGroup, socketFd);
}

int64_t ZeqApi_GetChannelGroupLastRecvTime(SChannelGroup *pChannelGroup) {
    return SGeneralClient_GetChannelGroupLastRecvTime(pChannelGroup);
}

int64_t ZeqApi_GetChannelGroupLastSendTime(SChannelGroup *pChannelGroup) {
    return SGeneralClient_GetChannelGroupLastSendTime(pChannelGroup);
}

int32_t ZeqApi_ForeachInChannelGroup(SChannelGroup *pChannelGroup,
        int32_t (*fnCallback)(SSessionInfo *pChannel, void *pParams), void *pParams) {
    // The result must not pass through takeGroupResult: here 0 means that the walk succeeded,
    // whereas that helper reads 0 as a refusal and would copy a stale errno.
    return SGeneralClient_ForeachInChannelGroup(pChannelGroup, fnCallback, pParams);
}

int32_t ZeqApi_WaitOnTcpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams, SSessionInfo **ppOutFailed) {
    // Cleared ahead of the argument check, so that a refused call also leaves NULL and the caller
    // never reads a channel left over from an earlier wait.
    if (ppOutFailed) {
        *ppOutFailed = nullptr;
    }
    if (unlikely(!pChannelGroup || !fnOnMsg)) {
        return pev::refuseWait(__func__, pChannelGroup, fnOnMsg);
    }
    // The handler is a temporary that lives until this call returns, which is enough because the
    // wait is synchronous.
    return __ZeqApi_WaitOnTcpChannelGroup(pChannelGroup, timeoutMs, pev::zeq::recv::kSyncPasses,
            pev::net::recv::CallbackHandler{fnOnMsg, pCallbackParams}, ppOutFailed);
}

int32_t ZeqApi_WaitOnTcpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        SOnMsgCallback fnOnMsg, void *pCallbackParams, SSessionInfo **ppOutFailed) {
    if (ppOutFailed) {
        *ppOutFailed = nullptr;
    }
    if (unlikely(!pChannelGroup || !fnOnMsg)) {
        return pev::refuseWait(__func__, pChannelGroup, fnOnMsg);
    }
    // Differs from the plain TCP group wait only in the inline wait it enters, so a change to the
    // checks above belongs in both functions.
    return __ZeqApi_WaitOnTcpChannelGroupCompressible(pChannelGroup, timeoutMs, pev::zeq::recv::kSyncPasses,
            pev::net::recv::CallbackHandler{fnOnMsg, pCallbackParams}, ppOutFailed);
}

int32_t ZeqApi_WaitOnUdpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, SOnMsgCallback fnOnMsg,
        void *pCallbackParams, SSessionInfo **ppOutFailed) {
    if (ppOutFailed) {
        *ppOutFailed = nullptr;
    }
    // Only the group and the callback are tested here. The receive buffers of the members are not
    // looked at, unlike in the single-channel UDP wait.
    if (unlikely(!pChannelGroup || !fnOnMsg)) {
        return pev::refuseWait(__func__, pChannelGroup, fnOnMsg);
    }
    return __ZeqApi_WaitOnUdpChannelGroup(pChannelGroup, timeoutMs, pev::zeq::recv::kSyncPasses,
            pev::net::recv::CallbackHandler{fnOnMsg, pCallbackParams}, ppOutFailed);
}

}  // extern "C"
