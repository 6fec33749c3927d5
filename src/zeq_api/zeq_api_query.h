#ifndef PEV_ZEQ_API_ZEQ_API_QUERY_H
#define PEV_ZEQ_API_ZEQ_API_QUERY_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_query_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The single-record queries of a logged-on query channel: the reply is written into pRspBuf.
 * 0 (last error 0); -2 when the server rejects or has no data (last error its code, 1006 for no
 * data); -22 for refused arguments; the negative errno of a transport failure. A traffic-control
 * rejection is asked again every 50 ms. pRspBuf is written only on success.
 */
PEV_API int32_t ZeqApi_QueryMktDataSnapshot(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqMktDataSnapshot *pRspBuf);
PEV_API int32_t ZeqApi_QuerySecurityStatus(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqSecurityStatus *pRspBuf);
PEV_API int32_t ZeqApi_QueryTrdSessionStatus(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        ZeqTrdSessionStatus *pRspBuf);

/*
 * The paged queries: every item of every page to fnQryMsgCallback with its cursor. The list
 * queries send their codes (text split at any character of pDelim, default ",;| \t\r\n", or an
 * array; postfixes .SH / .SS / .SZ) 50 a request; no code at all asks for every security the
 * filter matches. The number of items delivered; 0 when the server rejects (last error its code);
 * -22 for refused arguments or a list without one valid code; the negative errno of a transport
 * failure (-74 for a malformed page, none of whose items is delivered); a callback's negative
 * result stops the query and is returned.
 */
PEV_API int32_t ZeqApi_QuerySnapshotList(SSessionInfo *pQryChannel, const char *pSecurityListStr, const char *pDelim,
        const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t ZeqApi_QuerySnapshotList2(SSessionInfo *pQryChannel, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams);
PEV_API int32_t ZeqApi_QueryStockStaticInfoList(SSessionInfo *pQryChannel, const char *pSecurityListStr,
        const char *pDelim, const ZeqQryStockStaticInfoListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams);
PEV_API int32_t ZeqApi_QueryStockStaticInfoList2(SSessionInfo *pQryChannel, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQryStockStaticInfoListFilter *pQryFilter,
        ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t ZeqApi_QueryStockStaticInfo(SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoFilter *pQryFilter,
        ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams);

/*
 * The upgrade information of the three applications, download passwords deciphered (their
 * encryptMethod then 0). 0; -2 when the server rejects or has none (the record untouched); -22
 * for refused arguments; the negative errno of a transport failure.
 */
PEV_API int32_t ZeqApi_QueryApplUpgradeInfo(SSessionInfo *pQryChannel, ZeqApplUpgradeInfo *pApplUpgradeInfo);

/* With securityStatus 0: TRUE exactly for status 0; otherwise TRUE when status is not 0 and all its
 * bits are set in securityStatus. */
PEV_API int32_t ZeqApi_HasStockStatus(const ZeqStockStaticInfo *pStockStaticInfo, int32_t status);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_QUERY_H */
