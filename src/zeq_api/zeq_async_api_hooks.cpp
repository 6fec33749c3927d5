// The log-on steps the endpoint runs for a market-data channel once its socket is connected: a
// TCP channel logs on; a multicast channel, which never logs on, becomes a non-blocking session.
#define SLOG_THIS_MASK 0
// refuseHookParams passes sizeof of this macro as the name's length, terminator included, so it
// has to stay a string literal.
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "net/nuv_socket_io.h"
#include "util/nuv_errno.h"
#include "zeq_api/zeq_api_logon.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace {

// Multicast datagrams are read whole into the receive buffer.
constexpr int32_t kUdpRecvBufSize = 4 * 1024 * 1024;

// Returns true when the hook must stop: it has then logged both pointers under the caller's name
// and set last error EINVAL. Both hooks call it before they touch either structure.
bool refuseHookParams(const char *pFunction, const SSessionInfo *pOutSessionInfo,
        const SSocketChannelInfo *pConnectedChannel) {
    if (pOutSessionInfo && pConnectedChannel) {
        return false;
    }
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, pFunction, SLOG_THIS_MASK,
            &__NUV_slogLevels[SLOG_LEVEL_ERROR], "Invalid params! pOutSessionInfo[%p], pConnectedChannel[%p]",
            static_cast<const void *>(pOutSessionInfo), static_cast<const void *>(pConnectedChannel));
    pev::zeqSetLastError(EINVAL);
    return true;
}

}  // namespace

namespace pev::zeq::async {

// A failed reset returns 0 before the version stamp and the lock word are written, so a list
// without its tables is never marked ready.
int32_t initChannelExt(ZeqAsyncApiChannelExt *pExt) {
    if (!ZeqSubscribeList_ResetSubscribeInfo(&pExt->subscribeList)) {
        return 0;
    }
    snprintf(pExt->subscribeList.versionText, sizeof(pExt->subscribeList.versionText), "%s", ZEQ_API_VERSION_TEXT);
    pExt->subscribeList.versionNumber = ZEQ_API_APPL_VER_VALUE;
    // The release store comes last: a thread that then takes the lock with acquire order also sees
    // the reset tables and the version stamp.
    __atomic_store_n(&pExt->__listLock, 0, __ATOMIC_RELEASE);
    return 1;
}

}  // namespace pev::zeq::async

extern "C" {

int32_t _ZeqAsyncApi_LogonWithConnectedWrap(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptionCfg, void *pAsyncChannel) {
    if (refuseHookParams(__func__, pOutSessionInfo, pConnectedChannel)) {
        return 0;
    }
    // Cleared before the log-on, so that a value the log-on itself puts there is kept.
    pOutSessionInfo->channelInfo.protocolType = 0;
    ZeqApiLogonParams params = {};
    const SAsyncChannel *pChannel = static_cast<const SAsyncChannel *>(pAsyncChannel);
    // Without a channel or its configuration the parameters keep their zero start: no user name,
    // no password, heartbeat 0. Otherwise the credentials are borrowed from the configuration,
    // which must stay alive until the log-on returns.
    if (pChannel && pChannel->pChannelCfg) {
        const SRemoteCfg &remoteCfg = pChannel->pChannelCfg->remoteCfg;
        params.pCfgUsername = remoteCfg.username;
        params.pCfgPassword = remoteCfg.password;
        params.heartBtInt = remoteCfg.heartBtInt;
    }
    params.channelType = ZEQ_CHANNEL_TYPE_TCP;
    return ZeqApi_LogonWithConnected(pOutSessionInfo, pConnectedChannel, pAddrInfo, pSocketOptionCfg, &params);
}

// Takes the same parameters as the log-on hook, though it leaves the last three unused. On success
// the session holds the socket and 1 is returned; on failure the socket is given up, the session
// destroyed, and both errno and the last error name the cause.
int32_t _ZeqAsyncApi_InitUdpChannelAfterConnected(SSessionInfo *pOutSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const SAddrInfo *, const SSocketOptionCfg *, void *) {
    if (refuseHookParams(__func__, pOutSessionInfo, pConnectedChannel)) {
        return 0;
    }
    if (SIo_SetNonblock(pConnectedChannel->socketFd) < 0) {
        // Saved at once, because the logging and clean-up calls below may change errno.
        const int32_t err = errno;
        SLOG_ERROR("Set socket to nonblocking failure! url[%s:%d], error[%d - %s]", pConnectedChannel->remoteAddr,
                pConnectedChannel->remotePort, err, NuvErrno_Strerror(err));
        pev::zeqSetLastError(err);
        // The session does not hold the socket yet: a failed step closes what it was given.
        SGeneralClient_CloseSocketChannel(pConnectedChannel);
        SGeneralClient_Destory(pOutSessionInfo);
        errno = err;
        return 0;
    }
    if (!SGeneralClient_InitBaseSessionData(pOutSessionInfo, pConnectedChannel, kUdpRecvBufSize)) {
        const int32_t err = errno;
        SLOG_ERROR("Init session data failure! url[%s:%d]", pConnectedChannel->remoteAddr,
                pConnectedChannel->remotePort);
        pev::zeqSetLastError(err);
        // Initialisation can fail before or after the session took the socket. If both structures
        // hold descriptor 7, closing it is left to SGeneralClient_Destory, so it is not closed
        // twice; if the session holds another value, the channel's socket is closed here.
        if (pOutSessionInfo->socketFd != pConnectedChannel->socketFd) {
            SGeneralClient_CloseSocketChannel(pConnectedChannel);
        }
        SGeneralClient_Destory(pOutSessionInfo);
        // Restored after the clean-up, so the caller sees the cause and not a side effect of
        // closing.
        errno = err;
        return 0;
    }
    pOutSessionInfo->channelType = ZEQ_CHANNEL_TYPE_UDP;
    SLOG_INFO("Connect multicast success! url[%s:%d], socketFd[%lld], heartBtInt[%d], ZeqApi.applVerValue[%d]",
            pOutSessionInfo->channelInfo.remoteAddr, pOutSessionInfo->channelInfo.remotePort,
            static_cast<long long>(pOutSessionInfo->socketFd), pOutSessionInfo->heartBtInt, ZEQ_API_APPL_VER_VALUE);
    // Clears an older error, so that it is not taken for the outcome of this call.
    pev::zeqSetLastError(0);
    return 1;
}

}  // extern "C"
