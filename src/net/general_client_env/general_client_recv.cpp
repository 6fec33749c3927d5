// Exports four C entry points for the receive loops; each picks one pair of flags for waitOnMsg:
// TCP or UDP, and bodies delivered as they came or decompressed first. waitOnMsg checks the
// session and the callback, bundles the callback with its parameters in a CallbackHandler and
// passes control to __SGeneralClient_WaitOnMsgImpl, whose result goes back to the caller
// unchanged. This layer holds no state of its own.
#define SLOG_SOURCE_NAME "general_client_env"
#include "net/general_client_env/general_client_recv.h"

#include "net/general_client_env/_general_client_env.hpp"
#include "util/result.hpp"

namespace {

using pev::net::recv::CallbackHandler;

template <bool kTcp, bool kDecompress>
int32_t waitOnMsg(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount, SOnMsgCallback fnOnMsgCallback,
        void *pCallbackParams) {
    // The loop is entered only with a receive buffer and a callback to call; otherwise
    // refuseSession supplies the result.
    if (unlikely(!pev::net::recv::hasRecvBuffer(pSessionInfo) || !fnOnMsgCallback)) {
        return pev::net::recv::refuseSession(pev::net::recv::kWaitOnMsgName, pSessionInfo,
                reinterpret_cast<const void *>(fnOnMsgCallback));
    }
    // The flags are template arguments, so the transport and the decompression are chosen at
    // compile time.
    return pev::net::recv::__SGeneralClient_WaitOnMsgImpl<kTcp, kDecompress>(pSessionInfo, timeoutMs, cycleCount,
            CallbackHandler{fnOnMsgCallback, pCallbackParams});
}

}  // namespace

extern "C" {

int32_t SGeneralClient_WaitOnTcpMsg(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams) {
    return waitOnMsg<true, false>(pSessionInfo, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams);
}

int32_t SGeneralClient_WaitOnTcpMsgCompressible(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams) {
    return waitOnMsg<true, true>(pSessionInfo, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams);
}

int32_t SGeneralClient_WaitOnUdpMsg(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams) {
    return waitOnMsg<false, false>(pSessionInfo, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams);
}

int32_t SGeneralClient_WaitOnUdpMsgCompressible(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        SOnMsgCallback fnOnMsgCallback, void *pCallbackParams) {
    return waitOnMsg<false, true>(pSessionInfo, timeoutMs, cycleCount, fnOnMsgCallback, pCallbackParams);
}

}  // extern "C"
