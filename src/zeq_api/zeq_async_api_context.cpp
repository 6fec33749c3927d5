// The asynchronous market-data context: creation from a configuration file or options, the start
// with its choice of message loops and the opening of the built-in query channel, stop, release,
// and the endpoint's settings under the market-data API's last error.
#define SLOG_THIS_MASK 0
// Defined ahead of the includes with the mask above. logSite also passes this name to the shared
// facade helpers, so their messages carry the same source as the SLOG_ lines here.
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_async_api_facade.hpp"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_socket_connect.h"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace {

using pev::endpoint::isBlankText;
using pev::endpoint::loadAcquire;
using pev::zeq::async::copyEndpointError;
using pev::zeq::async::extOf;
using namespace pev::endpoint::facade;

// Fallback and bounds handed to normaliseQueueSize in ZeqAsyncApi_CreateContextSimple2. They
// govern the queue size a context asks for, not a channel's buffers.
constexpr int32_t kDefaultQueueSize = 100000;
constexpr int32_t kMinQueueSize = 1000;
constexpr int32_t kMaxQueueSize = 100000000;
// Wait level given to the endpoint when busy polling is off; level 0 stands for busy polling on.
constexpr int32_t kBusyPollWaitLevel = 50;

// Filled by position, so moving or inserting a field in ZeqAsyncApiContextParams can silently
// shift these defaults to other fields. It is the starting point for options read from a file and
// the fallback when a caller passes no parameters.
constexpr ZeqAsyncApiContextParams kDefaultParams = {-1, 1, 1, 1, 1, 1, 0, 0, {}};

// A plain function whose address can be given to initErrnoList and readOptions, so that those
// shared helpers report failures in this API's last error.
void setApiLastError(int32_t err) {
    pev::zeqSetLastError(err);
}

// The size comes from sizeof and so counts the terminating null: 14 for the 13 characters of the
// source name.
constexpr LogSite logSite(const char *pFunction) {
    return {SLOG_SOURCE_NAME, sizeof(SLOG_SOURCE_NAME), pFunction};
}

// The eight options of the section, in the order they are read.
using Key = OptionKey<ZeqAsyncApiContextParams>;
// Each entry sets one of its two member pointers and leaves the other null: the first for the
// numeric queue size, the second for an on/off switch. A new option needs a row here as well as a
// field, or the section's key is not read.
constexpr Key kOptionKeys[] = {
    {"asyncQueueSize", &ZeqAsyncApiContextParams::asyncQueueSize, nullptr},
    {"isHugepageAble", nullptr, &ZeqAsyncApiContextParams::isHugepageAble},
    {"isAsyncCallbackAble", nullptr, &ZeqAsyncApiContextParams::isAsyncCallbackAble},
    {"isBusyPollAble", nullptr, &ZeqAsyncApiContextParams::isBusyPollAble},
    {"isPreconnectAble", nullptr, &ZeqAsyncApiContextParams::isPreconnectAble},
    {"isCompressible", nullptr, &ZeqAsyncApiContextParams::isCompressible},
    {"isUdpFilterable", nullptr, &ZeqAsyncApiContextParams::isUdpFilterable},
    {"isBuiltinQueryable", nullptr, &ZeqAsyncApiContextParams::isBuiltinQueryable},
};

// This and the next two wrappers bind the facade helpers to this API's thread-local last error, so
// the one-line forwarders below need not name it. The full qualification is required, because the
// wrapper hides the facade function of the same name inside this namespace.
int32_t passFlag(int32_t ret) {
    return pev::endpoint::facade::passFlag(__ZeqApi_threadLastError, ret);
}

// A template because the endpoint's counts come in two widths: int32_t for channels, int64_t for
// queue lengths and sizes.
template <typename T>
T passCount(T ret) {
    return pev::endpoint::facade::passCount(__ZeqApi_threadLastError, ret);
}

// T may be const, so the same wrapper serves the const char cpuset texts and the writable I/O
// thread configuration.
template <typename T>
T *passPointer(T *p) {
    return pev::endpoint::facade::passPointer(__ZeqApi_threadLastError, p);
}

// The twelve loop pairs by transport and receive variant, each in the three delivery modes.
struct LoopPair {
    // Both members are handed to the endpoint together at start, one loop for a single channel and
    // one for a group of channels.
    SAsyncThreadImplFunc fnChannel;
    SAsyncThreadImplFunc fnGroup;
};
// The values index the loop tables below, so the rows of every table must keep this order:
// callback only, callback and queue, queue only.
enum DeliveryMode { kCallbackOnly = 0, kCallbackQueue = 1, kQueueOnly = 2 };
constexpr LoopPair kTcpLoops[3] = {
    {_ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly, _ZeqAsyncApi_TcpGroupMsgLoop_CallbackOnly},
    {_ZeqAsyncApi_TcpChannelMsgLoop_CallbackQueue, _ZeqAsyncApi_TcpGroupMsgLoop_CallbackQueue},
    {_ZeqAsyncApi_TcpChannelMsgLoop_QueueOnly, _ZeqAsyncApi_TcpGroupMsgLoop_QueueOnly},
};
// Picked instead of kTcpLoops when the context's isCompressible switch is on at the start.
constexpr LoopPair kTcpCompressibleLoops[3] = {
    {_ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackOnly, _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackOnly},
    {_ZeqAsyncApi_TcpChannelCompressibleMsgLoop_CallbackQueue,
            _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_CallbackQueue},
    {_ZeqAsyncApi_TcpChannelCompressibleMsgLoop_QueueOnly, _ZeqAsyncApi_TcpGroupCompressibleMsgLoop_QueueOnly},
};
constexpr LoopPair kUdpLoops[3] = {
    {_ZeqAsyncApi_UdpChannelMsgLoop_CallbackOnly, _ZeqAsyncApi_UdpGroupMsgLoop_CallbackOnly},
    {_ZeqAsyncApi_UdpChannelMsgLoop_CallbackQueue, _ZeqAsyncApi_UdpGroupMsgLoop_CallbackQueue},
    {_ZeqAsyncApi_UdpChannelMsgLoop_QueueOnly, _ZeqAsyncApi_UdpGroupMsgLoop_QueueOnly},
};
// Picked instead of kUdpLoops when isUdpFilterable is on at the start; the plain and the filtering
// loops are separate functions, so the choice is made once and not for each message.
constexpr LoopPair kUdpFilterableLoops[3] = {
    {_ZeqAsyncApi_UdpChannelFilterableMsgLoop_CallbackOnly, _ZeqAsyncApi_UdpGroupFilterableMsgLoop_CallbackOnly},
    {_ZeqAsyncApi_UdpChannelFilterableMsgLoop_CallbackQueue, _ZeqAsyncApi_UdpGroupFilterableMsgLoop_CallbackQueue},
    {_ZeqAsyncApi_UdpChannelFilterableMsgLoop_QueueOnly, _ZeqAsyncApi_UdpGroupFilterableMsgLoop_QueueOnly},
};

// Decides where messages go, from the thread implementations installed and the switches set. The
// callback thread takes precedence over the I/O thread: with both active the result is kQueueOnly.
// With async callbacks off and I/O output enabled it is kCallbackQueue, and a context without
// either thread implementation gets kCallbackOnly whatever its switches say.
DeliveryMode deliveryModeOf(SAsyncContext *pAsyncContext) {
    const SAsyncIoThreadCfg *pIoCfg = SEndpoint_GetIoThreadCfg(pAsyncContext);
    // The comparison with zero makes a negative result from the endpoint count as off.
    if (pAsyncContext->fnCallbackThreadMain && SEndpoint_IsAsyncCallbackAble(pAsyncContext) > 0) {
        return kQueueOnly;
    }
    // Messages are called back directly here, yet they must also be queued because the I/O thread
    // reads its data from the queue.
    if (pAsyncContext->fnIoThreadMain && pIoCfg && pIoCfg->enable) {
        return kCallbackQueue;
    }
    return kCallbackOnly;
}

// Needs at least one registered channel, which ZeqAsyncApi_Start checks first, since the type of
// channel 0 stands for the whole context. The switches are read here once per start, so setting
// them later does not change the loops in use. For example, a multicast context with filtering on
// and an active callback thread gets kUdpFilterableLoops[2]. The reference points into a static
// table and stays valid.
const LoopPair &loopPairOf(SAsyncContext *pAsyncContext, const ZeqAsyncApiContextExt *pExt) {
    const DeliveryMode mode = deliveryModeOf(pAsyncContext);
    if (pAsyncContext->contextCfg.channelCfgs[0].channelType == ZEQ_CHANNEL_TYPE_UDP) {
        return loadAcquire(pExt->isUdpFilterable) ? kUdpFilterableLoops[mode] : kUdpLoops[mode];
    }
    return loadAcquire(pExt->isCompressible) ? kTcpCompressibleLoops[mode] : kTcpLoops[mode];
}

// For log messages only: an empty address list gives an empty text in place of whatever the first
// slot holds.
const char *firstUri(const SRemoteCfg &cfg) {
    return cfg.addrCnt > 0 ? cfg.addrList[0].uri : "";
}

// Opens the built-in query channel before the threads start; false when the start must end.
bool openBuiltinQryChannel(SAsyncContext *pAsyncContext, ZeqAsyncApiContextExt *pExt) {
    // A bad address list or a protocol other than TCP ends the start even when preconnect is off;
    // only a failure to connect can be forgiven below.
    const SRemoteCfg &cfg = pExt->qryChannelCfg;
    const SSocketProtocolInfo *pProtocol = nullptr;
    if (!SGeneralClient_IsValidRemoteCfg2(&cfg, &pProtocol) || !pProtocol
            || pProtocol->protocolType != SOCKET_PROTOCOL_TCP) {
        SLOG_ERROR("Invalid builtin query channel config, Abort! addrCnt[%d], addrList.0.uri[%s]", cfg.addrCnt,
                firstUri(cfg));
        pev::zeqSetLastError(EINVAL);
        return false;
    }
    // A session still open from an earlier start is refused with EPERM, so that a repeated start
    // cannot overwrite it.
    if (ZeqApi_IsValidQryChannel(&pExt->qryChannel)) {
        SLOG_ERROR("Builtin query channel has connected (repeat start?), Abort! server[%s:%d]",
                pExt->qryChannel.channelInfo.remoteAddr, pExt->qryChannel.channelInfo.remotePort);
        pev::zeqSetLastError(EPERM);
        return false;
    }
    if (pev::zeq::async::initBuiltinQryChannelWithLock(pAsyncContext)) {
        SLOG_INFO("@@@ Init builtin query channel success. queryServer[%s:%d], clientName[%s]",
                pExt->qryChannel.channelInfo.remoteAddr, pExt->qryChannel.channelInfo.remotePort,
                pExt->qryChannel.senderCompId);
        return true;
    }
    // Preconnect makes the query connection a condition of starting, so its failure is fatal. No
    // error is set at this point; the last error is whatever the attempt above left.
    if (SEndpoint_IsPreconnectAble(pAsyncContext) > 0) {
        SLOG_ERROR("Init builtin query channel failure, Abort! addrCnt[%d], addrList.0.uri[%s]", cfg.addrCnt,
                firstUri(cfg));
        return false;
    }
    // Without preconnect the start goes on although the query channel is not open.
    SLOG_WARN("Init builtin query channel failure, Ignored! addrCnt[%d], addrList.0.uri[%s]", cfg.addrCnt,
            firstUri(cfg));
    return true;
}

}  // namespace

namespace pev::zeq::async {

// The endpoint records its failures in its own thread-local variable. This carries them over to
// the one that callers of the market-data API read, and must run before another endpoint call can
// overwrite the value.
void copyEndpointError() {
    pev::endpoint::facade::copyEndpointError(__ZeqApi_threadLastError);
}

// The endpoint keeps this record as untyped extra data of the size given at creation, so the cast
// holds only for contexts made by the create functions here. A null result means there is no such
// data, which the switches and the release test for.
ZeqAsyncApiContextExt *extOf(SAsyncContext *pAsyncContext) {
    return static_cast<ZeqAsyncApiContextExt *>(SEndpoint_GetExtendedContextData(pAsyncContext));
}

// The counterpart for a channel, with its size also given at creation; a null channel gives null.
ZeqAsyncApiChannelExt *channelExtOf(SAsyncChannel *pAsyncChannel) {
    return pAsyncChannel ? static_cast<ZeqAsyncApiChannelExt *>(pAsyncChannel->pExtChannelCfg) : nullptr;
}

}  // namespace pev::zeq::async

extern "C" {

// The usual section names; a caller with others, or wishing to skip a section by leaving its name
// blank, uses ZeqAsyncApi_CreateContext2.
SAsyncContext *ZeqAsyncApi_CreateContext(const char *pCfgFile) {
    return ZeqAsyncApi_CreateContext2(pCfgFile, "log", "zeq_client.async_api", "cpuset");
}

// Builds a context in stages: logger, options, the context itself, I/O thread, cpu affinity, query
// channel. A blank file name skips the first two and the I/O and affinity stages, leaving the
// defaults. Failures of the logger and of the query channel's configuration are tolerated; the
// others return null, and any context already made is released first.
SAsyncContext *ZeqAsyncApi_CreateContext2(const char *pCfgFile, const char *pLoggerSection,
        const char *pAsyncApiSection, const char *pCpusetSection) {
    ZeqAsyncApiContextParams params = kDefaultParams;
    if (!initErrnoList(logSite(__func__), setApiLastError)) {
        return nullptr;
    }
    const bool hasFile = !isBlankText(pCfgFile);
    const bool hasAsyncApi = hasFile && !isBlankText(pAsyncApiSection);
    // Done first so that later messages already go to the configured log. A failure is only
    // reported here, whereas ZeqAsyncApi_CreateContextSimple2 gives up on it.
    if (hasFile && !isBlankText(pLoggerSection) && !ZeqApi_InitLogger(pCfgFile, pLoggerSection)) {
        SLOG_ERROR("Init logger failure, Ignored! cfgFile[%s], loggerSection[%s], errno[%d]", pCfgFile, pLoggerSection,
                errno);
    }
    // Read before the context exists, because the queue size is needed to create it; a failure
    // therefore has nothing to release. Options are written over the defaults already in params.
    if (hasAsyncApi && !readOptions(logSite(__func__), setApiLastError, pCfgFile, pAsyncApiSection, kOptionKeys,
            params)) {
        return nullptr;
    }
    // No log file is passed, since the logger was handled above and must not be set up twice.
    SAsyncContext *pAsyncContext = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    if (!pAsyncContext) {
        return nullptr;
    }
    if (hasAsyncApi && !ZeqAsyncApi_LoadIoThreadCfg(pAsyncContext, pCfgFile, pAsyncApiSection)) {
        // Saved because releasing the context may change the last error; it is put back afterwards
        // so the caller sees why loading failed.
        const int32_t err = __ZeqApi_threadLastError;
        SLOG_ERROR("Load async I/O thread config failure, Abort! errno[%d], cfgFile[%s], asyncApiSection[%s]", err,
                pCfgFile, pAsyncApiSection);
        ZeqAsyncApi_ReleaseContext(pAsyncContext);
        pev::zeqSetLastError(err);
        return nullptr;
    }
    // The three names are the keys within the section for the communication, callback and I/O
    // threads, in that order.
    if (hasFile && !isBlankText(pCpusetSection) && !ZeqAsyncApi_LoadCpusetCfg(pAsyncContext, pCfgFile,
            pCpusetSection, "zeqapi_communication", "zeqapi_callback", "zeqapi_io_thread")) {
        const int32_t err = __ZeqApi_threadLastError;
        SLOG_ERROR("Load cpu affinity config failure, Abort! errno[%d], cfgFile[%s], cpusetSection[%s]", err,
                pCfgFile, pCpusetSection);
        ZeqAsyncApi_ReleaseContext(pAsyncContext);
        pev::zeqSetLastError(err);
        return nullptr;
    }
    // The query channel is optional, so a failure to load it is passed over without a message.
    if (ZeqAsyncApi_LoadBuiltinQueryChannelCfg(pAsyncContext, pCfgFile, nullptr, nullptr)) {
        const SRemoteCfg &cfg = extOf(pAsyncContext)->qryChannelCfg;
        SLOG_DEBUG("Try load default query channel config success. addrCnt[%d], addrList.0.uri[%s], "
                "isBuiltinQueryable[%d]", cfg.addrCnt, firstUri(cfg), ZeqAsyncApi_IsBuiltinQueryable(pAsyncContext));
    }
    // Clears what a tolerated logger or query-channel failure may have left, so a returned context
    // goes with a last error of 0.
    pev::zeqSetLastError(0);
    return pAsyncContext;
}

SAsyncContext *ZeqAsyncApi_CreateContextSimple(const char *pLogCfgFile, const char *pLogSection,
        int32_t asyncQueueSize) {
    ZeqAsyncApiContextParams params = kDefaultParams;
    // Only the queue size is the caller's choice; the switches keep their defaults.
    params.asyncQueueSize = asyncQueueSize;
    return ZeqAsyncApi_CreateContextSimple2(pLogCfgFile, pLogSection, &params);
}

// The common end of all the create functions. The caller's parameters are optional and are not
// modified.
SAsyncContext *ZeqAsyncApi_CreateContextSimple2(const char *pLogCfgFile, const char *pLogSection,
        const ZeqAsyncApiContextParams *pContextParams) {
    if (!initErrnoList(logSite(__func__), setApiLastError)) {
        return nullptr;
    }
    // A caller who names a log file expects it to work, so a failure ends the creation; a blank
    // name skips the step.
    if (!isBlankText(pLogCfgFile) && !ZeqApi_InitLogger(pLogCfgFile, pLogSection)) {
        SLOG_ERROR("Init logger failure, Abort! errno[%d]", errno);
        return nullptr;
    }
    // A local copy, because the queue size is adjusted next.
    ZeqAsyncApiContextParams params = pContextParams ? *pContextParams : kDefaultParams;
    params.asyncQueueSize = normaliseQueueSize(params.asyncQueueSize, kDefaultQueueSize, kMinQueueSize,
            kMaxQueueSize);

    // The two leading sizes make the endpoint provide the extra data that extOf and channelExtOf
    // later cast to this API's types.
    SAsyncContext *pAsyncContext = SEndpoint_CreateContext(static_cast<int32_t>(sizeof(ZeqAsyncApiContextExt)),
            static_cast<int32_t>(sizeof(ZeqAsyncApiChannelExt)), params.asyncQueueSize, ZEQ_ASYNC_API_QUEUE_ITEM_SIZE,
            params.isHugepageAble);
    if (!pAsyncContext) {
        SLOG_ERROR("Create async api context failure! errno[%d]", errno);
        copyEndpointError();
        return nullptr;
    }
    // Prepares the query channel's mutex before anyone can use the context; no connection is made
    // until the start.
    const int32_t ret = pev::zeq::async::initBuiltinQryChannel(extOf(pAsyncContext));
    if (ret != 0) {
        SLOG_ERROR("Init builtin query mutex failure! ret[%d], errno[%d]", ret, errno);
        // The endpoint's own release is used on purpose: ZeqAsyncApi_ReleaseContext would destroy
        // a mutex that was never initialised.
        SEndpoint_ReleaseContext(pAsyncContext);
        // The result may carry either sign, while the last error is positive: -22 and 22 both
        // become 22.
        pev::zeqSetLastError(ret < 0 ? -ret : ret);
        return nullptr;
    }
    // Without a queue there is nothing for these threads to consume, so they are not installed,
    // and deliveryModeOf then falls to direct callbacks.
    if (params.asyncQueueSize > 0) {
        SEndpoint_SetCallbackThreadImplement(pAsyncContext, _ZeqAsyncApi_CallbackThreadMainImpl);
        SEndpoint_SetIoThreadImplement(pAsyncContext, _ZeqAsyncApi_IoThreadMain);
    }
    // Preconnect, async callback and busy polling are kept by the endpoint; the other three
    // switches live in this API's extra data. Both kinds go through the public setters, so their
    // values are converted the same way as later changes.
    ZeqAsyncApi_SetPreconnectAble(pAsyncContext, params.isPreconnectAble);
    ZeqAsyncApi_SetCompressible(pAsyncContext, params.isCompressible);
    ZeqAsyncApi_SetUdpFilterable(pAsyncContext, params.isUdpFilterable);
    ZeqAsyncApi_SetBuiltinQueryable(pAsyncContext, params.isBuiltinQueryable);
    ZeqAsyncApi_SetAsyncCallbackAble(pAsyncContext, params.isAsyncCallbackAble);
    ZeqAsyncApi_SetAsyncCallbackBusyPollAble(pAsyncContext, params.isBusyPollAble);
    pev::zeqSetLastError(0);
    return pAsyncContext;
}

// Returns 1 once the endpoint has started, or 0 with the last error set. Loops are chosen and the
// query channel is opened before any thread runs, so channels and switches must be configured by
// then.
int32_t ZeqAsyncApi_Start(SAsyncContext *pAsyncContext) {
    if (!pev::endpoint::isValidContext(pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // The endpoint may answer with a negative value, so zero and below are refused alike; the loop
    // choice below relies on channel 0 being there.
    const int32_t channelCount = SEndpoint_GetChannelCount(pAsyncContext);
    if (channelCount <= 0) {
        SLOG_ERROR("Invalid context (not configured?)! pAsyncContext[%p], channelCount[%d]",
                static_cast<void *>(pAsyncContext), channelCount);
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    const LoopPair &loops = loopPairOf(pAsyncContext, pExt);
    // Must come before SEndpoint_Start, whose communication threads run one of these two loops.
    SEndpoint_SetCommThreadMsgLoopImpl(pAsyncContext, loops.fnChannel, loops.fnGroup);
    // Read once and kept, so that the clean-up after a failed start matches the decision made here
    // even if the switch is changed meanwhile.
    const int32_t isBuiltinQueryable = ZeqAsyncApi_IsBuiltinQueryable(pAsyncContext);
    SLOG_INFO("@@@ Will start async api threads... { pid[%u], tid[%lld], channelCount[%d], isPreconnectAble[%d], "
            "isCompressible[%d], isUdpFilterable[%d], isBuiltinQueryable[%d], isAsyncCallbackAble[%d], "
            "isAsyncCallbackBusyPollAble[%d], asyncQueueLength[%lld], takeoverStartThreadFlag[%d], "
            "ZeqApi.applVerValue[%d] }", pev::endpoint::processId(), pev::endpoint::threadId(), channelCount,
            ZeqAsyncApi_IsPreconnectAble(pAsyncContext), ZeqAsyncApi_IsCompressible(pAsyncContext),
            ZeqAsyncApi_IsUdpFilterable(pAsyncContext), isBuiltinQueryable,
            ZeqAsyncApi_IsAsyncCallbackAble(pAsyncContext), ZeqAsyncApi_IsAsyncCallbackBusyPollAble(pAsyncContext),
            static_cast<long long>(ZeqAsyncApi_GetAsyncQueueLength(pAsyncContext)),
            ZeqAsyncApi_GetTakeoverStartThreadFlag(pAsyncContext), ZEQ_API_APPL_VER_VALUE);
    if (isBuiltinQueryable && !openBuiltinQryChannel(pAsyncContext, pExt)) {
        return 0;
    }
    // By now the query session may be open, so a failure from here on has to undo it as well.
    if (SEndpoint_Start(pAsyncContext)) {
        pev::zeqSetLastError(0);
        return 1;
    }
    copyEndpointError();
    if (isBuiltinQueryable) {
        // Releasing the query channel may touch the last error, so the endpoint's reason is held
        // across it and restored.
        const int32_t err = __ZeqApi_threadLastError;
        pev::zeq::async::releaseBuiltinQryChannel(pExt);
        __ZeqApi_threadLastError = err;
    }
    return 0;
}

// Has no result, so a failure shows only in the last error. The query channel is closed after the
// endpoint's stop call, but its mutex is kept until the context is released.
void ZeqAsyncApi_Stop(SAsyncContext *pAsyncContext) {
    // Cleared first so that an old error of this thread is not mistaken for one from this stop.
    __SGeneralClient_threadLastError = 0;
    SEndpoint_Stop(pAsyncContext);
    if (__SGeneralClient_threadLastError > 0) {
        copyEndpointError();
    }
    // Tested only here because the endpoint's stop is called even for a null context, letting it
    // report the error.
    if (pAsyncContext) {
        ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
        if (pExt) {
            pev::zeq::async::closeBuiltinQryChannel(pExt);
        }
    }
}

// The threads end before the query session goes: a callback's query may still be using it.
void ZeqAsyncApi_ReleaseContext(SAsyncContext *pAsyncContext) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (pExt) {
        // If the threads cannot be ended, nothing is freed: the context, its query session and its
        // mutex all remain, and the reason is in the last error.
        if (!pev::endpoint::endThreadsForRelease(pAsyncContext)) {
            copyEndpointError();
            return;
        }
        // The session goes first, then the mutex that guards it, and last the context, whose
        // memory holds both.
        pev::zeq::async::releaseBuiltinQryChannel(pExt);
        SMutex_Destroy(&pExt->qryChannelMutex);
    }
    // Reached also when there is no extra data, in which case the endpoint deals with the pointer
    // alone.
    SEndpoint_ReleaseContext(pAsyncContext);
}

// Gives the endpoint's result and, through passFlag, its error. ZeqAsyncApi_CreateContext2 relies
// on that error to report why loading failed.
int32_t ZeqAsyncApi_LoadIoThreadCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection) {
    return passFlag(SEndpoint_LoadIoThreadCfg(pAsyncContext, pCfgFile, pCfgSection));
}

int32_t ZeqAsyncApi_LoadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection,
        const char *pCommunicationCpusetKey, const char *pCallbackThreadCpusetKey, const char *pIoThreadCpusetKey) {
    return passFlag(SEndpoint_LoadCpusetCfg(pAsyncContext, pCfgFile, pCfgSection, pCommunicationCpusetKey,
            pCallbackThreadCpusetKey, pIoThreadCpusetKey));
}

const char *ZeqAsyncApi_GetApiVersion(void) {
    return ZeqApi_GetApiVersion();
}

// The result is returned as it is, without passing on an error, so this API's last error stays
// unchanged; the same holds for ZeqAsyncApi_IsAllTerminated.
int32_t ZeqAsyncApi_IsRunning(SAsyncContext *pAsyncContext) {
    return SEndpoint_IsRunning(pAsyncContext);
}

int32_t ZeqAsyncApi_IsAllTerminated(SAsyncContext *pAsyncContext) {
    return SEndpoint_IsAllTerminated(pAsyncContext);
}

// The acquire load allows reading the counter while another thread advances it. A null context
// also gives 0, the same as nothing picked yet.
uint64_t ZeqAsyncApi_GetTotalPicked(SAsyncContext *pAsyncContext) {
    return pAsyncContext ? static_cast<uint64_t>(loadAcquire(pAsyncContext->totalPicked)) : 0;
}

// A negative result becomes 0, since the unsigned return type would turn -22 into
// 18446744073709551594.
uint64_t ZeqAsyncApi_GetAsyncQueueTotalCount(SAsyncContext *pAsyncContext) {
    const int64_t total = SEndpoint_GetAsyncQueueTotalCount(pAsyncContext);
    return total > 0 ? static_cast<uint64_t>(total) : 0;
}

// Stays signed and unconverted, unlike the total above, so a negative result from the endpoint
// reaches the caller.
int64_t ZeqAsyncApi_GetAsyncQueueRemainingCount(SAsyncContext *pAsyncContext) {
    return SEndpoint_GetAsyncQueueRemainingCount(pAsyncContext);
}

int32_t ZeqAsyncApi_GetChannelCount(SAsyncContext *pAsyncContext) {
    return passCount(SEndpoint_GetChannelCount(pAsyncContext));
}

int32_t ZeqAsyncApi_GetConnectedChannelCount(SAsyncContext *pAsyncContext) {
    return passCount(SEndpoint_GetConnectedChannelCount(pAsyncContext));
}

int64_t ZeqAsyncApi_GetAsyncQueueLength(SAsyncContext *pAsyncContext) {
    return passCount(SEndpoint_GetAsyncQueueLength(pAsyncContext));
}

int64_t ZeqAsyncApi_GetAsyncQueueDataAreaSize(SAsyncContext *pAsyncContext) {
    return passCount(SEndpoint_GetAsyncQueueDataAreaSize(pAsyncContext));
}

int32_t ZeqAsyncApi_SetCommunicationCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return passFlag(SEndpoint_SetCommunicationCpusetCfg(pAsyncContext, pCpusetText));
}

int32_t ZeqAsyncApi_SetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return passFlag(SEndpoint_SetCallbackThreadCpusetCfg(pAsyncContext, pCpusetText));
}

int32_t ZeqAsyncApi_SetIoThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return passFlag(SEndpoint_SetIoThreadCpusetCfg(pAsyncContext, pCpusetText));
}

const char *ZeqAsyncApi_GetCommunicationCpusetCfg(SAsyncContext *pAsyncContext) {
    return passPointer(SEndpoint_GetCommunicationCpusetCfg(pAsyncContext));
}

const char *ZeqAsyncApi_GetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext) {
    return passPointer(SEndpoint_GetCallbackThreadCpusetCfg(pAsyncContext));
}

const char *ZeqAsyncApi_GetIoThreadCpusetCfg(SAsyncContext *pAsyncContext) {
    return passPointer(SEndpoint_GetIoThreadCpusetCfg(pAsyncContext));
}

int32_t ZeqAsyncApi_SetPreconnectAble(SAsyncContext *pAsyncContext, int32_t isPreconnectAble) {
    return passFlag(SEndpoint_SetPreconnectAble(pAsyncContext, isPreconnectAble));
}

// passGetter takes the endpoint function itself and calls it with the context, where the setters
// pass on a finished result.
int32_t ZeqAsyncApi_IsPreconnectAble(SAsyncContext *pAsyncContext) {
    return passGetter(__ZeqApi_threadLastError, SEndpoint_IsPreconnectAble, pAsyncContext);
}

int32_t ZeqAsyncApi_SetAsyncCallbackAble(SAsyncContext *pAsyncContext, int32_t isAsyncCallbackAble) {
    return passFlag(SEndpoint_SetAsyncCallbackAble(pAsyncContext, isAsyncCallbackAble));
}

int32_t ZeqAsyncApi_IsAsyncCallbackAble(SAsyncContext *pAsyncContext) {
    return passGetter(__ZeqApi_threadLastError, SEndpoint_IsAsyncCallbackAble, pAsyncContext);
}

// The flag is forwarded unchanged, not reduced to 0 or 1 as this API's own switches are.
int32_t ZeqAsyncApi_SetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext, int8_t flag) {
    return passFlag(SEndpoint_SetTakeoverStartThreadFlag(pAsyncContext, flag));
}

int32_t ZeqAsyncApi_GetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext) {
    return passCount(SEndpoint_GetTakeoverStartThreadFlag(pAsyncContext));
}

int32_t ZeqAsyncApi_SetAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext, int32_t isBusyPollAble) {
    // The endpoint keeps a wait level, so the switch is inverted: 1, or any other nonzero value,
    // sends level 0, and 0 sends level 50.
    return passFlag(SEndpoint_SetAsyncCallbackBusyPollLevel(pAsyncContext, isBusyPollAble ? 0 : kBusyPollWaitLevel));
}

int32_t ZeqAsyncApi_IsAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext) {
    return isBusyPollAble(__ZeqApi_threadLastError, pAsyncContext);
}

}  // extern "C"

namespace {

// The switches of the API's part: stored as 0 / 1; the context's validity is not tested.
int32_t setSwitch(SAsyncContext *pAsyncContext, uint8_t ZeqAsyncApiContextExt::*pFlag, int32_t value) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        copyEndpointError();
        return 0;
    }
    // Compared with zero before storing because the field is a single byte: 256 would otherwise be
    // cut to 0 and read as off. The release store pairs with the acquire loads in getSwitch and
    // loopPairOf.
    pev::endpoint::storeRelease(pExt->*pFlag, value != 0 ? 1 : 0);
    return 1;
}

// A result of 0 means either off or failed. Success does not clear the last error, so a caller who
// must tell them apart has to clear it beforehand.
int32_t getSwitch(SAsyncContext *pAsyncContext, uint8_t ZeqAsyncApiContextExt::*pFlag) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        copyEndpointError();
        return 0;
    }
    return loadAcquire(pExt->*pFlag);
}

}  // namespace

extern "C" {

// Takes effect at the next start and only for TCP channels; loopPairOf does not look at it for
// multicast.
int32_t ZeqAsyncApi_SetCompressible(SAsyncContext *pAsyncContext, int32_t isCompressible) {
    return setSwitch(pAsyncContext, &ZeqAsyncApiContextExt::isCompressible, isCompressible);
}

int32_t ZeqAsyncApi_IsCompressible(SAsyncContext *pAsyncContext) {
    return getSwitch(pAsyncContext, &ZeqAsyncApiContextExt::isCompressible);
}

// For the choice of loops this matters only to multicast channels and must be set before the
// start.
int32_t ZeqAsyncApi_SetUdpFilterable(SAsyncContext *pAsyncContext, int32_t isUdpFilterable) {
    return setSwitch(pAsyncContext, &ZeqAsyncApiContextExt::isUdpFilterable, isUdpFilterable);
}

int32_t ZeqAsyncApi_IsUdpFilterable(SAsyncContext *pAsyncContext) {
    return getSwitch(pAsyncContext, &ZeqAsyncApiContextExt::isUdpFilterable);
}

// Decides whether the start opens the query channel; turning it on also requires a valid TCP
// address in that channel's configuration, or the start fails.
int32_t ZeqAsyncApi_SetBuiltinQueryable(SAsyncContext *pAsyncContext, int32_t isBuiltinQueryable) {
    return setSwitch(pAsyncContext, &ZeqAsyncApiContextExt::isBuiltinQueryable, isBuiltinQueryable);
}

int32_t ZeqAsyncApi_IsBuiltinQueryable(SAsyncContext *pAsyncContext) {
    return getSwitch(pAsyncContext, &ZeqAsyncApiContextExt::isBuiltinQueryable);
}

// deliveryModeOf reads the enable field of this record at start, so a change made afterwards does
// not switch the message loops.
SAsyncIoThreadCfg *ZeqAsyncApi_GetIoThreadCfg(SAsyncContext *pAsyncContext) {
    return passPointer(SEndpoint_GetIoThreadCfg(pAsyncContext));
}

// Enabling output before the start makes the loops queue messages even when callbacks are made
// directly. If the callback thread is active the queue-only loops are used either way.
int32_t ZeqAsyncApi_SetIoThreadCfg(SAsyncContext *pAsyncContext, int32_t enable, int32_t isOutputSimplify,
        int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath) {
    return setIoThreadCfg(__ZeqApi_threadLastError, pAsyncContext, enable, isOutputSimplify, dataOutputFormat,
            pDataOutputPath, pStatsOutputPath);
}

// These three setters pass the function and its argument on to the endpoint, each for its own kind
// of thread. The function runs later than this call, so pParams must still be valid when the
// threads start.
int32_t ZeqAsyncApi_SetOnCommunicationThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams) {
    return passFlag(SEndpoint_SetOnCommunicationThreadStart(pAsyncContext, fn, pParams));
}

int32_t ZeqAsyncApi_SetOnCallbackThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams) {
    return passFlag(SEndpoint_SetOnCallbackThreadStart(pAsyncContext, fn, pParams));
}

int32_t ZeqAsyncApi_SetOnIoThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn, void *pParams) {
    return passFlag(SEndpoint_SetOnIoThreadStart(pAsyncContext, fn, pParams));
}

}  // extern "C"
