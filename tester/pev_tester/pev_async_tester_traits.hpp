// The order API as the asynchronous testers' templates see it (common/async_tester.hpp).
#ifndef PEV_TESTER_PEV_TESTER_PEV_ASYNC_TESTER_TRAITS_HPP
#define PEV_TESTER_PEV_TESTER_PEV_ASYNC_TESTER_TRAITS_HPP

#include <cstdint>

#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_async_api.h"

// Compile-time adapter: the asynchronous testers' templates take this struct as their parameter
// and call the API by the names given here. It holds no state and is used without an object. The
// methods hand their arguments on in the same order and return the result unchanged, so error
// codes and errno are those of the API. A method renamed here breaks the templates that call it.
struct PevAsyncTesterTraits {
    // Gives the API's own subscription struct a neutral name, so that the signatures below read
    // the same whatever API stands behind them.
    typedef PevApiSubscribeInfo Subscribe;
    // Follows the API's default section name, while the next constant is spelled out and has to be
    // kept in step with the configuration files by hand.
    static constexpr const char *kClientSection = PEV_API_CFG_DEFAULT_SECTION;
    static constexpr const char *kAsyncApiSection = "pev_client.async_api";

    // Four strings in a row: the compiler will not notice if two sections are swapped, so keep
    // file, logger, async API, CPU set.
    static SAsyncContext *CreateContext2(const char *pCfgFile, const char *pLoggerSection,
            const char *pAsyncApiSection, const char *pCpusetSection) {
        return PevAsyncApi_CreateContext2(pCfgFile, pLoggerSection, pAsyncApiSection, pCpusetSection);
    }
    static int32_t IsChannelConnected(SAsyncChannel *pChannel) {
        return PevAsyncApi_IsChannelConnected(pChannel);
    }

    // Each callback is followed by its own parameter pointer. The connect and disconnect callbacks
    // have the same type, so exchanging them would compile without a warning.
    static SAsyncChannel *AddChannel(SAsyncContext *pContext, int32_t channelType, const char *pTag,
            const SRemoteCfg *pRemoteCfg, const Subscribe *pSubscribe, SOnMsgCallback fnOnMsg, void *pOnMsgParams,
            SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams, SAsyncOnChannelEventFunc fnOnDisconnect,
            void *pOnDisconnectParams) {
        return PevAsyncApi_AddChannel(pContext, channelType, pTag, pRemoteCfg, pSubscribe, fnOnMsg, pOnMsgParams,
                fnOnConnect, pOnConnectParams, fnOnDisconnect, pOnDisconnectParams);
    }
    // Its two output structs have the types that AddChannel takes as const input, so a parsed
    // section can be handed straight on.
    static int32_t ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
            SRemoteCfg *pRemoteCfg, Subscribe *pSubscribe, int32_t isAddrRequired) {
        return PevApi_ParseConfigFromFile2(pCfgFile, pSection, pAddrKey, pRemoteCfg, pSubscribe, isAddrRequired);
    }
    // The pointer is not const: a caller can change the channel's subscription through it.
    static Subscribe *GetChannelSubscribeCfg(SAsyncChannel *pChannel) {
        return PevAsyncApi_GetChannelSubscribeCfg(pChannel);
    }
    static int32_t GetChannelCount(SAsyncContext *pContext) {
        return PevAsyncApi_GetChannelCount(pContext);
    }
    // Every channel type: order and report channels alike.
    static int32_t ForeachChannel(SAsyncContext *pContext, SAsyncForeachChannelFunc fn, void *pParams) {
        return PevAsyncApi_ForeachChannel(pContext, 0, fn, pParams);
    }
    static int32_t IsRunning(SAsyncContext *pContext) {
        return PevAsyncApi_IsRunning(pContext);
    }
    static int32_t SendHeartbeat(SAsyncChannel *pChannel) {
        return PevAsyncApi_SendHeartbeat(pChannel);
    }
    static int32_t SendTestReq(SAsyncChannel *pChannel, const char *pTestReqId, int32_t size) {
        return PevAsyncApi_SendTestReq(pChannel, pTestReqId, size);
    }
    static int32_t Start(SAsyncContext *pContext) {
        return PevAsyncApi_Start(pContext);
    }
    static void Stop(SAsyncContext *pContext) {
        PevAsyncApi_Stop(pContext);
    }
    // Ends the context's life; neither the context pointer nor a channel pointer taken from it may
    // be used afterwards.
    static void ReleaseContext(SAsyncContext *pContext) {
        PevAsyncApi_ReleaseContext(pContext);
    }
    static int32_t SetPreconnectAble(SAsyncContext *pContext, int32_t flag) {
        return PevAsyncApi_SetPreconnectAble(pContext, flag);
    }
    // The flag is an int8_t here although the getter below returns int32_t. A wider argument is
    // narrowed without notice, so 256 would arrive as 0.
    static int32_t SetTakeoverStartThreadFlag(SAsyncContext *pContext, int8_t flag) {
        return PevAsyncApi_SetTakeoverStartThreadFlag(pContext, flag);
    }
    static int32_t GetTakeoverStartThreadFlag(SAsyncContext *pContext) {
        return PevAsyncApi_GetTakeoverStartThreadFlag(pContext);
    }
    static SAsyncIoThreadCfg *GetIoThreadCfg(SAsyncContext *pContext) {
        return PevAsyncApi_GetIoThreadCfg(pContext);
    }
    // Three integers and two paths stand side by side: enable, simplify and format, then the data
    // path before the statistics path.
    static int32_t SetIoThreadCfg(SAsyncContext *pContext, int32_t enable, int32_t isOutputSimplify,
            int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath) {
        return PevAsyncApi_SetIoThreadCfg(pContext, enable, isOutputSimplify, dataOutputFormat, pDataOutputPath,
                pStatsOutputPath);
    }
    // This setter and the five after it work on a session, not on a channel, so a caller that
    // holds a channel has to pass that channel's session.
    static int32_t SetAssignedClientDriverType(SSessionInfo *pSession, int32_t value) {
        return __PevApi_SetAssignedClientDriverType(pSession, value);
    }
    static int32_t SetAssignedClientIp(SSessionInfo *pSession, const char *pText) {
        return __PevApi_SetAssignedClientIp(pSession, pText);
    }
    static int32_t SetAssignedClientMac(SSessionInfo *pSession, const char *pText) {
        return __PevApi_SetAssignedClientMac(pSession, pText);
    }
    static int32_t SetAssignedClientDriverId(SSessionInfo *pSession, const char *pText) {
        return __PevApi_SetAssignedClientDriverId(pSession, pText);
    }
    static int32_t SetAssignedClientInternatIp(SSessionInfo *pSession, const char *pText) {
        return __PevApi_SetAssignedClientInternatIp(pSession, pText);
    }
    static int32_t SetAssignedClientInternatPort(SSessionInfo *pSession, int32_t value) {
        return __PevApi_SetAssignedClientInternatPort(pSession, value);
    }
};

#endif  // PEV_TESTER_PEV_TESTER_PEV_ASYNC_TESTER_TRAITS_HPP
