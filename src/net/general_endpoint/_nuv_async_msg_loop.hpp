// The message loops of the asynchronous APIs, written once over what tells the two sides apart:
// the API (its queue record, passes per call, log source, last error, queue-full warning state),
// the receive step (a channel's and a group's), the message filter, and the delivery mode. Each
// API instantiates the members it installs; the per-message path then tests none of the
// context's switches.
//
// An Api type provides:
//   using Item = <queue record>;            fields pAsyncChannel, recvTimeSec, recvTimeNsec, msgHead, msgBody
//   static constexpr int32_t kPasses;       receive passes between two looks at the terminate flag
//   static constexpr char kSourceName[];    log source of the loops' own lines
//   static constexpr const char *kHandleMsgName, *kQueueMsgName;   names of the queueing and callback-thread steps
//   static WarnState &warnState();          the calling thread's queue-full warning pair
//   static void setLastError(int32_t err);  the API's thread last error and errno
//   static void onOversized(SAsyncChannel *, const SMsgHead *);    after a message too large for its record
//   static void afterMsg(SAsyncChannel *, const SMsgHead *, const void *pBody);   after a message was handled
// A Recv type provides channel (session, timeoutMs, passes, handler) and group (group, timeoutMs,
// passes, handler, ppFailed), with the receive steps' results. A Filter type provides kPassAll
// and a State; when kPassAll is false also judgeDatagram (state, channel, session), called
// before a datagram's messages are handed out, and accept (state, channel, head, body).
#ifndef PEV_NET_GENERAL_ENDPOINT__NUV_ASYNC_MSG_LOOP_HPP
#define PEV_NET_GENERAL_ENDPOINT__NUV_ASYNC_MSG_LOOP_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"

#define SASYNC_LOOP_LOG(Api, pFunction, levelValue, ...)                                          \
    _SLog_LogImpl(Api::kSourceName, (int32_t) sizeof(Api::kSourceName), __LINE__, (pFunction), 0,   \
            &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace pev::endpoint::loop {

enum class Mode { CallbackOnly, CallbackQueue, QueueOnly };

inline constexpr int32_t kPollTimeoutMs = 50;
inline constexpr int64_t kCheckIntervalSec = 2;
inline constexpr int64_t kBusyCheckIntervalSec = 4;
inline constexpr int64_t kBusyTimeoutIntervalSec = 30;

// The queue-full warning of one thread: when it last warned, and the queue's total it last saw.
struct WarnState {
    int64_t lastWarnTime;
    int64_t lastMsgCount;
};

// Every message passes.
struct NoFilter {
    static constexpr bool kPassAll = true;
    struct State {};
};

template <typename Api>
inline constexpr int32_t kItemHeadSize = static_cast<int32_t>(offsetof(typename Api::Item, msgBody));
template <typename Api>
inline constexpr int32_t kMaxBodySize = static_cast<int32_t>(sizeof(typename Api::Item)) - kItemHeadSize<Api>;

// What the queue's copier and abort test need of the message being put.
struct PutSource {
    SAsyncChannel *pAsyncChannel;
    const SSessionInfo *pSessionInfo;
    const SMsgHead *pHead;
    const void *pBody;
};

// Head and body are copied apart: a decompressed body lies in the session's codec buffer, not
// behind its head. The output thread may be copying the slot at the same moment (it checks the
// sequence after), so the record is written with the queue's copy for such overlapping reads.
template <typename Api>
int32_t copyQueueItem(SRingBuf *, void *pData, int64_t, const void *pSrc, int32_t) {
    using Item = typename Api::Item;
    const auto &src = *static_cast<const PutSource *>(pSrc);
    const int32_t msgSize = src.pHead->msgSize;
    alignas(Item) unsigned char headBytes[kItemHeadSize<Api>] = {};
    Item *pHeadPart = reinterpret_cast<Item *>(headBytes);
    pHeadPart->pAsyncChannel = src.pAsyncChannel;
    pHeadPart->recvTimeSec = static_cast<int32_t>(src.pSessionInfo->lastRecvTime.tv_sec);
    pHeadPart->recvTimeNsec = static_cast<int32_t>(src.pSessionInfo->lastRecvTime.tv_nsec);
    memcpy(&pHeadPart->msgHead, src.pHead, sizeof(SMsgHead));
    _SRingBuf_RacyCopy(pData, headBytes, static_cast<size_t>(kItemHeadSize<Api>));
    if (msgSize > 0) {
        _SRingBuf_RacyCopy(static_cast<char *>(pData) + kItemHeadSize<Api>, src.pBody, static_cast<size_t>(msgSize));
    }
    return msgSize + kItemHeadSize<Api>;
}

// The waiting put's test on every spin: stop on termination, warn at most once in three seconds.
template <typename Api>
int32_t isPutAborted(SRingBuf *pQueue, const void *pSrc) {
    const auto &src = *static_cast<const PutSource *>(pSrc);
    SAsyncContext *pAsyncContext = src.pAsyncChannel->pContext;
    if (!isValidContext(pAsyncContext) || isTerminating(pAsyncContext)) {
        return 1;
    }
    WarnState &warn = Api::warnState();
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t total = __atomic_load_n(&pHead->totalCount, __ATOMIC_ACQUIRE);
    if (total != warn.lastMsgCount && warn.lastWarnTime != 0) {
        warn.lastMsgCount = total;
        return 0;
    }
    STimespec64 now;
    __SMsg_GetRealTime(&now);
    if (warn.lastWarnTime + 2 >= now.tv_sec) {
        return 0;
    }
    warn.lastWarnTime = now.tv_sec;
    warn.lastMsgCount = total;
    const STimespec64 &recv = src.pSessionInfo->lastRecvTime;
    const double delayMs = static_cast<double>(now.tv_sec - recv.tv_sec) * 1000.0
            + static_cast<double>(now.tv_nsec - recv.tv_nsec) / 1000000.0;
    const int64_t secOfDay = recv.tv_sec % 86400;
    const int32_t hhmmsssss = static_cast<int32_t>(((recv.tv_sec / 3600 + 8) % 24) * 10000000
            + (secOfDay % 3600 / 60) * 100000 + (secOfDay % 60) * 1000 + recv.tv_nsec / 1000000);
    const int64_t removed = __atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE);
    const int64_t picked = loadAcquire(pAsyncContext->totalPicked);
    const int64_t inQueue = total - removed > 0 ? total - removed : 0;
    SASYNC_LOOP_LOG(Api, Api::kHandleMsgName, SLOG_LEVEL_WARN, "Queue full, message handling is slow! "
            "delay[%.4f] ms, lastRecvTime[%09d], queueLength[%d / %d], totalQueued[%lld], totalPicked[%lld], "
            "remainingCount[%lld]", delayMs, hhmmsssss, static_cast<int32_t>(inQueue),
            static_cast<int32_t>(pHead->maxItem), static_cast<long long>(total), static_cast<long long>(picked),
            static_cast<long long>(total - picked));
    return 0;
}

// A body that does not fit a record never reaches the queue: cutting it would hand on a false
// message, and refusing it with a failure would drop the channel for every such message.
template <typename Api>
bool fitsQueue(SAsyncChannel *pAsyncChannel, const SMsgHead *pHead) {
    if (likely(pHead->msgSize >= 0 && pHead->msgSize <= kMaxBodySize<Api>)) {
        return true;
    }
    SASYNC_LOOP_LOG(Api, Api::kHandleMsgName, SLOG_LEVEL_ERROR, "Message too large for the async queue, "
            "not queued! msgId[0x%02X], msgSize[%d], maxBodySize[%d], channelTag[%s]", pHead->msgId, pHead->msgSize,
            kMaxBodySize<Api>, pAsyncChannel->pChannelCfg->channelTag);
    Api::onOversized(pAsyncChannel, pHead);
    return false;
}

inline void addPicked(SAsyncContext *pAsyncContext) {
    storeRelease(pAsyncContext->totalPicked, loadAcquire(pAsyncContext->totalPicked) + 1);
}

template <typename Api, Mode kMode>
int32_t handleMsg(SAsyncChannel *pAsyncChannel, SSessionInfo *pSessionInfo, SMsgHead *pHead, void *pBody) {
    SAsyncContext *pAsyncContext = pAsyncChannel->pContext;
    if constexpr (kMode == Mode::QueueOnly) {
        if (fitsQueue<Api>(pAsyncChannel, pHead)) {
            const PutSource src = {pAsyncChannel, pSessionInfo, pHead, pBody};
            const int64_t ret = SRingBufWrapper_PutOverwrite(pAsyncChannel->pQueue, copyQueueItem<Api>, &src,
                    pHead->msgSize, nullptr, SRingBufWrapper_DeletableOverwriteChecker, isPutAborted<Api>);
            if (ret == -EINTR) {
                SASYNC_LOOP_LOG(Api, Api::kHandleMsgName, SLOG_LEVEL_WARN,
                        "Detected terminate flag! ret[%lld], terminateFlag[%d]", static_cast<long long>(ret),
                        static_cast<int>(loadAcquire(pAsyncContext->terminateFlag)));
                return -EINTR;
            }
            if (ret < 0) {
                SASYNC_LOOP_LOG(Api, Api::kHandleMsgName, SLOG_LEVEL_ERROR,
                        "Put message to async queue failure! ret[%lld], msgId[%d], msgSize[%d]",
                        static_cast<long long>(ret), pHead->msgId, pHead->msgSize);
                return static_cast<int32_t>(ret);
            }
        }
        Api::afterMsg(pAsyncChannel, pHead, pBody);
        return 0;
    } else {
        const int32_t ret = pAsyncChannel->fnOnMsg
                ? pAsyncChannel->fnOnMsg(pSessionInfo, pHead, pBody, pAsyncChannel->pOnMsgParams) : 0;
        addPicked(pAsyncContext);
        if constexpr (kMode == Mode::CallbackQueue) {
            if (fitsQueue<Api>(pAsyncChannel, pHead)) {
                const PutSource src = {pAsyncChannel, pSessionInfo, pHead, pBody};
                SRingBufWrapper_PutOverwrite(pAsyncChannel->pQueue, copyQueueItem<Api>, &src, pHead->msgSize, nullptr,
                        nullptr, nullptr);
            }
        }
        if (ret < 0) {
            return ret;
        }
        Api::afterMsg(pAsyncChannel, pHead, pBody);
        return ret;
    }
}

// The loops' message handler: the channel of a channel loop, or the session's owner in a group.
template <typename Api, Mode kMode, typename Filter>
struct LoopHandler {
    SAsyncChannel *pChannel = nullptr;
    SSessionInfo *pLastSession = nullptr;
    typename Filter::State filterState{};

    SAsyncChannel *channelOf(SSessionInfo *pSession) const {
        return pChannel ? pChannel : static_cast<SAsyncChannel *>(pSession->pAsyncChannel);
    }

    int32_t operator()(SSessionInfo *pSession, SMsgHead *pHead, void *pBody) {
        pLastSession = pSession;
        SAsyncChannel *pAsyncChannel = channelOf(pSession);
        // A receive takes in up to a whole buffer of messages, which callbacks behind the stream
        // need seconds to work through: a stop ends the receive at its next message instead.
        if (unlikely(isTerminating(pAsyncChannel->pContext))) {
            return -EINTR;
        }
        if constexpr (!Filter::kPassAll) {
            if (!Filter::accept(filterState, pAsyncChannel, pHead, pBody)) {
                return 0;
            }
        }
        return handleMsg<Api, kMode>(pAsyncChannel, pSession, pHead, pBody);
    }

    // Called by the datagram walk before it hands a datagram's messages over.
    void beforeDatagram(SSessionInfo *pSession) requires(!Filter::kPassAll) {
        Filter::judgeDatagram(filterState, channelOf(pSession), pSession);
    }
};

// Both receive waits report a time-out in both last errors.
template <typename Api>
int32_t timedOut() {
    __SGeneralClient_threadLastError = ETIMEDOUT;
    Api::setLastError(ETIMEDOUT);
    return -ETIMEDOUT;
}

template <typename Api, Mode kMode, typename Recv, typename Filter = NoFilter>
int32_t channelMsgLoop(SAsyncContext *pAsyncContext, const char *pName) {
    SAsyncChannel *const pAsyncChannel = channelAt(pAsyncContext, 0);
    SSessionInfo *const pSessionInfo = pAsyncChannel->pSessionInfo;
    LoopHandler<Api, kMode, Filter> handler;
    handler.pChannel = pAsyncChannel;
    int64_t nextCheck = kCheckIntervalSec;
    while (!isTerminating(pAsyncContext)) {
        const int32_t ret = Recv::channel(pSessionInfo, kPollTimeoutMs, Api::kPasses, handler);
        if (ret >= 0) {
            continue;
        }
        if (ret == -ETIMEDOUT) {
            timedOut<Api>();
            int64_t now = nowSeconds();
            if (now > nextCheck) {
                SAsyncTimeoutArgs args = {pAsyncChannel, &now};
                if (__SEndpoint_OnTimeout(pSessionInfo, &args) != 0) {
                    return 1;
                }
                nextCheck = now + kCheckIntervalSec;
            }
            continue;
        }
        // A stop shuts the socket down and the server closes what the stop logged off: that end
        // is the stop's own, no failure.
        if (!isTerminating(pAsyncContext)) {
            SASYNC_LOOP_LOG(Api, pName, SLOG_LEVEL_WARN, "Recv or handling message failure! ret[%d]", ret);
        }
        return 1;
    }
    return 0;
}

template <typename Api>
int32_t checkGroupTimeouts(const char *pName, SAsyncContext *pAsyncContext, int64_t now) {
    SChannelGroup *pGroup = &pAsyncContext->channelGroup;
    for (int32_t slot = 0; slot < pGroup->__maxFdCnt; ++slot) {
        SSessionInfo *pSession = pGroup->channelList[slot];
        if (!pSession || !pSession->isInChannelGroup) {
            continue;
        }
        SAsyncTimeoutArgs args = {pAsyncContext, &now};
        const int32_t ret = __SEndpoint_OnGroupTimeout(pSession, &args);
        if (ret < 0) {
            SASYNC_LOOP_LOG(Api, pName, SLOG_LEVEL_ERROR, "Callback OnGroupTimeout failure, Abort! ret[%d]", ret);
            return -1;
        }
    }
    return 0;
}

template <typename Api, Mode kMode, typename Recv, typename Filter = NoFilter>
int32_t groupMsgLoop(SAsyncContext *pAsyncContext, const char *pName) {
    SChannelGroup *const pGroup = &pAsyncContext->channelGroup;
    LoopHandler<Api, kMode, Filter> handler;
    auto isIncomplete = [pAsyncContext, pGroup] { return pGroup->channelCount != channelCountOf(pAsyncContext); };
    int64_t lastReconnect = 0;
    int64_t lastCheck = 0;
    int64_t now = 0;
    bool isReconnectStep = !pAsyncContext->contextCfg.isPreconnectAble && isIncomplete();
    for (;;) {
        if (isReconnectStep && lastReconnect + kCheckIntervalSec < now) {
            const int32_t ret = __SEndpoint_ReconnectChannels(pAsyncContext);
            if (ret < 0) {
                SASYNC_LOOP_LOG(Api, pName, SLOG_LEVEL_ERROR,
                        "Reconnect channels failure, Abort! ret[%d], channelCount[%d / %d]", ret,
                        pGroup->channelCount, channelCountOf(pAsyncContext));
                return -1;
            }
            lastReconnect = ret == SENDPOINT_CONNECT_RETRY ? now - kCheckIntervalSec : now;
        }
        const int64_t prevCheck = lastCheck;
        if (isTerminating(pAsyncContext)) {
            return 0;
        }
        SSessionInfo *pFailed = nullptr;
        handler.pLastSession = nullptr;
        const int32_t ret = Recv::group(pGroup, kPollTimeoutMs, Api::kPasses, handler, &pFailed);
        if (ret == -ETIMEDOUT && pFailed) {
            pFailed = nullptr;  // the handler's time-out counts as a poll time-out
        }
        if (ret >= 0) {
            // Uninterrupted traffic: decide on the latest receive time (the clock when only parts came).
            const int64_t t = handler.pLastSession ? handler.pLastSession->lastRecvTime.tv_sec : nowSeconds();
            if (t <= prevCheck + kBusyCheckIntervalSec) {
                isReconnectStep = false;
                continue;
            }
            lastCheck = now = t;
            if (t > prevCheck + kBusyTimeoutIntervalSec && checkGroupTimeouts<Api>(pName, pAsyncContext, now) < 0) {
                return -1;
            }
            isReconnectStep = isIncomplete();
            continue;
        }
        if (isTerminating(pAsyncContext)) {
            return 0;
        }
        if (ret == -ETIMEDOUT) {
            timedOut<Api>();
            now = nowSeconds();
            if (now > prevCheck + kCheckIntervalSec) {
                if (checkGroupTimeouts<Api>(pName, pAsyncContext, now) < 0) {
                    return -1;
                }
                lastCheck = now;
            }
        } else if (pFailed) {
            const int32_t removed = __SEndpoint_RemoveGroupChannel(pAsyncContext, pFailed);
            if (removed < 0) {
                SASYNC_LOOP_LOG(Api, pName, SLOG_LEVEL_ERROR, "Remove group channel failure, Abort! ret[%d]", removed);
                return -1;
            }
        }
        isReconnectStep = isIncomplete();
    }
}

// The callback thread's record handler: the record's channel callback, in place.
template <typename Api>
int32_t handleAsyncQueueMsg(SAsyncContext *, void *pRecord, int32_t recordLen) {
    using Item = typename Api::Item;
    auto *pItem = static_cast<Item *>(pRecord);
    if (unlikely(recordLen < kItemHeadSize<Api> || pItem->msgHead.msgSize != recordLen - kItemHeadSize<Api>
            || !pItem->pAsyncChannel)) {
        SASYNC_LOOP_LOG(Api, Api::kQueueMsgName, SLOG_LEVEL_ERROR, "Invalid async queue record! "
                "recordLen[%d], msgSize[%d], pAsyncChannel[%p]", recordLen, pItem->msgHead.msgSize,
                static_cast<void *>(pItem->pAsyncChannel));
        return 0;
    }
    SAsyncChannel *pAsyncChannel = pItem->pAsyncChannel;
    if (!pAsyncChannel->fnOnMsg) {
        return 0;
    }
    const int32_t ret = pAsyncChannel->fnOnMsg(pAsyncChannel->pSessionInfo, &pItem->msgHead, pItem->msgBody,
            pAsyncChannel->pOnMsgParams);
    if (ret < 0) {
        SASYNC_LOOP_LOG(Api, Api::kQueueMsgName, SLOG_LEVEL_DEBUG,
                "Callback execute failure! ret[%d], msgType[%hhu], msgSize[%d]", ret, pItem->msgHead.msgId,
                pItem->msgHead.msgSize);
        Api::setLastError(-ret);
    }
    return ret;
}

template <typename Api>
int32_t callbackThreadMain(SAsyncContext *pAsyncContext) {
    return static_cast<int32_t>(__SEndpoint_AbstractCallbackThreadMain(pAsyncContext, handleAsyncQueueMsg<Api>));
}

}  // namespace pev::endpoint::loop

#endif  // PEV_NET_GENERAL_ENDPOINT__NUV_ASYNC_MSG_LOOP_HPP
