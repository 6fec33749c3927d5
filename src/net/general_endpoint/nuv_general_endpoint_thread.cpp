// Start and stop of a context and the frames of its three threads. Threads are detached; start,
// stop and release coordinate with them only through the context's flags.
#define SLOG_THIS_MASK 0
#include "net/general_endpoint/nuv_general_endpoint.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "log/nuv_log_name.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_socket_connect.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_process_manage.h"

namespace pev::endpoint {
namespace {

// All sleeps of start and stop are multiples of this step: 100 steps give a stop wait of up to 5
// s, and 1200 steps a start wait of up to 60 s, not counting the single step slept before each.
constexpr int32_t kWaitStepMs = 50;
constexpr int32_t kStopWaitSteps = 100;
constexpr int32_t kStartWaitSteps = 1200;
// Value of takeoverStartThreadFlag that ends the start right after the connect callbacks: no loop
// runs, and the sessions stay open in the group for the caller.
constexpr uint8_t kTakeoverPreconnectOnly = 127;

// The context whose thread body the calling thread runs; the running flags cannot tell, as the
// communication thread runs the pre-connected channels' connect callbacks before it counts as
// running, and a take-over runs it in the caller's own thread.
thread_local const SAsyncContext *tOwnContext = nullptr;

// The thread runs the context's loops: its reads that fail once the stop began (the stop shuts
// the sockets down under them) are the stop's doing, and the receive steps log them quietly.
class OwnThreadScope {
public:
    // The previous context is kept, not assumed to be null, so a take-over begun inside another
    // context's callback can nest. The registered stop flag lives in the context, not in this
    // object.
    explicit OwnThreadScope(const SAsyncContext *pAsyncContext) : pOuter_(tOwnContext) {
        tOwnContext = pAsyncContext;
        __SGeneralClient_SetOwnStopFlag(&pAsyncContext->terminateFlag);
    }
    // Touches the outer context at most, and there takes only an address. This matters because the
    // scope closes after markThreadEnded, when the thread's own context may already be freed.
    ~OwnThreadScope() {
        tOwnContext = pOuter_;
        __SGeneralClient_SetOwnStopFlag(pOuter_ ? &pOuter_->terminateFlag : nullptr);
    }
    // A copy would restore the outer context a second time, possibly while the original scope is
    // still open.
    OwnThreadScope(const OwnThreadScope &) = delete;
    OwnThreadScope &operator=(const OwnThreadScope &) = delete;

private:
    const SAsyncContext *pOuter_;
};

// Serves the log messages, which must be printable for a null context too.
void *refsOf(const SAsyncContext *pAsyncContext) {
    return pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr;
}

// The mark is set by the start before it creates threads and cleared by abortStart or at the end
// of the stop, so it stays up while a stop is still waiting.
bool isStarted(const SAsyncContext *pAsyncContext) {
    return loadAcquire(pAsyncContext->magicNumber) == PEV_VALIDITY_MARK;
}

// A thread that has not ended: running and not yet terminated.
bool isAlive(const uint8_t &runningFlag, const uint8_t &terminatedFlag) {
    return loadAcquire(runningFlag) && !loadAcquire(terminatedFlag);
}

// Needs both a thread body and the config switch; a body set with the switch off creates no
// thread.
bool isCallbackThreadAble(const SAsyncContext *pAsyncContext) {
    return pAsyncContext->fnCallbackThreadMain && pAsyncContext->contextCfg.isAsyncCallbackAble;
}

bool isIoThreadAble(const SAsyncContext *pAsyncContext) {
    return pAsyncContext->fnIoThreadMain && pAsyncContext->contextCfg.ioThreadCfg.enable;
}

// In a take-over this renames the caller's own thread, and the name stays after the call returns.
void nameThread(const char *pName) {
    SProc_SetCurrentThreadName(pName);
    SLog_SetThreadLogName(pName);
}

// An empty set leaves the thread's affinity as it is. A set that cannot be applied costs a warning
// and the thread runs on unbound.
void bindThread(const char *pCpuset) {
    if (pCpuset[0] && SCpu_SetCpuAffinityByStr(pCpuset) != 0) {
        SLOG_WARN("Set CPU affinity failure, ignored! CPUSET['%s']", pCpuset);
    }
}

// The group's destruction on the way out of a failure: it clears the last error when it
// succeeds, and the caller is to learn the failure's reason, not the clean-up's.
void destroyGroupAfterFailure(SAsyncContext *pAsyncContext) {
    const int32_t err = errno;
    const int32_t lastError = __SGeneralClient_threadLastError;
    SGeneralClient_DestoryChannelGroup(&pAsyncContext->channelGroup, destroyGroupMember);
    __SGeneralClient_threadLastError = lastError;
    errno = err;
}

// The start's way out after step 5: the threads already created see the flag and end, the
// sessions already logged on go with the group, and the start may be tried again.
int32_t abortStart(SAsyncContext *pAsyncContext) {
    // The flag goes up before the mark is cleared, and the pause lets waiting workers see it
    // before the group is closed. Clearing the mark allows another start, though checkStartable
    // still refuses one while a thread has not ended. The returned 0 is the start's failure
    // result, so callers can return this call directly.
    storeRelease(pAsyncContext->terminateFlag, 1);
    sleepMs(kWaitStepMs);
    storeRelease(pAsyncContext->magicNumber, 0u);
    destroyGroupAfterFailure(pAsyncContext);
    return 0;
}

// Steps 1 and 2 of the start: the context may start and its channels speak one protocol.
bool checkStartable(SAsyncContext *pAsyncContext) {
    // The checks below only read the context and set EINVAL when they refuse, so a refused start
    // leaves a running context as it was.
    if (unlikely(!pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p]", static_cast<void *>(pAsyncContext));
        setLastError(EINVAL);
        return false;
    }
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid context! pAsyncContext[%p], pInternalRefs[%p], pContextCfg[%p]",
                static_cast<void *>(pAsyncContext), refsOf(pAsyncContext),
                static_cast<void *>(&pAsyncContext->contextCfg));
        setLastError(EINVAL);
        return false;
    }
    // A thread that outlived the stop's wait (a slow callback) would resume beside the new ones
    // on the same sessions and group.
    if (unlikely(loadAcquire(pAsyncContext->magicNumber) != 0 || !SEndpoint_IsAllTerminated(pAsyncContext))) {
        SLOG_ERROR("Invalid context (not initialized or not terminated?)! pAsyncContext[%p], magicNumber[0x%x]",
                static_cast<void *>(pAsyncContext), loadAcquire(pAsyncContext->magicNumber));
        setLastError(EINVAL);
        return false;
    }
    const int32_t channelCount = channelCountOf(pAsyncContext);
    if (unlikely(channelCount < 1 || channelCount > SENDPOINT_MAX_CHANNEL_COUNT)) {
        SLOG_ERROR("Invalid context (not configured?)! pAsyncContext[%p], channelCount[%d], MAX_COUNT[%d]",
                static_cast<void *>(pAsyncContext), channelCount, SENDPOINT_MAX_CHANNEL_COUNT);
        setLastError(EINVAL);
        return false;
    }
    // Comparing each channel with the one before it is enough to prove that all agree. With
    // descriptors A, A, B the first passes unopposed, the second matches, and the third is
    // refused. The comparison is by descriptor address, not by name.
    const SSocketProtocolInfo *pPrevProtocol = nullptr;
    for (int32_t i = 0; i < channelCount; ++i) {
        const SRemoteCfg &remote = pAsyncContext->contextCfg.channelCfgs[i].remoteCfg;
        const SSocketProtocolInfo *pProtocol = nullptr;
        if (!SGeneralClient_IsValidRemoteCfg2(&remote, &pProtocol) || !pProtocol) {
            // The uri is printed with the field's size as its limit, so a text that fills the
            // field without a terminator is not read past its end.
            SLOG_ERROR("Invalid remote address config! channelIndex[%d], remoteCfg.addrCnt[%d], "
                    "remoteCfg.addr0.uri[%.*s], remoteCfg.addr0.hostNum[%hhu]", i, remote.addrCnt,
                    static_cast<int>(sizeof(remote.addrList[0].uri)), remote.addrList[0].uri,
                    remote.addrList[0].hostNum);
            setLastError(EINVAL);
            return false;
        }
        if (pPrevProtocol && pProtocol != pPrevProtocol) {
            SLOG_ERROR("Conflict remote address protocol! channelIndex[%d], remoteCfg.addr0.uri[%.*s], "
                    "remoteCfg.protocol[%s], prevProtocol[%s]", i, static_cast<int>(sizeof(remote.addrList[0].uri)),
                    remote.addrList[0].uri, pProtocol->protocolName, pPrevProtocol->protocolName);
            setLastError(EINVAL);
            return false;
        }
        pPrevProtocol = pProtocol;
    }
    return true;
}

// Step 5: every channel logged on in the caller's thread and added to the group. False aborts.
bool preconnect(SAsyncContext *pAsyncContext, SAsyncOnPreconnectedFunc fnOnPreconnected, void *pParams) {
    // A channel that fails to log on does not stop the loop; the others are still tried, and the
    // count check after the loop turns the gap into a failure. What was logged on by then is
    // closed by abortStart through the group.
    const int32_t channelCount = channelCountOf(pAsyncContext);
    // Why the last channel that could not log on failed: the start's reason when the group stays
    // incomplete.
    int32_t logonError = 0;
    for (int32_t j = 0; j < channelCount; ++j) {
        SAsyncChannel *const pAsyncChannel = channelAt(pAsyncContext, j);
        SAsyncChannelCfg &cfg = pAsyncContext->contextCfg.channelCfgs[j];
        SSessionInfo *const pSessionInfo = &pAsyncContext->channelSlots[j].sessionInfo;
        setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
        if (logonChannel("SEndpoint_Start2", pAsyncChannel, nullptr, 0) < 0) {
            // Taken at once, before another call can change errno. A later failure replaces an
            // earlier one: if channels 0 and 2 fail, the start reports channel 2's reason.
            logonError = errno;
            continue;
        }
        cfg.channelIndex = j;
        pAsyncChannel->pSessionInfo = pSessionInfo;
        pAsyncChannel->pContext = pAsyncContext;
        pAsyncChannel->pChannelCfg = &cfg;
        // The session is logged on but its connect callback has yet to run in the communication
        // thread's frame, so the channel still counts as down.
        setConnectedState(pAsyncChannel, SENDPOINT_CHANNEL_DOWN);
        pAsyncChannel->fnOnMsg = cfg.fnOnMsg;
        pAsyncChannel->pOnMsgParams = cfg.pOnMsgParams;
        pAsyncChannel->pQueue = &pAsyncContext->asyncQueue;
        pAsyncChannel->channelIndex = j;
        // Stored with release order after the fields above, so a thread that reads the mark with
        // an acquire load also sees those fields filled in.
        storeRelease(pAsyncChannel->magicNumber, PEV_VALIDITY_MARK);
        pSessionInfo->pAsyncChannel = pAsyncChannel;
        publishChannelSocket(pAsyncChannel);
        if (!SGeneralClient_AddToChannelGroup(&pAsyncContext->channelGroup, pSessionInfo)) {
            SLOG_ERROR("Add to channel group failure, Abort! error[%d (%d)]", errno, __SGeneralClient_threadLastError);
            // This session did not get into the group, so the group's destruction in abortStart
            // would not reach it.
            closeSession(pSessionInfo, false);
            return false;
        }
    }
    // With 3 channels configured and one logon refused the group holds 2, and the start fails with
    // that logon's error. ENOTCONN stands in when no positive error code was recorded.
    if (pAsyncContext->channelGroup.channelCount != channelCount) {
        SLOG_ERROR("Invalid channel group, preconnect failure! grpChannelCount[%d], cfgChannelCount[%d]",
                pAsyncContext->channelGroup.channelCount, channelCount);
        setLastError(logonError > 0 ? logonError : ENOTCONN);
        return false;
    }
    if (fnOnPreconnected) {
        // Runs in the caller's thread with all channels logged on and before this start creates
        // any thread, so the hook has the sessions to itself. A negative result aborts; zero or
        // more goes on.
        const int32_t ret = fnOnPreconnected(pAsyncContext, pParams);
        if (ret < 0) {
            // Saved before the log call, which may change errno; this is the reason the caller
            // gets to see.
            const int32_t err = errno;
            SLOG_ERROR("Callback OnPreconnected failure, Abort! ret[%d], error[%d]", ret, err);
            setLastError(err);
            return false;
        }
    }
    return true;
}

// Fits the thread body to the pthread signature. The body's result is dropped here, so a detached
// thread's end shows only in the context's flags.
void *communicationThreadEntry(void *pArg) {
    _SEndpoint_CommunicationThreadMain(static_cast<SAsyncContext *>(pArg));
    return nullptr;
}

void *callbackThreadEntry(void *pArg) {
    _SEndpoint_CallbackThreadMain(static_cast<SAsyncContext *>(pArg));
    return nullptr;
}

void *ioThreadEntry(void *pArg) {
    _SEndpoint_IoThreadMain(static_cast<SAsyncContext *>(pArg));
    return nullptr;
}

// 0, or the creation's error code.
int32_t createDetached(void *(*fnEntry)(void *), SAsyncContext *pAsyncContext) {
    pthread_attr_t attr;
    // The pthread calls return their error code instead of setting errno, so the code is passed on
    // as the result.
    int32_t ret = pthread_attr_init(&attr);
    if (ret != 0) {
        return ret;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    ret = pthread_create(&thread, &attr, fnEntry, pAsyncContext);
    // The attributes are used only during creation; destroying them does not affect the new
    // thread.
    pthread_attr_destroy(&attr);
    return ret;
}

// Creates the callback or the output thread. It counts as running from here on, so that stop
// and release wait for it even while it still waits for the communication thread's loop.
bool startWorkerThread(SAsyncContext *pAsyncContext, uint8_t &runningFlag, void *(*fnEntry)(void *),
        const char *pWhat) {
    // Raised before the creation: raised afterwards, the store could land on a thread that had
    // already run and ended.
    storeRelease(runningFlag, 1);
    const int32_t ret = createDetached(fnEntry, pAsyncContext);
    if (ret != 0) {
        // No thread exists that could take the flag down later, so it is undone here; otherwise it
        // would claim a running thread that nothing ever ends.
        markThreadEnded(runningFlag);
        // The text in pWhat selects the log message and nothing else.
        if (strcmp(pWhat, "callback") == 0) {
            SLOG_ERROR("Create callback thread failure! ret[%d]", ret);
        } else {
            SLOG_ERROR("Create I/O thread failure! ret[%d]", ret);
        }
        // The caller sees EFAULT whatever the cause; the code returned by the creation appears
        // only in the log.
        setLastError(EFAULT);
        return false;
    }
    return true;
}

// What distinguishes the callback thread's frame from the output thread's.
struct WorkerThread {
    // The three names serve the thread's title and the log texts; they do not select any
    // behaviour.
    const char *pName;
    const char *pBodyName;
    const char *pHookName;
    // Pointers to members, applied to the context at run time, let one frame serve both threads. A
    // new worker needs its own set of these fields in the context.
    SAsyncThreadImplFunc SAsyncContext::*fnBody;
    SAsyncOnThreadStartFunc SAsyncContext::*fnOnStart;
    void *SAsyncContext::*pOnStartParams;
    int64_t SAsyncContext::*tid;
    uint8_t SAsyncContext::*runningFlag;
    // Points into the config, unlike the members above, so it is applied to contextCfg and not to
    // the context itself.
    char (SAsyncContextCfg::*cpuset)[SENDPOINT_CPUSET_TEXT_SIZE];
    // An output thread that cannot write ends alone; the rest of the context goes on.
    bool isFailureLocal;
};

// The last value makes a failing callback body end the whole context.
constexpr WorkerThread kCallbackThread = {"CbThread", "fnCallbackThreadMain", "OnCallbackThreadStart",
        &SAsyncContext::fnCallbackThreadMain, &SAsyncContext::fnOnCallbackThreadStart,
        &SAsyncContext::pOnCallbackThreadStartParams, &SAsyncContext::callbackThreadTid,
        &SAsyncContext::isCallbackThreadRunning, &SAsyncContextCfg::callbackThreadCpuset, false};
constexpr WorkerThread kIoThread = {"IoThread", "fnIoThreadMain", "OnIoThreadStart", &SAsyncContext::fnIoThreadMain,
        &SAsyncContext::fnOnIoThreadStart, &SAsyncContext::pOnIoThreadStartParams, &SAsyncContext::ioThreadTid,
        &SAsyncContext::isIoThreadRunning, &SAsyncContextCfg::ioThreadCpuset, true};

// Common frame of both workers: check, take on the thread's identity, wait for the communication
// thread, run the start hook, then the body. startWorkerThread has already raised the running
// flag, so each exit after the null check has to mark the thread ended, or a stop would wait its
// time out.
int64_t runWorkerThread(SAsyncContext *pAsyncContext, const WorkerThread &w) {
    if (unlikely(!pAsyncContext)) {
        SLOG_ERROR("Invalid params! pInternalContext[%p]", static_cast<void *>(pAsyncContext));
        setLastError(EINVAL);
        return -1;
    }
    uint8_t &runningFlag = pAsyncContext->*w.runningFlag;
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid context! pInternalContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                refsOf(pAsyncContext));
        setLastError(EINVAL);
        markThreadEnded(runningFlag);
        return -1;
    }
    SAsyncThreadImplFunc fnBody = pAsyncContext->*w.fnBody;
    if (unlikely(!fnBody)) {
        SLOG_ERROR("Invalid params! %s[%p]", w.pBodyName, reinterpret_cast<void *>(fnBody));
        setLastError(EINVAL);
        markThreadEnded(runningFlag);
        return -1;
    }
    const OwnThreadScope ownThread(pAsyncContext);
    // Stored before the hook and the body run, so that a stop called from either of them
    // recognises this thread and does not wait for it.
    storeRelease(pAsyncContext->*w.tid, threadId());
    nameThread(w.pName);
    bindThread(pAsyncContext->contextCfg.*w.cpuset);

    // A short sleep that gives up the processor between two polls; the real pause is longer than a
    // nanosecond.
    const struct timespec oneNs = {0, 1};
    // The communication thread raises its flag after its own start hook and the pre-connected
    // channels' connect callbacks, so a worker's hook and body begin after those. A start with
    // flag 127 returns without raising it, and the worker stays in this loop.
    while (!loadAcquire(pAsyncContext->isCommThreadRunning)) {
        // Three ways out keep the wait from lasting forever: the communication thread ended before
        // its loops, a stop or abort raised the terminate flag, or the start mark was cleared.
        if (loadAcquire(pAsyncContext->isCommThreadTerminated) || isTerminating(pAsyncContext)
                || !isStarted(pAsyncContext)) {
            SLOG_ERROR("Has terminated! terminateFlag[%hhu]", loadAcquire(pAsyncContext->terminateFlag));
            setLastError(EINTR);
            markThreadEnded(runningFlag);
            return -1;
        }
        nanosleep(&oneNs, nullptr);
    }
    SAsyncOnThreadStartFunc fnOnStart = pAsyncContext->*w.fnOnStart;
    if (fnOnStart) {
        const int32_t ret = fnOnStart(pAsyncContext, pAsyncContext->*w.pOnStartParams);
        if (ret < 0) {
            SLOG_ERROR("Callback %s failure, Abort! ret[%d]", w.pHookName, ret);
            markThreadEnded(runningFlag);
            return -1;
        }
    }
    // Already up when startWorkerThread created the thread; it is needed when the thread's main
    // function is called directly.
    storeRelease(runningFlag, 1);
    const int64_t ret = fnBody(pAsyncContext);
    // If the output body returns -1, only its own flags change and the other threads go on. The
    // same result from the callback body falls through and raises the terminate flag, as does a
    // result of zero or more from either.
    if (ret < 0 && w.isFailureLocal) {
        markThreadEnded(runningFlag);
        return ret;
    }
    // The flag goes up before the thread's last touch of the context: after it a release may
    // free the block.
    raiseTerminateFlag(pAsyncContext);
    markThreadEnded(runningFlag);
    return ret;
}

// The communication thread's closing steps; the thread's last touch of the context.
int64_t endCommunicationThread(SAsyncContext *pAsyncContext, int64_t result) {
    // The order matters: the flag tells the workers to leave, the pause gives them time, then the
    // sessions are closed, and the ended mark comes last because a release may follow it at once.
    // This path also serves a normal end, where the last error left by the loops is kept.
    raiseTerminateFlag(pAsyncContext);
    sleepMs(kWaitStepMs);
    destroyGroupAfterFailure(pAsyncContext);
    markThreadEnded(pAsyncContext->isCommThreadRunning);
    return result;
}

}  // namespace

// The null test is needed: in a thread that runs no context tOwnContext is null as well, and the
// comparison alone would answer true.
bool isOwnThreadOf(const SAsyncContext *pAsyncContext) {
    return pAsyncContext && tOwnContext == pAsyncContext;
}

}  // namespace pev::endpoint

using namespace pev::endpoint;

extern "C" {

// Returns 1 on success and 0 on failure. The order is check, group, optional pre-connection,
// flags, workers, communication thread; from the pre-connection on, failures leave through
// abortStart, which undoes the earlier steps.
int32_t SEndpoint_Start2(SAsyncContext *pAsyncContext, SAsyncOnPreconnectedFunc fnOnPreconnected, void *pParams) {
    if (!checkStartable(pAsyncContext)) {
        return 0;
    }
    SAsyncContextCfg &cfg = pAsyncContext->contextCfg;
    // Members a take-over start (127) left with its caller are the previous run's: closed here.
    SGeneralClient_DestoryChannelGroup(&pAsyncContext->channelGroup, destroyGroupMember);
    if (!SGeneralClient_InitChannelGroup(&pAsyncContext->channelGroup)) {
        SLOG_ERROR("Init channel group failure!");
        return 0;
    }
    // A start that ends before the loops can hand over only sessions made by the pre-connection,
    // so it is switched on here. The change is written to the context's own config and lasts
    // beyond this start.
    if (!cfg.isPreconnectAble && cfg.takeoverStartThreadFlag == kTakeoverPreconnectOnly) {
        cfg.isPreconnectAble = 1;
    }
    if (cfg.isPreconnectAble && !preconnect(pAsyncContext, fnOnPreconnected, pParams)) {
        return abortStart(pAsyncContext);
    }

    // A previous stop or abort left the flag up; a worker created before it is cleared would end
    // at once.
    storeRelease(pAsyncContext->terminateFlag, 0);
    // Each 16-bit store clears a running flag and the byte behind it in one step, so a reader
    // cannot see one old and one new. This relies on the terminated flag directly following its
    // running flag, so keep each pair adjacent and aligned for 16 bits.
    storeRelease(*reinterpret_cast<uint16_t *>(&pAsyncContext->isCommThreadRunning), 0);
    storeRelease(*reinterpret_cast<uint16_t *>(&pAsyncContext->isCallbackThreadRunning), 0);
    storeRelease(*reinterpret_cast<uint16_t *>(&pAsyncContext->isIoThreadRunning), 0);
    // Set after the flags are reset and before any thread exists, because a worker that finds the
    // mark missing during its wait gives up.
    storeRelease(pAsyncContext->magicNumber, static_cast<uint32_t>(PEV_VALIDITY_MARK));

    // The workers come first, so a failure to create one is known before any communication loop
    // has begun. If the output thread fails, abortStart's flag ends the callback thread already
    // waiting.
    if (isCallbackThreadAble(pAsyncContext)
            && !startWorkerThread(pAsyncContext, pAsyncContext->isCallbackThreadRunning, callbackThreadEntry,
                    "callback")) {
        return abortStart(pAsyncContext);
    }
    if (isIoThreadAble(pAsyncContext)
            && !startWorkerThread(pAsyncContext, pAsyncContext->isIoThreadRunning, ioThreadEntry, "io")) {
        return abortStart(pAsyncContext);
    }
    // Flag 0 creates a communication thread. Any other value runs its main function in the calling
    // thread: 127 returns after the connect callbacks, the rest keep the caller here until the
    // loops end.
    if (cfg.takeoverStartThreadFlag == 0) {
        const int32_t ret = createDetached(communicationThreadEntry, pAsyncContext);
        if (ret != 0) {
            SLOG_ERROR("Create communication thread failure! ret[%d]", ret);
            setLastError(EFAULT);
            return abortStart(pAsyncContext);
        }
        sleepMs(kWaitStepMs);
        // The long limit leaves room for the start hook and connect callbacks, which run before
        // the running flag rises. A thread that ends early stops the wait at once.
        for (int32_t i = 0; i < kStartWaitSteps && !loadAcquire(pAsyncContext->isCommThreadRunning)
                && !loadAcquire(pAsyncContext->isCommThreadTerminated); ++i) {
            sleepMs(kWaitStepMs);
        }
    } else if (_SEndpoint_CommunicationThreadMain(pAsyncContext) == -1) {
        return abortStart(pAsyncContext);
    }
    setLastError(0);
    return 1;
}

int32_t SEndpoint_Start(SAsyncContext *pAsyncContext) {
    return SEndpoint_Start2(pAsyncContext, nullptr, nullptr);
}

// Raises the flag, shuts the channels down, waits for the communication thread and then for the
// workers, and clears the start mark. The waits are bounded at about 5 s each, so the call can
// return while a slow callback still runs; checkStartable then refuses a restart until that thread
// has ended.
void SEndpoint_Stop(SAsyncContext *pAsyncContext) {
    if (unlikely(!pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p]", static_cast<void *>(pAsyncContext));
        setLastError(EINVAL);
        return;
    }
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid context, try set terminate flag direct! pAsyncContext[%p], pInternalRefs[%p], "
                "pContextCfg[%p]", static_cast<void *>(pAsyncContext), refsOf(pAsyncContext),
                static_cast<void *>(&pAsyncContext->contextCfg));
        setLastError(EINVAL);
        // All that is done for a context that fails the check: no channel is visited, nothing is
        // waited for and the start mark stays.
        storeRelease(pAsyncContext->terminateFlag, 1);
        return;
    }
    // Both conditions are needed. A thread that ended by itself has raised the flag while the mark
    // is still set, and such a context must still go through the waits below; with the mark
    // cleared as well, there is nothing left to do.
    if (isTerminating(pAsyncContext) && !isStarted(pAsyncContext)) {
        return;
    }
    storeRelease(pAsyncContext->terminateFlag, 1);
    const long long commTid = static_cast<long long>(loadAcquire(pAsyncContext->communicationThreadTid));
    const long long cbTid = static_cast<long long>(loadAcquire(pAsyncContext->callbackThreadTid));
    const long long ioTid = static_cast<long long>(loadAcquire(pAsyncContext->ioThreadTid));
    // The counters live in the queue's head, which is read only once the queue is known to be
    // initialized.
    if (SRingBuf_IsInitialized(&pAsyncContext->asyncQueue)) {
        const SRingBufHead *pHead = pAsyncContext->asyncQueue.pHead;
        SLOG_INFO("Stop endpoint threads... pid[%u], tid[%lld], communicationThreadTid[%lld], callbackThreadTid[%lld], "
                "ioThreadTid[%lld], queueReceived[%lld], queueRemoved[%lld]", processId(), threadId(), commTid, cbTid,
                ioTid, static_cast<long long>(__atomic_load_n(&pHead->totalCount, __ATOMIC_ACQUIRE)),
                static_cast<long long>(__atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE)));
    } else {
        SLOG_INFO("Stop endpoint threads... pid[%u], tid[%lld], communicationThreadTid[%lld], callbackThreadTid[%lld], "
                "ioThreadTid[%lld]", processId(), threadId(), commTid, cbTid, ioTid);
    }
    sleepMs(kWaitStepMs);

    // A stop from a callback runs in one of the context's own threads, which cannot end while
    // it waits here: that thread is not waited for, and ends when the callback returns and its
    // loop sees the flag.
    const long long selfTid = threadId();
    const bool isCommCaller = selfTid == commTid;
    const bool isCbCaller = selfTid == cbTid;
    const bool isIoCaller = selfTid == ioTid;
    // The communication thread destroys the group before it marks itself ended, so once that mark
    // is seen there are no channels left to shut down.
    if (!loadAcquire(pAsyncContext->isCommThreadTerminated)) {
        SEndpoint_ForeachChannel(pAsyncContext, 0, _SEndpoint_OnShutdownChannel, nullptr);
        for (int32_t i = 0; i < kStopWaitSteps && !isCommCaller && isStarted(pAsyncContext)
                && isAlive(pAsyncContext->isCommThreadRunning, pAsyncContext->isCommThreadTerminated); ++i) {
            sleepMs(kWaitStepMs);
        }
    }
    if (loadAcquire(pAsyncContext->isCallbackThreadRunning) || loadAcquire(pAsyncContext->isIoThreadRunning)) {
        // Both workers share one limit instead of having one each. A stop called from the callback
        // thread skips that thread but still waits for the output thread.
        for (int32_t i = 0; i < kStopWaitSteps && isStarted(pAsyncContext)
                && ((!isCbCaller && isAlive(pAsyncContext->isCallbackThreadRunning,
                             pAsyncContext->isCallbackThreadTerminated))
                        || (!isIoCaller && isAlive(pAsyncContext->isIoThreadRunning,
                                pAsyncContext->isIoThreadTerminated))); ++i) {
            sleepMs(kWaitStepMs);
        }
    }
    // Cleared last, since the waits above run only while the mark is set, and cleared even when a
    // wait ran out.
    storeRelease(pAsyncContext->magicNumber, 0u);
}

int64_t _SEndpoint_CommunicationThreadMain(SAsyncContext *pAsyncContext) {
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid context! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                refsOf(pAsyncContext));
        setLastError(EINVAL);
        return -1;
    }
    const OwnThreadScope ownThread(pAsyncContext);
    const SAsyncContextCfg &cfg = pAsyncContext->contextCfg;
    // Stored before the hooks run, so a stop called from one of them knows its own thread. In a
    // take-over it is the caller's id.
    storeRelease(pAsyncContext->communicationThreadTid, threadId());
    nameThread("CommThread");
    bindThread(cfg.communicationCpuset);
    const int32_t channelCount = channelCountOf(pAsyncContext);
    const char *pCbAble = isCallbackThreadAble(pAsyncContext) ? "yes" : "no";
    const char *pIoAble = isIoThreadAble(pAsyncContext) ? "yes" : "no";
    if (cfg.takeoverStartThreadFlag != 0) {
        SLOG_INFO("@@@ Takeover current thread... { pid[%u], tid[%lld], CPUSET['%s'], channelCount[%d], "
                "isPreconnectAble[%hhu], callbackThreadAble[%s], ioThreadAble[%s] }", processId(), threadId(),
                cfg.communicationCpuset, channelCount, cfg.isPreconnectAble, pCbAble, pIoAble);
    } else {
        SLOG_INFO("@@@ Communication thread is running... { pid[%u], tid[%lld], CPUSET['%s'], channelCount[%d], "
                "isPreconnectAble[%hhu], callbackThreadAble[%s], ioThreadAble[%s] }", processId(), threadId(),
                cfg.communicationCpuset, channelCount, cfg.isPreconnectAble, pCbAble, pIoAble);
    }
    if (channelCount < 1) {
        SLOG_ERROR("Invalid channel config count! channelCount[%d]", channelCount);
        setLastError(EINVAL);
        return endCommunicationThread(pAsyncContext, -1);
    }
    // Runs before the connect callbacks, in the same thread. A negative result ends the whole
    // context, not just this thread.
    if (pAsyncContext->fnOnCommunicationThreadStart) {
        const int32_t ret = pAsyncContext->fnOnCommunicationThreadStart(pAsyncContext,
                pAsyncContext->pOnCommunicationThreadStartParams);
        if (ret < 0) {
            SLOG_ERROR("Callback OnCommunicationThreadStart failure, Abort! ret[%d]", ret);
            return endCommunicationThread(pAsyncContext, -1);
        }
    }
    if (cfg.isPreconnectAble) {
        if (pAsyncContext->channelGroup.channelCount != channelCount) {
            SLOG_ERROR("Invalid channel group! grpChannelCount[%d], cfgChannelCount[%d]",
                    pAsyncContext->channelGroup.channelCount, channelCount);
            setLastError(ENOTCONN);
            return endCommunicationThread(pAsyncContext, -1);
        }
        // The logons happened in the thread that called the start, but the connect callbacks run
        // here, in index order. One negative result ends the context, including channels whose
        // callbacks succeeded. A stop cuts the loop short, and the code goes on to the loops with
        // the flag up.
        for (int32_t i = 0; i < channelCount && !isTerminating(pAsyncContext); ++i) {
            SAsyncChannel *const pAsyncChannel = channelAt(pAsyncContext, i);
            const int32_t ret = __SEndpoint_OnConnect(pAsyncChannel->pSessionInfo, pAsyncChannel);
            if (ret < 0) {
                SLOG_ERROR("Callback OnConnect failure, Abort! ret[%d], channelIdx[%d/%d]", ret, i + 1, channelCount);
                return endCommunicationThread(pAsyncContext, -1);
            }
        }
    }
    // Leaves without endCommunicationThread on purpose: that would raise the terminate flag and
    // close the sessions the caller is about to use.
    if (cfg.takeoverStartThreadFlag == kTakeoverPreconnectOnly) {
        return 0;
    }
    // Releases the workers from their wait, and SEndpoint_Start2 from its own when it created this
    // thread.
    storeRelease(pAsyncContext->isCommThreadRunning, 1);
    const int32_t ret = channelCount == 1 ? _SEndpoint_CommChannelMain(pAsyncContext)
            : _SEndpoint_CommGroupMain(pAsyncContext);
    // Any negative loop result becomes -1, for example -5, because the take-over branch of
    // SEndpoint_Start2 tests for exactly -1.
    return endCommunicationThread(pAsyncContext, ret < 0 ? -1 : 0);
}

int64_t _SEndpoint_CallbackThreadMain(SAsyncContext *pAsyncContext) {
    return runWorkerThread(pAsyncContext, kCallbackThread);
}

int64_t _SEndpoint_IoThreadMain(SAsyncContext *pAsyncContext) {
    return runWorkerThread(pAsyncContext, kIoThread);
}

}  // extern "C"
