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
    uint8_t     isBusyPollAble;         /* that thread spins instead of waiting */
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

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_ASYNC_API_H */
