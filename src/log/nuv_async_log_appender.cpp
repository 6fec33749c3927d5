#define SLOG_THIS_MASK 0

#include "log/nuv_async_log_appender.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "collection/collection_base.h"
#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "util/result.hpp"

namespace {

std::atomic<F_SASYNCLOG_IS_TERMINATED_T> _fnIsTerminated{nullptr};

int64_t nowNsec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The callback asks whether to give the line up; 0 without a callback.
bool isTerminated(SRingBuf *pQueue) {
    const F_SASYNCLOG_IS_TERMINATED_T fn = _fnIsTerminated.load(std::memory_order_acquire);
    return fn && fn(pQueue, nullptr) != 0;
}

int32_t giveUp(const SLogAppender *pAppender, const char *pLogMsg, int32_t msgLength) {
    fprintf(stderr, "[WARN] put message to async log queue failed! logFile[%s], ret[%lld], msgLength[%d], MSG(%.*s)\n",
            pAppender->logFile, -4LL, msgLength, msgLength, pLogMsg);
    return -EINTR;
}

int64_t loadAcquire(const int64_t *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

}  // namespace

extern "C" {

int64_t SAsyncLogAppender_CalcShmSize(int32_t asyncQueueSize) {
    const uint32_t maxItem = SCollectionBase_GetPoweredSize(static_cast<uint32_t>(asyncQueueSize > 0 ? asyncQueueSize : 1));
    const int64_t size = SASYNCLOG_SLOTS_OFFSET + static_cast<int64_t>(maxItem) * SASYNCLOG_SLOT_SIZE;
    return (size + 31) & ~static_cast<int64_t>(31);
}

void SAsyncLogAppender_SetIsTerminatedCallback(F_SASYNCLOG_IS_TERMINATED_T fnCallback) {
    _fnIsTerminated.store(fnCallback, std::memory_order_release);
}

F_SASYNCLOG_IS_TERMINATED_T SAsyncLogAppender_GetIsTerminatedCallback(void) {
    return _fnIsTerminated.load(std::memory_order_acquire);
}

void __SAsyncLogAppender_SupersedeSlot(SRingBufHead *pHead, SRingBufItem *pItem, int64_t s) {
    const int64_t laps = static_cast<int64_t>(pHead->maxItem);
    __atomic_store_n(&pItem->flags, static_cast<int16_t>(SRINGBUF_FLAG_HANDLED), __ATOMIC_RELEASE);
    int64_t seq = loadAcquire(&pItem->seq);
    while (s > seq + laps) {
        if (__atomic_compare_exchange_n(&pItem->seq, &seq, s - laps, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            if (s - laps < loadAcquire(&pHead->totalRemoved)) {
                __atomic_store_n(&pItem->consumedSeq, s - laps, __ATOMIC_RELEASE);
            }
            break;
        }
    }
}

int32_t SAsyncLogAppender_QueueLoggerImpl(SLogAppender *pLogAppender, const char *pLogFile, const SLogLevel *pLevel,
        const char *pLogMsg, int32_t msgLength) {
    if (unlikely(!pLogAppender || !pLogMsg || msgLength < 0)) {
        return -EINVAL;
    }
    SRingBuf *pQueue = pLogAppender->pQueueAccessor;
    SRingBufHead *pHead = pQueue ? pQueue->pHead : nullptr;
    if (unlikely(!pHead || !pQueue->pDataArea)) {
        return SLog_FileRollingLoggerImpl(pLogAppender, pLogFile ? pLogFile : pLogAppender->logFile, pLevel, pLogMsg,
                msgLength);
    }
    if (msgLength > pHead->maxDataSize) {
        msgLength = pHead->maxDataSize;
    }
    const int64_t laps = static_cast<int64_t>(pHead->maxItem);
    const int64_t q = __atomic_fetch_add(&pHead->totalCount, 1, __ATOMIC_ACQ_REL) + 1;
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, q);

    // The previous lap's record of this slot is unfinished: give its producer a bounded time
    // before taking the slot over, so that a preempted producer does not share it with us.
    if (q > loadAcquire(&pItem->seq) + laps) {
        const int64_t deadline = nowNsec() + SASYNCLOG_SUPERSEDE_WAIT_NSEC;
        uint32_t spins = 0;
        while (q > loadAcquire(&pItem->seq) + laps) {
            if (isTerminated(pQueue)) {
                return giveUp(pLogAppender, pLogMsg, msgLength);
            }
            if ((++spins & 1023) == 0 && nowNsec() > deadline) {
                __SAsyncLogAppender_SupersedeSlot(pHead, pItem, q);
            }
            SRINGBUF_CPU_PAUSE();
        }
    }
    // An earlier record still occupies the slot until the writer marks it handled.
    if (loadAcquire(&pItem->seq) != loadAcquire(&pItem->consumedSeq)) {
        while (__atomic_load_n(&pItem->flags, __ATOMIC_ACQUIRE) != SRINGBUF_FLAG_HANDLED) {
            if (isTerminated(pQueue)) {
                return giveUp(pLogAppender, pLogMsg, msgLength);
            }
            SRINGBUF_CPU_PAUSE();
        }
        __atomic_fetch_add(&pHead->totalRemoved, 1, __ATOMIC_ACQ_REL);
        __atomic_store_n(&pItem->consumedSeq, loadAcquire(&pItem->seq), __ATOMIC_RELEASE);
    }

    _SRingBuf_BeginWrite(pItem);
    __atomic_store_n(&pItem->__filler, static_cast<int16_t>(pLevel ? pLevel->level : 0), __ATOMIC_RELAXED);
    memcpy(_SRingBuf_GetItemData(pItem), pLogMsg, static_cast<size_t>(msgLength));
    _SRingBuf_EndWrite(pItem, q, msgLength);
    return 0;
}

}  // extern "C"
