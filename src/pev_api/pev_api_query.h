#ifndef PEV_PEV_API_PEV_API_QUERY_H
#define PEV_PEV_API_PEV_API_QUERY_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_filters.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_qry_ref_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The paging head at the start of every paged and single-item query request; the filter follows. */
typedef struct PevQryReqHead {
    int32_t         maxPageSize;        /* the kit sends 0: the server chooses the page size */
    int32_t         lastPosition;       /* 0 for the first page, then the previous reply's value */
} PevQryReqHead;
PEV_STATIC_ASSERT(sizeof(PevQryReqHead) == 8, "wire layout");
PEV_ASSERT_OFFSET(PevQryReqHead, lastPosition, 4);

/* The head of every paged and single-item reply body; itemCount items follow without gaps. */
typedef struct PevQryRspHead {
    int32_t         itemCount;
    int32_t         lastPosition;       /* what to send to get the next page */
    int8_t          isEnd;              /* non-zero on the last page */
    uint8_t         __filler[7];
    int64_t         userInfo;           /* the server's; the cursor takes the filter's instead */
} PevQryRspHead;
PEV_STATIC_ASSERT(sizeof(PevQryRspHead) == 24, "wire layout");
PEV_ASSERT_OFFSET(PevQryRspHead, lastPosition, 4);
PEV_ASSERT_OFFSET(PevQryRspHead, isEnd, 8);
PEV_ASSERT_OFFSET(PevQryRspHead, __filler, 9);
PEV_ASSERT_OFFSET(PevQryRspHead, userInfo, 16);

/* Where an item stands in its query; handed to the callback with each item. */
typedef struct PevQryCursor {
    int32_t         seqNo;              /* 1 for the query's first item, counting across pages */
    int8_t          isEnd;              /* non-zero only on the query's very last item */
    uint8_t         __filler[3];
    int64_t         userInfo;           /* the filter's userInfo; 0 without a filter */
} PevQryCursor;
PEV_STATIC_ASSERT(sizeof(PevQryCursor) == 16, "wire layout");
PEV_ASSERT_OFFSET(PevQryCursor, isEnd, 4);
PEV_ASSERT_OFFSET(PevQryCursor, userInfo, 8);

/*
 * Gets each item of a paged query. pMsgHead is the reply's head (msgSize the decompressed size of
 * a compressed body); pMsgItem points into the query's buffer and is valid during the call only.
 * A negative result stops the query, which then returns it.
 */
typedef int32_t (*PevQryMsgCallback)(SSessionInfo *pQryChannel, SMsgHead *pMsgHead, void *pMsgItem,
        PevQryCursor *pQryCursor, void *pCallbackParams);

/*
 * Queries run on a logged-on query channel in the caller's thread and block it; each wait for the
 * server lasts up to 15 s, and a traffic-control rejection (1026) is retried every 50 ms without
 * limit. Only one query may run on a channel at a time. The thread's last error tells what happened
 * (PevApi_GetLastError): 22 bad parameters; a positive errno for a transport failure (32 closed,
 * 110 time-out, 74 malformed reply, 8 undecodable body), the result then being its negative; the
 * server's error number for a rejection. A failure leaves the channel to the caller.
 */

/*
 * The paged queries: every item goes to fnQryMsgCallback (required); pQryFilter NULL is an all-zero
 * filter. The number of items delivered; 0 when the server rejected a page (last error its code,
 * even after earlier pages); the callback's negative result; -22; or a negative errno.
 */
PEV_API int32_t PevApi_QueryOrder(SSessionInfo *pQryChannel, const PevQryOrdFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryTrade(SSessionInfo *pQryChannel, const PevQryTrdFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryCashAsset(SSessionInfo *pQryChannel, const PevQryCashAssetFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryStkHolding(SSessionInfo *pQryChannel, const PevQryStkHoldingFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryLotWinning(SSessionInfo *pQryChannel, const PevQryLotWinningFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryCustInfo(SSessionInfo *pQryChannel, const PevQryCustFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryInvAcct(SSessionInfo *pQryChannel, const PevQryInvAcctFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryCommissionRate(SSessionInfo *pQryChannel, const PevQryCommissionRateFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryFundTransferSerial(SSessionInfo *pQryChannel,
        const PevQryFundTransferSerialFilter *pQryFilter, PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryIssue(SSessionInfo *pQryChannel, const PevQryIssueFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryStock(SSessionInfo *pQryChannel, const PevQryStockFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryEtf(SSessionInfo *pQryChannel, const PevQryEtfFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryEtfComponent(SSessionInfo *pQryChannel, const PevQryEtfComponentFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevApi_QueryMarketState(SSessionInfo *pQryChannel, const PevQryMktStateFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);

/*
 * The first item the server finds for one key (ids keep at most 15 characters; the cash account
 * may be NULL or empty, the holding's two ids not). 0 with the item copied; -2 when there is none
 * (last error 1006) or the server rejected (its code); -22; or a negative errno. The output is
 * written only on success.
 */
PEV_API int32_t PevApi_QuerySingleOrder(SSessionInfo *pQryChannel, int32_t clSeqNo, PevOrdCnfm *pOutOrdItem);
PEV_API int32_t PevApi_QuerySingleCashAsset(SSessionInfo *pQryChannel, const char *pCashAcctId,
        PevCashAssetItem *pOutCashAssetItem);
PEV_API int32_t PevApi_QuerySingleStkHolding(SSessionInfo *pQryChannel, const char *pInvAcctId,
        const char *pSecurityId, PevStkHoldingItem *pOutHoldingItem);

/* The trading day (YYYYMMDD), 0 for an empty reply; -22 also when the server rejects. */
PEV_API int32_t PevApi_GetTradingDay(SSessionInfo *pQryChannel);

/*
 * Whole records: 0 with the record copied (what a shorter reply leaves out reads as 0); -2 when
 * the server rejected; -22; or a negative errno. The overview is zeroed before the request; the
 * others are written only on success. The upgrade information comes with its passwords deciphered.
 */
PEV_API int32_t PevApi_GetClientOverview(SSessionInfo *pQryChannel, PevClientOverview *pOutClientOverview);
PEV_API int32_t PevApi_QueryCounterCash(SSessionInfo *pQryChannel, const char *pCashAcctId,
        PevCounterCashItem *pOutCounterCashItem);
PEV_API int32_t PevApi_QueryBrokerParamsInfo(SSessionInfo *pQryChannel, PevBrokerParams *pBrokerParams);
PEV_API int32_t PevApi_QueryApplUpgradeInfo(SSessionInfo *pQryChannel, PevApplUpgradeInfo *pApplUpgradeInfo);

/*
 * The constant that enters the DES key of the upgrade information's passwords, with the session id
 * and client id of the query channel's pre-logon. It belongs to the server installation (an 8-digit
 * decimal number there); the kit has a built-in default. No log line shows it. Set it before the
 * threads query (no lock).
 */
PEV_API void PevApi_SetApplUpgradeKeyConstant(uint64_t keyConstant);
PEV_API uint64_t PevApi_GetApplUpgradeKeyConstant(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_QUERY_H */
