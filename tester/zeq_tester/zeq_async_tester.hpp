// What the two asynchronous market-data sub-commands (async-tcp and async-udp) share: their
// options (async-udp reads only its own subset), the option loop, the start, and the market-data
// API as the asynchronous testers' templates see it (common/async_tester.hpp).
#ifndef PEV_TESTER_ZEQ_TESTER_ZEQ_ASYNC_TESTER_HPP
#define PEV_TESTER_ZEQ_TESTER_ZEQ_ASYNC_TESTER_HPP

#include <cstdint>
#include <cstdio>

#include "common/async_tester.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_config.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"

struct ZeqAsyncTesterOptions {
    AsyncTesterOptions async;           // senders, context flags, assigned identity (async-tcp's)
    AsyncTesterIoOptions io;            // output thread; statistics to standard output unless -O
    int32_t msgCount = 0;               // 0 or less: no limit
    int32_t concurCnt = 0;              // channels; 0 or less taken as 1
    int32_t resubscribeInterval = 0;    // ms; 0: no resubscription
    bool isStop = false;

    ZeqAsyncTesterOptions() {
        snprintf(io.statsPath, sizeof(io.statsPath), "%s", "stdout");
    }
};

// Parses the options of async-tcp (isTcp) or async-udp; 0 or -22 after the message.
int32_t ZeqAsyncTester_ParseOptions(int32_t argc, char **argv, bool isTcp, ZeqAsyncTesterOptions &opts,
        void (*fnUsage)(void));

// The start of both sub-commands: the options, the sub-system's environment (-14 when it cannot
// be opened), --stop, else the logger (TesterHome_StartLogger: -1 or -14 when it cannot start)
// and the run.
int32_t ZeqAsyncTester_Start(int32_t argc, char **argv, bool isTcp, const char *pSubsys, void (*fnUsage)(void),
        int32_t (*fnDoTest)(const ZeqAsyncTesterOptions &opts));

// The message limit of -n: one more than the count (in 64 bits, so that the largest count does
// not wrap), or -1 for none.
int64_t ZeqAsyncTester_MsgLimit(int32_t msgCount);

// The market-data API for the templates; it has one channel type per context, so AddChannel
// ignores the type.
struct ZeqAsyncTesterTraits {
    typedef ZeqApiSubscribeInfo Subscribe;
    static constexpr const char *kClientSection = ZEQ_API_CFG_DEFAULT_SECTION;
    static constexpr const char *kAsyncApiSection = "zeq_client.async_api";

    static SAsyncContext *CreateContext2(const char *pCfgFile, const char *pLoggerSection,
            const char *pAsyncApiSection, const char *pCpusetSection) {
        return ZeqAsyncApi_CreateContext2(pCfgFile, pLoggerSection, pAsyncApiSection, pCpusetSection);
    }
    static int32_t IsChannelConnected(SAsyncChannel *pChannel) {
        return ZeqAsyncApi_IsChannelConnected(pChannel);
    }

    static SAsyncChannel *AddChannel(SAsyncContext *pContext, int32_t channelType, const char *pTag,
            const SRemoteCfg *pRemoteCfg, const Subscribe *pSubscribe, SOnMsgCallback fnOnMsg, void *pOnMsgParams,
            SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams, SAsyncOnChannelEventFunc fnOnDisconnect,
            void *pOnDisconnectParams) {
        (void) channelType;
        return ZeqAsyncApi_AddChannel(pContext, pTag, pRemoteCfg, pSubscribe, fnOnMsg, pOnMsgParams, fnOnConnect,
                pOnConnectParams, fnOnDisconnect, pOnDisconnectParams);
    }
    static int32_t ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
            SRemoteCfg *pRemoteCfg, Subscribe *pSubscribe, int32_t isAddrRequired) {
        return ZeqApi_ParseConfigFromFile2(pCfgFile, pSection, pAddrKey, pRemoteCfg, pSubscribe, isAddrRequired);
    }
    static Subscribe *GetChannelSubscribeCfg(SAsyncChannel *pChannel) {
        return ZeqAsyncApi_GetChannelSubscribeCfg(pChannel);
    }
    static int32_t GetChannelCount(SAsyncContext *pContext) {
        return ZeqAsyncApi_GetChannelCount(pContext);
    }
    static int32_t ForeachChannel(SAsyncContext *pContext, SAsyncForeachChannelFunc fn, void *pParams) {
        return ZeqAsyncApi_ForeachChannel(pContext, fn, pParams);
    }
    static int32_t IsRunning(SAsyncContext *pContext) {
        return ZeqAsyncApi_IsRunning(pContext);
    }
    static int32_t SendHeartbeat(SAsyncChannel *pChannel) {
        return ZeqAsyncApi_SendHeartbeat(pChannel);
    }
    static int32_t SendTestReq(SAsyncChannel *pChannel, const char *pTestReqId, int32_t size) {
        return ZeqAsyncApi_SendTestReq(pChannel, pTestReqId, size);
    }
    static int32_t Start(SAsyncContext *pContext) {
        return ZeqAsyncApi_Start(pContext);
    }
    static void Stop(SAsyncContext *pContext) {
        ZeqAsyncApi_Stop(pContext);
    }
    static void ReleaseContext(SAsyncContext *pContext) {
        ZeqAsyncApi_ReleaseContext(pContext);
    }
    static int32_t SetPreconnectAble(SAsyncContext *pContext, int32_t flag) {
        return ZeqAsyncApi_SetPreconnectAble(pContext, flag);
    }
    static int32_t SetTakeoverStartThreadFlag(SAsyncContext *pContext, int8_t flag) {
        return ZeqAsyncApi_SetTakeoverStartThreadFlag(pContext, flag);
    }
    static int32_t GetTakeoverStartThreadFlag(SAsyncContext *pContext) {
        return ZeqAsyncApi_GetTakeoverStartThreadFlag(pContext);
    }
    static SAsyncIoThreadCfg *GetIoThreadCfg(SAsyncContext *pContext) {
        return ZeqAsyncApi_GetIoThreadCfg(pContext);
    }
    static int32_t SetIoThreadCfg(SAsyncContext *pContext, int32_t enable, int32_t isOutputSimplify,
            int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath) {
        return ZeqAsyncApi_SetIoThreadCfg(pContext, enable, isOutputSimplify, dataOutputFormat, pDataOutputPath,
                pStatsOutputPath);
    }
    static int32_t SetAssignedClientDriverType(SSessionInfo *pSession, int32_t value) {
        return __ZeqApi_SetAssignedClientDriverType(pSession, value);
    }
    static int32_t SetAssignedClientIp(SSessionInfo *pSession, const char *pText) {
        return __ZeqApi_SetAssignedClientIp(pSession, pText);
    }
    static int32_t SetAssignedClientMac(SSessionInfo *pSession, const char *pText) {
        return __ZeqApi_SetAssignedClientMac(pSession, pText);
    }
    static int32_t SetAssignedClientDriverId(SSessionInfo *pSession, const char *pText) {
        return __ZeqApi_SetAssignedClientDriverId(pSession, pText);
    }
    static int32_t SetAssignedClientInternatIp(SSessionInfo *pSession, const char *pText) {
        return __ZeqApi_SetAssignedClientInternatIp(pSession, pText);
    }
    static int32_t SetAssignedClientInternatPort(SSessionInfo *pSession, int32_t value) {
        return __ZeqApi_SetAssignedClientInternatPort(pSession, value);
    }
};

#endif  // PEV_TESTER_ZEQ_TESTER_ZEQ_ASYNC_TESTER_HPP
