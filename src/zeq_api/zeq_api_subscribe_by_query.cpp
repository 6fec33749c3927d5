// Subscription by query: the securities a stock-static-information list query finds become one
// subscription.
#define SLOG_THIS_MASK 0
// Runs a stock-static-information list query and subscribes a TCP channel to the securities it
// returns. Both entry points check their channels and then call subscribeByQuery with two
// callables, one that runs the query and one that sends the subscription. The query's callback
// appends each item to a single zeroed buffer, a request head followed directly by its entries.
// Once the query has ended, the head gets its mode, data types and thread defaults, and the whole
// buffer goes out in one call.
#define SLOG_SOURCE_NAME "zeq_api"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_errno.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_api_subscribe_by.h"
#include "zeq_api/zeq_api_subscribe_by.hpp"
#include "zeq_api/zeq_async_api_channel.h"
#include "zeq_api/zeq_async_api_internal.hpp"

// The item callback of the query; the buffer is the request head and room for its entries.
extern "C" int32_t _ZeqApi_SubscribeByQuery_OnQuery(SSessionInfo *pQryChannel, SMsgHead *pMsgHead, void *pMsgItem,
        ZeqQryCursor *pQryCursor, void *pCallbackParams);

namespace pev {
namespace {

// Room for the head and the largest number of entries in one block: 24 + 104000 * 8 = 832024
// bytes. The assertion stops the build if either record changes its size.
constexpr int32_t kByQueryBufSize = static_cast<int32_t>(sizeof(ZeqMktDataRequestReq))
        + ZEQ_SUBSCRIBE_BY_QUERY_MAX_COUNT * static_cast<int32_t>(sizeof(ZeqMktDataRequestEntry));
static_assert(kByQueryBufSize == 832024, "the query's subscription buffer");

// Runs the query into the buffer: its result as the list query gives it.
template <class Query, class Subscribe>
int32_t subscribeByQuery(const char *pFunction, SSessionInfo *pTcpChannel, int32_t subMode, int32_t dataTypes,
        const ZeqQryStockStaticInfoListFilter *pQryFilter, int32_t isAsyncApi, Query &&fnQuery,
        Subscribe &&fnSubscribe) {
    // The zeroing matters: the callback takes subSecurityCnt as the place of the next entry, so it
    // must start at 0, and head fields that are not set later stay 0.
    auto *pReq = static_cast<ZeqMktDataRequestReq *>(calloc(1, static_cast<size_t>(kByQueryBufSize)));
    if (unlikely(!pReq)) {
        // Saved before the log call, which could change errno.
        const int err = errno;
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "malloc memory failure! bufSize[%d], error[%d - %s]",
                kByQueryBufSize, err, NuvErrno_Strerror(err));
        zeqSetLastError(err);
        return -EFAULT;
    }
    // Frees the buffer on every return below, so the pointers given to the two callables are valid
    // only until this function returns.
    struct Release {
        void *p;
        ~Release() { free(p); }
    } release{pReq};

    // Stands in for a NULL filter, so that pFilter can be read without a check in the failure
    // message further down.
    const ZeqQryStockStaticInfoListFilter zeroFilter = {};
    const ZeqQryStockStaticInfoListFilter *pFilter = pQryFilter ? pQryFilter : &zeroFilter;
    const int32_t found = fnQuery(pFilter, pReq);
    if (found < 0) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Query stock static info failure! ret[%d], isAsyncApi[%d]", found,
                isAsyncApi);
        return found;
    }
    if (found == 0) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG, "Not found stock static info! ret[%d]", found);
        return 0;
    }
    // The head is completed after the query because the callback needs only the count and the
    // entries, and nothing has to be prepared when no security is found.
    ZeqHelper_SetSubscribeRequestMode(pReq, subMode);
    ZeqHelper_SetSubscribeRequestDataTypes(pReq, dataTypes);
    zeqApplyThreadSubscribeDefaults(pReq);
    // The entries begin right behind the head, where the append function put them.
    if (!fnSubscribe(pTcpChannel, pReq, reinterpret_cast<ZeqMktDataRequestEntry *>(pReq + 1))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Subscribe market data failure! subSecurityCnt[%d], isAsyncApi[%d], qryFilter: {exchId[%hhu], "
                "pevSecurityType[%hhu], subSecurityType[%hhu]}", pReq->subSecurityCnt, isAsyncApi, pFilter->exchId,
                pFilter->pevSecurityType, pFilter->subSecurityType);
        return -EFAULT;
    }
    return found;
}

}  // namespace
}  // namespace pev

extern "C" {

int32_t _ZeqApi_SubscribeByQuery_OnQuery(SSessionInfo *, SMsgHead *, void *pMsgItem, ZeqQryCursor *,
        void *pCallbackParams) {
    auto *pReq = static_cast<ZeqMktDataRequestReq *>(pCallbackParams);
    const auto *pItem = static_cast<const ZeqStockStaticInfo *>(pMsgItem);
    // This test has to come before the append, which answers a full buffer with the same negative
    // result as an invalid item; the surplus securities would then be skipped with a warning. The
    // 104,000th entry is still taken at a count of 103,999, and the next item ends the query with
    // -ENOSPC.
    if (unlikely(pReq->subSecurityCnt >= ZEQ_SUBSCRIBE_BY_QUERY_MAX_COUNT)) {
        // The precision limits the output to the size of the field, so the text needs no
        // terminator.
        SLOG_ERROR("Too many securities to subscribe, query stopped! maxCount[%d], securityId[%.*s]",
                ZEQ_SUBSCRIBE_BY_QUERY_MAX_COUNT, static_cast<int>(sizeof(pItem->securityId)), pItem->securityId);
        pev::zeqSetLastError(ENOSPC);
        return -ENOSPC;
    }
    if (ZeqHelper_AddSubscribeRequestEntry2(pReq, ZEQ_SUBSCRIBE_BY_QUERY_MAX_COUNT, pItem->exchId,
                pItem->mdProductType, pItem->instrId) < 0) {
        // One item the server should not have sent must not cost the others their subscription.
        SLOG_WARN("Invalid stock static info, ignored! exchId[%hhu], mdProductType[%hhu], instrId[%d]", pItem->exchId,
                pItem->mdProductType, pItem->instrId);
    }
    // The running count, which an ignored item leaves unchanged. It is never negative, as the
    // negative result above is kept for stopping the query.
    return pReq->subSecurityCnt;
}

int32_t ZeqApi_SubscribeByQuery(SSessionInfo *pTcpChannel, int32_t subMode, int32_t dataTypes,
        SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoListFilter *pQryFilter) {
    if (unlikely(!pTcpChannel)) {
        SLOG_ERROR("Invalid params! pTcpChannel[%p]", static_cast<void *>(pTcpChannel));
        pev::zeqSetLastError(EINVAL);
        return -EINVAL;
    }
    if (unlikely(!ZeqApi_IsValidQryChannel(pQryChannel))) {
        SLOG_ERROR("Invalid params! pQryChannel[%p], channelType[%hhu]", static_cast<void *>(pQryChannel),
                pQryChannel ? pQryChannel->channelType : static_cast<uint8_t>(0));
        pev::zeqSetLastError(EINVAL);
        return -EINVAL;
    }
    // Both channels are checked by now, so refused arguments cost neither the large buffer nor a
    // query. The callback receives the buffer as its parameter.
    return pev::subscribeByQuery(__func__, pTcpChannel, subMode, dataTypes, pQryFilter, 0,
            [&](const ZeqQryStockStaticInfoListFilter *pFilter, ZeqMktDataRequestReq *pBuf) {
                return ZeqApi_QueryStockStaticInfoList(pQryChannel, nullptr, nullptr, pFilter,
                        _ZeqApi_SubscribeByQuery_OnQuery, pBuf);
            },
            ZeqApi_SubscribeMarketData);
}

int32_t __ZeqApi_SubscribeByQueryImpl_ForAsyncApi(SSessionInfo *pTcpChannel, int32_t subMode, int32_t dataTypes,
        SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoListFilter *pQryFilter) {
    if (unlikely(!pTcpChannel)) {
        SLOG_ERROR("Invalid params! pTcpChannel[%p]", static_cast<void *>(pTcpChannel));
        pev::zeqSetLastError(EINVAL);
        return -EINVAL;
    }
    auto *pAsyncChannel = static_cast<SAsyncChannel *>(pTcpChannel->pAsyncChannel);
    SAsyncContext *pContext = pAsyncChannel ? pAsyncChannel->pContext : nullptr;
    // The async channel must point back to this very session and have a context; otherwise the
    // session does not belong to it. The order of the tests keeps a NULL async channel from being
    // read.
    if (unlikely(!pAsyncChannel || pAsyncChannel->pSessionInfo != pTcpChannel || !pContext)) {
        SLOG_ERROR("Illegal session data! pTcpChannel[%p], pAsyncChannel[%p], pSessionInfo[%p], pContext[%p]",
                static_cast<void *>(pTcpChannel), static_cast<void *>(pAsyncChannel),
                pAsyncChannel ? static_cast<void *>(pAsyncChannel->pSessionInfo) : nullptr,
                static_cast<void *>(pContext));
        pev::zeqSetLastError(EINVAL);
        return -EINVAL;
    }
    // The built-in channel is compared by address: asking the context for it would log an error
    // whenever it is off, also for a caller that brings its own query channel.
    const ZeqAsyncApiContextExt *pExt = pev::zeq::async::extOf(pContext);
    // The built-in channel passed explicitly is treated like NULL, so that it too is queried
    // through the context, under its lock, and not directly as a caller's own channel.
    const bool isBuiltin = !pQryChannel || (pExt && pQryChannel == &pExt->qryChannel);
    return pev::subscribeByQuery(__func__, pTcpChannel, subMode, dataTypes, pQryFilter, 1,
            [&](const ZeqQryStockStaticInfoListFilter *pFilter, ZeqMktDataRequestReq *pBuf) {
                return isBuiltin ? ZeqAsyncApi_QueryStockStaticInfoList(pContext, nullptr, nullptr, pFilter,
                                           _ZeqApi_SubscribeByQuery_OnQuery, pBuf)
                                 : ZeqApi_QueryStockStaticInfoList(pQryChannel, nullptr, nullptr, pFilter,
                                           _ZeqApi_SubscribeByQuery_OnQuery, pBuf);
            },
            [&](SSessionInfo *, const ZeqMktDataRequestReq *pReq, const ZeqMktDataRequestEntry *pEntries) {
                return ZeqAsyncApi_SubscribeMarketData(pAsyncChannel, pReq, pEntries);
            });
}

}  // extern "C"
