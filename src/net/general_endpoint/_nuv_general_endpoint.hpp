// The endpoint's inner pieces shared by its sources and compiled into the APIs' own walks: the
// atomic access to the fields other threads poll, the result convention, the channel walk.
#ifndef PEV_NET_GENERAL_ENDPOINT__NUV_GENERAL_ENDPOINT_HPP
#define PEV_NET_GENERAL_ENDPOINT__NUV_GENERAL_ENDPOINT_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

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

#endif  // PEV_NET_GENERAL_ENDPOINT__NUV_GENERAL_ENDPOINT_HPP
