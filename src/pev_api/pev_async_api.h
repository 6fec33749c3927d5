#ifndef PEV_PEV_API_PEV_ASYNC_API_H
#define PEV_PEV_API_PEV_ASYNC_API_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "concurrent/nuv_mutex.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The asynchronous order API: an endpoint context whose threads receive the order and report
 * channels of one program and hand every message to the channel's callback (in the
 * communication thread or in a callback thread), to an output thread that records it, or both.
 * Every function reports failure in __PevApi_threadLastError and errno.
 */

/* Options of a context made without a configuration file; copied, never kept. */
typedef struct PevAsyncApiContextParams {
    int32_t     asyncQueueSize;         /* slots; < 0: 100,000; 1..999: 1,000; above 10,000,000: 10,000,000; 0: no queue */
    uint8_t     isHugepageAble;
    uint8_t     isAsyncCallbackAble;    /* callbacks run in a callback thread fed by the queue */
    uint8_t     isBusyPollAble;         /* that thread spins instead of waiting: a core at 100 %, idle or not */
    uint8_t     isPreconnectAble;       /* the start logs every channel on before the threads run */
    uint8_t     isBuiltinQueryable;     /* a query channel per order server, for the asynchronous queries */
    uint8_t     __filler[7];
} PevAsyncApiContextParams;
PEV_STATIC_ASSERT(sizeof(PevAsyncApiContextParams) == 16, "PevAsyncApiContextParams layout");

#define PEV_ASYNC_API_QUEUE_ITEM_SIZE       480
#define PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE  40
/* A body above this stays out of the queue (its callback in the communication thread still runs). */
#define PEV_ASYNC_API_MAX_QUEUED_BODY_SIZE  (PEV_ASYNC_API_QUEUE_ITEM_SIZE - PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE)

/* One received message in the context's queue; its length is msgHead.msgSize + 40. */
typedef struct PevAsyncQueueItem {
    SAsyncChannel   *pAsyncChannel;     /* the channel that received it */
    int64_t         __reserve[2];       /* zero */
    int32_t         recvTimeSec;        /* real-time clock when its bytes were read */
    int32_t         recvTimeNsec;
    SMsgHead        msgHead;            /* as received */
    char            msgBody[PEV_ASYNC_API_MAX_QUEUED_BODY_SIZE];
} PevAsyncQueueItem;
PEV_STATIC_ASSERT(offsetof(PevAsyncQueueItem, msgHead) == 32, "PevAsyncQueueItem layout");
PEV_STATIC_ASSERT(offsetof(PevAsyncQueueItem, msgBody) == PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE,
        "PevAsyncQueueItem layout");
PEV_STATIC_ASSERT(sizeof(PevAsyncQueueItem) == PEV_ASYNC_API_QUEUE_ITEM_SIZE, "PevAsyncQueueItem layout");

#define PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL   128

/*
 * The built-in query channel of one order server: opened at the server's own address and the
 * query port it announced at log-on, with the remote configuration of the channel that caused it.
 * In use while builtinQryIndex is positive. The address fields are moved by the communication
 * thread while a query thread may reopen the channel: they are written and read atomically, and
 * __queryServerAddr (IPv4 in its high half, port in its low half) holds the pair the reopening uses.
 */
typedef struct PevBuiltinQryEntry {
    int16_t         builtinQryIndex;    /* 1..128 once opened; 0 free */
    int16_t         clientId;
    uint8_t         remoteSetNum;
    uint8_t         remoteHostNum;
    uint8_t         businessType;
    uint8_t         __filler1;
    uint32_t        queryServerIp;      /* network order */
    int32_t         queryServerPort;
    char            queryServerIpText[16];
    uint64_t        __queryServerAddr;
    SMutex          mutex;              /* held around every query and the first opening */
    SSessionInfo    qryChannel;
    SRemoteCfg      qryChannelCfg;
    SAsyncChannel   *pSourcePartnerChannel;
} PevBuiltinQryEntry;
PEV_STATIC_ASSERT(offsetof(PevBuiltinQryEntry, mutex) % 8 == 0, "PevBuiltinQryEntry layout");
PEV_STATIC_ASSERT(offsetof(PevBuiltinQryEntry, qryChannel) % 8 == 0, "PevBuiltinQryEntry layout");

/* The order API's part of every order context. */
typedef struct PevAsyncApiContextExt {
    uint8_t             isBuiltinQueryable;
    uint8_t             __filler1[3];
    int32_t             builtinQryChannelCount;     /* entries in use: 1..count */
    PevBuiltinQryEntry  builtinQryChannels[PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL + 1];  /* entry 0 unused */
} PevAsyncApiContextExt;

/* Creation and life cycle. A NULL, empty or blank text argument counts as absent. */
PEV_API SAsyncContext *PevAsyncApi_CreateContext(const char *pCfgFile);
PEV_API SAsyncContext *PevAsyncApi_CreateContext2(const char *pCfgFile, const char *pLoggerSection,
        const char *pAsyncApiSection, const char *pCpusetSection);
PEV_API SAsyncContext *PevAsyncApi_CreateContextSimple(const char *pLogCfgFile, const char *pLogSection,
        int32_t asyncQueueSize);
PEV_API SAsyncContext *PevAsyncApi_CreateContextSimple2(const char *pLogCfgFile, const char *pLogSection,
        const PevAsyncApiContextParams *pContextParams);
/* TRUE / FALSE. The message loops are chosen anew at every start from the settings of that moment. */
PEV_API int32_t PevAsyncApi_Start(SAsyncContext *pAsyncContext);
PEV_API void PevAsyncApi_Stop(SAsyncContext *pAsyncContext);
/* Stops the threads first; the context pointer is invalid afterwards. */
PEV_API void PevAsyncApi_ReleaseContext(SAsyncContext *pAsyncContext);

/* The endpoint's settings and figures under the order API's last error. */
PEV_API int32_t PevAsyncApi_IsRunning(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_IsAllTerminated(SAsyncContext *pAsyncContext);
PEV_API int64_t PevAsyncApi_GetTotalPicked(SAsyncContext *pAsyncContext);
PEV_API int64_t PevAsyncApi_GetAsyncQueueTotalCount(SAsyncContext *pAsyncContext);
PEV_API int64_t PevAsyncApi_GetAsyncQueueRemainingCount(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_GetChannelCount(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_GetConnectedChannelCount(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_LoadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection,
        const char *pCommunicationCpusetKey, const char *pCallbackThreadCpusetKey, const char *pIoThreadCpusetKey);
PEV_API int32_t PevAsyncApi_LoadIoThreadCfg(SAsyncContext *pAsyncContext, const char *pCfgFile,
        const char *pCfgSection);
PEV_API int32_t PevAsyncApi_SetCommunicationCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API int32_t PevAsyncApi_SetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API int32_t PevAsyncApi_SetIoThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API const char *PevAsyncApi_GetCommunicationCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API const char *PevAsyncApi_GetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API const char *PevAsyncApi_GetIoThreadCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_SetPreconnectAble(SAsyncContext *pAsyncContext, int32_t isPreconnectAble);
PEV_API int32_t PevAsyncApi_IsPreconnectAble(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_SetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext, int8_t flag);
PEV_API int32_t PevAsyncApi_GetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_SetAsyncCallbackAble(SAsyncContext *pAsyncContext, int32_t isAsyncCallbackAble);
PEV_API int32_t PevAsyncApi_IsAsyncCallbackAble(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_SetAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext, int32_t isBusyPollAble);
PEV_API int32_t PevAsyncApi_IsAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext);
PEV_API int64_t PevAsyncApi_GetAsyncQueueLength(SAsyncContext *pAsyncContext);
PEV_API int64_t PevAsyncApi_GetAsyncQueueDataAreaSize(SAsyncContext *pAsyncContext);
PEV_API int32_t PevAsyncApi_SetBuiltinQueryable(SAsyncContext *pAsyncContext, int32_t isBuiltinQueryable);
PEV_API int32_t PevAsyncApi_IsBuiltinQueryable(SAsyncContext *pAsyncContext);
PEV_API SAsyncIoThreadCfg *PevAsyncApi_GetIoThreadCfg(SAsyncContext *pAsyncContext);
/* Append mode and the output thread's busy polling stay as they are. */
PEV_API int32_t PevAsyncApi_SetIoThreadCfg(SAsyncContext *pAsyncContext, int32_t enable, int32_t isOutputSimplify,
        int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath);
PEV_API int32_t PevAsyncApi_SetOnCommunicationThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API int32_t PevAsyncApi_SetOnCallbackThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API int32_t PevAsyncApi_SetOnIoThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API const char *PevAsyncApi_GetApiVersion(void);

/*
 * The query session of the channel's built-in query entry, for the synchronous queries; no lock
 * is taken. NULL with EINVAL (bad channel), EPERM (built-in query off or the context stopping)
 * or EBADF (no entry yet).
 */
PEV_API SSessionInfo *PevAsyncApi_GetBuiltinQueryChannelRef(SAsyncChannel *pAsyncChannel);

/*
 * Channels: order channels (PEV_CHANNEL_TYPE_ORDER) take the sends and their direct answers,
 * report channels (PEV_CHANNEL_TYPE_REPORT) the execution reports after a report
 * synchronisation. Register them before the start. pSubscribeCfg NULL subscribes environment 0
 * and every report type. An order channel is paired with the report channel of its server (same
 * address text, ports equal modulo 100) and dropped whenever that report channel drops. Without
 * a connect callback a report channel asks for the reports after the last one it received.
 * NULL with the last error set on failure.
 */
PEV_API SAsyncChannel *PevAsyncApi_AddChannel(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag, const SRemoteCfg *pRemoteCfg, const PevApiSubscribeInfo *pSubscribeCfg,
        SOnMsgCallback fnOnMsg, void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams);
/* The server of [section].addrKey (with its sub-section) and the section's report subscription. */
PEV_API SAsyncChannel *PevAsyncApi_AddChannelFromFile(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag, const char *pCfgFile, const char *pCfgSection, const char *pAddrKey,
        SOnMsgCallback fnOnMsg, void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams);
/* index < 0: the first of the type; INT32_MAX: the last; else that slot when it is of the type. */
PEV_API SAsyncChannel *PevAsyncApi_GetChannel(SAsyncContext *pAsyncContext, int32_t channelType, int32_t index);
PEV_API SAsyncChannel *PevAsyncApi_GetChannelByTag(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag);
/* fn (may be NULL) for every channel of the type (<= 0: all) in index order; the number of
 * channels visited, or the first negative result of fn. */
PEV_API int32_t PevAsyncApi_ForeachChannel(SAsyncContext *pAsyncContext, int32_t channelType,
        SAsyncForeachChannelFunc fn, void *pParams);
PEV_API int32_t PevAsyncApi_ForeachChannel2(SAsyncContext *pAsyncContext, int32_t channelType,
        SAsyncForeachChannelFunc2 fn, void *pParams1, void *pParams2);
PEV_API int32_t PevAsyncApi_ForeachChannel3(SAsyncContext *pAsyncContext, int32_t channelType,
        SAsyncForeachChannelFunc3 fn, void *pParams1, void *pParams2, void *pParams3);
/* TRUE while the channel is ready for sends. */
PEV_API int32_t PevAsyncApi_IsChannelConnected(SAsyncChannel *pAsyncChannel);
PEV_API SAsyncChannelCfg *PevAsyncApi_GetChannelCfg(SAsyncChannel *pAsyncChannel);
PEV_API PevApiSubscribeInfo *PevAsyncApi_GetChannelSubscribeCfg(SAsyncChannel *pAsyncChannel);
PEV_API int32_t PevAsyncApi_RegisterSymbioticSession(SAsyncChannel *pAsyncChannel, SSessionInfo *pObserverSession);
/* A connect callback ready to use: logs an order channel, subscribes a report channel from the
 * last report it received; 11 (retry later) when that fails. */
PEV_API int32_t PevAsyncApi_DefaultOnConnect(SAsyncChannel *pAsyncChannel, void *pParams);

/*
 * Sends, in the caller's thread, any number of threads at once: each holds the channel's send
 * lock from its state check to the end of its write, so messages never interleave and never
 * reach a reused descriptor. The order-channel sends need a ready channel (-32 and EPIPE while
 * it reconnects; a send blocked on a full socket is woken by the drop with -32) and check their
 * requests (-22, nothing sent). 0 or a negative errno value. The order sends stamp the send time
 * into the caller's records (a pointer-list batch stamps only its own copies). The answer of a
 * password change arrives on the order channel's message callback.
 */
PEV_API int32_t PevAsyncApi_SendOrderReq(SAsyncChannel *pAsyncOrdChannel, PevOrdReq *pOrdReq);
PEV_API int32_t PevAsyncApi_SendOrderCancelReq(SAsyncChannel *pAsyncOrdChannel, PevOrdCancelReq *pCancelReq);
PEV_API int32_t PevAsyncApi_SendBatchOrdersReq(SAsyncChannel *pAsyncOrdChannel, PevOrdReq *ppOrdPtrList[],
        int32_t ordCount);
PEV_API int32_t PevAsyncApi_SendBatchOrdersReq2(SAsyncChannel *pAsyncOrdChannel, PevOrdReq *pOrdReqArray,
        int32_t ordCount);
PEV_API int32_t PevAsyncApi_SendFundTransferReq(SAsyncChannel *pAsyncOrdChannel, const PevFundTrsfReq *pFundTrsfReq);
PEV_API int32_t PevAsyncApi_SendChangePasswordReq(SAsyncChannel *pAsyncOrdChannel,
        const PevChangePasswordReq *pChangePasswordReq);
/* Report channels, also while the caller's connect callback runs. A negative value takes the
 * configured environment id, the configured report types, the last report received. TRUE/FALSE. */
PEV_API int32_t PevAsyncApi_SendReportSynchronization(SAsyncChannel *pAsyncRptChannel, int8_t subscribeEnvId,
        int32_t subscribeRptTypes, int64_t lastRptSeqNum);
/* Order and report channels; the answer reaches the channel's message callback. TRUE/FALSE. */
PEV_API int32_t PevAsyncApi_SendHeartbeat(SAsyncChannel *pAsyncChannel);
PEV_API int32_t PevAsyncApi_SendTestReq(SAsyncChannel *pAsyncChannel, const char *pTestReqId, int32_t testReqIdSize);

/*
 * Queries on the built-in query channel of the channel's order server (built-in query on), in the
 * caller's thread, one at a time per server; results and arguments as the synchronous query of
 * the same name, whose channel argument (in the callbacks too) is the built-in query session. A
 * query that failed on the channel itself is tried once more on a reopened channel. -1 with
 * EPERM when built-in query is off or the context stops; -9 with EBADF when the channel has no
 * query channel yet; the negated lock error when the query channel's lock cannot be taken.
 */
PEV_API int32_t PevAsyncApi_GetTradingDay(SAsyncChannel *pAsyncChannel);
PEV_API int32_t PevAsyncApi_GetClientOverview(SAsyncChannel *pAsyncChannel, PevClientOverview *pOutClientOverview);
PEV_API int32_t PevAsyncApi_QuerySingleCashAsset(SAsyncChannel *pAsyncChannel, const char *pCashAcctId,
        PevCashAssetItem *pOutCashAssetItem);
PEV_API int32_t PevAsyncApi_QuerySingleStkHolding(SAsyncChannel *pAsyncChannel, const char *pInvAcctId,
        const char *pSecurityId, PevStkHoldingItem *pOutHoldingItem);
PEV_API int32_t PevAsyncApi_QuerySingleOrder(SAsyncChannel *pAsyncChannel, int32_t clSeqNo, PevOrdCnfm *pOutOrdItem);
PEV_API int32_t PevAsyncApi_QueryOrder(SAsyncChannel *pAsyncChannel, const PevQryOrdFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryTrade(SAsyncChannel *pAsyncChannel, const PevQryTrdFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryCashAsset(SAsyncChannel *pAsyncChannel, const PevQryCashAssetFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryStkHolding(SAsyncChannel *pAsyncChannel, const PevQryStkHoldingFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryLotWinning(SAsyncChannel *pAsyncChannel, const PevQryLotWinningFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryCustInfo(SAsyncChannel *pAsyncChannel, const PevQryCustFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryInvAcct(SAsyncChannel *pAsyncChannel, const PevQryInvAcctFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryCommissionRate(SAsyncChannel *pAsyncChannel,
        const PevQryCommissionRateFilter *pQryFilter, PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryFundTransferSerial(SAsyncChannel *pAsyncChannel,
        const PevQryFundTransferSerialFilter *pQryFilter, PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryIssue(SAsyncChannel *pAsyncChannel, const PevQryIssueFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryStock(SAsyncChannel *pAsyncChannel, const PevQryStockFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryEtf(SAsyncChannel *pAsyncChannel, const PevQryEtfFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryEtfComponent(SAsyncChannel *pAsyncChannel,
        const PevQryEtfComponentFilter *pQryFilter, PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryMarketState(SAsyncChannel *pAsyncChannel, const PevQryMktStateFilter *pQryFilter,
        PevQryMsgCallback fnQryMsgCallback, void *pCallbackParams);
PEV_API int32_t PevAsyncApi_QueryCounterCash(SAsyncChannel *pAsyncChannel, const char *pCashAcctId,
        PevCounterCashItem *pOutCounterCashItem);
PEV_API int32_t PevAsyncApi_QueryBrokerParamsInfo(SAsyncChannel *pAsyncChannel, PevBrokerParams *pOutBrokerParams);

/* Installed by the context, never called by users: the message loops and thread bodies. */
int32_t _PevAsyncApi_ChannelMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_GroupMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_ChannelMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_GroupMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_ChannelMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_GroupMsgLoop_QueueOnly(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_CallbackThreadMainImpl(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_IoThreadMain(SAsyncContext *pAsyncContext);
int32_t _PevAsyncApi_PreconnectAllBuiltinQryChannel(SAsyncContext *pAsyncContext, void *pParams);
PevBuiltinQryEntry *_PevAsyncApi_AddOrUpdateBuiltinQryChannel(SAsyncContext *pAsyncContext,
        SAsyncChannel *pPartnerChannel);
int32_t _PevAsyncApi_ReinitBuiltinQryChannel(SAsyncContext *pAsyncContext, PevBuiltinQryEntry *pBuiltinQryEntry);
/* The four steps every channel of the order API carries. */
int32_t _PevAsyncApi_LogonWithConnectedWrap(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pAsyncChannel);
int32_t _PevAsyncApi_AddinOnConnect(SAsyncChannel *pAsyncChannel, void *pParams);
int32_t _PevAsyncApi_AddinOnDisconnect(SAsyncChannel *pAsyncChannel, void *pParams);
int32_t _PevAsyncApi_OnTimeout(SAsyncChannel *pAsyncChannel, int64_t now, void *pParams);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_ASYNC_API_H */
