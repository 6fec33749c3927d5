// Market-data channels of an asynchronous context: registration, lookups, heartbeats and test
// requests, and the connect and disconnect steps the endpoint runs for every channel.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_app_info.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_config.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_async_api_internal.hpp"
#include "zeq_api/zeq_async_api_send.hpp"
#include "zeq_api/zeq_channel_stats.hpp"

namespace pev::zeq::async {

using pev::async::channelStateOf;
using pev::async::ChannelPlace;
using pev::async::ChannelSendLock;
using pev::async::isCompleteChannel;
using pev::async::placeOf;

// Guards the entry points that go on to read the channel's session and configuration. pWhat opens
// the log line, so a caller's bad argument and an internal inconsistency read differently; both
// leave EINVAL.
bool checkChannel(const char *pFunction, const char *pWhat, const SAsyncChannel *pAsyncChannel) {
    if (likely(isCompleteChannel(pAsyncChannel))) {
        return true;
    }
    // The channel itself may be null, so each of its members is read only behind a test.
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "%s! pAsyncChannel[%p], pSessionInfo[%p], pChannelCfg[%p], pContext[%p]",
            pWhat, static_cast<const void *>(pAsyncChannel),
            pAsyncChannel ? static_cast<const void *>(pAsyncChannel->pSessionInfo) : nullptr,
            pAsyncChannel ? static_cast<const void *>(pAsyncChannel->pChannelCfg) : nullptr,
            pAsyncChannel ? static_cast<const void *>(pAsyncChannel->pContext) : nullptr);
    zeqSetLastError(EINVAL);
    return false;
}

// Sends the request when the channel has reached at least minState. Returns 0 on failure and the
// send's own result otherwise; the callers take nonzero for success.
int32_t subscribeTcpLocked(const char *pFunction, SAsyncChannel *pAsyncChannel, uint8_t minState,
        const ZeqMktDataRequestReq *pMktDataRequestReq, const ZeqMktDataRequestEntry *pEntries) {
    // Held to the end of the function, so the state test and the sending form one step and no
    // other sender that takes this lock can write in between.
    ChannelSendLock lock(pAsyncChannel);
    if (lock.result() < 0) {
        copyEndpointError();
        return 0;
    }
    // Read after the lock is taken: a state read earlier could be outdated by the time a wait for
    // the lock ends.
    const uint8_t state = channelStateOf(pAsyncChannel);
    if (unlikely(state < minState)) {
        const ChannelPlace place = placeOf(pAsyncChannel, state);
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Channel is disconnected! server[%s:%d], socketFd[%lld], "
                "isConnected[%d]", place.addr, place.port, place.socketFd, state);
        zeqSetLastError(EPIPE);
        return 0;
    }
    return ZeqApi_SubscribeMarketData(pAsyncChannel->pSessionInfo, pMktDataRequestReq, pEntries);
}

}  // namespace pev::zeq::async

namespace {

using namespace pev::zeq::async;
using pev::async::channelStateOf;
using pev::async::ChannelPlace;
using pev::async::ChannelSendLock;
using pev::async::placeOf;

// Passed as minState it lets even a channel marked down through. The connect step needs that,
// since it works on a connected session whose channel may not have been marked ready yet.
constexpr uint8_t kAnyState = SENDPOINT_CHANNEL_DOWN;

// Subscribes all securities of both exchanges, replacing, with every data type.
ZeqMktDataRequestReq defaultSubscribeHead() {
    // Zeroing first matters: fields not set below stay 0, among them subSecurityCnt, so the head
    // stands alone and no entries are expected after it.
    ZeqMktDataRequestReq head = {};
    head.subMode = ZEQ_SUB_MODE_SET;
    head.sseStockFlag = head.sseIndexFlag = head.sseOptionFlag = 1;
    head.szseStockFlag = head.szseIndexFlag = head.szseOptionFlag = 1;
    head.tickRebuildFlag = 1;
    return head;
}

// For log lines; a channel without a configuration gives an empty text.
const char *tagOf(const SAsyncChannel *pAsyncChannel) {
    return pAsyncChannel->pChannelCfg ? pAsyncChannel->pChannelCfg->channelTag : "";
}

// Sets the error and yields the null result in one expression, so a refusal can't leave without
// its reason.
SAsyncChannel *refuseAdd(int32_t err) {
    pev::zeqSetLastError(err);
    return nullptr;
}

// The remote configuration's channel type, 0 (logged) when it does not pass.
int32_t channelTypeOf(SAsyncContext *pAsyncContext, const SRemoteCfg &remoteCfg) {
    const SSocketProtocolInfo *pProtocol = nullptr;
    if (!SGeneralClient_IsValidRemoteCfg2(&remoteCfg, &pProtocol) || !pProtocol) {
        SLOG_ERROR("Invalid remote address config! channelCount[%d], remoteCfg.addrCnt[%d], remoteCfg.addr0.uri[%s]",
                pev::endpoint::channelCountOf(pAsyncContext), remoteCfg.addrCnt, remoteCfg.addrList[0].uri);
        // The callers test for 0, which works as long as neither channel type constant has that
        // value.
        return 0;
    }
    // Protocol types 2 and 3 count as UDP; every other one the checker accepts is treated as TCP.
    const bool isUdp = pProtocol->protocolType == 2 || pProtocol->protocolType == 3;
    return isUdp ? ZEQ_CHANNEL_TYPE_UDP : ZEQ_CHANNEL_TYPE_TCP;
}

// True when every channel already added has the type.
bool isSameType(SAsyncContext *pAsyncContext, const SRemoteCfg &remoteCfg, int32_t channelType) {
    // With no channel added yet the loop doesn't run and any type passes, so the first channel
    // fixes the type for the whole context. After a TCP channel a UDP one is refused, and the
    // reverse.
    const int32_t count = pev::endpoint::channelCountOf(pAsyncContext);
    for (int32_t i = 0; i < count; ++i) {
        const SAsyncChannel *pPrev = pev::endpoint::channelAt(pAsyncContext, i);
        // A channel without a configuration counts as type 0, which matches neither type and so
        // leads to a refusal.
        const int32_t prevType = pPrev->pChannelCfg ? pPrev->pChannelCfg->channelType : 0;
        if (prevType != channelType) {
            SLOG_ERROR("Conflict remote address protocol! channelCount[%d], remoteCfg.addrCnt[%d], "
                    "remoteCfg.addr0.uri[%s], channelType[%d], prevChannelType[%d], prevIdx[%d]", count,
                    remoteCfg.addrCnt, remoteCfg.addrList[0].uri, channelType, prevType, i);
            return false;
        }
    }
    return true;
}

// The connect step of a channel: its subscription configuration sent (TCP) or applied to its local
// list (filterable multicast). 0, 11 to retry, or a negative errno.
int32_t subscribeOnConnect(const char *pFunction, SAsyncChannel *pAsyncChannel, bool isDefault) {
    const char *pTag = tagOf(pAsyncChannel);
    // Checked only for the public callback, which a caller may run at any time. The internal step
    // skips it because the channel may still be marked down while that step runs.
    if (isDefault && channelStateOf(pAsyncChannel) == SENDPOINT_CHANNEL_DOWN) {
        const ChannelPlace place = placeOf(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Channel status is not connected! server[%s:%d], socketFd[%lld], "
                "channelTag[%s], isConnected[%d]", place.addr, place.port, place.socketFd, pTag,
                SENDPOINT_CHANNEL_DOWN);
        pev::zeqSetLastError(EPIPE);
        // 11 is EAGAIN on Linux. As a positive value it asks for another try, unlike the negative
        // errnos below, which report a lasting error.
        return 11;
    }
    // The communication thread runs this step on a connected session of its own.
    SSessionInfo *pSession = pAsyncChannel->pSessionInfo;
    const SSocketChannelInfo &ch = pSession->channelInfo;
    const long long fd = static_cast<long long>(pSession->socketFd);
    // The channel's extension holds the subscription given when it was added, so every reconnect
    // sends the same one again without the caller's help.
    ZeqAsyncApiChannelExt *pExt = channelExtOf(pAsyncChannel);
    if (unlikely(!pExt)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Illegal extended subscribe info! pAsyncChannel[%p], pContext[%p], channelIndex[%d]",
                static_cast<void *>(pAsyncChannel), static_cast<void *>(pAsyncChannel->pContext),
                pAsyncChannel->channelIndex);
        pev::zeqSetLastError(EFAULT);
        return -EFAULT;
    }
    const ZeqMktDataRequestReq *pHead = &pExt->subscribeInfo.head;
    // A head that counts no securities goes with a null list instead of a pointer to unused
    // entries.
    const ZeqMktDataRequestEntry *pEntries = pExt->subscribeInfo.head.subSecurityCnt > 0
            ? pExt->subscribeInfo.entries : nullptr;
    const int32_t type = pAsyncChannel->pChannelCfg->channelType;
    if (type == ZEQ_CHANNEL_TYPE_TCP) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_INFO, "TCP channel connected, subscribe market data by default. "
                "server[%s:%d], socketFd[%lld], channelTag[%s]", ch.remoteAddr, ch.remotePort, fd, pTag);
        // The public callback takes the public function with its usual checks. The internal step
        // goes through subscribeTcpLocked with kAnyState, because a demand for a ready channel
        // could refuse the very request that belongs to connecting.
        const int32_t ok = isDefault ? ZeqAsyncApi_SubscribeMarketData(pAsyncChannel, pHead, pEntries)
                : subscribeTcpLocked(pFunction, pAsyncChannel, kAnyState, pHead, pEntries);
        if (!ok) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Send market data request failure, will retry! "
                    "server[%s:%d], socketFd[%lld], channelTag[%s]", ch.remoteAddr, ch.remotePort, fd, pTag);
            return 11;
        }
        return 0;
    }
    if (type == ZEQ_CHANNEL_TYPE_UDP) {
        const ZeqAsyncApiContextExt *pCtxExt = extOf(pAsyncChannel->pContext);
        // Without local filtering there is nothing to apply: the group's data arrives anyway, so
        // the step ends in success and the stored subscription isn't used.
        if (!pCtxExt || !pev::endpoint::loadAcquire(pCtxExt->isUdpFilterable)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_INFO, "UDP channel connected. server[%s:%d], socketFd[%lld], "
                    "channelTag[%s], isUdpFilterable[No]", ch.remoteAddr, ch.remotePort, fd, pTag);
            return 0;
        }
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_INFO, "UDP channel connected, subscribe market data by default. "
                "server[%s:%d], socketFd[%lld], channelTag[%s], isUdpFilterable[Yes]", ch.remoteAddr, ch.remotePort,
                fd, pTag);
        // Both callers use the public function here, since no request goes to a server; the
        // subscription only changes the channel's local list.
        if (!ZeqAsyncApi_SubscribeMarketData(pAsyncChannel, pHead, pEntries)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Local subscribe failure, will retry! server[%s:%d], "
                    "socketFd[%lld], channelTag[%s]", ch.remoteAddr, ch.remotePort, fd, pTag);
            return 11;
        }
        return 0;
    }
    // Reached only by a type that is neither TCP nor UDP. Trying again can't change the type,
    // hence a negative errno and not 11.
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid channel type! channelTag[%s], channelType[%d / %d]", pTag,
            type, pSession->channelType);
    pev::zeqSetLastError(EINVAL);
    return -EINVAL;
}

// The checks of a heartbeat or test request; true when it may be written (the lock held).
bool isReadyTcp(const char *pFunction, SAsyncChannel *pAsyncChannel) {
    const uint8_t state = channelStateOf(pAsyncChannel);
    // Stricter than the connect step: these messages need a channel that is fully ready, so they
    // can't slip in ahead of its opening exchange.
    if (state < SENDPOINT_CHANNEL_READY) {
        const ChannelPlace place = placeOf(pAsyncChannel, state);
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Channel status is not ready! server[%s:%d], socketFd[%lld], "
                "channelTag[%s], isConnected[%d]", place.addr, place.port, place.socketFd, tagOf(pAsyncChannel), state);
        pev::zeqSetLastError(EPIPE);
        return false;
    }
    const SSocketChannelInfo &ch = pAsyncChannel->pSessionInfo->channelInfo;
    // Heartbeats and test requests need a peer to write to, which a multicast receiver lacks. The
    // error is EPERM, to tell this from the EPIPE of a channel that isn't ready.
    if (pAsyncChannel->pChannelCfg->channelType == ZEQ_CHANNEL_TYPE_UDP) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Not applicable to UDP channel! server[%s:%d], channelType[%d]",
                ch.remoteAddr, ch.remotePort, pAsyncChannel->pChannelCfg->channelType);
        pev::zeqSetLastError(EPERM);
        return false;
    }
    return true;
}

// The frame shared by heartbeats and test requests: the channel check, the lock, the readiness
// check and then the given send, whose result is returned. Each earlier failure gives 0 with the
// last error set.
template <class Send>
int32_t sendCtrl(const char *pFunction, SAsyncChannel *pAsyncChannel, Send &&send) {
    // Has to precede the lock, which works on the channel and so needs a complete one.
    if (!checkChannel(pFunction, "Invalid params", pAsyncChannel)) {
        return 0;
    }
    ChannelSendLock lock(pAsyncChannel);
    if (lock.result() < 0) {
        copyEndpointError();
        return 0;
    }
    if (!isReadyTcp(pFunction, pAsyncChannel)) {
        return 0;
    }
    // Runs while the lock is still held; it is released only when the function has returned.
    return send(pAsyncChannel->pSessionInfo);
}

}  // namespace

extern "C" {

// Validates everything before the endpoint is touched, so a refused argument leaves the context as
// it was. The order then matters: the type comes from the copied configuration, is compared with
// the channels already present, and decides the cluster type and the function run after
// connecting.
SAsyncChannel *ZeqAsyncApi_AddChannel(SAsyncContext *pAsyncContext, const char *pChannelTag,
        const SRemoteCfg *pRemoteCfg, const ZeqApiSubscribeInfo *pSubscribeCfg, SOnMsgCallback fnOnMsg,
        void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams) {
    if (unlikely(!pev::endpoint::isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(pev::endpoint::loadAcquire(pAsyncContext->pInternalRefs))
                              : nullptr);
        return refuseAdd(EINVAL);
    }
    if (unlikely(!pRemoteCfg)) {
        SLOG_ERROR("Invalid params, RemoteCfg cannot be NULL! pRemoteCfg[%p]", static_cast<const void *>(pRemoteCfg));
        return refuseAdd(EINVAL);
    }
    if (unlikely(!fnOnMsg)) {
        SLOG_ERROR("Invalid params, OnMsg callback function cannot be NULL! fnOnMsg[%p]",
                reinterpret_cast<void *>(fnOnMsg));
        return refuseAdd(EINVAL);
    }
    // The record is large; a copy on the heap keeps the caller's thread stack small.
    std::unique_ptr<SRemoteCfg> remoteCfg(new (std::nothrow) SRemoteCfg(*pRemoteCfg));
    if (!remoteCfg) {
        return refuseAdd(ENOMEM);
    }
    const int32_t channelType = channelTypeOf(pAsyncContext, *remoteCfg);
    if (channelType == 0) {
        return refuseAdd(EINVAL);
    }
    if (channelType == ZEQ_CHANNEL_TYPE_UDP) {
        // Any member of a multicast group will do.
        remoteCfg->clusterType = 2;
    }
    // One context serves either TCP or UDP channels, never both.
    if (!isSameType(pAsyncContext, *remoteCfg, channelType)) {
        return refuseAdd(EINVAL);
    }
    // A configuration beyond the buffer's 4,000 entries is refused whole: cutting it would
    // subscribe less than the caller asked for without a word.
    if (pSubscribeCfg && (pSubscribeCfg->head.subSecurityCnt < 0
                || pSubscribeCfg->head.subSecurityCnt > ZEQ_ASYNC_API_MAX_SUBSCRIBE_CFG_COUNT)) {
        SLOG_ERROR("Invalid subscribe config! subSecurityCnt[%d]", pSubscribeCfg->head.subSecurityCnt);
        return refuseAdd(EINVAL);
    }
    // Declared at this level because pExtCfg may point to it until the endpoint call below has
    // returned.
    const ZeqMktDataRequestReq defaultHead = defaultSubscribeHead();
    const void *pExtCfg = pSubscribeCfg ? static_cast<const void *>(pSubscribeCfg) : &defaultHead;
    // Counts only the entries in use, not the whole buffer: 3 securities give the head plus 3
    // entries, and no configuration or a count of 0 gives the head alone. The range check above
    // keeps the product positive and within the buffer.
    const int32_t extCfgSize = static_cast<int32_t>(sizeof(ZeqMktDataRequestReq))
            + (pSubscribeCfg ? pSubscribeCfg->head.subSecurityCnt : 0) * static_cast<int32_t>(sizeof(ZeqMktDataRequestEntry));
    // Matches the value set in the copied configuration for UDP; TCP channels get 1 as the
    // default.
    const int32_t defaultClusterType = channelType == ZEQ_CHANNEL_TYPE_UDP ? 2 : 1;
    // The two add-in steps are registered beside the caller's own callbacks and don't replace
    // them. The function after connecting depends on the transport: UDP only prepares the session,
    // while TCP goes through the logon.
    SAsyncChannel *pAsyncChannel = SEndpoint_AddChannel(pAsyncContext, channelType, pChannelTag, remoteCfg.get(),
            defaultClusterType, fnOnMsg, pOnMsgParams, fnOnConnect, pOnConnectParams, fnOnDisconnect,
            pOnDisconnectParams, _ZeqAsyncApi_AddinOnConnect, nullptr, _ZeqAsyncApi_AddinOnDisconnect, nullptr,
            nullptr, nullptr,
            channelType == ZEQ_CHANNEL_TYPE_UDP ? _ZeqAsyncApi_InitUdpChannelAfterConnected
                                                : _ZeqAsyncApi_LogonWithConnectedWrap,
            pExtCfg, extCfgSize);
    if (!pAsyncChannel) {
        copyEndpointError();
        return nullptr;
    }
    // Available only once the channel exists, so the local list is set up after the registration.
    ZeqAsyncApiChannelExt *pExt = channelExtOf(pAsyncChannel);
    if (!pExt || !initChannelExt(pExt)) {
        SLOG_ERROR("Init local subscribe list failure! channelTag[%s], errno[%d]", pChannelTag ? pChannelTag : "NULL",
                errno);
        return refuseAdd(EFAULT);
    }
    // Cleared on success, so an error left by an earlier call in this thread isn't taken for one
    // of this call.
    pev::zeqSetLastError(0);
    return pAsyncChannel;
}

SAsyncChannel *ZeqAsyncApi_AddChannelFromFile(SAsyncContext *pAsyncContext, const char *pChannelTag,
        const char *pCfgFile, const char *pCfgSection, const char *pAddrKey, SOnMsgCallback fnOnMsg,
        void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams) {
    using pev::endpoint::isBlankText;
    using pev::endpoint::textOrNull;
    // All three names are required here, unlike in the loader of the query channel's
    // configuration, which has defaults for the section and the key.
    if (unlikely(!pAsyncContext || isBlankText(pCfgFile) || isBlankText(pCfgSection) || isBlankText(pAddrKey))) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pCfgFile[%s], pCfgSection[%s], pAddrKey[%s]",
                static_cast<void *>(pAsyncContext), textOrNull(pCfgFile), textOrNull(pCfgSection),
                textOrNull(pAddrKey));
        return refuseAdd(EINVAL);
    }
    char path[256] = "";
    // The name is resolved to a path first, and that path is what gets loaded; pCfgFile itself
    // appears only in messages.
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        SLOG_ERROR("Can not found config file! cfgFile[%s], APP_HOME[%s]", pCfgFile, textOrNull(SEnv_GetHome()));
        return refuseAdd(EINVAL);
    }
    // Gathers the three large records so that one allocation and one release cover them, away from
    // the caller's stack.
    struct Parsed {
        SCfgInfo cfg;
        SRemoteCfg remoteCfg;
        ZeqApiSubscribeInfo subscribeInfo;
    };
    // calloc hands the parser zeroed records, in which an unset field reads as 0. Memory from
    // calloc has to go back through free, hence the custom deleter in place of the default delete.
    std::unique_ptr<Parsed, void (*)(Parsed *)> parsed(static_cast<Parsed *>(calloc(1, sizeof(Parsed))),
            [](Parsed *p) { free(p); });
    if (!parsed) {
        return refuseAdd(ENOMEM);
    }
    const int32_t loaded = SCfg_Initialize(&parsed->cfg, path, static_cast<SCfgSourceType>(2));
    if (loaded != 0) {
        SLOG_ERROR("Load config file failure! cfgFile[%s]", path);
        // The result may carry either sign; -2 and 2 both become 2, since the last error is kept
        // positive.
        return refuseAdd(loaded < 0 ? -loaded : loaded);
    }
    // Created only after a successful load, so a failed one isn't released. It is declared after
    // parsed and therefore destroyed before it, which releases the configuration while its memory
    // still exists. Every later return passes through it.
    struct Release {
        SCfgInfo *p;
        ~Release() { SCfg_Release(p); }
    } release{&parsed->cfg};
    if (!ZeqApi_ParseConfigFromBuf(&parsed->cfg, pCfgSection, pAddrKey, &parsed->remoteCfg, &parsed->subscribeInfo,
                1)) {
        SLOG_ERROR("Parse config failure! cfgFile[%s], section[%s], addrKey[%s]", pCfgFile, pCfgSection, pAddrKey);
        return nullptr;
    }
    // From here on the rules of a direct call apply, including the limit on the number of
    // securities and the refusal of mixed transports.
    SAsyncChannel *pAsyncChannel = ZeqAsyncApi_AddChannel(pAsyncContext, pChannelTag, &parsed->remoteCfg,
            &parsed->subscribeInfo, fnOnMsg, pOnMsgParams, fnOnConnect, pOnConnectParams, fnOnDisconnect,
            pOnDisconnectParams);
    if (!pAsyncChannel) {
        SLOG_ERROR("Add async thread channel config failure! section[%s], addrKey[%s], channelTag[%s]", pCfgSection,
                pAddrKey, pChannelTag ? pChannelTag : "");
        return nullptr;
    }
    SLOG_DEBUG("Add channel from config file success. channelTag[%s], cfgFile[%s], section[%s], addrKey[%s]",
            pChannelTag ? pChannelTag : "", path, pCfgSection, pAddrKey);
    pev::zeqSetLastError(0);
    return pAsyncChannel;
}

// A null result has its error copied from the endpoint, so the caller finds the reason in this
// interface's own last error. The other lookups do the same.
SAsyncChannel *ZeqAsyncApi_GetChannel(SAsyncContext *pAsyncContext, int32_t index) {
    SAsyncChannel *p = SEndpoint_GetChannel(pAsyncContext, 0, index);
    if (!p) {
        copyEndpointError();
    }
    return p;
}

SAsyncChannel *ZeqAsyncApi_GetChannelByTag(SAsyncContext *pAsyncContext, const char *pChannelTag) {
    SAsyncChannel *p = SEndpoint_GetChannelByTag(pAsyncContext, 0, pChannelTag);
    if (!p) {
        copyEndpointError();
    }
    return p;
}

// Only a negative result counts as a failure and has its error copied; 0 and positive results are
// passed on as they are.
int32_t ZeqAsyncApi_ForeachChannel(SAsyncContext *pAsyncContext, SAsyncForeachChannelFunc fn, void *pParams) {
    const int32_t ret = SEndpoint_ForeachChannel(pAsyncContext, 0, fn, pParams);
    if (ret < 0) {
        copyEndpointError();
    }
    return ret;
}

int32_t ZeqAsyncApi_ForeachChannel2(SAsyncContext *pAsyncContext, SAsyncForeachChannelFunc2 fn, void *pParams1,
        void *pParams2) {
    const int32_t ret = SEndpoint_ForeachChannel2(pAsyncContext, 0, fn, pParams1, pParams2);
    if (ret < 0) {
        copyEndpointError();
    }
    return ret;
}

int32_t ZeqAsyncApi_ForeachChannel3(SAsyncContext *pAsyncContext, SAsyncForeachChannelFunc3 fn, void *pParams1,
        void *pParams2, void *pParams3) {
    const int32_t ret = SEndpoint_ForeachChannel3(pAsyncContext, 0, fn, pParams1, pParams2, pParams3);
    if (ret < 0) {
        copyEndpointError();
    }
    return ret;
}

// A plain question: a null or incomplete channel simply gives 0, and the last error isn't touched.
// Anything other than the ready state counts as not connected, so a channel still in its connect
// step gives 0 too.
int32_t ZeqAsyncApi_IsChannelConnected(SAsyncChannel *pAsyncChannel) {
    return pAsyncChannel && pAsyncChannel->pSessionInfo
            && channelStateOf(pAsyncChannel) == SENDPOINT_CHANNEL_READY;
}

SAsyncChannelCfg *ZeqAsyncApi_GetChannelCfg(SAsyncChannel *pAsyncChannel) {
    SAsyncChannelCfg *p = SEndpoint_GetChannelCfg(pAsyncChannel);
    if (!p) {
        copyEndpointError();
    }
    return p;
}

// The cast rests on what ZeqAsyncApi_AddChannel passed as the extended configuration: a head
// followed by its entries. Only the first subSecurityCnt entries were supplied there, so a reader
// should stop at that count.
ZeqApiSubscribeInfo *ZeqAsyncApi_GetChannelSubscribeCfg(SAsyncChannel *pAsyncChannel) {
    auto *p = static_cast<ZeqApiSubscribeInfo *>(SEndpoint_GetChannelExtCfg(pAsyncChannel));
    if (!p) {
        copyEndpointError();
    }
    return p;
}

int32_t ZeqAsyncApi_SendHeartbeat(SAsyncChannel *pAsyncChannel) {
    // The lambda captures nothing, as the session comes from sendCtrl, which has checked it and
    // holds the lock.
    return sendCtrl(__func__, pAsyncChannel, [](SSessionInfo *pSession) { return ZeqApi_SendHeartbeat(pSession); });
}

int32_t ZeqAsyncApi_SendTestReq(SAsyncChannel *pAsyncChannel, const char *pTestReqId, int32_t testReqIdSize) {
    // Captures the request id by reference, which is enough because the lambda runs before
    // sendCtrl returns. The id itself isn't checked here but passed on with its size.
    return sendCtrl(__func__, pAsyncChannel, [&](SSessionInfo *pSession) {
        return ZeqApi_SendTestRequest(pSession, pTestReqId, testReqIdSize);
    });
}

int32_t _ZeqAsyncApi_AddinOnConnect(SAsyncChannel *pAsyncChannel, void *) {
    // Comes first because the configuration is read directly afterwards. The result is a negative
    // errno, since 0 would count as a finished connect step.
    if (!checkChannel(__func__, "Illegal channel data", pAsyncChannel)) {
        return -EINVAL;
    }
    // A caller's own connect callback takes the subscription into its hands.
    if (pAsyncChannel->pChannelCfg->fnOnConnect) {
        return 0;
    }
    // With false the state isn't demanded to be above down, as this runs while the channel is
    // still being connected.
    return subscribeOnConnect(__func__, pAsyncChannel, false);
}

// Has the shape of a connect callback, so it can be given to ZeqAsyncApi_AddChannel as fnOnConnect
// or called from a caller's own one. The internal step then stands back, and the stored
// subscription is sent once and not twice.
int32_t ZeqAsyncApi_DefaultOnConnect(SAsyncChannel *pAsyncChannel, void *) {
    if (!checkChannel(__func__, "Invalid params", pAsyncChannel)) {
        return -EINVAL;
    }
    return subscribeOnConnect(__func__, pAsyncChannel, true);
}

int32_t _ZeqAsyncApi_AddinOnDisconnect(SAsyncChannel *pAsyncChannel, void *) {
    if (!checkChannel(__func__, "Illegal channel data", pAsyncChannel)) {
        return -EINVAL;
    }
    const SSessionInfo *pSession = pAsyncChannel->pSessionInfo;
    // A negative descriptor means there is no open connection whose statistics could be logged.
    // That is no failure, so the step still returns 0.
    if (pSession->socketFd >= 0) {
        pev::zeqLogChannelStatistics(pev::kZeqAsyncApiLogSource, __func__, pSession);
    }
    return 0;
}

}  // extern "C"
