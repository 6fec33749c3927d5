#ifndef PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_BY_H
#define PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_BY_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_query_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The delimiters of a code list when the caller gives none: , ; | blank tab CR LF. */
#define ZEQ_SUBSCRIBE_DEFAULT_DELIMS        ",;| \t\r\n"
/* A code list is read up to this many characters; a code cut at that point is dropped (logged). */
#define ZEQ_SUBSCRIBE_MAX_LIST_LENGTH       262143
/* Prefix texts are read up to 511 characters, at most 64 prefixes each. */
#define ZEQ_SUBSCRIBE_MAX_CODE_PREFIXES     64
/* A subscription by query takes at most this many securities; more end the query (-ENOSPC). */
#define ZEQ_SUBSCRIBE_BY_QUERY_MAX_COUNT    104000

/*
 * Sends (or applies) one batch of a subscription: the channel exactly as the core was given it,
 * the request head and its entries (NULL for a head alone). TRUE or FALSE.
 * ZeqApi_SubscribeMarketData has this form.
 */
typedef int32_t (*ZeqApiSubscribeSendFunc)(SSessionInfo *pSessionInfo, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries);

/*
 * The cores of the subscriptions by code list. Codes are decimal numbers, optionally postfixed
 * .SH / .SS (Shanghai) or .SZ (Shenzhen) in any case; a bad code is logged and skipped. The
 * plain forms put a code without postfix on exchangeId; the prefix forms put it on the exchange
 * whose prefixes (texts split at ZEQ_SUBSCRIBE_DEFAULT_DELIMS) it starts with, on both when both
 * match, and skip it when none does.
 * No codes: a NULL list / array subscribes all securities of the exchange (prefix forms: both
 * exchanges) and product type, an empty or blank list or a count of 0 none; a head alone is sent.
 * Otherwise the entries are sent in batches of 4000; the batches after the first of a replacing
 * mode 0 / 10 are sent as 1 / 11. The thread's subscription defaults apply to every batch.
 * TRUE (last error 0; also when no code was valid and nothing was sent), or FALSE with last error
 * 22 for refused arguments or the send function's error (batches already sent stay sent).
 */
PEV_API int32_t __ZeqApi_SubscribeByString_Unified(SSessionInfo *pSessionInfo, const char *pSecurityListStr,
        const char *pDelim, int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes,
        ZeqApiSubscribeSendFunc fnSubscribe);
/* An array form given a negative count sends nothing and returns TRUE. */
PEV_API int32_t __ZeqApi_SubscribeByString2_Unified(SSessionInfo *pSessionInfo, const char *ppSecurityArray[],
        int32_t securityCount, int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes,
        ZeqApiSubscribeSendFunc fnSubscribe);
PEV_API int32_t __ZeqApi_SubscribeByStringAndPrefixes_Unified(SSessionInfo *pSessionInfo,
        const char *pSecurityListStr, const char *pDelim, const char *pSseCodePrefixes, const char *pSzseCodePrefixes,
        int32_t mdProductType, int32_t subMode, int32_t dataTypes, ZeqApiSubscribeSendFunc fnSubscribe);
PEV_API int32_t __ZeqApi_SubscribeByStringAndPrefixes2_Unified(SSessionInfo *pSessionInfo,
        const char *ppSecurityArray[], int32_t securityCount, const char *pSseCodePrefixes,
        const char *pSzseCodePrefixes, int32_t mdProductType, int32_t subMode, int32_t dataTypes,
        ZeqApiSubscribeSendFunc fnSubscribe);

/*
 * The cores on a logged-on TCP market-data channel with ZeqApi_SubscribeMarketData; 10 ms pause
 * after a success. TRUE, or FALSE with the last error (22 for a channel that is no TCP channel).
 */
PEV_API int32_t ZeqApi_SubscribeByString(SSessionInfo *pTcpChannel, const char *pSecurityListStr, const char *pDelim,
        int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes);
PEV_API int32_t ZeqApi_SubscribeByString2(SSessionInfo *pTcpChannel, const char *ppSecurityArray[],
        int32_t securityCount, int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes);
PEV_API int32_t ZeqApi_SubscribeByStringAndPrefixes(SSessionInfo *pTcpChannel, const char *pSecurityListStr,
        const char *pDelim, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes);
PEV_API int32_t ZeqApi_SubscribeByStringAndPrefixes2(SSessionInfo *pTcpChannel, const char *ppSecurityArray[],
        int32_t securityCount, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes);

/*
 * Subscribes the TCP channel to every security the stock-static-information list query on
 * pQryChannel finds (pQryFilter NULL: all), with the mode, data types and the thread's defaults.
 * The number of securities subscribed; 0 when the query found none (nothing sent); -22 for
 * refused arguments; the query's negative result (-ENOSPC beyond 104,000 securities); -14 when
 * the subscription fails or the working buffer cannot be had.
 */
PEV_API int32_t ZeqApi_SubscribeByQuery(SSessionInfo *pTcpChannel, int32_t subMode, int32_t dataTypes,
        SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoListFilter *pQryFilter);
/*
 * The same for the session of an asynchronous channel (-22 for any other session): the query
 * runs on pQryChannel, or with NULL (or the built-in channel itself) on the context's built-in
 * query channel under its lock; the subscription goes through ZeqAsyncApi_SubscribeMarketData.
 */
PEV_API int32_t __ZeqApi_SubscribeByQueryImpl_ForAsyncApi(SSessionInfo *pTcpChannel, int32_t subMode,
        int32_t dataTypes, SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoListFilter *pQryFilter);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_BY_H */
