#ifndef PEV_ZEQ_API_ZEQ_ASYNC_API_H
#define PEV_ZEQ_API_ZEQ_ASYNC_API_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "collection/hash_table.h"
#include "concurrent/nuv_mutex.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_logon.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/socket_message/socket_message.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_subscribe_records.h"
#include "zeq_api/zeq_async_api_channel.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The asynchronous market-data API: an endpoint context whose threads receive the TCP or the
 * multicast market-data channels of one program and hand every message to the channel's
 * callback (in the communication thread or in a callback thread), to an output thread that
 * records it, or both; with a built-in query channel for the queries. Every function reports
 * failure in __ZeqApi_threadLastError (ZeqApi_GetLastError) and errno.
 */

/* Options of a context made without a configuration file; copied, never kept. */
typedef struct ZeqAsyncApiContextParams {
    int32_t     asyncQueueSize;         /* slots; < 0: 100,000; 1..999: 1,000; above 100,000,000: 100,000,000; 0: no queue */
    uint8_t     isHugepageAble;
    uint8_t     isAsyncCallbackAble;    /* callbacks run in a callback thread fed by the queue */
    uint8_t     isBusyPollAble;         /* that thread spins instead of waiting: a core at 100 %, idle or not */
    uint8_t     isPreconnectAble;       /* the start logs every channel on before the threads run */
    uint8_t     isCompressible;         /* TCP channels accept LZ4-compressed messages and batches */
    uint8_t     isUdpFilterable;        /* multicast channels deliver only what their local list holds */
    uint8_t     isBuiltinQueryable;     /* the context keeps a query channel of its own */
    uint8_t     __filler[5];
} ZeqAsyncApiContextParams;
PEV_STATIC_ASSERT(sizeof(ZeqAsyncApiContextParams) == 16, "ZeqAsyncApiContextParams layout");

/* Record data size of the context's queue, and the part of it before the message body. */
#define ZEQ_ASYNC_API_QUEUE_ITEM_SIZE       4872
#define ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE  48
/* A body above this stays out of the queue: logged, counted in oversizedMsgCount, not queued. */
#define ZEQ_ASYNC_API_MAX_QUEUED_BODY_SIZE  (ZEQ_ASYNC_API_QUEUE_ITEM_SIZE - ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE)

/* One received message in the context's queue; its length is msgHead.msgSize + 48. */
typedef struct ZeqAsyncQueueItem {
    SAsyncChannel   *pAsyncChannel;     /* the channel that received it */
    int64_t         __reserve1[2];
    int32_t         recvTimeSec;        /* real-time clock when its bytes were read */
    int32_t         recvTimeNsec;
    int64_t         __reserve2;
    SMsgHead        msgHead;            /* as received; the inner message's head for a batch */
    char            msgBody[ZEQ_ASYNC_API_MAX_QUEUED_BODY_SIZE];
} ZeqAsyncQueueItem;
PEV_STATIC_ASSERT(offsetof(ZeqAsyncQueueItem, recvTimeSec) == 24, "ZeqAsyncQueueItem layout");
PEV_STATIC_ASSERT(offsetof(ZeqAsyncQueueItem, msgHead) == 40, "ZeqAsyncQueueItem layout");
PEV_STATIC_ASSERT(offsetof(ZeqAsyncQueueItem, msgBody) == ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE,
        "ZeqAsyncQueueItem layout");
PEV_STATIC_ASSERT(sizeof(ZeqAsyncQueueItem) == ZEQ_ASYNC_API_QUEUE_ITEM_SIZE, "ZeqAsyncQueueItem layout");

/* Sizes of the local subscription list. */
#define ZEQ_SUB_LIST_EXCH_COUNT             4       /* indexed by ZeqExchId */
#define ZEQ_SUB_LIST_PRODUCT_COUNT          4       /* indexed by ZeqMdProductType */
#define ZEQ_SUB_LIST_DATA_TYPE_FLAG_COUNT   12
#define ZEQ_SUB_LIST_MAX_STOCK_INSTR_ID     999999
#define ZEQ_SUB_LIST_MAX_OPTION_INSTR_ID    99999999
#define ZEQ_SUB_LIST_BITMAP_SIZE            125000  /* one bit per security number 0..999,999 */
#define ZEQ_SUB_LIST_OPTION_CAPACITY        2200
#define ZEQ_SUB_LIST_OPTION_TABLE_SIZE      2836    /* nodes and keys of an option table */
#define ZEQ_SUB_LIST_VERSION_SIZE           32

/* The data-type flags of a list, in their order (ZeqSubscribeList.dataTypeFlags). */
typedef enum ZeqSubListDataTypeFlag {
    ZEQ_SUB_LIST_FLAG_ALL                   = 0,    /* every type taken; not consulted by the filter */
    ZEQ_SUB_LIST_FLAG_L1_STOCK              = 1,
    ZEQ_SUB_LIST_FLAG_L2_SNAPSHOT           = 2,
    ZEQ_SUB_LIST_FLAG_L2_BEST_ORDERS        = 3,
    ZEQ_SUB_LIST_FLAG_L2_TRADE              = 4,
    ZEQ_SUB_LIST_FLAG_L2_ORDER              = 5,
    ZEQ_SUB_LIST_FLAG_L2_SSE_ORDER          = 6,
    ZEQ_SUB_LIST_FLAG_L1_INDEX              = 7,
    ZEQ_SUB_LIST_FLAG_L1_OPTION             = 8,
    ZEQ_SUB_LIST_FLAG_MARKET_OVERVIEW       = 9,
    ZEQ_SUB_LIST_FLAG_TRADING_SESSION_STATUS = 10,
    ZEQ_SUB_LIST_FLAG_SECURITY_STATUS       = 11
} ZeqSubListDataTypeFlag;

/* An option table of the list: the table with its own node and key areas. */
typedef struct ZeqSubListOptionTable {
    SHashTable      table;
    SHashNode       nodes[ZEQ_SUB_LIST_OPTION_TABLE_SIZE];
    int32_t         keys[ZEQ_SUB_LIST_OPTION_TABLE_SIZE];
} ZeqSubListOptionTable;

/*
 * The local subscription list of a channel: what a server would have subscribed after the same
 * requests. Its pointer tables point into the list itself, so it is never copied; it is reset
 * with ZeqSubscribeList_ResetSubscribeInfo and changed with ZeqSubscribeHelper_DealSubscribeRequest.
 */
typedef struct ZeqSubscribeList {
    uint8_t         tickType;           /* a repeated snapshot, status or overview passes only when not 0 */
    uint8_t         tickRebuildFlag;    /* a repeated trade or order passes only when not 0 */
    uint8_t         channelNos;
    uint8_t         tickExpireType;
    uint8_t         dataTypeFlags[ZEQ_SUB_LIST_DATA_TYPE_FLAG_COUNT];   /* ZeqSubListDataTypeFlag order, 0 or 1 */
    /* By exchange and product: -1 every security, 0 none, 1 the listed ones. */
    int8_t          modes[ZEQ_SUB_LIST_EXCH_COUNT][ZEQ_SUB_LIST_PRODUCT_COUNT];
    int32_t         counts[ZEQ_SUB_LIST_EXCH_COUNT][ZEQ_SUB_LIST_PRODUCT_COUNT];
    /* By exchange index: the stock and index bitmap and the option table (0, 1, 3: Shanghai's; 2: Shenzhen's). */
    uint8_t         *pBitmaps[ZEQ_SUB_LIST_EXCH_COUNT];
    ZeqSubListOptionTable *pOptionTables[ZEQ_SUB_LIST_EXCH_COUNT];
    uint8_t         sseBitmap[ZEQ_SUB_LIST_BITMAP_SIZE];    /* bit n (byte n / 8, bit n % 8): number n listed */
    uint8_t         szseBitmap[ZEQ_SUB_LIST_BITMAP_SIZE];
    ZeqSubListOptionTable sseOptionTable;   /* int32 option numbers, no data */
    ZeqSubListOptionTable szseOptionTable;
    char            versionText[ZEQ_SUB_LIST_VERSION_SIZE];
    int32_t         versionNumber;      /* of versionText, lowest bit set; 1001512001 for "0.15.12" */
    int32_t         __filler;
} ZeqSubscribeList;
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, dataTypeFlags) == 4, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, modes) == 16, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, counts) == 32, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, pBitmaps) == 96, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, sseBitmap) == 160, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, sseOptionTable) == 250160, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(sizeof(ZeqSubListOptionTable) == 128 + 2836 * 40 + 2836 * 4, "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(offsetof(ZeqSubscribeList, versionText) == 250160 + 2 * (128 + 2836 * 44),
        "ZeqSubscribeList layout");
PEV_STATIC_ASSERT(sizeof(ZeqSubscribeList) == 500024, "ZeqSubscribeList layout");

/* What ZeqSubscribeHelper_DealSubscribeRequest reports: entries of the request now in the list. */
typedef struct ZeqSubscribeResult {
    int32_t         counts[ZEQ_SUB_LIST_EXCH_COUNT][ZEQ_SUB_LIST_PRODUCT_COUNT];
} ZeqSubscribeResult;

/* The market-data API's part of every channel. */
typedef struct ZeqAsyncApiChannelExt {
    ZeqApiSubscribeInfo subscribeInfo;  /* the subscription sent (TCP) or applied (multicast) at each connect */
    ZeqSubscribeList    subscribeList;  /* what a filterable multicast channel delivers */
    /* Held around every change of the list and by the filter around each datagram; 0 free. */
    int32_t             __listLock;
    int32_t             __filler;
} ZeqAsyncApiChannelExt;
PEV_STATIC_ASSERT(offsetof(ZeqAsyncApiChannelExt, subscribeList) == 32024, "ZeqAsyncApiChannelExt layout");

/* The market-data API's part of every context: its switches and the built-in query channel. */
typedef struct ZeqAsyncApiContextExt {
    uint8_t         isCompressible;
    uint8_t         isUdpFilterable;
    uint8_t         isBuiltinQueryable;
    uint8_t         __filler1[5];
    SMutex          qryChannelMutex;    /* held around the opening and every query */
    SSessionInfo    qryChannel;         /* open while it carries the validity mark */
    SRemoteCfg      qryChannelCfg;      /* all zero until one is stored; tcp addresses only */
    /* Messages left out of the queue for a body above ZEQ_ASYNC_API_MAX_QUEUED_BODY_SIZE
     * (written by the communication thread). */
    int64_t         oversizedMsgCount;
} ZeqAsyncApiContextExt;
PEV_STATIC_ASSERT(offsetof(ZeqAsyncApiContextExt, qryChannelMutex) == 8, "ZeqAsyncApiContextExt layout");
PEV_STATIC_ASSERT(offsetof(ZeqAsyncApiContextExt, qryChannel) % 8 == 0, "ZeqAsyncApiContextExt layout");

/* Creation and life cycle. A NULL, empty or blank text argument counts as absent. */
PEV_API SAsyncContext *ZeqAsyncApi_CreateContext(const char *pCfgFile);
PEV_API SAsyncContext *ZeqAsyncApi_CreateContext2(const char *pCfgFile, const char *pLoggerSection,
        const char *pAsyncApiSection, const char *pCpusetSection);
PEV_API SAsyncContext *ZeqAsyncApi_CreateContextSimple(const char *pLogCfgFile, const char *pLogSection,
        int32_t asyncQueueSize);
PEV_API SAsyncContext *ZeqAsyncApi_CreateContextSimple2(const char *pLogCfgFile, const char *pLogSection,
        const ZeqAsyncApiContextParams *pContextParams);
/* TRUE / FALSE. The message loops and the built-in query channel are fixed here. */
PEV_API int32_t ZeqAsyncApi_Start(SAsyncContext *pAsyncContext);
/* Stops the threads and closes the built-in query socket (its session stays until the release). */
PEV_API void ZeqAsyncApi_Stop(SAsyncContext *pAsyncContext);
/* Stops the threads first; the context pointer is invalid afterwards. */
PEV_API void ZeqAsyncApi_ReleaseContext(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_LoadIoThreadCfg(SAsyncContext *pAsyncContext, const char *pCfgFile,
        const char *pCfgSection);
PEV_API int32_t ZeqAsyncApi_LoadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection,
        const char *pCommunicationCpusetKey, const char *pCallbackThreadCpusetKey, const char *pIoThreadCpusetKey);
PEV_API const char *ZeqAsyncApi_GetApiVersion(void);

/* The endpoint's settings and figures under the market-data API's last error. */
PEV_API int32_t ZeqAsyncApi_IsRunning(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_IsAllTerminated(SAsyncContext *pAsyncContext);
PEV_API uint64_t ZeqAsyncApi_GetTotalPicked(SAsyncContext *pAsyncContext);
PEV_API uint64_t ZeqAsyncApi_GetAsyncQueueTotalCount(SAsyncContext *pAsyncContext);
PEV_API int64_t ZeqAsyncApi_GetAsyncQueueRemainingCount(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_GetChannelCount(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_GetConnectedChannelCount(SAsyncContext *pAsyncContext);
PEV_API int64_t ZeqAsyncApi_GetAsyncQueueLength(SAsyncContext *pAsyncContext);
PEV_API int64_t ZeqAsyncApi_GetAsyncQueueDataAreaSize(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetCommunicationCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API int32_t ZeqAsyncApi_SetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API int32_t ZeqAsyncApi_SetIoThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API const char *ZeqAsyncApi_GetCommunicationCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API const char *ZeqAsyncApi_GetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API const char *ZeqAsyncApi_GetIoThreadCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetPreconnectAble(SAsyncContext *pAsyncContext, int32_t isPreconnectAble);
PEV_API int32_t ZeqAsyncApi_IsPreconnectAble(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetAsyncCallbackAble(SAsyncContext *pAsyncContext, int32_t isAsyncCallbackAble);
PEV_API int32_t ZeqAsyncApi_IsAsyncCallbackAble(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext, int8_t flag);
PEV_API int32_t ZeqAsyncApi_GetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext, int32_t isBusyPollAble);
PEV_API int32_t ZeqAsyncApi_IsAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetCompressible(SAsyncContext *pAsyncContext, int32_t isCompressible);
PEV_API int32_t ZeqAsyncApi_IsCompressible(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetUdpFilterable(SAsyncContext *pAsyncContext, int32_t isUdpFilterable);
PEV_API int32_t ZeqAsyncApi_IsUdpFilterable(SAsyncContext *pAsyncContext);
PEV_API int32_t ZeqAsyncApi_SetBuiltinQueryable(SAsyncContext *pAsyncContext, int32_t isBuiltinQueryable);
PEV_API int32_t ZeqAsyncApi_IsBuiltinQueryable(SAsyncContext *pAsyncContext);
PEV_API SAsyncIoThreadCfg *ZeqAsyncApi_GetIoThreadCfg(SAsyncContext *pAsyncContext);
/* Append mode and the output thread's busy polling stay as they are. */
PEV_API int32_t ZeqAsyncApi_SetIoThreadCfg(SAsyncContext *pAsyncContext, int32_t enable, int32_t isOutputSimplify,
        int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath);
PEV_API int32_t ZeqAsyncApi_SetOnCommunicationThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API int32_t ZeqAsyncApi_SetOnCallbackThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API int32_t ZeqAsyncApi_SetOnIoThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);

/*
 * The built-in query channel. Set stores a valid tcp configuration (used at the next opening);
 * Load reads one from a configuration file (section default "zeq_client", key default
 * "qryServer"). Ref is the channel's session for the synchronous queries, without lock or retry.
 */
PEV_API int32_t ZeqAsyncApi_SetBuiltinQueryChannelCfg(SAsyncContext *pAsyncContext, const SRemoteCfg *pRemoteCfg);
PEV_API int32_t ZeqAsyncApi_LoadBuiltinQueryChannelCfg(SAsyncContext *pAsyncContext, const char *pCfgFile,
        const char *pCfgSection, const char *pAddrKey);
PEV_API SRemoteCfg *ZeqAsyncApi_GetBuiltinQueryChannelCfg(SAsyncContext *pAsyncContext);
PEV_API SSessionInfo *ZeqAsyncApi_GetBuiltinQueryChannelRef(SAsyncContext *pAsyncContext);

/*
 * The queries on the built-in channel: the synchronous query of the same name under the
 * channel's mutex, reopened and asked once more when it failed on the channel itself. Results
 * as the synchronous queries; -1 (EPERM) while the built-in channel is off or the context is
 * stopping; a negative errno value when the mutex cannot be taken (nothing is sent).
 */
PEV_API int32_t ZeqAsyncApi_QueryMktDataSnapshot(SAsyncContext *pAsyncContext, uint8_t exchId,
        uint8_t mdProductType, int32_t instrId, ZeqMktDataSnapshot *pRspBuf);
PEV_API int32_t ZeqAsyncApi_QuerySnapshotList(SAsyncContext *pAsyncContext, const char *pSecurityListStr,
        const char *pDelim, const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams);
PEV_API int32_t ZeqAsyncApi_QuerySnapshotList2(SAsyncContext *pAsyncContext, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams);
PEV_API int32_t ZeqAsyncApi_QuerySecurityStatus(SAsyncContext *pAsyncContext, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqSecurityStatus *pRspBuf);
PEV_API int32_t ZeqAsyncApi_QueryTrdSessionStatus(SAsyncContext *pAsyncContext, uint8_t exchId,
        uint8_t mdProductType, ZeqTrdSessionStatus *pRspBuf);
PEV_API int32_t ZeqAsyncApi_QueryStockStaticInfoList(SAsyncContext *pAsyncContext, const char *pSecurityListStr,
        const char *pDelim, const ZeqQryStockStaticInfoListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams);
PEV_API int32_t ZeqAsyncApi_QueryStockStaticInfoList2(SAsyncContext *pAsyncContext, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQryStockStaticInfoListFilter *pQryFilter,
        ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams);

/*
 * The local subscription list. Reset puts a list into its first state (nothing passes); TRUE /
 * FALSE. DealSubscribeRequest applies a request to it as a server would and fills the answer
 * and the per-exchange-and-product counts of the request's entries now in the list: 0 applied,
 * 28 an option table was full (the entries before it applied), -22 (EINVAL, list unchanged)
 * for refused arguments. mdLevel 1 keeps the list to level-1 data. The channel and tag only
 * name the list in log lines.
 */
PEV_API int32_t ZeqSubscribeList_ResetSubscribeInfo(ZeqSubscribeList *pSubList);
PEV_API int32_t ZeqSubscribeHelper_DealSubscribeRequest(const SSocketChannelInfo *pChannelInfo,
        const char *pChannelTag, const ZeqMktDataRequestReq *pDataRequestReq, const ZeqMktDataRequestEntry *pEntries,
        int32_t mdLevel, ZeqSubscribeList *pSubList, ZeqMktDataRequestRsp *pOutDataRequestRsp,
        ZeqSubscribeResult *pOutSubscribeResult);
/* The list of the asynchronous channel that owns the session, changed as above; TRUE / FALSE. */
PEV_API int32_t _ZeqAsyncApi_LocalSubscribeMarketDataImpl(SSessionInfo *pSessionInfo,
        const ZeqMktDataRequestReq *pMktDataRequestReq, const ZeqMktDataRequestEntry *pEntries);

/* Installed by the context, never called by users: the message loops and thread bodies. */
PEV_API int32_t _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpChannelMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpChannelMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpGroupMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpGroupMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpChannelCompressibleMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpChannelMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpChannelMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpChannelMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpGroupMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpGroupMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpGroupMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpChannelFilterableMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpChannelFilterableMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpChannelFilterableMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpGroupFilterableMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpGroupFilterableMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_UdpGroupFilterableMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_CallbackThreadMainImpl(SAsyncContext *pAsyncContext);
PEV_API int32_t _ZeqAsyncApi_IoThreadMain(SAsyncContext *pAsyncContext);

/* The channels' log-on steps (SLogonWithConnectedCallback, the channel as parameter): TCP logs
 * on; multicast makes the joined socket a non-blocking multicast session. */
PEV_API int32_t _ZeqAsyncApi_LogonWithConnectedWrap(SSessionInfo *pOutSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptionCfg,
        void *pAsyncChannel);
PEV_API int32_t _ZeqAsyncApi_InitUdpChannelAfterConnected(SSessionInfo *pOutSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptionCfg,
        void *pAsyncChannel);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_ASYNC_API_H */
