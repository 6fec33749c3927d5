// Queries on an order context: the synchronous query of the same name run on the built-in query
// channel of the caller's channel's order server, in the caller's thread, under that channel's
// mutex, with one reopening and retry when the query failed on the channel itself.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cerrno>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_async_api_internal.hpp"

namespace {

using pev::endpoint::isTerminating;
using pev::endpoint::isValidContext;
using pev::endpoint::loadAcquire;

constexpr int32_t kRetryPauseMs = 50;
constexpr int32_t kFailedReopenPauseMs = 100;
// Results from -1 to -1000 are negated errno values; below are the kit's own error numbers.
constexpr int32_t kMaxErrnoValue = 1000;

int32_t refuse(int32_t err, int32_t result) {
    pev::pevSetLastError(err);
    return result;
}

// A failure of the channel or the transport: the query left its errno value as the last error.
bool isChannelFailure(int32_t ret) {
    return ret < 0 && ret >= -kMaxErrnoValue && __PevApi_threadLastError == -ret;
}

// Steps 1 to 3 of every member: the query entry of the channel's server, or NULL with the result
// in *pResult.
PevBuiltinQryEntry *entryOf(const char *pFunction, SAsyncChannel *pAsyncChannel, int32_t *pResult) {
    SAsyncContext *pAsyncContext = pAsyncChannel ? pAsyncChannel->pContext : nullptr;
    PevAsyncApiContextExt *pExt = isValidContext(pAsyncContext) ? pev::async::extOf(pAsyncContext) : nullptr;
    if (unlikely(!pExt)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncChannel[%p], pAsyncContext[%p]",
                static_cast<void *>(pAsyncChannel), static_cast<void *>(pAsyncContext));
        *pResult = refuse(EINVAL, -EINVAL);
        return nullptr;
    }
    const bool isQueryable = loadAcquire(pExt->isBuiltinQueryable) != 0;
    if (unlikely(!isQueryable || isTerminating(pAsyncContext))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Builtin query channel is disabled! isBuiltinQueryable[%d], "
                "isRunning[%d]", isQueryable ? 1 : 0, isTerminating(pAsyncContext) ? 0 : 1);
        *pResult = refuse(EPERM, -EPERM);
        return nullptr;
    }
    auto *pEntry = static_cast<PevBuiltinQryEntry *>(
            __atomic_load_n(&pAsyncChannel->partnerSessionRef, __ATOMIC_ACQUIRE));
    const int32_t channelIndex = __atomic_load_n(&pAsyncChannel->partnerSessionIndex, __ATOMIC_ACQUIRE);
    const int32_t entryIndex = pEntry ? __atomic_load_n(&pEntry->builtinQryIndex, __ATOMIC_ACQUIRE) : 0;
    if (unlikely(!pEntry || entryIndex < 1 || entryIndex != channelIndex)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Illegal partner session data! partnerSessionRef[%p], "
                "partnerSessionIndex[%d / %d]", static_cast<void *>(pEntry), entryIndex, channelIndex);
        *pResult = refuse(EBADF, -EBADF);
        return nullptr;
    }
    return pEntry;
}

// The member's body around its synchronous query fnQuery(session).
template <typename Query>
int32_t runBuiltinQuery(const char *pFunction, SAsyncChannel *pAsyncChannel, Query fnQuery) {
    int32_t ret = 0;
    PevBuiltinQryEntry *pEntry = entryOf(pFunction, pAsyncChannel, &ret);
    if (!pEntry) {
        return ret;
    }
    // 35: this thread holds it already (a query from inside another's callback), which then
    // keeps it and releases it once.
    const int32_t locked = __SMutex_pthread_mutex_lock(&pEntry->mutex.mutex);
    if (unlikely(locked != 0 && locked != EDEADLK)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Lock mutex failure! ret[%d], isBusy[%d]", locked,
                locked == EBUSY ? 1 : 0);
        // A lock that failed is no answer: 0 would read as "no items" or as a filled record.
        return refuse(locked, -locked);
    }
    ret = fnQuery(&pEntry->qryChannel);
    if (isChannelFailure(ret)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG, "Query failure, try reconnect query channel! ret[%d]", ret);
        pev::endpoint::sleepMs(kRetryPauseMs);
        if (_PevAsyncApi_ReinitBuiltinQryChannel(pAsyncChannel->pContext, pEntry)) {
            ret = fnQuery(&pEntry->qryChannel);
        } else {
            pev::endpoint::sleepMs(kFailedReopenPauseMs);
        }
    }
    if (locked == 0) {
        const int32_t unlocked = pthread_mutex_unlock(&pEntry->mutex.mutex);
        if (unlikely(unlocked != 0)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Unlock mutex failure! ret[%d]", unlocked);
        }
    }
    return ret;
}

}  // namespace

// A member whose synchronous query takes the listed parameters after its channel.
#define PEV_ASYNC_QUERY_MEMBER(name, params, args)                                                 \
    int32_t PevAsyncApi_##name(SAsyncChannel *pAsyncChannel PEV_ASYNC_QUERY_EXPAND params) {       \
        return runBuiltinQuery(__func__, pAsyncChannel, [&](SSessionInfo *pQryChannel) {           \
            return PevApi_##name(pQryChannel PEV_ASYNC_QUERY_EXPAND args);                          \
        });                                                                                         \
    }
#define PEV_ASYNC_QUERY_EXPAND(...) __VA_OPT__(,) __VA_ARGS__

// The paged queries share their three arguments.
#define PEV_ASYNC_PAGED_QUERY(name, filterType)                                                     \
    PEV_ASYNC_QUERY_MEMBER(name, (const filterType *pQryFilter, PevQryMsgCallback fnQryMsgCallback, \
            void *pCallbackParams), (pQryFilter, fnQryMsgCallback, pCallbackParams))

extern "C" {

PEV_ASYNC_QUERY_MEMBER(GetTradingDay, (), ())
PEV_ASYNC_QUERY_MEMBER(GetClientOverview, (PevClientOverview *pOutClientOverview), (pOutClientOverview))
PEV_ASYNC_QUERY_MEMBER(QuerySingleCashAsset, (const char *pCashAcctId, PevCashAssetItem *pOutCashAssetItem),
        (pCashAcctId, pOutCashAssetItem))
PEV_ASYNC_QUERY_MEMBER(QuerySingleStkHolding, (const char *pInvAcctId, const char *pSecurityId,
        PevStkHoldingItem *pOutHoldingItem), (pInvAcctId, pSecurityId, pOutHoldingItem))
PEV_ASYNC_QUERY_MEMBER(QuerySingleOrder, (int32_t clSeqNo, PevOrdCnfm *pOutOrdItem), (clSeqNo, pOutOrdItem))
PEV_ASYNC_PAGED_QUERY(QueryOrder, PevQryOrdFilter)
PEV_ASYNC_PAGED_QUERY(QueryTrade, PevQryTrdFilter)
PEV_ASYNC_PAGED_QUERY(QueryCashAsset, PevQryCashAssetFilter)
PEV_ASYNC_PAGED_QUERY(QueryStkHolding, PevQryStkHoldingFilter)
PEV_ASYNC_PAGED_QUERY(QueryLotWinning, PevQryLotWinningFilter)
PEV_ASYNC_PAGED_QUERY(QueryCustInfo, PevQryCustFilter)
PEV_ASYNC_PAGED_QUERY(QueryInvAcct, PevQryInvAcctFilter)
PEV_ASYNC_PAGED_QUERY(QueryCommissionRate, PevQryCommissionRateFilter)
PEV_ASYNC_PAGED_QUERY(QueryFundTransferSerial, PevQryFundTransferSerialFilter)
PEV_ASYNC_PAGED_QUERY(QueryIssue, PevQryIssueFilter)
PEV_ASYNC_PAGED_QUERY(QueryStock, PevQryStockFilter)
PEV_ASYNC_PAGED_QUERY(QueryEtf, PevQryEtfFilter)
PEV_ASYNC_PAGED_QUERY(QueryEtfComponent, PevQryEtfComponentFilter)
PEV_ASYNC_PAGED_QUERY(QueryMarketState, PevQryMktStateFilter)
PEV_ASYNC_QUERY_MEMBER(QueryCounterCash, (const char *pCashAcctId, PevCounterCashItem *pOutCounterCashItem),
        (pCashAcctId, pOutCounterCashItem))
PEV_ASYNC_QUERY_MEMBER(QueryBrokerParamsInfo, (PevBrokerParams *pOutBrokerParams), (pOutBrokerParams))

}  // extern "C"
