#ifndef PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_RECORDS_H
#define PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a subscription request does with the channel's subscription (subMode). */
typedef enum ZeqSubscribeMode {
    ZEQ_SUB_MODE_SET                        = 0,        /* replace it */
    ZEQ_SUB_MODE_APPEND                     = 1,        /* add the listed securities */
    ZEQ_SUB_MODE_DELETE                     = 2,        /* remove them */
    ZEQ_SUB_MODE_BATCH_BEGIN                = 10,       /* the second form of 0, 1 and 2 */
    ZEQ_SUB_MODE_BATCH_APPEND               = 11,
    ZEQ_SUB_MODE_BATCH_DELETE               = 12,
    ZEQ_SUB_MODE_BATCH_END                  = 13        /* taken as an addition */
} ZeqSubscribeMode;

/* Bits of dataTypes; 0 or less asks for every type. */
typedef enum ZeqSubscribeDataType {
    ZEQ_SUB_DATA_TYPE_DEFAULT               = 0,
    ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT           = 0x001,    /* 10, with 11 and 12 */
    ZEQ_SUB_DATA_TYPE_L2_SNAPSHOT           = 0x002,    /* 20 and 24 */
    ZEQ_SUB_DATA_TYPE_L2_BEST_ORDERS        = 0x004,    /* 21 and 25 */
    ZEQ_SUB_DATA_TYPE_L2_TRADE              = 0x008,    /* 22 */
    ZEQ_SUB_DATA_TYPE_L2_ORDER              = 0x010,    /* 23 */
    ZEQ_SUB_DATA_TYPE_L2_SSE_ORDER          = 0x020,    /* 28 */
    ZEQ_SUB_DATA_TYPE_L2_MARKET_OVERVIEW    = 0x040,    /* 26 */
    ZEQ_SUB_DATA_TYPE_TRADING_SESSION_STATUS = 0x100,   /* 13 */
    ZEQ_SUB_DATA_TYPE_SECURITY_STATUS       = 0x200,    /* 14 */
    ZEQ_SUB_DATA_TYPE_INDEX_SNAPSHOT        = 0x400,    /* 11 */
    ZEQ_SUB_DATA_TYPE_OPTION_SNAPSHOT       = 0x800,    /* 12 */
    ZEQ_SUB_DATA_TYPE_ALL                   = 0xFFFF
} ZeqSubscribeDataType;

/* The head of a subscription request (message 5); subSecurityCnt entries follow it. The six
 * flags: 0 only the listed entries, 1 or negative every security of the kind, 2 to 127 none. */
typedef struct ZeqMktDataRequestReq {
    uint8_t         subMode;            /* ZeqSubscribeMode */
    uint8_t         tickType;
    int8_t          sseStockFlag;
    int8_t          sseIndexFlag;
    int8_t          sseOptionFlag;
    int8_t          szseStockFlag;
    int8_t          szseIndexFlag;
    int8_t          szseOptionFlag;
    uint8_t         isRequireInitialMktData;
    uint8_t         __channelNos;       /* channel-number bits, passed through */
    uint8_t         tickExpireType;
    uint8_t         tickRebuildFlag;
    int32_t         dataTypes;          /* ZeqSubscribeDataType bits */
    int32_t         beginTime;          /* HHMMSSsss */
    int32_t         subSecurityCnt;
} ZeqMktDataRequestReq;
PEV_STATIC_ASSERT(sizeof(ZeqMktDataRequestReq) == 24, "wire layout");
PEV_ASSERT_OFFSET(ZeqMktDataRequestReq, isRequireInitialMktData, 8);
PEV_ASSERT_OFFSET(ZeqMktDataRequestReq, dataTypes, 12);
PEV_ASSERT_OFFSET(ZeqMktDataRequestReq, subSecurityCnt, 20);

/* One subscribed security. */
typedef struct ZeqMktDataRequestEntry {
    uint8_t         exchId;             /* ZeqExchId: 1 or 2 */
    uint8_t         mdProductType;      /* ZeqMdProductType: 1 to 3 */
    uint8_t         __filler[2];
    int32_t         instrId;            /* the numeric code, above 0 */
} ZeqMktDataRequestEntry;
PEV_STATIC_ASSERT(sizeof(ZeqMktDataRequestEntry) == 8, "wire layout");
PEV_ASSERT_OFFSET(ZeqMktDataRequestEntry, instrId, 4);

/* The server's answer to a subscription: what it took, and how many of each kind are now subscribed. */
typedef struct ZeqMktDataRequestRsp {
    uint8_t         subMode;
    uint8_t         tickType;
    uint8_t         isRequireInitialMktData;
    uint8_t         __channelNos;
    uint8_t         tickExpireType;
    uint8_t         tickRebuildFlag;
    uint8_t         __filler[2];
    int32_t         dataTypes;
    int32_t         beginTime;
    int32_t         sseStockSubscribed;
    int32_t         sseIndexSubscribed;
    int32_t         sseOptionSubscribed;
    int32_t         szseStockSubscribed;
    int32_t         szseIndexSubscribed;
    int32_t         szseOptionSubscribed;
} ZeqMktDataRequestRsp;
PEV_STATIC_ASSERT(sizeof(ZeqMktDataRequestRsp) == 40, "wire layout");
PEV_ASSERT_OFFSET(ZeqMktDataRequestRsp, dataTypes, 8);
PEV_ASSERT_OFFSET(ZeqMktDataRequestRsp, sseStockSubscribed, 16);
PEV_ASSERT_OFFSET(ZeqMktDataRequestRsp, szseOptionSubscribed, 36);

/* Entries a ZeqApiSubscribeInfo has room for. */
#define ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT       4000
/* Entries one subscription may carry (sent in writes of ZEQ_SUBSCRIBE_WRITE_ENTRY_COUNT). */
#define ZEQ_MAX_SUBSCRIBE_TOTAL_COUNT       100000
#define ZEQ_SUBSCRIBE_WRITE_ENTRY_COUNT     1000

/* A subscription buffer: the request head and room for 4000 entries. */
typedef struct ZeqApiSubscribeInfo {
    ZeqMktDataRequestReq    head;
    ZeqMktDataRequestEntry  entries[ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT];
} ZeqApiSubscribeInfo;
PEV_STATIC_ASSERT(sizeof(ZeqApiSubscribeInfo) == 32024, "subscription buffer");
PEV_ASSERT_OFFSET(ZeqApiSubscribeInfo, entries, 24);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_RECORDS_H */
