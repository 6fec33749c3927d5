// The order context's message loops, in three delivery modes, and the callback thread's body.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "log/nuv_log.h"
#include "net/general_client_env/_general_client_env.hpp"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_settings.hpp"

namespace {

using namespace pev::endpoint;

constexpr int32_t kPollTimeoutMs = 50;
constexpr int32_t kRecvCycles = 100;
constexpr int64_t kCheckIntervalSec = 2;
constexpr int64_t kBusyCheckIntervalSec = 4;
constexpr int64_t kBusyTimeoutIntervalSec = 30;

enum class Mode { CallbackOnly, CallbackQueue, QueueOnly };

// The loops log under the name they are installed as.
constexpr const char *kChannelLoopNames[] = {"_PevAsyncApi_ChannelMsgLoop_CallbackOnly",
        "_PevAsyncApi_ChannelMsgLoop_CallbackQueue", "_PevAsyncApi_ChannelMsgLoop_QueueOnly"};
constexpr const char *kGroupLoopNames[] = {"_PevAsyncApi_GroupMsgLoop_CallbackOnly",
        "_PevAsyncApi_GroupMsgLoop_CallbackQueue", "_PevAsyncApi_GroupMsgLoop_QueueOnly"};

// What the queue's copier and abort test need of the message being put.
struct PutSource {
    SAsyncChannel *pAsyncChannel;
    const SSessionInfo *pSessionInfo;
    const SMsgHead *pHead;
    const void *pBody;
};

// The communication thread's queue-full warning state.
thread_local int64_t _lastWarnTime = 0;
thread_local int64_t _lastMsgCount = 0;

// The output thread may be copying the slot at the same moment (it checks the sequence after):
// the record is written with the queue's copy for such overlapping reads.
int32_t copyQueueItem(SRingBuf *, void *pData, int64_t, const void *pSrc, int32_t) {
    const auto &src = *static_cast<const PutSource *>(pSrc);
    const int32_t msgSize = src.pHead->msgSize;
    PevAsyncQueueItem head;
    head.pAsyncChannel = src.pAsyncChannel;
    head.__reserve[0] = 0;
    head.__reserve[1] = 0;
    head.recvTimeSec = static_cast<int32_t>(src.pSessionInfo->lastRecvTime.tv_sec);
    head.recvTimeNsec = static_cast<int32_t>(src.pSessionInfo->lastRecvTime.tv_nsec);
    memcpy(&head.msgHead, src.pHead, sizeof(SMsgHead));
    _SRingBuf_RacyCopy(pData, &head, PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE);
    if (msgSize > 0) {
        _SRingBuf_RacyCopy(static_cast<char *>(pData) + PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE, src.pBody,
                static_cast<size_t>(msgSize));
    }
    return msgSize + PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE;
}

// The waiting put's test on every spin: stop on termination, warn at most once in three seconds.
int32_t isPutAborted(SRingBuf *pQueue, const void *pSrc) {
    const auto &src = *static_cast<const PutSource *>(pSrc);
    SAsyncContext *pAsyncContext = src.pAsyncChannel->pContext;
    if (!isValidContext(pAsyncContext) || isTerminating(pAsyncContext)) {
        return 1;
    }
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t total = __atomic_load_n(&pHead->totalCount, __ATOMIC_ACQUIRE);
    if (total != _lastMsgCount && _lastWarnTime != 0) {
        _lastMsgCount = total;
        return 0;
    }
    STimespec64 now;
    __SMsg_GetRealTime(&now);
    if (_lastWarnTime + 2 >= now.tv_sec) {
        return 0;
    }
    _lastWarnTime = now.tv_sec;
    _lastMsgCount = total;
    const STimespec64 &recv = src.pSessionInfo->lastRecvTime;
    const double delayMs = static_cast<double>(now.tv_sec - recv.tv_sec) * 1000.0
            + static_cast<double>(now.tv_nsec - recv.tv_nsec) / 1000000.0;
    const int64_t secOfDay = recv.tv_sec % 86400;
    const int32_t hhmmsssss = static_cast<int32_t>(((recv.tv_sec / 3600 + 8) % 24) * 10000000
            + (secOfDay % 3600 / 60) * 100000 + (secOfDay % 60) * 1000 + recv.tv_nsec / 1000000);
    const int64_t removed = __atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE);
    const int64_t picked = loadAcquire(pAsyncContext->totalPicked);
    const int64_t inQueue = total - removed > 0 ? total - removed : 0;
    PEV_API_LOG_AT("_PevAsyncApi_HandleMsgImpl", SLOG_LEVEL_WARN, "Queue full, message handling is slow! "
            "delay[%.4f] ms, lastRecvTime[%09d], queueLength[%d / %d], totalQueued[%lld], totalPicked[%lld], "
            "remainingCount[%lld]", delayMs, hhmmsssss, static_cast<int32_t>(inQueue),
            static_cast<int32_t>(pHead->maxItem), static_cast<long long>(total), static_cast<long long>(picked),
            static_cast<long long>(total - picked));
    return 0;
}

// A body that does not fit a record never reaches the queue: cutting it would hand on a false
// message, and refusing it with a failure would have the report synchronisation replay it for ever.
bool fitsQueue(SAsyncChannel *pAsyncChannel, const SMsgHead *pHead) {
    if (likely(pHead->msgSize >= 0 && pHead->msgSize <= PEV_ASYNC_API_MAX_QUEUED_BODY_SIZE)) {
        return true;
    }
    PEV_API_LOG_AT("_PevAsyncApi_HandleMsgImpl", SLOG_LEVEL_ERROR, "Message too large for the async queue, "
            "not queued! msgId[0x%02X], msgSize[%d], maxBodySize[%d], channelTag[%s]", pHead->msgId, pHead->msgSize,
            PEV_ASYNC_API_MAX_QUEUED_BODY_SIZE, pAsyncChannel->pChannelCfg->channelTag);
    return false;
}

// The only report sequence numbers are the report head's, at the start of an uncompressed report
// body: a market-state item (0x10) has none, and a short or compressed body holds no such number.
void applySequenceRule(SAsyncChannel *pAsyncChannel, const SMsgHead *pHead, const void *pBody) {
    if (pHead->msgId > PEV_MSGTYPE_RPT_OPTION_UNDERLYING_HOLDING_VARIATION
            || pHead->msgId == PEV_MSGTYPE_RPT_MARKET_STATE || (pHead->msgFlag & SMSG_FLAG_COMPRESSED)
            || pHead->msgSize < static_cast<int32_t>(sizeof(int64_t))) {
        return;
    }
    int64_t seq;
    memcpy(&seq, pBody, sizeof(seq));
    if (seq > 0) {
        __atomic_store_n(&pAsyncChannel->lastInMsgSeq, seq, __ATOMIC_RELAXED);
    }
}

void addPicked(SAsyncContext *pAsyncContext) {
    storeRelease(pAsyncContext->totalPicked, loadAcquire(pAsyncContext->totalPicked) + 1);
}

template <Mode kMode>
int32_t handleMsg(SAsyncChannel *pAsyncChannel, SSessionInfo *pSessionInfo, SMsgHead *pHead, void *pBody) {
    SAsyncContext *pAsyncContext = pAsyncChannel->pContext;
    if constexpr (kMode == Mode::QueueOnly) {
        if (fitsQueue(pAsyncChannel, pHead)) {
            const PutSource src = {pAsyncChannel, pSessionInfo, pHead, pBody};
            const int64_t ret = SRingBufWrapper_PutOverwrite(pAsyncChannel->pQueue, copyQueueItem, &src,
                    pHead->msgSize, nullptr, SRingBufWrapper_DeletableOverwriteChecker, isPutAborted);
            if (ret < 0) {
                PEV_API_LOG_AT("_PevAsyncApi_HandleMsgImpl", SLOG_LEVEL_WARN,
                        "Detected terminate flag! ret[%lld], terminateFlag[%d]", static_cast<long long>(ret),
                        static_cast<int>(loadAcquire(pAsyncContext->terminateFlag)));
                return -EINTR;
            }
        }
        applySequenceRule(pAsyncChannel, pHead, pBody);
        return 0;
    } else {
        const int32_t ret = pAsyncChannel->fnOnMsg
                ? pAsyncChannel->fnOnMsg(pSessionInfo, pHead, pBody, pAsyncChannel->pOnMsgParams) : 0;
        addPicked(pAsyncContext);
        if constexpr (kMode == Mode::CallbackQueue) {
            if (fitsQueue(pAsyncChannel, pHead)) {
                const PutSource src = {pAsyncChannel, pSessionInfo, pHead, pBody};
                SRingBufWrapper_PutOverwrite(pAsyncChannel->pQueue, copyQueueItem, &src, pHead->msgSize, nullptr,
                        nullptr, nullptr);
            }
        }
        if (ret < 0) {
            return ret;
        }
        applySequenceRule(pAsyncChannel, pHead, pBody);
        return ret;
    }
}

// Both receive waits report a time-out in both last errors.
int32_t timedOut() {
    __SGeneralClient_threadLastError = ETIMEDOUT;
    pev::pevSetLastError(ETIMEDOUT);
    return -ETIMEDOUT;
}

template <Mode kMode>
int32_t channelMsgLoop(SAsyncContext *pAsyncContext) {
    SAsyncChannel *const pAsyncChannel = channelAt(pAsyncContext, 0);
    SSessionInfo *const pSessionInfo = pAsyncChannel->pSessionInfo;
    auto handler = [pAsyncChannel](SSessionInfo *pSession, SMsgHead *pHead, void *pBody) {
        return handleMsg<kMode>(pAsyncChannel, pSession, pHead, pBody);
    };
    int64_t nextCheck = kCheckIntervalSec;
    while (!isTerminating(pAsyncContext)) {
        int32_t ret = pev::net::recv::__SGeneralClient_WaitOnMsgImpl<true, false>(pSessionInfo, kPollTimeoutMs,
                kRecvCycles, handler);
        if (ret >= 0) {
            continue;
        }
        if (ret == -ETIMEDOUT) {
            timedOut();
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
        PEV_API_LOG_AT(kChannelLoopNames[static_cast<int>(kMode)], SLOG_LEVEL_WARN,
                "Recv or handling message failure! ret[%d]", ret);
        return 1;
    }
    return 0;
}

int32_t checkGroupTimeouts(const char *pFunction, SAsyncContext *pAsyncContext, int64_t now) {
    SChannelGroup *pGroup = &pAsyncContext->channelGroup;
    for (int32_t slot = 0; slot < pGroup->__maxFdCnt; ++slot) {
        SSessionInfo *pSession = pGroup->channelList[slot];
        if (!pSession || !pSession->isInChannelGroup) {
            continue;
        }
        SAsyncTimeoutArgs args = {pAsyncContext, &now};
        const int32_t ret = __SEndpoint_OnGroupTimeout(pSession, &args);
        if (ret < 0) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Callback OnGroupTimeout failure, Abort! ret[%d]", ret);
            return -1;
        }
    }
    return 0;
}

template <Mode kMode>
int32_t groupMsgLoop(SAsyncContext *pAsyncContext) {
    const char *const kName = kGroupLoopNames[static_cast<int>(kMode)];
    SChannelGroup *const pGroup = &pAsyncContext->channelGroup;
    SSessionInfo *pLastSession = nullptr;
    auto handler = [&pLastSession](SSessionInfo *pSession, SMsgHead *pHead, void *pBody) {
        pLastSession = pSession;
        auto *pAsyncChannel = static_cast<SAsyncChannel *>(pSession->pAsyncChannel);
        return handleMsg<kMode>(pAsyncChannel, pSession, pHead, pBody);
    };
    auto isIncomplete = [pAsyncContext, pGroup] { return pGroup->channelCount != channelCountOf(pAsyncContext); };
    int64_t lastReconnect = 0;
    int64_t lastCheck = 0;
    int64_t now = 0;
    bool isReconnectStep = !pAsyncContext->contextCfg.isPreconnectAble && isIncomplete();
    for (;;) {
        if (isReconnectStep && lastReconnect + kCheckIntervalSec < now) {
            const int32_t ret = __SEndpoint_ReconnectChannels(pAsyncContext);
            if (ret < 0) {
                PEV_API_LOG_AT(kName, SLOG_LEVEL_ERROR,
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
        pLastSession = nullptr;
        int32_t ret = __PevApi_WaitOnChannelGroup(pGroup, kPollTimeoutMs, handler, &pFailed);
        if (ret == -ETIMEDOUT && pFailed) {
            pFailed = nullptr;  // the handler's time-out counts as a poll time-out
        }
        if (ret >= 0) {
            // Uninterrupted traffic: decide on the latest receive time (the clock when only parts came).
            const int64_t t = pLastSession ? pLastSession->lastRecvTime.tv_sec : nowSeconds();
            if (t <= prevCheck + kBusyCheckIntervalSec) {
                isReconnectStep = false;
                continue;
            }
            lastCheck = now = t;
            if (t > prevCheck + kBusyTimeoutIntervalSec && checkGroupTimeouts(kName, pAsyncContext, now) < 0) {
                return -1;
            }
            isReconnectStep = isIncomplete();
            continue;
        }
        if (isTerminating(pAsyncContext)) {
            return 0;
        }
        if (ret == -ETIMEDOUT) {
            timedOut();
            now = nowSeconds();
            if (now > prevCheck + kCheckIntervalSec) {
                if (checkGroupTimeouts(kName, pAsyncContext, now) < 0) {
                    return -1;
                }
                lastCheck = now;
            }
        } else if (pFailed) {
            const int32_t removed = __SEndpoint_RemoveGroupChannel(pAsyncContext, pFailed);
            if (removed < 0) {
                PEV_API_LOG_AT(kName, SLOG_LEVEL_ERROR, "Remove group channel failure, Abort! ret[%d]", removed);
                return -1;
            }
        }
        isReconnectStep = isIncomplete();
    }
}

int32_t handleAsyncQueueMsg(SAsyncContext *, void *pRecord, int32_t recordLen) {
    auto *pItem = static_cast<PevAsyncQueueItem *>(pRecord);
    if (unlikely(recordLen < PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE
            || pItem->msgHead.msgSize != recordLen - PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE || !pItem->pAsyncChannel)) {
        PEV_API_LOG_AT("_PevAsyncApi_HandleAsyncQueueMsg", SLOG_LEVEL_ERROR, "Invalid async queue record! "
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
        PEV_API_LOG_AT("_PevAsyncApi_HandleAsyncQueueMsg", SLOG_LEVEL_DEBUG,
                "Callback execute failure! ret[%d], msgType[%hhu], msgSize[%d]", ret, pItem->msgHead.msgId,
                pItem->msgHead.msgSize);
        pev::pevSetLastError(-ret);
    }
    return ret;
}

}  // namespace

extern "C" {

int32_t _PevAsyncApi_ChannelMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext) {
    return channelMsgLoop<Mode::CallbackOnly>(pAsyncContext);
}

int32_t _PevAsyncApi_GroupMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext) {
    return groupMsgLoop<Mode::CallbackOnly>(pAsyncContext);
}

int32_t _PevAsyncApi_ChannelMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext) {
    return channelMsgLoop<Mode::CallbackQueue>(pAsyncContext);
}

int32_t _PevAsyncApi_GroupMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext) {
    return groupMsgLoop<Mode::CallbackQueue>(pAsyncContext);
}

int32_t _PevAsyncApi_ChannelMsgLoop_QueueOnly(SAsyncContext *pAsyncContext) {
    return channelMsgLoop<Mode::QueueOnly>(pAsyncContext);
}

int32_t _PevAsyncApi_GroupMsgLoop_QueueOnly(SAsyncContext *pAsyncContext) {
    return groupMsgLoop<Mode::QueueOnly>(pAsyncContext);
}

int32_t _PevAsyncApi_CallbackThreadMainImpl(SAsyncContext *pAsyncContext) {
    return static_cast<int32_t>(__SEndpoint_AbstractCallbackThreadMain(pAsyncContext, handleAsyncQueueMsg));
}

}  // extern "C"
