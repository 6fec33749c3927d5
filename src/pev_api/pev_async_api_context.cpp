// The asynchronous order context: creation from a configuration file or options, the start with
// its choice of message loops, stop, release, and the endpoint's settings under the order API's
// last error.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_async_api_facade.hpp"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_logon_records.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_async_api_internal.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_errno.h"

namespace {

using pev::endpoint::isBlankText;
using pev::endpoint::loadAcquire;
using pev::async::copyEndpointError;
using pev::async::extOf;
using namespace pev::endpoint::facade;

constexpr int32_t kDefaultQueueSize = 100000;
constexpr int32_t kMinQueueSize = 1000;
constexpr int32_t kMaxQueueSize = 10000000;
constexpr int32_t kExtChannelCfgSize = 8;
constexpr int32_t kBusyPollWaitLevel = 50;

constexpr PevAsyncApiContextParams kDefaultParams = {-1, 1, 0, 1, 1, 0, {}};

void setApiLastError(int32_t err) {
    pev::pevSetLastError(err);
}

// The size is taken from the literal and so counts its terminating zero: 13 characters give 14.
// With a pointer in its place, sizeof would yield the pointer's size.
constexpr LogSite logSite(const char *pFunction) {
    return {SLOG_SOURCE_NAME, sizeof(SLOG_SOURCE_NAME), pFunction};
}

// Every entry starts free, its query session holding no socket, its mutex ready.
bool initBuiltinQryChannelList(PevAsyncApiContextExt *pExt) {
    constexpr char kFunction[] = "_PevAsyncApi_InitBuiltinQryChannelList";
    // Clearing comes first, since it would wipe the mutexes and the socket markers set by the
    // loop. It also leaves the built-in query switch off until PevAsyncApi_SetBuiltinQueryable
    // stores a value.
    memset(pExt, 0, sizeof(*pExt));
    // The bound is inclusive: the entry at index PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL is prepared
    // as well, so the array must hold one entry more than that constant.
    for (int32_t i = 0; i <= PEV_ASYNC_API_MAX_BUILTIN_QRY_CHANNEL; ++i) {
        PevBuiltinQryEntry &entry = pExt->builtinQryChannels[i];
        // Zero is a valid descriptor, so the cleared memory alone would make a free entry look
        // connected. Both copies of the descriptor, in the session and in its channel info, get
        // -1.
        entry.qryChannel.socketFd = -1;
        entry.qryChannel.channelInfo.socketFd = -1;
        const int32_t ret = SMutex_Init(&entry.mutex, 0, 2);
        if (ret != 0) {
            const int32_t err = ret < 0 ? -ret : ret;
            _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, kFunction, SLOG_THIS_MASK,
                    &__NUV_slogLevels[SLOG_LEVEL_ERROR], "Init builtin query mutex failure! index[%d], ret[%d], "
                    "errno[%d]", i, ret, errno);
            pev::pevSetLastError(err);
            return false;
        }
    }
    return true;
}

// The six options of the section.
using Key = OptionKey<PevAsyncApiContextParams>;
// Each row ties a key to one member through one of two pointers: the queue size uses the first,
// the five flags use the second, and the unused one is null. A new option needs its pointer in the
// column that matches the member's type.
constexpr Key kOptionKeys[] = {
    {"asyncQueueSize", &PevAsyncApiContextParams::asyncQueueSize, nullptr},
    {"isHugepageAble", nullptr, &PevAsyncApiContextParams::isHugepageAble},
    {"isAsyncCallbackAble", nullptr, &PevAsyncApiContextParams::isAsyncCallbackAble},
    {"isBusyPollAble", nullptr, &PevAsyncApiContextParams::isBusyPollAble},
    {"isPreconnectAble", nullptr, &PevAsyncApiContextParams::isPreconnectAble},
    {"isBuiltinQueryable", nullptr, &PevAsyncApiContextParams::isBuiltinQueryable},
};

int32_t passFlag(int32_t ret) {
    return pev::endpoint::facade::passFlag(__PevApi_threadLastError, ret);
}

}  // namespace

namespace pev::async {

void copyEndpointError() {
    pev::endpoint::facade::copyEndpointError(__PevApi_threadLastError);
}

// The cast holds because PevAsyncApi_CreateContextSimple2 asks the endpoint for an extension area
// of exactly this type's size. The result must be tested for null wherever the context comes from
// a caller.
PevAsyncApiContextExt *extOf(SAsyncContext *pAsyncContext) {
    return static_cast<PevAsyncApiContextExt *>(SEndpoint_GetExtendedContextData(pAsyncContext));
}

}  // namespace pev::async

extern "C" {

SAsyncContext *PevAsyncApi_CreateContext(const char *pCfgFile) {
    return PevAsyncApi_CreateContext2(pCfgFile, "log", "pev_client.async_api", "cpuset");
}

// Works in two phases. Options are read first, because the queue size and the huge page flag are
// needed when the endpoint creates the context; the I/O thread and cpuset settings are loaded
// afterwards, because they need a context to go into. A blank section name skips its step.
SAsyncContext *PevAsyncApi_CreateContext2(const char *pCfgFile, const char *pLoggerSection,
        const char *pAsyncApiSection, const char *pCpusetSection) {
    PevAsyncApiContextParams params = kDefaultParams;
    if (!initErrnoList(logSite(__func__), setApiLastError)) {
        return nullptr;
    }
    if (isBlankText(pCfgFile)) {
        return PevAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    }
    const bool hasLogger = !isBlankText(pLoggerSection);
    const bool hasAsyncApi = !isBlankText(pAsyncApiSection);
    const bool hasCpuset = !isBlankText(pCpusetSection);
    // A logger failure is reported and creation goes on, whereas PevAsyncApi_CreateContextSimple2
    // gives up on the same failure.
    if (hasLogger && !PevApi_InitLogger(pCfgFile, pLoggerSection)) {
        SLOG_ERROR("Init logger failure, Ignored! cfgFile[%s], loggerSection[%s], errno[%d]", pCfgFile, pLoggerSection,
                errno);
    }
    if (hasAsyncApi && !readOptions(logSite(__func__), setApiLastError, pCfgFile, pAsyncApiSection, kOptionKeys,
            params)) {
        return nullptr;
    }
    // The null log arguments make the callee skip its logger step, which was handled above and
    // must not abort the creation here.
    SAsyncContext *pAsyncContext = PevAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    if (!pAsyncContext) {
        return nullptr;
    }
    if (hasAsyncApi && !PevAsyncApi_LoadIoThreadCfg(pAsyncContext, pCfgFile, pAsyncApiSection)) {
        // Logging and the release below may change the last error, so the reason is kept in a
        // local and put back after them.
        const int32_t err = __PevApi_threadLastError;
        SLOG_ERROR("Load async I/O thread config failure, Abort! errno[%d], cfgFile[%s], asyncApiSection[%s]", err,
                pCfgFile, pAsyncApiSection);
        PevAsyncApi_ReleaseContext(pAsyncContext);
        pev::pevSetLastError(err);
        return nullptr;
    }
    // The three keys name the communication, callback and I/O thread cpusets, in the order of
    // PevAsyncApi_LoadCpusetCfg's parameters. A failure here gives up the whole context, including
    // the I/O thread settings loaded above.
    if (hasCpuset && !PevAsyncApi_LoadCpusetCfg(pAsyncContext, pCfgFile, pCpusetSection, "pevapi_report",
            "pevapi_callback", "pevapi_io_thread")) {
        const int32_t err = __PevApi_threadLastError;
        SLOG_ERROR("Load cpu affinity config failure, Abort! errno[%d], cfgFile[%s], cpusetSection[%s]", err,
                pCfgFile, pCpusetSection);
        PevAsyncApi_ReleaseContext(pAsyncContext);
        pev::pevSetLastError(err);
        return nullptr;
    }
    return pAsyncContext;
}

SAsyncContext *PevAsyncApi_CreateContextSimple(const char *pLogCfgFile, const char *pLogSection,
        int32_t asyncQueueSize) {
    PevAsyncApiContextParams params = kDefaultParams;
    params.asyncQueueSize = asyncQueueSize;
    return PevAsyncApi_CreateContextSimple2(pLogCfgFile, pLogSection, &params);
}

// The other three creation functions all end here. The steps depend on each other: the endpoint
// context must exist before its extension can be prepared, and the extension must be prepared
// before the setters write to it.
SAsyncContext *PevAsyncApi_CreateContextSimple2(const char *pLogCfgFile, const char *pLogSection,
        const PevAsyncApiContextParams *pContextParams) {
    if (!initErrnoList(logSite(__func__), setApiLastError)) {
        return nullptr;
    }
    if (!isBlankText(pLogCfgFile) && !PevApi_InitLogger(pLogCfgFile, pLogSection)) {
        SLOG_ERROR("Init logger failure, Abort! errno[%d]", errno);
        return nullptr;
    }
    // A local copy is normalised, so the caller's struct keeps the queue size it asked for. A null
    // pointer selects the defaults as a whole.
    PevAsyncApiContextParams params = pContextParams ? *pContextParams : kDefaultParams;
    params.asyncQueueSize = normaliseQueueSize(params.asyncQueueSize, kDefaultQueueSize, kMinQueueSize, kMaxQueueSize);

    // The extension area and the queue get their sizes here. The item size must be the one that
    // _PevAsyncApi_IoThreadMain passes to its loop.
    SAsyncContext *pAsyncContext = SEndpoint_CreateContext(static_cast<int32_t>(sizeof(PevAsyncApiContextExt)),
            kExtChannelCfgSize, params.asyncQueueSize, PEV_ASYNC_API_QUEUE_ITEM_SIZE, params.isHugepageAble);
    if (!pAsyncContext) {
        SLOG_ERROR("Create async api context failure! errno[%d]", errno);
        copyEndpointError();
        return nullptr;
    }
    if (!initBuiltinQryChannelList(extOf(pAsyncContext))) {
        const int32_t err = __PevApi_threadLastError;
        SLOG_ERROR("Init builtin query channel list failure! errno[%d]", err);
        // The endpoint's release is called directly, because PevAsyncApi_ReleaseContext would go
        // on to destroy every query entry, and after a failure part way through the list some
        // mutexes were not initialised.
        SEndpoint_ReleaseContext(pAsyncContext);
        pev::pevSetLastError(err);
        return nullptr;
    }
    // The thread bodies are set just when there is a queue for them to read. PevAsyncApi_Start
    // tests for them before it picks a loop that queues.
    if (params.asyncQueueSize > 0) {
        SEndpoint_SetCallbackThreadImplement(pAsyncContext, _PevAsyncApi_CallbackThreadMainImpl);
        SEndpoint_SetIoThreadImplement(pAsyncContext, _PevAsyncApi_IoThreadMain);
    }
    // The setters follow the preparation of the extension: PevAsyncApi_SetBuiltinQueryable writes
    // into it, and the clearing in initBuiltinQryChannelList would undo an earlier call.
    PevAsyncApi_SetPreconnectAble(pAsyncContext, params.isPreconnectAble);
    PevAsyncApi_SetBuiltinQueryable(pAsyncContext, params.isBuiltinQueryable);
    PevAsyncApi_SetAsyncCallbackAble(pAsyncContext, params.isAsyncCallbackAble);
    PevAsyncApi_SetAsyncCallbackBusyPollAble(pAsyncContext, params.isBusyPollAble);
    pev::pevSetLastError(0);
    return pAsyncContext;
}

// Returns 1 when the endpoint started and 0 otherwise. The message loops are chosen anew at each
// start, from the settings at that moment, so a changed callback or I/O thread setting affects the
// choice at the next start.
int32_t PevAsyncApi_Start(SAsyncContext *pAsyncContext) {
    if (!pev::endpoint::isValidContext(pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    const int32_t channelCount = SEndpoint_GetChannelCount(pAsyncContext);
    if (channelCount <= 0) {
        SLOG_ERROR("Invalid context (not configured?)! pAsyncContext[%p], channelCount[%d]",
                static_cast<void *>(pAsyncContext), channelCount);
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    const SAsyncIoThreadCfg *pIoCfg = SEndpoint_GetIoThreadCfg(pAsyncContext);
    // The callback thread takes precedence over the I/O thread. With both on, the loops are
    // queue-only; with just the I/O thread on, they call back and also feed the queue; with
    // neither, they call back alone. Comparing with 0 keeps a negative result from counting as on.
    if (pAsyncContext->fnCallbackThreadMain && SEndpoint_IsAsyncCallbackAble(pAsyncContext) > 0) {
        SEndpoint_SetCommThreadMsgLoopImpl(pAsyncContext, _PevAsyncApi_ChannelMsgLoop_QueueOnly,
                _PevAsyncApi_GroupMsgLoop_QueueOnly);
    } else if (pAsyncContext->fnIoThreadMain && pIoCfg && pIoCfg->enable) {
        // The enable flag is tested as well as the thread body, because creation sets the body for
        // any context with a queue.
        SEndpoint_SetCommThreadMsgLoopImpl(pAsyncContext, _PevAsyncApi_ChannelMsgLoop_CallbackQueue,
                _PevAsyncApi_GroupMsgLoop_CallbackQueue);
    } else {
        SEndpoint_SetCommThreadMsgLoopImpl(pAsyncContext, _PevAsyncApi_ChannelMsgLoop_CallbackOnly,
                _PevAsyncApi_GroupMsgLoop_CallbackOnly);
    }
    SLOG_INFO("@@@ Will start async api threads... { pid[%u], tid[%lld], channelCount[%d], isPreconnectAble[%d], "
            "isBuiltinQueryable[%d], isAsyncCallbackAble[%d], isAsyncCallbackBusyPollAble[%d], asyncQueueLength[%lld], "
            "takeoverStartThreadFlag[%d], PevApi.applVerValue[%d] }", pev::endpoint::processId(),
            pev::endpoint::threadId(), channelCount, PevAsyncApi_IsPreconnectAble(pAsyncContext),
            PevAsyncApi_IsBuiltinQueryable(pAsyncContext), PevAsyncApi_IsAsyncCallbackAble(pAsyncContext),
            PevAsyncApi_IsAsyncCallbackBusyPollAble(pAsyncContext),
            static_cast<long long>(PevAsyncApi_GetAsyncQueueLength(pAsyncContext)),
            PevAsyncApi_GetTakeoverStartThreadFlag(pAsyncContext), PEV_API_APPL_VER_VALUE);
    // Cleared so that a positive value found after a failure was set during this start. With an
    // endpoint error of 0 and an order API error of 111, the 111 stays; with an endpoint error of
    // 22, the 22 replaces it.
    __PevApi_threadLastError = 0;
    if (SEndpoint_Start2(pAsyncContext, _PevAsyncApi_PreconnectAllBuiltinQryChannel, nullptr)) {
        pev::pevSetLastError(0);
        return 1;
    }
    // A failed pre-connection of the query channels keeps its own reason when the endpoint's
    // clean-up left none.
    if (__SGeneralClient_threadLastError > 0 || __PevApi_threadLastError <= 0) {
        copyEndpointError();
    }
    return 0;
}

void PevAsyncApi_Stop(SAsyncContext *pAsyncContext) {
    // Without this reset an error left by an earlier endpoint call would be reported as the stop's
    // own.
    __SGeneralClient_threadLastError = 0;
    SEndpoint_Stop(pAsyncContext);
    if (__SGeneralClient_threadLastError > 0) {
        copyEndpointError();
    }
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        copyEndpointError();
        return;
    }
    pev::async::closeBuiltinQryChannels(pExt);
}

// The threads end before the query sessions go: the connect step and a callback's query may still
// be using them.
void PevAsyncApi_ReleaseContext(SAsyncContext *pAsyncContext) {
    // Fetched first, because the extension belongs to the context and cannot be reached once the
    // endpoint has released it.
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        copyEndpointError();
    } else {
        // When the threads cannot be ended nothing is freed, since they may still use the context.
        // The caller then still holds it and finds the reason in the last error.
        if (!pev::endpoint::endThreadsForRelease(pAsyncContext)) {
            copyEndpointError();
            return;
        }
        pev::async::destroyBuiltinQryChannels(pExt);
    }
    SEndpoint_ReleaseContext(pAsyncContext);
}

int32_t PevAsyncApi_IsRunning(SAsyncContext *pAsyncContext) {
    return SEndpoint_IsRunning(pAsyncContext);
}

int32_t PevAsyncApi_IsAllTerminated(SAsyncContext *pAsyncContext) {
    return SEndpoint_IsAllTerminated(pAsyncContext);
}

int64_t PevAsyncApi_GetTotalPicked(SAsyncContext *pAsyncContext) {
    // The counter is read with acquire order because another thread may be advancing it. Just a
    // null pointer is caught here, so any other value must be a live context.
    return pAsyncContext ? loadAcquire(pAsyncContext->totalPicked) : 0;
}

int64_t PevAsyncApi_GetAsyncQueueTotalCount(SAsyncContext *pAsyncContext) {
    return SEndpoint_GetAsyncQueueTotalCount(pAsyncContext);
}

int64_t PevAsyncApi_GetAsyncQueueRemainingCount(SAsyncContext *pAsyncContext) {
    return SEndpoint_GetAsyncQueueRemainingCount(pAsyncContext);
}

int32_t PevAsyncApi_GetChannelCount(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passCount(__PevApi_threadLastError, SEndpoint_GetChannelCount(pAsyncContext));
}

int32_t PevAsyncApi_GetConnectedChannelCount(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passCount(__PevApi_threadLastError, SEndpoint_GetConnectedChannelCount(pAsyncContext));
}

int32_t PevAsyncApi_LoadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection,
        const char *pCommunicationCpusetKey, const char *pCallbackThreadCpusetKey, const char *pIoThreadCpusetKey) {
    return passFlag(SEndpoint_LoadCpusetCfg(pAsyncContext, pCfgFile, pCfgSection, pCommunicationCpusetKey,
            pCallbackThreadCpusetKey, pIoThreadCpusetKey));
}

int32_t PevAsyncApi_LoadIoThreadCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection) {
    return passFlag(SEndpoint_LoadIoThreadCfg(pAsyncContext, pCfgFile, pCfgSection));
}

int32_t PevAsyncApi_SetCommunicationCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return passFlag(SEndpoint_SetCommunicationCpusetCfg(pAsyncContext, pCpusetText));
}

int32_t PevAsyncApi_SetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return passFlag(SEndpoint_SetCallbackThreadCpusetCfg(pAsyncContext, pCpusetText));
}

int32_t PevAsyncApi_SetIoThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return passFlag(SEndpoint_SetIoThreadCpusetCfg(pAsyncContext, pCpusetText));
}

static const char *passText(const char *pText) {
    return pev::endpoint::facade::passPointer(__PevApi_threadLastError, pText);
}

const char *PevAsyncApi_GetCommunicationCpusetCfg(SAsyncContext *pAsyncContext) {
    return passText(SEndpoint_GetCommunicationCpusetCfg(pAsyncContext));
}

const char *PevAsyncApi_GetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext) {
    return passText(SEndpoint_GetCallbackThreadCpusetCfg(pAsyncContext));
}

const char *PevAsyncApi_GetIoThreadCpusetCfg(SAsyncContext *pAsyncContext) {
    return passText(SEndpoint_GetIoThreadCpusetCfg(pAsyncContext));
}

int32_t PevAsyncApi_SetPreconnectAble(SAsyncContext *pAsyncContext, int32_t isPreconnectAble) {
    return passFlag(SEndpoint_SetPreconnectAble(pAsyncContext, isPreconnectAble));
}

static int32_t passGetter(int32_t (*fnGet)(SAsyncContext *), SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passGetter(__PevApi_threadLastError, fnGet, pAsyncContext);
}

int32_t PevAsyncApi_IsPreconnectAble(SAsyncContext *pAsyncContext) {
    return passGetter(SEndpoint_IsPreconnectAble, pAsyncContext);
}

int32_t PevAsyncApi_SetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext, int8_t flag) {
    return passFlag(SEndpoint_SetTakeoverStartThreadFlag(pAsyncContext, flag));
}

int32_t PevAsyncApi_GetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passCount(__PevApi_threadLastError, SEndpoint_GetTakeoverStartThreadFlag(pAsyncContext));
}

int32_t PevAsyncApi_SetAsyncCallbackAble(SAsyncContext *pAsyncContext, int32_t isAsyncCallbackAble) {
    return passFlag(SEndpoint_SetAsyncCallbackAble(pAsyncContext, isAsyncCallbackAble));
}

int32_t PevAsyncApi_IsAsyncCallbackAble(SAsyncContext *pAsyncContext) {
    return passGetter(SEndpoint_IsAsyncCallbackAble, pAsyncContext);
}

// The endpoint takes a level instead of a flag, and in the opposite sense: 1 becomes level 0, and
// 0 becomes level 50.
int32_t PevAsyncApi_SetAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext, int32_t isBusyPollAble) {
    return passFlag(SEndpoint_SetAsyncCallbackBusyPollLevel(pAsyncContext, isBusyPollAble ? 0 : kBusyPollWaitLevel));
}

int32_t PevAsyncApi_IsAsyncCallbackBusyPollAble(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::isBusyPollAble(__PevApi_threadLastError, pAsyncContext);
}

int64_t PevAsyncApi_GetAsyncQueueLength(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passCount(__PevApi_threadLastError, SEndpoint_GetAsyncQueueLength(pAsyncContext));
}

int64_t PevAsyncApi_GetAsyncQueueDataAreaSize(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passCount(__PevApi_threadLastError, SEndpoint_GetAsyncQueueDataAreaSize(pAsyncContext));
}

// The switch lives in the order API's extension and not in the endpoint's own settings, so the
// context is checked here through extOf. A nonzero value such as -1 is stored as 1, which keeps
// the getter's result to 0 or 1.
int32_t PevAsyncApi_SetBuiltinQueryable(SAsyncContext *pAsyncContext, int32_t isBuiltinQueryable) {
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        copyEndpointError();
        return 0;
    }
    pev::endpoint::storeRelease(pExt->isBuiltinQueryable, isBuiltinQueryable != 0 ? 1 : 0);
    return 1;
}

// A result of 0 means either off or an invalid context; the endpoint's error is copied in the
// second case alone.
int32_t PevAsyncApi_IsBuiltinQueryable(SAsyncContext *pAsyncContext) {
    PevAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        copyEndpointError();
        return 0;
    }
    // Pairs with the release store in PevAsyncApi_SetBuiltinQueryable, so the switch may be
    // changed while other threads read it.
    return loadAcquire(pExt->isBuiltinQueryable);
}

SAsyncIoThreadCfg *PevAsyncApi_GetIoThreadCfg(SAsyncContext *pAsyncContext) {
    return pev::endpoint::facade::passPointer(__PevApi_threadLastError, SEndpoint_GetIoThreadCfg(pAsyncContext));
}

// Belongs before PevAsyncApi_Start, which reads the enable flag to choose the message loops;
// enabling it later does not change loops already chosen.
int32_t PevAsyncApi_SetIoThreadCfg(SAsyncContext *pAsyncContext, int32_t enable, int32_t isOutputSimplify,
        int32_t dataOutputFormat, const char *pDataOutputPath, const char *pStatsOutputPath) {
    return pev::endpoint::facade::setIoThreadCfg(__PevApi_threadLastError, pAsyncContext, enable, isOutputSimplify,
            dataOutputFormat, pDataOutputPath, pStatsOutputPath);
}

int32_t PevAsyncApi_SetOnCommunicationThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams) {
    return passFlag(SEndpoint_SetOnCommunicationThreadStart(pAsyncContext, fn, pParams));
}

int32_t PevAsyncApi_SetOnCallbackThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams) {
    return passFlag(SEndpoint_SetOnCallbackThreadStart(pAsyncContext, fn, pParams));
}

int32_t PevAsyncApi_SetOnIoThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn, void *pParams) {
    return passFlag(SEndpoint_SetOnIoThreadStart(pAsyncContext, fn, pParams));
}

const char *PevAsyncApi_GetApiVersion(void) {
    return PevApi_GetApiVersion();
}

}  // extern "C"
