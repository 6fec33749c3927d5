#define SLOG_THIS_MASK 0

#include "log/nuv_async_log_appender.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "collection/collection_base.h"
#include "log/nuv_async_log_appender_internal.hpp"
#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "util/result.hpp"

namespace {

std::atomic<F_SASYNCLOG_IS_TERMINATED_T> _fnIsTerminated{nullptr};

// The callback asks whether to give the line up; 0 without a callback.
bool isTerminated(SRingBuf *pQueue) {
    const F_SASYNCLOG_IS_TERMINATED_T fn = _fnIsTerminated.load(std::memory_order_acquire);
    return fn && fn(pQueue, nullptr) != 0;
}

int32_t giveUp(const SLogAppender *pAppender, const char *pLogMsg, int32_t msgLength, int32_t ret) {
    fprintf(stderr, "[WARN] put message to async log queue failed! logFile[%s], ret[%lld], msgLength[%d], MSG(%.*s)\n",
            pAppender->logFile, static_cast<long long>(ret), msgLength, msgLength, pLogMsg);
    return ret;
}

int64_t loadAcquire(const int64_t *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

int16_t loadFlags(const SRingBufItem *pItem) {
    return __atomic_load_n(&pItem->flags, __ATOMIC_ACQUIRE);
}

// A producer waiting for its slot pauses the processor first: a running writer frees it within
// microseconds. Past that it yields, then sleeps for growing spells of up to a millisecond, so
// that a producer whose queue no writer drains yet (or any more) holds no processor meanwhile.
class RoomWait {
public:
    void pause() {
        if (round_ < kSpins) {
            SRINGBUF_CPU_PAUSE();
        } else if (round_ < kSpins + kYields) {
            sched_yield();
        } else {
            const timespec ts{0, sleepNs_};
            nanosleep(&ts, nullptr);
            sleepNs_ = std::min(2 * sleepNs_, kMaxSleepNs);
        }
        ++round_;
    }

private:
    static constexpr int32_t kSpins = 4096;
    static constexpr int32_t kYields = 64;
    static constexpr long kMaxSleepNs = 1000000;
    int32_t round_ = 0;
    long sleepNs_ = 10000;
};

// A line whose sequences keep being given up on is dropped rather than retried for ever; it
// takes a producer stalled for a second or more each time, or a queue header gone bad.
constexpr int32_t kMaxLateAttempts = 4;

}  // namespace

namespace pev::log {

AsyncPut asyncPutClaimed(SRingBuf *pQueue, int64_t q, int16_t level, const char *pLogMsg, int32_t msgLength) {
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t laps = static_cast<int64_t>(pHead->maxItem);
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, q);

    // The previous lap's record of this slot is unfinished. Only the writer gives such a record
    // up, after a whole second: a producer merely preempted mid-copy never shares its slot.
    int64_t prev = loadAcquire(&pItem->seq);
    RoomWait wait;
    while (q > prev + laps) {
        if (isTerminated(pQueue)) {
            return AsyncPut::kGaveUp;
        }
        wait.pause();
        prev = loadAcquire(&pItem->seq);
    }
    if (prev >= q) {
        return AsyncPut::kLate;
    }
    // An earlier record still occupies the slot until the writer marks it handled. One the writer
    // has already passed without handling it (completed after the writer gave it up) would never
    // be released otherwise.
    if (prev != loadAcquire(&pItem->consumedSeq)) {
        while (loadFlags(pItem) != SRINGBUF_FLAG_HANDLED && asyncWriterCursor(pHead) < prev) {
            if (isTerminated(pQueue)) {
                return AsyncPut::kGaveUp;
            }
            wait.pause();
        }
        __atomic_fetch_add(&pHead->totalRemoved, 1, __ATOMIC_ACQ_REL);
        __atomic_store_n(&pItem->consumedSeq, prev, __ATOMIC_RELEASE);
    }

    // The slot is ours unless the writer gave our record up meanwhile. While we write, the
    // sequence reads -q: below every sequence like a plain 0, but ours alone, so our publishing
    // swap fails once the record was given up even if the slot has a new writer by then.
    int64_t seen = prev;
    if (!__atomic_compare_exchange_n(&pItem->seq, &seen, -q, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        return AsyncPut::kLate;
    }
    __atomic_store_n(&pItem->__filler, level, __ATOMIC_RELAXED);
    memcpy(_SRingBuf_GetItemData(pItem), pLogMsg, static_cast<size_t>(msgLength));
    __atomic_store_n(&pItem->dataLen, msgLength, __ATOMIC_RELAXED);
    __atomic_store_n(&pItem->flags, static_cast<int16_t>(0), __ATOMIC_RELAXED);
    int64_t writing = -q;
    if (!__atomic_compare_exchange_n(&pItem->seq, &writing, q, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        return AsyncPut::kLate;
    }
    return AsyncPut::kPut;
}

}  // namespace pev::log

extern "C" {

int64_t SAsyncLogAppender_CalcShmSize(int32_t asyncQueueSize) {
    const uint32_t requested = static_cast<uint32_t>(asyncQueueSize > 0 ? asyncQueueSize : 1);
    const uint32_t maxItem = SCollectionBase_GetPoweredSize(requested);
    const int64_t size = SASYNCLOG_SLOTS_OFFSET + static_cast<int64_t>(maxItem) * SASYNCLOG_SLOT_SIZE;
    return (size + 31) & ~static_cast<int64_t>(31);
}

void SAsyncLogAppender_SetIsTerminatedCallback(F_SASYNCLOG_IS_TERMINATED_T fnCallback) {
    _fnIsTerminated.store(fnCallback, std::memory_order_release);
}

F_SASYNCLOG_IS_TERMINATED_T SAsyncLogAppender_GetIsTerminatedCallback(void) {
    return _fnIsTerminated.load(std::memory_order_acquire);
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
    const int16_t level = static_cast<int16_t>(pLevel ? pLevel->level : 0);
    for (int32_t attempt = 0; attempt < kMaxLateAttempts; ++attempt) {
        const int64_t q = __atomic_fetch_add(&pHead->totalCount, 1, __ATOMIC_ACQ_REL) + 1;
        switch (pev::log::asyncPutClaimed(pQueue, q, level, pLogMsg, msgLength)) {
        case pev::log::AsyncPut::kPut:
            return 0;
        case pev::log::AsyncPut::kGaveUp:
            return giveUp(pLogAppender, pLogMsg, msgLength, -EINTR);
        case pev::log::AsyncPut::kLate:
            break;
        }
    }
    return giveUp(pLogAppender, pLogMsg, msgLength, -EAGAIN);
}

}  // extern "C"
