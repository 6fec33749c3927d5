// The endpoint's inner pieces shared by its sources and compiled into the APIs' own walks: the
// atomic access to the fields other threads poll, the result convention, the channel walk.
#ifndef PEV_NET_GENERAL_ENDPOINT__NUV_GENERAL_ENDPOINT_HPP
#define PEV_NET_GENERAL_ENDPOINT__NUV_GENERAL_ENDPOINT_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

#include "collection/ring_buf/ring_buf.h"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "util/result.hpp"
#include "net/general_endpoint/nuv_general_endpoint.h"

// A line that names the function it works for, written from one of its helpers.
#define SENDPOINT_LOG(pFunction, levelValue, ...)                                           \
    _SLog_LogImpl(SLOG_FILE_NAME, (int32_t) sizeof(SLOG_FILE_NAME), __LINE__, (pFunction),   \
            0, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace pev::endpoint {

// The public records keep their C layout; these give the fields that one thread writes and others
// poll their atomic access. A store that publishes data written before it is a release, and the
// matching load an acquire.
template <typename T>
inline T loadAcquire(const T &field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

template <typename T, typename V>
inline void storeRelease(T &field, V value) {
    __atomic_store_n(&field, static_cast<T>(value), __ATOMIC_RELEASE);
}

template <typename T, typename V>
inline bool compareExchange(T &field, T expected, V desired) {
    return __atomic_compare_exchange_n(&field, &expected, static_cast<T>(desired), false, __ATOMIC_ACQ_REL,
            __ATOMIC_ACQUIRE);
}

// The endpoint reports in the session layer's last error.
using pev::net::session::failWith;
using pev::net::session::setLastError;

inline bool isValidContext(const SAsyncContext *pAsyncContext) {
    return pAsyncContext && loadAcquire(pAsyncContext->pInternalRefs) == pAsyncContext;
}

inline bool isTerminating(const SAsyncContext *pAsyncContext) {
    return loadAcquire(pAsyncContext->terminateFlag) != 0;
}

inline int32_t channelCountOf(const SAsyncContext *pAsyncContext) {
    return loadAcquire(pAsyncContext->contextCfg.channelCount);
}

inline uint8_t connectedStateOf(const SAsyncChannel *pAsyncChannel) {
    return loadAcquire(pAsyncChannel->isConnected);
}

inline void setConnectedState(SAsyncChannel *pAsyncChannel, uint8_t state) {
    storeRelease(pAsyncChannel->isConnected, state);
}

// A thread's last touch of the context: its running flag cleared and its terminated flag set in
// one store, so that a release waiting on SEndpoint_IsAllTerminated can never free the block
// between the two. runningFlag is the thread's running flag; its terminated flag follows it.
inline void markThreadEnded(uint8_t &runningFlag) {
    static_assert(offsetof(SAsyncContext, isCommThreadTerminated) == offsetof(SAsyncContext, isCommThreadRunning) + 1
            && offsetof(SAsyncContext, isCallbackThreadTerminated) == offsetof(SAsyncContext, isCallbackThreadRunning) + 1
            && offsetof(SAsyncContext, isIoThreadTerminated) == offsetof(SAsyncContext, isIoThreadRunning) + 1
            && offsetof(SAsyncContext, isCommThreadRunning) % 2 == 0
            && offsetof(SAsyncContext, isCallbackThreadRunning) % 2 == 0
            && offsetof(SAsyncContext, isIoThreadRunning) % 2 == 0, "running and terminated flags pair up");
    const uint8_t ended[2] = {0, 1};
    uint16_t both;
    memcpy(&both, ended, sizeof(both));
    __atomic_store_n(reinterpret_cast<uint16_t *>(&runningFlag), both, __ATOMIC_RELEASE);
}

// Sets terminateFlag unless it is set already; true for the caller that set it.
inline bool raiseTerminateFlag(SAsyncContext *pAsyncContext) {
    return compareExchange(pAsyncContext->terminateFlag, uint8_t{0}, 1);
}

inline SAsyncChannel *channelAt(SAsyncContext *pAsyncContext, int32_t index) {
    return &pAsyncContext->channelSlots[index].channel;
}

inline bool matchesType(const SAsyncChannelCfg &cfg, int32_t channelType) {
    return channelType <= 0 || cfg.channelType == channelType;
}

inline int64_t nowSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

inline void sleepMs(int32_t ms) {
    const struct timespec pause = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

inline long long threadId() {
    return static_cast<long long>(syscall(SYS_gettid));
}

inline unsigned processId() {
    return static_cast<unsigned>(getpid());
}

inline const char *textOrNull(const char *pText) {
    return pText ? pText : "NULL";
}

inline bool isBlankText(const char *pText) {
    if (!pText) {
        return true;
    }
    for (; *pText; ++pText) {
        if (*pText != ' ' && (*pText < '\t' || *pText > '\r')) {
            return false;
        }
    }
    return true;
}

// The layout of a context block, all sizes in bytes and 64 bits: a queue of 10,000,000 records of
// 480 bytes alone passes 8 GiB.
struct BlockSizes {
    int64_t extendedContextCfgSize;     // at least 512, a multiple of 256
    int64_t extendedChannelCfgSize;     // a multiple of 8; 0 without the area
    int64_t queueDataAreaSize;          // the ring queue's slots; 0 without queue
    int64_t queueAreaSize;              // its head and slots rounded up to 256; 0 without queue
    int64_t contextSize;                // the record and both extended areas
    int64_t blockSize;                  // everything
};
BlockSizes computeBlockSizes(int32_t extendedContextCfgSize, int32_t extendedChannelCfgSize,
        int32_t asyncQueueLength, int32_t maxDataSize);

// True while the calling thread runs the body of one of the context's threads (its callbacks
// included), from the thread's start to its last touch of the context.
bool isOwnThreadOf(const SAsyncContext *pAsyncContext);

// The first step of every release: stops what still runs and waits until each thread of the
// context has ended, so that nothing of the context (nor what an API keeps beside it) is freed
// under a callback still returning. False, with the context to be kept as it is, when the caller
// is one of those threads (EDEADLK) or a thread outlived the wait (EBUSY).
bool endThreadsForRelease(SAsyncContext *pAsyncContext);

// The endpoint channel that owns a session, or NULL for a session of no endpoint.
SAsyncChannel *ownerChannel(const SSessionInfo *pSessionInfo);
// Makes the channel's freshly logged-on socket known to the threads that shut it down from outside.
void publishChannelSocket(SAsyncChannel *pAsyncChannel);
// Shuts the channel's published socket down (never closes it); any thread.
void shutdownChannelSocket(SAsyncChannel *pAsyncChannel);
// Closes a session: shut down, then under its channel's send lock the descriptor closed, so no
// sender writes to a reused number. Buffers freed or only emptied.
void closeSession(SSessionInfo *pSessionInfo, bool isFreeBuffers);
// The group's destroy function: every member closed as above, buffers freed.
void destroyGroupMember(SSessionInfo *pSessionInfo);
// Logs the channel's session on (a replica set or peer nodes, as configured); a failure is
// logged under pFunction. pCursor NULL with isUnblockAble 0 blocks. The log-on's result.
int32_t logonChannel(const char *pFunction, SAsyncChannel *pAsyncChannel, SAddrCursor *pCursor,
        int32_t isUnblockAble);

}  // namespace pev::endpoint

// The channel walk of SEndpoint_ForeachChannel and its variants, also compiled into the APIs'
// own walks: fn(channel, params...) for every channel of the type in index order, stopping at
// its first negative result. The number of matching channels, or that result.
template <typename Fn, typename... Params>
inline int32_t __SEndpoint_ForeachChannel(SAsyncContext *pAsyncContext, int32_t channelType, Fn fn,
        Params... params) {
    using namespace pev::endpoint;
    if (unlikely(!isValidContext(pAsyncContext))) {
        _SLog_LogImpl("_nuv_general_endpoint", (int32_t) sizeof("_nuv_general_endpoint"), __LINE__,
                "__SEndpoint_ForeachChannel", 0, &__NUV_slogLevels[SLOG_LEVEL_ERROR],
                "Invalid params! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
        return failWith(EINVAL);
    }
    const int32_t count = channelCountOf(pAsyncContext);
    int32_t matched = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!matchesType(pAsyncContext->contextCfg.channelCfgs[i], channelType)) {
            continue;
        }
        if (fn) {
            const int32_t ret = fn(channelAt(pAsyncContext, i), params...);
            if (ret < 0) {
                return ret;
            }
        }
        ++matched;
    }
    return matched;
}

// Lines of the inline routines carry their own source name, wherever they are compiled.
#define SENDPOINT_INLINE_LOG(pFunction, levelValue, ...)                                    \
    _SLog_LogImpl("_nuv_general_endpoint", (int32_t) sizeof("_nuv_general_endpoint"), __LINE__, (pFunction), \
            0, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace pev::endpoint {

constexpr int32_t kCallbackMaxLoopCount = 1000;     // records per pass
constexpr int32_t kCallbackBusyPollCount = 10000;   // empty polls before a spinning pass gives up
constexpr int32_t kCallbackSpinCount = 1000;        // pauses a waiting pass spins before it blocks

// One pass of the callback body: what it handled and how it ended.
struct CallbackPass {
    int32_t count = 0;
    // 0 the pass ended normally (a full pass, or nothing came: ETIMEDOUT in the last error);
    // the handler's negative result; -4 terminated; -14 the queue failed.
    int64_t status = 0;
};

inline int32_t isCallbackTerminated(SRingBuf *, void *pParams) {
    const auto *pAsyncContext = static_cast<const SAsyncContext *>(pParams);
    return !isValidContext(pAsyncContext) || isTerminating(pAsyncContext) ? 1 : 0;
}

// A poll that failed: during a stop -4 (WARN), else -14 (ERROR).
inline int64_t callbackPollFailed(const char *pFunction, SAsyncContext *pAsyncContext, int64_t ret) {
    if (!isValidContext(pAsyncContext) || isTerminating(pAsyncContext)) {
        SENDPOINT_INLINE_LOG(pFunction, SLOG_LEVEL_WARN, "Detected terminate flag! ret[%lld], terminateFlag[%d]",
                static_cast<long long>(ret), static_cast<int>(loadAcquire(pAsyncContext->terminateFlag)));
        setLastError(EINTR);
        return -EINTR;
    }
    SENDPOINT_INLINE_LOG(pFunction, SLOG_LEVEL_ERROR, "Poll message from async queue failure! ret[%lld]",
            static_cast<long long>(ret));
    setLastError(static_cast<int32_t>(-ret));
    return -EFAULT;
}

// Whether the record after the cursor has been written to its slot. Waiting readers poll the
// slot itself: the line that brings the news also brings the record's head, where polling the
// writer's counter first would cost a second transfer between cores on every hand-off.
inline bool isSlotWritten(const SAsyncContext *pAsyncContext, int64_t cursor) {
    const SRingBufItem *pItem = _SRingBuf_GetItem(&pAsyncContext->asyncQueue, cursor + 1);
    return _SRingBuf_LoadAcquire(&pItem->seq) > cursor;
}

// Hands one record to the handler and marks it handled whatever the result; false when the pass ends.
template <typename Handler>
inline bool callbackHandle(const char *pFunction, SAsyncContext *pAsyncContext, Handler &fnHandler, void *pData,
        int32_t dataLen, int64_t cursor, CallbackPass &pass) {
    SRingBuf *const pQueue = &pAsyncContext->asyncQueue;
    const int32_t ret = fnHandler(pAsyncContext, pData, dataLen);
    SRingBufWrapper_SetRecordDeletable(pQueue, pData);
    ++pass.count;
    if (ret < 0) {
        SENDPOINT_INLINE_LOG(pFunction, SLOG_LEVEL_DEBUG, "Callback execute failure! ret[%d], totalReceived[%lld], "
                "totalPicked[%lld (%d)]", ret,
                static_cast<long long>(__atomic_load_n(&pQueue->pHead->totalCount, __ATOMIC_ACQUIRE)),
                static_cast<long long>(cursor), pass.count);
        setLastError(-ret);
        pass.status = ret;
        return false;
    }
    return pass.count < kCallbackMaxLoopCount;
}

}  // namespace pev::endpoint

// One spinning pass (busy-poll level 0): up to 1000 records, or 10000 empty polls in a row.
template <typename Handler>
inline pev::endpoint::CallbackPass __SEndpoint_WaitOnAsyncMsgBusyPoll(SAsyncContext *pAsyncContext, int64_t *pCursor,
        Handler &fnHandler) {
    using namespace pev::endpoint;
    constexpr char kFunction[] = "__SEndpoint_WaitOnAsyncMsgBusyPoll";
    CallbackPass pass;
    int32_t idlePolls = 0;
    for (;;) {
        void *pData = nullptr;
        int32_t dataLen = 0;
        const int64_t seq = isSlotWritten(pAsyncContext, *pCursor)
                ? SRingBufWrapper_Next(&pAsyncContext->asyncQueue, pCursor, &pData, &dataLen) : -ENODATA;
        if (seq < 0) {
            if (seq != -ENODATA) {
                pass.status = callbackPollFailed(kFunction, pAsyncContext, seq);
                return pass;
            }
            if (++idlePolls >= kCallbackBusyPollCount) {
                setLastError(ETIMEDOUT);
                return pass;
            }
            SRINGBUF_CPU_PAUSE();
            continue;
        }
        idlePolls = 0;
        if (!callbackHandle(kFunction, pAsyncContext, fnHandler, pData, dataLen, *pCursor, pass)) {
            return pass;
        }
    }
}

// One waiting pass (level > 0): as the spinning one, but an empty poll waits for a put, in one
// slice of level ms below 500, else in (level + 50) / 100 + 1 slices of 100 ms.
template <typename Handler>
inline pev::endpoint::CallbackPass __SEndpoint_WaitOnAsyncMsg(SAsyncContext *pAsyncContext, int64_t *pCursor,
        int32_t level, Handler &fnHandler) {
    using namespace pev::endpoint;
    constexpr char kFunction[] = "__SEndpoint_WaitOnAsyncMsg";
    CallbackPass pass;
    for (;;) {
        void *pData = nullptr;
        int32_t dataLen = 0;
        int64_t seq = isSlotWritten(pAsyncContext, *pCursor)
                ? SRingBufWrapper_Next(&pAsyncContext->asyncQueue, pCursor, &pData, &dataLen) : -ENODATA;
        if (seq == -ENODATA) {
            // A short spin first, so that a burst is taken without a system call.
            for (int32_t i = 0; i < kCallbackSpinCount && !isSlotWritten(pAsyncContext, *pCursor); ++i) {
                SRINGBUF_CPU_PAUSE();
            }
            seq = __SRingBuf_BlockingNext(&pAsyncContext->asyncQueue, pCursor, &pData, &dataLen, level,
                    isCallbackTerminated, pAsyncContext);
            if (seq == -ETIMEDOUT) {
                setLastError(ETIMEDOUT);
                return pass;
            }
        }
        if (seq < 0) {
            pass.status = callbackPollFailed(kFunction, pAsyncContext, seq);
            return pass;
        }
        if (!callbackHandle(kFunction, pAsyncContext, fnHandler, pData, dataLen, *pCursor, pass)) {
            return pass;
        }
    }
}

/*
 * The callback thread's body, compiled by each API with its record handler:
 * int32_t fnHandler(SAsyncContext *, void *pRecord, int32_t recordLen), called with every queued
 * record in order, in place; >= 0 handled, -110 failed but the body goes on, any other negative
 * value ends the body. Every record handed over is marked handled, so the writer may reuse its
 * slot. 0 when the body ended on terminateFlag, -1 after a failure.
 */
template <typename Handler>
inline int64_t __SEndpoint_AbstractCallbackThreadMain(SAsyncContext *pAsyncContext, Handler fnHandler) {
    using namespace pev::endpoint;
    constexpr char kFunction[] = "__SEndpoint_AbstractCallbackThreadMain";
    if (unlikely(!pAsyncContext)) {
        SENDPOINT_INLINE_LOG(kFunction, SLOG_LEVEL_ERROR, "Invalid params! pInternalContext[%p]",
                static_cast<void *>(pAsyncContext));
        setLastError(EINVAL);
        return -1;
    }
    if (unlikely(!isValidContext(pAsyncContext))) {
        SENDPOINT_INLINE_LOG(kFunction, SLOG_LEVEL_ERROR, "Invalid context! pInternalContext[%p], pInternalRefs[%p]",
                static_cast<void *>(pAsyncContext), static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)));
        setLastError(EINVAL);
        return -1;
    }
    SRingBuf *const pQueue = &pAsyncContext->asyncQueue;
    SRingBufHead *const pHead = pQueue->pHead;
    if (unlikely(!pHead || pHead->maxItem == 0)) {
        SENDPOINT_INLINE_LOG(kFunction, SLOG_LEVEL_ERROR, "Invalid async queue! pAsyncContext[%p], pQueue[%p]",
                static_cast<void *>(pAsyncContext), static_cast<void *>(pQueue));
        setLastError(EINVAL);
        return -1;
    }
    const int32_t level = loadAcquire(pAsyncContext->busyPollLevel);
    const long long tid = threadId();
    SENDPOINT_INLINE_LOG(kFunction, SLOG_LEVEL_INFO, "@@@ Async callback thread is running... { pid[%u], tid[%lld], "
            "CPUSET['%s'], timeoutMs[%d], maxQueueItem[%d], queueItemSize[%d], totalQueueSize[%lld], busyPollCnt[%d], "
            "maxLoopCount[%d] }", processId(), tid, pAsyncContext->contextCfg.callbackThreadCpuset,
            level, static_cast<int32_t>(pHead->maxItem), pHead->maxDataSize,
            static_cast<long long>(pHead->dataAreaSize), kCallbackBusyPollCount, kCallbackMaxLoopCount);

    // A body started again goes on after the records an earlier one already handled (they stay
    // in their slots, marked, until the writer reuses them).
    const int64_t removed = __atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE);
    const int64_t handled = __atomic_load_n(&pHead->ownerCursor, __ATOMIC_ACQUIRE);
    int64_t cursor = handled > removed ? handled : removed;
    int64_t status = 0;
    while (!isTerminating(pAsyncContext)) {
        const CallbackPass pass = level == 0 ? __SEndpoint_WaitOnAsyncMsgBusyPoll(pAsyncContext, &cursor, fnHandler)
                : __SEndpoint_WaitOnAsyncMsg(pAsyncContext, &cursor, level, fnHandler);
        if (pass.count > 0) {
            storeRelease(pAsyncContext->totalPicked, loadAcquire(pAsyncContext->totalPicked) + pass.count);
        }
        if (pass.status < 0 && pass.status != -ETIMEDOUT) {
            status = pass.status;
            break;
        }
    }
    __atomic_store_n(&pHead->ownerCursor, cursor, __ATOMIC_RELEASE);

    const long long received = static_cast<long long>(__atomic_load_n(&pHead->totalCount, __ATOMIC_ACQUIRE));
    const long long queueRemoved = static_cast<long long>(__atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE));
    if (isTerminating(pAsyncContext)) {
        SENDPOINT_INLINE_LOG(kFunction, SLOG_LEVEL_INFO, "Async callback thread terminated! pid[%u], tid[%lld], "
                "queueReceived[%lld], queueRemoved[%lld]", processId(), tid, received,
                queueRemoved);
        return 0;
    }
    SENDPOINT_INLINE_LOG(kFunction, SLOG_LEVEL_ERROR, "Async callback thread aborted! ret[%d], pid[%u], tid[%lld], "
            "queueReceived[%lld], queueRemoved[%lld]", static_cast<int32_t>(status), processId(),
            tid, received, queueRemoved);
    return -1;
}

#endif  // PEV_NET_GENERAL_ENDPOINT__NUV_GENERAL_ENDPOINT_HPP
