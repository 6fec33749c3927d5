#ifndef PEV_NET_GENERAL_ENDPOINT_NUV_GENERAL_ENDPOINT_H
#define PEV_NET_GENERAL_ENDPOINT_NUV_GENERAL_ENDPOINT_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "collection/ring_buf/ring_buf.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/general_client_env/general_client_logon.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/general_client_env/remote_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The asynchronous endpoint: one context block holds up to 128 channels (a client session each,
 * with the configuration it was registered with), the channel group its communication thread
 * polls, the record queue towards the callback and output threads, and the private areas of the
 * API on top. Channels are registered before the start and stay until the release.
 *
 * Fields that one thread writes while another polls them (terminateFlag, magicNumber, the thread
 * flags, isConnected, channelCount, pInternalRefs, symbioticHead, totalPicked) are only read and
 * written atomically by the kit; callers read them through the functions below.
 */

#define SENDPOINT_MAX_CHANNEL_COUNT         128
#define SENDPOINT_MAX_SYMBIOTIC_COUNT       256
#define SENDPOINT_CPUSET_TEXT_SIZE          32
#define SENDPOINT_CHANNEL_TAG_SIZE          32
#define SENDPOINT_IO_PATH_SIZE              256
/* Smallest extended context area; both extended areas are rounded as the sizes below say. */
#define SENDPOINT_MIN_EXT_CONTEXT_SIZE      512

/* isConnected of a channel: only READY counts as connected, and sends require it. */
#define SENDPOINT_CHANNEL_DOWN              0
#define SENDPOINT_CHANNEL_LOGGED_ON         1   /* add-in connect step passed, the caller's not yet */
#define SENDPOINT_CHANNEL_READY             2

/* Connect callbacks answer this (by convention) to have the channel dropped and tried again later. */
#define SENDPOINT_CONNECT_RETRY             11

typedef struct SAsyncContext SAsyncContext;
typedef struct SAsyncChannel SAsyncChannel;

/* Connect: 0 done, > 0 retry later (the channel is dropped), < 0 failure (the communication
 * thread ends). Disconnect: < 0 failure, anything else done. */
typedef int32_t (*SAsyncOnChannelEventFunc)(SAsyncChannel *pAsyncChannel, void *pParams);
/* Asked when the channel received nothing for more than two heartbeat intervals (now in
 * seconds): 0 keeps the channel, anything else times it out. */
typedef int32_t (*SAsyncOnTimeoutFunc)(SAsyncChannel *pAsyncChannel, int64_t now, void *pParams);
typedef int32_t (*SAsyncOnPreconnectedFunc)(SAsyncContext *pAsyncContext, void *pParams);
/* Runs first in a thread of the context; < 0 ends that thread. */
typedef int32_t (*SAsyncOnThreadStartFunc)(SAsyncContext *pAsyncContext, void *pParams);
/* A thread body or message loop; what its result means depends on where it is installed. */
typedef int32_t (*SAsyncThreadImplFunc)(SAsyncContext *pAsyncContext);
/* Receive functions of the default loops, with the contracts of the session layer's receive loops. */
typedef int32_t (*SAsyncWaitOnMsgFunc)(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t maxMsgCount,
        SOnMsgCallback fnOnMsg, void *pCallbackParams);
typedef int32_t (*SAsyncWaitOnGroupMsgFunc)(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t maxMsgCount,
        SOnMsgCallback fnOnMsg, void *pCallbackParams, SSessionInfo **ppFailedSession);
/* The foreach callbacks, with one, two or three parameters; a negative result stops the walk. */
typedef int32_t (*SAsyncForeachChannelFunc)(SAsyncChannel *pAsyncChannel, void *pParams);
typedef int32_t (*SAsyncForeachChannelFunc2)(SAsyncChannel *pAsyncChannel, void *pParams1, void *pParams2);
typedef int32_t (*SAsyncForeachChannelFunc3)(SAsyncChannel *pAsyncChannel, void *pParams1, void *pParams2,
        void *pParams3);

/* A channel's configuration as registered. */
typedef struct SAsyncChannelCfg {
    int32_t                     channelIndex;   /* slot 0..127 */
    int32_t                     channelType;    /* the API's channel type; only compared here */
    char                        channelTag[SENDPOINT_CHANNEL_TAG_SIZE];   /* trimmed, may be empty */
    SRemoteCfg                  remoteCfg;
    SOnMsgCallback              fnOnMsg;
    void                        *pOnMsgParams;
    SAsyncOnChannelEventFunc    fnOnConnect;
    void                        *pOnConnectParams;
    SAsyncOnChannelEventFunc    fnOnDisconnect;
    void                        *pOnDisconnectParams;
    SAsyncOnChannelEventFunc    fnAddinOnConnect;       /* the API's own steps, run before the caller's */
    void                        *pAddinOnConnectParams;
    SAsyncOnChannelEventFunc    fnAddinOnDisconnect;
    void                        *pAddinOnDisconnectParams;
    SAsyncOnTimeoutFunc         fnOnTimeout;
    void                        *pOnTimeoutParams;
    SLogonWithConnectedCallback fnLogonWithConnected;   /* never NULL in a registered channel */
} SAsyncChannelCfg;
PEV_STATIC_ASSERT(offsetof(SAsyncChannelCfg, remoteCfg) == 40, "SAsyncChannelCfg layout");
PEV_STATIC_ASSERT(offsetof(SAsyncChannelCfg, fnOnMsg) == 2120, "SAsyncChannelCfg layout");
PEV_STATIC_ASSERT(sizeof(SAsyncChannelCfg) == 2224, "SAsyncChannelCfg layout");

/* The channel handle every callback and channel function receives; its address never changes. */
struct SAsyncChannel {
    SSessionInfo                *pSessionInfo;
    SAsyncContext               *pContext;
    SAsyncChannelCfg            *pChannelCfg;
    void                        *pExtChannelCfg;        /* NULL when the context has no extended area */
    uint8_t                     isConnected;            /* SENDPOINT_CHANNEL_DOWN / _LOGGED_ON / _READY */
    uint8_t                     __filler1[7];
    int64_t                     lastInMsgSeq;           /* kept by the APIs */
    int64_t                     lastOutMsgSeq;
    SOnMsgCallback              fnOnMsg;                /* copies of the configuration's, for the loops */
    void                        *pOnMsgParams;
    SRingBuf                    *pQueue;                /* the context's queue */
    void                        *__reserve;
    void                        *pPairedChannel;        /* the APIs' */
    void                        *partnerSessionRef;
    int32_t                     channelIndex;
    uint32_t                    magicNumber;            /* PEV_VALIDITY_MARK once registered */
    int32_t                     symbioticHead;          /* first symbiotic entry of this subject; 0 none */
    int32_t                     partnerSessionIndex;
    SAddrCursor                 addrCursor;             /* where a non-blocking reconnection stands */
    /* The socket the endpoint logged the channel on with, for threads that shut it down from
     * outside (stop, release, a subject's disconnect); -1 while closed. Guarded by __fdLock. */
    int32_t                     __socketFd;
    int32_t                     __filler2;
    /*
     * Serialises the sends on the channel's socket with each other and with its close: a sender
     * holds it from its state check to the end of its write, and the endpoint shuts the socket
     * down, takes it, and only then closes the descriptor, so that no write can reach a number
     * the next open reuses (SEndpoint_LockChannelSend / SEndpoint_UnlockChannelSend).
     */
    pthread_mutex_t             __sendLock;
    /* Held only around a shutdown from outside and around the close, never across a write. */
    pthread_mutex_t             __fdLock;
};
PEV_STATIC_ASSERT(offsetof(SAsyncChannel, isConnected) == 32, "SAsyncChannel layout");
PEV_STATIC_ASSERT(offsetof(SAsyncChannel, channelIndex) == 104, "SAsyncChannel layout");
PEV_STATIC_ASSERT(offsetof(SAsyncChannel, addrCursor) == 120, "SAsyncChannel layout");
PEV_STATIC_ASSERT(offsetof(SAsyncChannel, __sendLock) == 168, "SAsyncChannel layout");

/* One slot of the context: the channel's session immediately followed by its handle. */
typedef struct SAsyncChannelSlot {
    SSessionInfo                sessionInfo;
    SAsyncChannel               channel;
} SAsyncChannelSlot;

/* A session whose connection must not outlive its subject channel's (numbered 1..256). */
typedef struct SAsyncSymbioticEntry {
    int32_t                     entryIndex;
    int32_t                     nextIndex;              /* next entry of the same subject; 0 end */
    int32_t                     inUse;                  /* claimed once by compare-and-swap, never given back */
    int32_t                     subjectChannelIndex;
    SSessionInfo                *pObserverSession;
} SAsyncSymbioticEntry;
PEV_STATIC_ASSERT(sizeof(SAsyncSymbioticEntry) == 24, "SAsyncSymbioticEntry layout");

/* The output thread's configuration. */
typedef struct SAsyncIoThreadCfg {
    uint8_t                     enable;
    uint8_t                     isOutputSimplify;
    uint8_t                     isAppendMode;
    uint8_t                     isIoThreadBusyPollAble;
    int32_t                     dataOutputFormat;       /* SDataFormat; -1 not configured */
    char                        dataOutputPath[SENDPOINT_IO_PATH_SIZE];
    char                        statsOutputPath[SENDPOINT_IO_PATH_SIZE];
} SAsyncIoThreadCfg;
PEV_STATIC_ASSERT(sizeof(SAsyncIoThreadCfg) == 520, "SAsyncIoThreadCfg layout");

typedef struct SAsyncContextCfg {
    int32_t                     channelCount;           /* registered channels, 0..128 */
    uint8_t                     isPreconnectAble;
    uint8_t                     takeoverStartThreadFlag;
    uint8_t                     isAsyncCallbackAble;
    uint8_t                     __filler1;
    char                        communicationCpuset[SENDPOINT_CPUSET_TEXT_SIZE];
    char                        callbackThreadCpuset[SENDPOINT_CPUSET_TEXT_SIZE];
    char                        ioThreadCpuset[SENDPOINT_CPUSET_TEXT_SIZE];
    SAsyncIoThreadCfg           ioThreadCfg;
    SAsyncChannelCfg            channelCfgs[SENDPOINT_MAX_CHANNEL_COUNT];
    int32_t                     asyncQueueLength;       /* records; 0 without queue */
    int32_t                     maxDataSize;            /* largest record data size; 0 without queue */
    int32_t                     extendedContextCfgSize; /* after rounding */
    int32_t                     extendedChannelCfgSize; /* after rounding; 0 without the area */
    int32_t                     totalContextSize;       /* the context record and both extended areas */
    int32_t                     __filler2;
    /* The whole block with the queue area, in 64 bits: a large queue passes 2 GiB. */
    int64_t                     totalBlockSize;
    uint8_t                     hugepageFlag;           /* the block lies in huge pages */
    uint8_t                     __filler3[7];
} SAsyncContextCfg;

struct SAsyncContext {
    SAsyncContext               *pInternalRefs;         /* the context itself while valid */
    uint8_t                     terminateFlag;          /* 1 asks every thread and loop to end */
    uint8_t                     __filler1[3];
    uint32_t                    magicNumber;            /* PEV_VALIDITY_MARK while started */
    uint8_t                     isCommThreadRunning;
    uint8_t                     isCommThreadTerminated;
    uint8_t                     __filler2[6];
    SChannelGroup               channelGroup;
    SAsyncChannelSlot           channelSlots[SENDPOINT_MAX_CHANNEL_COUNT];
    SRingBuf                    asyncQueue;             /* uninitialised without a queue */
    int64_t                     totalPicked;            /* records taken from the queue */
    SAsyncContextCfg            contextCfg;

    SAsyncWaitOnMsgFunc         fnWaitOnMsg;
    SAsyncWaitOnGroupMsgFunc    fnWaitOnGroupMsg;
    SAsyncThreadImplFunc        fnChannelMsgLoopImpl;
    SAsyncThreadImplFunc        fnGroupMsgLoopImpl;
    SAsyncThreadImplFunc        fnCallbackThreadMain;
    int32_t                     busyPollLevel;          /* never negative */
    int32_t                     __filler3;
    int64_t                     communicationThreadTid;
    int64_t                     callbackThreadTid;
    uint8_t                     isCallbackThreadRunning;
    uint8_t                     isCallbackThreadTerminated;
    uint8_t                     __filler4[6];
    SAsyncOnThreadStartFunc     fnOnCommunicationThreadStart;
    void                        *pOnCommunicationThreadStartParams;
    SAsyncOnThreadStartFunc     fnOnCallbackThreadStart;
    void                        *pOnCallbackThreadStartParams;
    SAsyncOnThreadStartFunc     fnOnIoThreadStart;
    void                        *pOnIoThreadStartParams;
    SAsyncThreadImplFunc        fnIoThreadMain;
    int64_t                     ioThreadTid;
    uint8_t                     isIoThreadRunning;
    uint8_t                     isIoThreadTerminated;
    uint8_t                     __filler5[6];

    SAsyncSymbioticEntry        symbioticEntries[SENDPOINT_MAX_SYMBIOTIC_COUNT];
    void                        *pExtendedContextData;
    void                        *pExtendedChannelCfg;   /* the first of 128; NULL without the area */
};
PEV_STATIC_ASSERT(offsetof(SAsyncContext, channelGroup) == 24, "SAsyncContext layout");
PEV_STATIC_ASSERT(offsetof(SAsyncContext, channelSlots) % 8 == 0, "SAsyncContext layout");

/* SAsyncIoThreadCfg.dataOutputFormat. */
typedef enum SDataFormat {
    SDATA_FORMAT_NONE   = 0,
    SDATA_FORMAT_JSON   = 1,
    SDATA_FORMAT_CSV    = 2,
    SDATA_FORMAT_BINARY = 3,
    SDATA_FORMAT_POC    = 4     /* the acceptance-test text form */
} SDataFormat;

/* The time-out tests' argument: the channel (OnTimeout) or the context (OnGroupTimeout), and now. */
typedef struct SAsyncTimeoutArgs {
    void                        *pRef;
    int64_t                     *pNow;                  /* seconds of the real-time clock */
} SAsyncTimeoutArgs;

/* Context. Every failure sets errno and the session layer's last error (a positive errno). */
PEV_API SAsyncContext *SEndpoint_CreateContext(int32_t extendedContextCfgSize, int32_t extendedChannelCfgSize,
        int32_t asyncQueueLength, int32_t maxDataSize, int32_t hugepageFlag);
PEV_API void SEndpoint_ReleaseContext(SAsyncContext *pAsyncContext);
PEV_API SAsyncContextCfg *SEndpoint_GetContextCfg(SAsyncContext *pAsyncContext);
PEV_API void *SEndpoint_GetExtendedContextData(SAsyncContext *pAsyncContext);
PEV_API void *SEndpoint_GetExtendedChannelCfg(SAsyncContext *pAsyncContext, int32_t channelIndex);
/* TRUE while started, not terminating and the communication thread runs its loop. */
PEV_API int32_t SEndpoint_IsRunning(SAsyncContext *pAsyncContext);
/* TRUE for NULL, and when none of the three threads is running without having terminated. */
PEV_API int32_t SEndpoint_IsAllTerminated(SAsyncContext *pAsyncContext);

/*
 * Settings, read by the start and by each thread as it begins: change them before the start.
 * Setters return TRUE / FALSE; every failure sets errno and the last error (22 for a NULL or
 * invalid context or a bad value).
 */
PEV_API int32_t SEndpoint_SetPreconnectAble(SAsyncContext *pAsyncContext, int32_t isPreconnectAble);
PEV_API int32_t SEndpoint_IsPreconnectAble(SAsyncContext *pAsyncContext);
/* 0 own communication thread; 127 log on and run the connect steps in the start, no loop; any
 * other value (low 8 bits kept) runs the communication thread inside the start. */
PEV_API int32_t SEndpoint_SetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext, int32_t flag);
PEV_API int32_t SEndpoint_GetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext);
PEV_API int32_t SEndpoint_SetAsyncCallbackAble(SAsyncContext *pAsyncContext, int32_t isAsyncCallbackAble);
PEV_API int32_t SEndpoint_IsAsyncCallbackAble(SAsyncContext *pAsyncContext);
/* 0 the callback thread spins; > 0 it waits about that many ms per idle pass. Negative stores 0. */
PEV_API int32_t SEndpoint_SetAsyncCallbackBusyPollLevel(SAsyncContext *pAsyncContext, int32_t level);
PEV_API int32_t SEndpoint_GetAsyncCallbackBusyPollLevel(SAsyncContext *pAsyncContext);

/* CPU sets ("1, 3 5" style lists; blank clears). A set whose text does not fit in 31
 * characters is refused and the old one kept. */
PEV_API int32_t SEndpoint_SetCommunicationCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API int32_t SEndpoint_SetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API int32_t SEndpoint_SetIoThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText);
PEV_API const char *SEndpoint_GetCommunicationCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API const char *SEndpoint_GetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext);
PEV_API const char *SEndpoint_GetIoThreadCpusetCfg(SAsyncContext *pAsyncContext);
/* Each non-blank key read from the section (cpuset.enable / cpuset.default honoured); a key
 * absent from the file clears its thread's set, a blank key leaves it. */
PEV_API int32_t SEndpoint_LoadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection,
        const char *pCommunicationCpusetKey, const char *pCallbackThreadCpusetKey, const char *pIoThreadCpusetKey);

/* Hooks; NULL removes one. */
PEV_API int32_t SEndpoint_SetCommThreadWaitOnMsgFunc(SAsyncContext *pAsyncContext, SAsyncWaitOnMsgFunc fnWaitOnMsg,
        SAsyncWaitOnGroupMsgFunc fnWaitOnGroupMsg);
PEV_API int32_t SEndpoint_SetCommThreadMsgLoopImpl(SAsyncContext *pAsyncContext,
        SAsyncThreadImplFunc fnChannelMsgLoopImpl, SAsyncThreadImplFunc fnGroupMsgLoopImpl);
PEV_API int32_t SEndpoint_SetCallbackThreadImplement(SAsyncContext *pAsyncContext,
        SAsyncThreadImplFunc fnCallbackThreadMain);
PEV_API int32_t SEndpoint_SetIoThreadImplement(SAsyncContext *pAsyncContext, SAsyncThreadImplFunc fnIoThreadMain);
PEV_API int32_t SEndpoint_SetOnCommunicationThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API int32_t SEndpoint_SetOnCallbackThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);
PEV_API int32_t SEndpoint_SetOnIoThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams);

/* The output thread's configuration. Paths other than "stdout" / "stderr" must be writable (an
 * existing file opens for writing, a new one can be made in its folder); they are stored
 * trimmed, at most 255 characters. */
PEV_API int32_t SEndpoint_SetIoThreadCfg(SAsyncContext *pAsyncContext, int32_t enable, int32_t isOutputSimplify,
        int32_t isAppendMode, int32_t isIoThreadBusyPollAble, int32_t dataOutputFormat, const char *pDataOutputPath,
        const char *pStatsOutputPath);
PEV_API SAsyncIoThreadCfg *SEndpoint_GetIoThreadCfg(SAsyncContext *pAsyncContext);
/* Replaces the whole configuration with the section's "ioThread." keys (a missing key: off, -1, empty). */
PEV_API int32_t SEndpoint_LoadIoThreadCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection);

/* Queue figures: momentary values read without a lock; 0 without queue. */
PEV_API int64_t SEndpoint_GetAsyncQueueLength(SAsyncContext *pAsyncContext);
PEV_API int64_t SEndpoint_GetAsyncQueueDataAreaSize(SAsyncContext *pAsyncContext);
PEV_API int64_t SEndpoint_GetAsyncQueueTotalCount(SAsyncContext *pAsyncContext);
PEV_API int64_t SEndpoint_GetAsyncQueueTotalPicked(SAsyncContext *pAsyncContext);
PEV_API int64_t SEndpoint_GetAsyncQueueRemainingCount(SAsyncContext *pAsyncContext);

/*
 * Start and stop. The start checks the channels (one protocol for all), logs them on in the
 * caller's thread when pre-connection is on (then fnOnPreconnected, which may be NULL, runs),
 * and starts the threads "CommThread", "CbThread" (callback body installed and callback able)
 * and "IoThread" (output body installed and enabled). TRUE / FALSE. A context whose earlier
 * threads have not all ended is refused.
 */
PEV_API int32_t SEndpoint_Start2(SAsyncContext *pAsyncContext, SAsyncOnPreconnectedFunc fnOnPreconnected,
        void *pParams);
PEV_API int32_t SEndpoint_Start(SAsyncContext *pAsyncContext);
/* Asks every thread to end, shuts the sockets down, waits about 5 s for the communication
 * thread and 5 s more for the others. SEndpoint_IsAllTerminated tells whether they ended. */
PEV_API void SEndpoint_Stop(SAsyncContext *pAsyncContext);

/* Channels. A channelType of 0 or less matches every channel in the lookups and walks. */
PEV_API SAsyncChannel *SEndpoint_AddChannel(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag, const SRemoteCfg *pRemoteCfg, int32_t defaultClusterType,
        SOnMsgCallback fnOnMsg, void *pOnMsgParams,
        SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams,
        SAsyncOnChannelEventFunc fnAddinOnConnect, void *pAddinOnConnectParams,
        SAsyncOnChannelEventFunc fnAddinOnDisconnect, void *pAddinOnDisconnectParams,
        SAsyncOnTimeoutFunc fnOnTimeout, void *pOnTimeoutParams,
        SLogonWithConnectedCallback fnLogonWithConnected, const void *pExtChannelCfg, int32_t extChannelCfgSize);
PEV_API SAsyncChannel *SEndpoint_AddChannelFromFile(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag, const char *pCfgFile, const char *pCfgSection, const char *pAddrKey,
        SParseExtCfgCallback fnCfgParser, void *pCfgParserParams, int32_t defaultClusterType,
        SOnMsgCallback fnOnMsg, void *pOnMsgParams,
        SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams,
        SAsyncOnChannelEventFunc fnAddinOnConnect, void *pAddinOnConnectParams,
        SAsyncOnChannelEventFunc fnAddinOnDisconnect, void *pAddinOnDisconnectParams,
        SAsyncOnTimeoutFunc fnOnTimeout, void *pOnTimeoutParams,
        SLogonWithConnectedCallback fnLogonWithConnected, const void *pExtChannelCfg, int32_t extChannelCfgSize);
PEV_API int32_t SEndpoint_GetChannelCount(SAsyncContext *pAsyncContext);
PEV_API int32_t SEndpoint_GetConnectedChannelCount(SAsyncContext *pAsyncContext);
/* index < 0: the first match; INT32_MAX: the last match; else that slot when it matches. */
PEV_API SAsyncChannel *SEndpoint_GetChannel(SAsyncContext *pAsyncContext, int32_t channelType, int32_t index);
PEV_API SAsyncChannel *SEndpoint_GetChannelByTag(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag);
PEV_API int32_t SEndpoint_IsChannelConnected(SAsyncChannel *pAsyncChannel);
PEV_API SAsyncChannelCfg *SEndpoint_GetChannelCfg(SAsyncChannel *pAsyncChannel);
PEV_API void *SEndpoint_GetChannelExtCfg(SAsyncChannel *pAsyncChannel);
/* The number of matching channels, or the first negative result of fn. */
PEV_API int32_t SEndpoint_ForeachChannel(SAsyncContext *pAsyncContext, int32_t channelType,
        SAsyncForeachChannelFunc fn, void *pParams);
PEV_API int32_t SEndpoint_ForeachChannel2(SAsyncContext *pAsyncContext, int32_t channelType,
        SAsyncForeachChannelFunc2 fn, void *pParams1, void *pParams2);
PEV_API int32_t SEndpoint_ForeachChannel3(SAsyncContext *pAsyncContext, int32_t channelType,
        SAsyncForeachChannelFunc3 fn, void *pParams1, void *pParams2, void *pParams3);
/* The observer's socket is shut down whenever the channel disconnects. TRUE / FALSE. */
PEV_API int32_t SEndpoint_RegisterSymbioticSession(SAsyncChannel *pAsyncChannel, SSessionInfo *pObserverSession);

/*
 * The channel's send lock. A sender locks, checks that the channel is ready
 * (SEndpoint_IsChannelConnected), writes, and unlocks; the endpoint never closes the channel's
 * socket while the lock is held. 0, or a negative errno value.
 */
PEV_API int32_t SEndpoint_LockChannelSend(SAsyncChannel *pAsyncChannel);
PEV_API int32_t SEndpoint_UnlockChannelSend(SAsyncChannel *pAsyncChannel);

/* The communication thread's steps (for the APIs' own loops). */
PEV_API int32_t __SEndpoint_OnConnect(SSessionInfo *pSessionInfo, SAsyncChannel *pAsyncChannel);
PEV_API int32_t __SEndpoint_OnDisconnect(SSessionInfo *pSessionInfo, SAsyncContext *pAsyncContext);
PEV_API int32_t __SEndpoint_RemoveGroupChannel(SAsyncContext *pAsyncContext, SSessionInfo *pSessionInfo);
/* 0 no channel waiting, 11 a non-blocking connection still pending, < 0 abort the loop. */
PEV_API int32_t __SEndpoint_ReconnectChannels(SAsyncContext *pAsyncContext);
/* 0 alive, -110 timed out. */
PEV_API int32_t __SEndpoint_OnTimeout(SSessionInfo *pSessionInfo, SAsyncTimeoutArgs *pTimeoutArgs);
/* 0 alive or timed out and removed; < 0 when the removal's disconnect callbacks failed. */
PEV_API int32_t __SEndpoint_OnGroupTimeout(SSessionInfo *pSessionInfo, SAsyncTimeoutArgs *pTimeoutArgs);

/* Bodies of the communication thread (one channel; a channel group): 0 after a stop, -1 after a failure. */
PEV_API int32_t _SEndpoint_CommChannelMain(SAsyncContext *pAsyncContext);
PEV_API int32_t _SEndpoint_CommGroupMain(SAsyncContext *pAsyncContext);
/* The loops that run when the API installs none: 0 stopped; the channel loop 1 reconnect; the
 * group loop -1 failure; -22 bad context or no receive function. */
PEV_API int32_t _SEndpoint_DefaultCommChannelMsgLoop(SAsyncContext *pAsyncContext);
PEV_API int32_t _SEndpoint_DefaultCommGroupMsgLoop(SAsyncContext *pAsyncContext);
PEV_API int32_t _SEndpoint_DefaultChannelMsgHandler(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead,
        void *pMsgBody, void *pAsyncChannel);
PEV_API int32_t _SEndpoint_DefaultGroupMsgHandler(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead,
        void *pMsgBody, void *ppLastSession);
/* The three thread functions (the start creates them detached): 0 after a stop, -1 after a failure. */
PEV_API int64_t _SEndpoint_CommunicationThreadMain(SAsyncContext *pAsyncContext);
PEV_API int64_t _SEndpoint_CallbackThreadMain(SAsyncContext *pAsyncContext);
PEV_API int64_t _SEndpoint_IoThreadMain(SAsyncContext *pAsyncContext);
/* The stop's and release's foreach step: isConnected 0 and the socket shut down; 0. */
PEV_API int32_t _SEndpoint_OnShutdownChannel(SAsyncChannel *pAsyncChannel, void *pParams);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_ENDPOINT_NUV_GENERAL_ENDPOINT_H */
