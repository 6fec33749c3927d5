#ifndef PEV_ZEQ_API_ZEQ_API_QUERY_RECORDS_H
#define PEV_ZEQ_API_ZEQ_API_QUERY_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_qry_ref_records.h"
#include "zeq_api/zeq_api_md_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The records of the market-data query channel; requests and replies are their byte images. */

#define ZEQ_QRY_MAX_CODES_PER_REQ       50      /* codes the list queries send per request */
#define ZEQ_QRY_MAX_PAGE_ITEMS          101     /* items one reply page holds at most */

/* Request body of the queries 80 (level-1 snapshot) and 81 (security status). */
typedef struct ZeqQryMktDataSnapshotReq {
    uint8_t         exchId;             /* ZeqExchId */
    uint8_t         mdProductType;      /* ZeqMdProductType */
    uint8_t         __filler[2];
    int32_t         instrId;            /* numeric security code */
} ZeqQryMktDataSnapshotReq;
PEV_STATIC_ASSERT(sizeof(ZeqQryMktDataSnapshotReq) == 8, "wire layout");
PEV_ASSERT_OFFSET(ZeqQryMktDataSnapshotReq, instrId, 4);

/* Request body of the query 82 (trading-session status of a market). */
typedef struct ZeqQryTrdSessionStatusReq {
    uint8_t         exchId;
    uint8_t         mdProductType;
    uint8_t         __filler[6];
} ZeqQryTrdSessionStatusReq;
PEV_STATIC_ASSERT(sizeof(ZeqQryTrdSessionStatusReq) == 8, "wire layout");

/* One code of a list request. */
typedef struct ZeqQrySecurityCodeEntry {
    int32_t         instrId;
    uint8_t         exchId;             /* 0: either market */
    uint8_t         mdProductType;
    uint8_t         __filler[2];
} ZeqQrySecurityCodeEntry;
PEV_STATIC_ASSERT(sizeof(ZeqQrySecurityCodeEntry) == 8, "wire layout");
PEV_ASSERT_OFFSET(ZeqQrySecurityCodeEntry, exchId, 4);
PEV_ASSERT_OFFSET(ZeqQrySecurityCodeEntry, mdProductType, 5);

/* The caller's filter of the snapshot-list query (86). */
typedef struct ZeqQrySnapshotListFilter {
    uint8_t         exchId;             /* 0 to 2 */
    uint8_t         mdProductType;      /* 0 to 3 */
    uint8_t         pevSecurityType;
    uint8_t         subSecurityType;
    uint8_t         mdLevel;
    uint8_t         __reserve[11];
    int64_t         userInfo;           /* the caller's value; every item's cursor carries it */
} ZeqQrySnapshotListFilter;
PEV_STATIC_ASSERT(sizeof(ZeqQrySnapshotListFilter) == 24, "wire layout");
PEV_ASSERT_OFFSET(ZeqQrySnapshotListFilter, mdLevel, 4);
PEV_ASSERT_OFFSET(ZeqQrySnapshotListFilter, userInfo, 16);

/* Request of the query 86 with room for a page's worth of codes; the wire body is its first
 * 40 + 8 x securityCodeCnt bytes. */
typedef struct ZeqQrySnapshotListReq {
    int32_t         maxPageSize;        /* always 0 */
    int32_t         lastPosition;       /* 0 for the first page, then the previous page's */
    ZeqQrySnapshotListFilter qryFilter;
    int32_t         securityCodeCnt;    /* 0: every security the filter matches */
    uint8_t         __filler[4];
    ZeqQrySecurityCodeEntry securityCodeList[ZEQ_QRY_MAX_PAGE_ITEMS];
} ZeqQrySnapshotListReq;
PEV_STATIC_ASSERT(sizeof(ZeqQrySnapshotListReq) == 848, "wire layout");
PEV_ASSERT_OFFSET(ZeqQrySnapshotListReq, qryFilter, 8);
PEV_ASSERT_OFFSET(ZeqQrySnapshotListReq, securityCodeCnt, 32);
PEV_ASSERT_OFFSET(ZeqQrySnapshotListReq, securityCodeList, 40);

/* The caller's filter of the static-information list query (89). */
typedef struct ZeqQryStockStaticInfoListFilter {
    uint8_t         exchId;             /* 0 to 2 */
    uint8_t         pevSecurityType;
    uint8_t         subSecurityType;
    uint8_t         __reserve[5];
    int64_t         userInfo;
} ZeqQryStockStaticInfoListFilter;
PEV_STATIC_ASSERT(sizeof(ZeqQryStockStaticInfoListFilter) == 16, "wire layout");
PEV_ASSERT_OFFSET(ZeqQryStockStaticInfoListFilter, userInfo, 8);

/* Request of the query 89; the wire body is its first 32 + 8 x securityCodeCnt bytes. */
typedef struct ZeqQryStockStaticInfoListReq {
    int32_t         maxPageSize;
    int32_t         lastPosition;
    ZeqQryStockStaticInfoListFilter qryFilter;
    int32_t         securityCodeCnt;
    uint8_t         __filler[4];
    ZeqQrySecurityCodeEntry securityCodeList[ZEQ_QRY_MAX_PAGE_ITEMS];
} ZeqQryStockStaticInfoListReq;
PEV_STATIC_ASSERT(sizeof(ZeqQryStockStaticInfoListReq) == 840, "wire layout");
PEV_ASSERT_OFFSET(ZeqQryStockStaticInfoListReq, securityCodeCnt, 24);
PEV_ASSERT_OFFSET(ZeqQryStockStaticInfoListReq, securityCodeList, 32);

/* The caller's filter of the static-information query (88). */
typedef struct ZeqQryStockStaticInfoFilter {
    char            securityId[12];     /* NUL-terminated code text */
    uint8_t         exchId;
    uint8_t         pevSecurityType;
    uint8_t         subSecurityType;
    uint8_t         __reserve[5];
    int32_t         instrId;
    int64_t         userInfo;
} ZeqQryStockStaticInfoFilter;
PEV_STATIC_ASSERT(sizeof(ZeqQryStockStaticInfoFilter) == 32, "wire layout");
PEV_ASSERT_OFFSET(ZeqQryStockStaticInfoFilter, exchId, 12);
PEV_ASSERT_OFFSET(ZeqQryStockStaticInfoFilter, instrId, 20);
PEV_ASSERT_OFFSET(ZeqQryStockStaticInfoFilter, userInfo, 24);

/* Request body of the query 88. */
typedef struct ZeqQryStockStaticInfoReq {
    int32_t         maxPageSize;
    int32_t         lastPosition;
    ZeqQryStockStaticInfoFilter qryFilter;
} ZeqQryStockStaticInfoReq;
PEV_STATIC_ASSERT(sizeof(ZeqQryStockStaticInfoReq) == 40, "wire layout");

/* Head of every reply page of the queries 86, 88 and 89; itemCount items follow. */
typedef struct ZeqQryRspHead {
    int32_t         itemCount;
    int32_t         lastPosition;       /* to send for the next page */
    uint8_t         isEnd;              /* non-zero on the last page */
    uint8_t         __filler[7];
    int64_t         userInfo;
} ZeqQryRspHead;
PEV_STATIC_ASSERT(sizeof(ZeqQryRspHead) == 24, "wire layout");
PEV_ASSERT_OFFSET(ZeqQryRspHead, isEnd, 8);
PEV_ASSERT_OFFSET(ZeqQryRspHead, userInfo, 16);

/* Handed with every item to the callback. */
typedef struct ZeqQryCursor {
    int32_t         seqNo;              /* from 1 within one paged exchange */
    int8_t          isEnd;              /* non-zero only on the last item of the last page */
    uint8_t         __filler[3];
    int64_t         userInfo;           /* the request's userInfo */
} ZeqQryCursor;
PEV_STATIC_ASSERT(sizeof(ZeqQryCursor) == 16, "wire layout");
PEV_ASSERT_OFFSET(ZeqQryCursor, userInfo, 8);

/* Called for each item; the head and item live only during the call. A negative result stops the
 * query and becomes its result. */
typedef int32_t (*ZeqQryMsgCallback)(SSessionInfo *pQryChannel, SMsgHead *pMsgHead, void *pMsgItem,
        ZeqQryCursor *pQryCursor, void *pCallbackParams);

/* The upgrade information (message 115) has the order side's layout: one record for both sides,
 * so that both decipher it with one piece of code. */
typedef PevApplUpgradeSource ZeqApplUpgradeSource;
typedef PevApplUpgradeItem ZeqApplUpgradeItem;
typedef PevApplUpgradeInfo ZeqApplUpgradeInfo;

/* The caller's password change and the wire body of the message 60. */
typedef struct ZeqChangePasswordReq {
    int32_t         encryptMethod;      /* from the caller 0 (plain text); on the wire 17 */
    uint8_t         __filler[4];
    char            username[32];
    int64_t         userInfo;
    char            oldPassword[40];
    char            newPassword[40];
} ZeqChangePasswordReq;
PEV_STATIC_ASSERT(sizeof(ZeqChangePasswordReq) == 128, "wire layout");
PEV_ASSERT_OFFSET(ZeqChangePasswordReq, username, 8);
PEV_ASSERT_OFFSET(ZeqChangePasswordReq, userInfo, 40);
PEV_ASSERT_OFFSET(ZeqChangePasswordReq, oldPassword, 48);
PEV_ASSERT_OFFSET(ZeqChangePasswordReq, newPassword, 88);

/* The reply body of the message 60. */
typedef struct ZeqChangePasswordRsp {
    int32_t         encryptMethod;
    uint8_t         __filler[4];
    char            username[32];
    int64_t         userInfo;
    uint8_t         __filler2[4];
    int32_t         transDate;          /* YYYYMMDD */
    int32_t         transTime;          /* HHMMSSsss */
    int32_t         rejReason;
} ZeqChangePasswordRsp;
PEV_STATIC_ASSERT(sizeof(ZeqChangePasswordRsp) == 64, "wire layout");
PEV_ASSERT_OFFSET(ZeqChangePasswordRsp, transDate, 52);
PEV_ASSERT_OFFSET(ZeqChangePasswordRsp, rejReason, 60);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_QUERY_RECORDS_H */
