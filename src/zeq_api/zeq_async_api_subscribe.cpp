// Subscriptions of an asynchronous market-data channel: a TCP channel asks its server, under the
// channel's send lock; a multicast channel of a filterable context changes its local list.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_async_api"

#include <unistd.h>

#include <cerrno>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/result.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe_by.h"
#include "zeq_api/zeq_async_api_channel.h"
#include "zeq_api/zeq_async_api_internal.hpp"
#include "zeq_api/zeq_async_api_send.hpp"

namespace {

using namespace pev::zeq::async;

// Ten milliseconds, written as 10 * 1000 because usleep counts in microseconds.
constexpr useconds_t kAfterSubscribeUs = 10 * 1000;

// kRefused comes with the last error already set, so the callers add none of their own. The other
// two values choose which batch function carries the request.
enum class Route { kRefused, kTcp, kLocal };

// The common checks of the four functions: where the subscription goes, or kRefused with the
// last error (22, EPERM for an unfilterable multicast channel, EPIPE for a TCP channel that is down).
Route routeOf(const char *pFunction, SAsyncChannel *pAsyncChannel) {
    if (!checkChannel(pFunction, "Invalid params", pAsyncChannel)) {
        return Route::kRefused;
    }
    const int32_t type = pAsyncChannel->pChannelCfg->channelType;
    const uint8_t state = pev::async::channelStateOf(pAsyncChannel);
    // The type is tested before the state: a multicast channel is judged by the filterable flag
    // alone and its connection state plays no part, since its subscription changes a list in this
    // process and sends nothing.
    if (type == ZEQ_CHANNEL_TYPE_UDP) {
        const ZeqAsyncApiContextExt *pExt = extOf(pAsyncChannel->pContext);
        if (!pExt || !pev::endpoint::loadAcquire(pExt->isUdpFilterable)) {
            const pev::async::ChannelPlace place = pev::async::placeOf(pAsyncChannel, state);
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Subscribe on UDP channel is disabled, unless "
                    "SetUdpFilterable before Start! server[%s:%d], channelType[%d], isUdpFilterable[No]",
                    place.addr, place.port, type);
            pev::zeqSetLastError(EPERM);
            return Route::kRefused;
        }
        return Route::kLocal;
    }
    // The state was read before the send lock is taken and may change right after this test, so
    // this is an early refusal. The write is checked again through the minimum state handed to
    // subscribeTcpLocked.
    if (state == SENDPOINT_CHANNEL_DOWN) {
        const pev::async::ChannelPlace place = pev::async::placeOf(pAsyncChannel, state);
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Channel is disconnected! server[%s:%d], socketFd[%lld], "
                "isConnected[%d]", place.addr, place.port, place.socketFd, state);
        pev::zeqSetLastError(EPIPE);
        return Route::kRefused;
    }
    return Route::kTcp;
}

// One batch of a code-list subscription on a TCP channel: the channel found from its session,
// written under its send lock while it is at least in its connect callback.
int32_t subscribeTcpBatch(SSessionInfo *pSessionInfo, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries) {
    // The splitter hands its callback the session, not the channel, so the channel is reached
    // through the session's back pointer.
    auto *pAsyncChannel = static_cast<SAsyncChannel *>(pSessionInfo->pAsyncChannel);
    // The public name is spelled out because __func__ would give this helper's name.
    return subscribeTcpLocked("ZeqAsyncApi_SubscribeMarketData", pAsyncChannel, SENDPOINT_CHANNEL_LOGGED_ON,
            pMktDataRequestReq, pEntries);
}

// Pauses the calling thread after a list subscription that returned non-zero. It runs once, after
// the whole list and not after each batch; a result of 0 comes back without delay.
int32_t afterTcpSubscribe(int32_t rc) {
    if (rc) {
        usleep(kAfterSubscribeUs);
    }
    return rc;
}

}  // namespace

extern "C" {

// Sends or applies one ready-made request. A refused route returns 0, and unlike the two code-list
// functions this one makes no pause after a TCP request.
int32_t ZeqAsyncApi_SubscribeMarketData(SAsyncChannel *pAsyncChannel, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries) {
    switch (routeOf(__func__, pAsyncChannel)) {
    case Route::kTcp:
        return subscribeTcpLocked(__func__, pAsyncChannel, SENDPOINT_CHANNEL_LOGGED_ON, pMktDataRequestReq, pEntries);
    case Route::kLocal:
        return _ZeqAsyncApi_LocalSubscribeMarketDataImpl(pAsyncChannel->pSessionInfo, pMktDataRequestReq, pEntries);
    default:
        return 0;
    }
}

// The splitting is the same on both routes; only the callback that receives each batch of entries
// differs, so a change in how a batch is delivered belongs in the callbacks.
int32_t ZeqAsyncApi_SubscribeByString(SAsyncChannel *pAsyncChannel, const char *pSecurityListStr, const char *pDelim,
        int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes) {
    switch (routeOf(__func__, pAsyncChannel)) {
    case Route::kTcp:
        return afterTcpSubscribe(__ZeqApi_SubscribeByString_Unified(pAsyncChannel->pSessionInfo, pSecurityListStr,
                pDelim, exchangeId, mdProductType, subMode, dataTypes, subscribeTcpBatch));
    case Route::kLocal:
        return __ZeqApi_SubscribeByString_Unified(pAsyncChannel->pSessionInfo, pSecurityListStr, pDelim, exchangeId,
                mdProductType, subMode, dataTypes, _ZeqAsyncApi_LocalSubscribeMarketDataImpl);
    default:
        return 0;
    }
}

int32_t ZeqAsyncApi_SubscribeByStringAndPrefixes(SAsyncChannel *pAsyncChannel, const char *pSecurityListStr,
        const char *pDelim, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes) {
    // The route is taken once and kept, because it selects both the batch callback and the pause
    // afterwards. Asking again could give another answer if the channel went down meanwhile.
    const Route route = routeOf(__func__, pAsyncChannel);
    if (route == Route::kRefused) {
        return 0;
    }
    const int32_t rc = __ZeqApi_SubscribeByStringAndPrefixes_Unified(pAsyncChannel->pSessionInfo, pSecurityListStr,
            pDelim, pSseCodePrefixes, pSzseCodePrefixes, mdProductType, subMode, dataTypes,
            route == Route::kTcp ? subscribeTcpBatch : _ZeqAsyncApi_LocalSubscribeMarketDataImpl);
    return route == Route::kTcp ? afterTcpSubscribe(rc) : rc;
}

// Failures found here come back as negative error numbers, where the other three functions return
// 0: a TCP channel that is down gives -EPIPE, an unfilterable multicast channel -EPERM.
int32_t ZeqAsyncApi_SubscribeByQuery(SAsyncChannel *pAsyncChannel, int32_t subMode, int32_t dataTypes,
        SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoListFilter *pQryFilter) {
    // routeOf makes the same check later, but pContext is read from the channel before that, so
    // the channel has to be checked here first.
    if (!checkChannel(__func__, "Invalid params", pAsyncChannel)) {
        return -EINVAL;
    }
    // A null query channel is accepted only when the context is marked as able to run the query
    // itself.
    if (!pQryChannel) {
        const ZeqAsyncApiContextExt *pExt = extOf(pAsyncChannel->pContext);
        if (!pExt || !pev::endpoint::loadAcquire(pExt->isBuiltinQueryable)) {
            SLOG_ERROR("Invalid params! pQryChannel[%p], isBuiltinQueryable[0]", static_cast<void *>(pQryChannel));
            pev::zeqSetLastError(EINVAL);
            return -EINVAL;
        }
    }
    if (routeOf(__func__, pAsyncChannel) == Route::kRefused) {
        // routeOf has just stored the reason as the last error. It must be read before another API
        // call replaces it.
        return -__ZeqApi_threadLastError;
    }
    // The route served as a check only: the session is passed on without a batch callback, and no
    // pause is added here.
    return __ZeqApi_SubscribeByQueryImpl_ForAsyncApi(pAsyncChannel->pSessionInfo, subMode, dataTypes, pQryChannel,
            pQryFilter);
}

}  // extern "C"
