// The read methods of the ring queue, its blocking waits and the choice of methods by mode.
#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "collection/ring_buf/ring_buf.h"
#include "collection/ring_buf/ring_buf_internal.hpp"
#include "concurrent/nuv_mutex.h"
#include "util/result.hpp"

namespace {

constexpr int64_t kNsPerSec = 1000000000LL;
constexpr int64_t kNsPerMs = 1000000LL;

int64_t load(const int64_t *p) {
    return _SRingBuf_LoadAcquire(p);
}

timespec addNs(timespec t, int64_t ns) {
    const int64_t total = t.tv_nsec + ns;
    t.tv_sec += static_cast<time_t>(total / kNsPerSec);
    t.tv_nsec = static_cast<long>(total % kNsPerSec);
    return t;
}

// The conditions wait on the calendar clock; the queue's slices are measured from it to the
// microsecond, as the thread library's own time-outs are.
timespec nowRealtime() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return timespec{tv.tv_sec, static_cast<long>(tv.tv_usec) * 1000};
}

// When the deadlines of a sleep fall. The open-ended plan of puts and polls starts each slice
// at the moment it begins; the bounded plan of timed polls and walks puts the k-th of its
// waits at start + k × slice, so late wake-ups do not stretch the whole time-out.
struct SlicePlan {
    int64_t sliceNs;
    int32_t maxWaits;       // < 0: without limit
    timespec start;

    bool next(int32_t done, timespec *pDeadline) const {
        if (maxWaits >= 0 && done >= maxWaits) {
            return false;
        }
        *pDeadline = maxWaits < 0 ? addNs(nowRealtime(), sliceNs) : addNs(start, sliceNs * (done + 1));
        return true;
    }
};

SlicePlan headSlices(const SRingBufHead *pHead) {
    return SlicePlan{static_cast<int64_t>(pHead->blockingWaitSec) * kNsPerSec + pHead->blockingWaitNsec, -1, {}};
}

// A timed poll of timeoutMs: up to 499 ms one slice of that length; from 500 ms on slices of
// 100 ms, (timeoutMs + 50) / 100 + 1 of them; 0 or less one slice that has already ended.
SlicePlan timeoutSlices(int32_t timeoutMs) {
    SlicePlan plan{0, 1, nowRealtime()};
    if (timeoutMs >= 500) {
        plan.sliceNs = 100 * kNsPerMs;
        plan.maxWaits = (timeoutMs + 50) / 100 + 1;
    } else if (timeoutMs > 0) {
        plan.sliceNs = timeoutMs * kNsPerMs;
    }
    return plan;
}

// Waiters change the counter only with the mutex held; signallers read it without it.
void addWaiter(SCondition *pCond, int32_t delta) {
    std::atomic_ref<int32_t>(pCond->waiters).fetch_add(delta, std::memory_order_seq_cst);
}

enum class SleepEnd { kReady, kTimedOut, kTerminated };

struct SleepResult {
    SleepEnd end;
    int32_t error;          // positive thread-library error; 0 when none
};

// Sleeps on pWaitCond in the plan's slices until ready() holds, waking the other side
// (pPeerCond, may be NULL) before every slice in case it waits for what this side would do.
// Missed signals cost at most one slice. Returns with the mutex released.
template <typename Ready, typename Stop>
SleepResult sleepUntil(SCondition *pWaitCond, SCondition *pPeerCond, const SlicePlan &plan, const char *pFunction,
        Ready ready, Stop stop) {
    const int32_t lockRet = __SMutex_pthread_mutex_lock(&pWaitCond->mutex);
    if (unlikely(lockRet != 0 && lockRet != EDEADLK)) {
        SRINGBUF_LOG_AS(SRINGBUF_WAIT_MODULE, pFunction, SLOG_LEVEL_ERROR, "Lock mutex failure! ret[%d], isBusy[%d]",
                lockRet, lockRet == EBUSY);
        return {SleepEnd::kTimedOut, lockRet};
    }

    SleepResult result{SleepEnd::kTimedOut, 0};
    timespec deadline{};
    for (int32_t done = 0;; ++done) {
        if (ready()) {
            result.end = SleepEnd::kReady;
            break;
        }
        if (stop()) {
            result.end = SleepEnd::kTerminated;
            break;
        }
        if (!plan.next(done, &deadline)) {
            break;
        }
        if (pPeerCond && _SRingBuf_HasWaiters(pPeerCond)) {
            SCondition_Signal(pPeerCond);
        }
        addWaiter(pWaitCond, 1);
        int32_t ret = pthread_cond_timedwait(&pWaitCond->cond, &pWaitCond->mutex, &deadline);
        addWaiter(pWaitCond, -1);
        if (ret == EOWNERDEAD) {
            // The dead owner's data is the queue's slots, which carry their own state: repair
            // the mutex and go on as after a spurious wake-up.
            ret = pthread_mutex_consistent(&pWaitCond->mutex);
        }
        if (unlikely(ret != 0 && ret != ETIMEDOUT)) {
            SRINGBUF_LOG_AS(SRINGBUF_WAIT_MODULE, pFunction, SLOG_LEVEL_ERROR,
                    "[TIMEDWAIT] 阻塞等待条件变量失败! ret[%d]", ret);
            result.error = ret;
            break;
        }
    }

    if (lockRet == 0) {
        const int32_t ret = pthread_mutex_unlock(&pWaitCond->mutex);
        if (unlikely(ret != 0)) {
            SRINGBUF_LOG_AS(SRINGBUF_WAIT_MODULE, pFunction, SLOG_LEVEL_ERROR, "Unlock mutex failure! ret[%d]", ret);
        }
    }
    return result;
}

constexpr auto kNeverStop = [] { return false; };

// ---- reading -------------------------------------------------------------------------------

// Copies min(dstSize, dataLen) bytes. dataLen comes from memory other processes write: a value
// outside the slot is clamped rather than trusted. kRacy: the copy may overlap a writer and is
// validated afterwards. The owned copy is the poll's hot path and is inlined into it.
template <bool kRacy = false>
[[gnu::always_inline]] inline int32_t copyOut(const SRingBufHead *pHead, SRingBufItem *pItem, void *pDst,
        int32_t dstSize) {
    int32_t len = __atomic_load_n(&pItem->dataLen, __ATOMIC_RELAXED);
    if (unlikely(len < 0)) {
        len = 0;
    } else if (unlikely(len > pHead->maxDataSize)) {
        len = pHead->maxDataSize;
    }
    if (!pDst || dstSize <= 0) {
        return 0;
    }
    if (len > dstSize) {
        len = dstSize;
    }
    if constexpr (kRacy) {
        _SRingBuf_RacyCopy(pDst, _SRingBuf_GetItemData(pItem), static_cast<size_t>(len));
    } else {
        _SRingBuf_CopyRecord(pDst, _SRingBuf_GetItemData(pItem), static_cast<size_t>(len));
    }
    return len;
}

bool isReadable(SRingBufItem *pItem, int64_t s) {
    return load(&pItem->seq) >= s;
}

const char *pollName(bool isConcurrent) {
    return isConcurrent ? "__SRingBuf_PollBlockingConcurrent" : "__SRingBuf_PollBlocking";
}

// Waits until the slot holds sequence s or later; 0 or a negated error.
template <bool kBlocking>
int32_t waitReadable(SRingBuf *pQueue, SRingBufItem *pItem, int64_t s, bool isConcurrent) {
    if (likely(isReadable(pItem, s))) {
        return 0;
    }
    if constexpr (!kBlocking) {
        do {
            SRINGBUF_CPU_PAUSE();
        } while (!isReadable(pItem, s));
        return 0;
    } else {
        SRingBufHead *pHead = pQueue->pHead;
        for (;;) {
            const SleepResult r = sleepUntil(&pHead->readerCond, &pHead->writerCond, headSlices(pHead),
                    pollName(isConcurrent), [&] { return isReadable(pItem, s); }, kNeverStop);
            if (unlikely(r.error != 0)) {
                return pev::fail(r.error);
            }
            if (r.end == SleepEnd::kReady) {
                return 0;
            }
        }
    }
}

// Polls of queues without overwriting: the claimed record is the reader's alone.
template <bool kConcurrent, bool kBlocking>
int32_t pollImpl(SRingBuf *pQueue, void *pDst, int32_t dstSize) {
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t s = kConcurrent ? _SRingBuf_ClaimConcurrent(&pHead->totalRemoved)
                                  : _SRingBuf_ClaimUnsync(&pHead->totalRemoved);
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
    const int32_t ret = waitReadable<kBlocking>(pQueue, pItem, s, kConcurrent);
    if (unlikely(ret < 0)) {
        return ret;
    }
    const int32_t len = copyOut(pHead, pItem, pDst, dstSize);
    __atomic_store_n(&pItem->consumedSeq, s, __ATOMIC_RELEASE);
    if (kBlocking && _SRingBuf_HasWaiters(&pHead->writerCond)) {
        SCondition_Signal(&pHead->writerCond);
    }
    return len;
}

// In an overwriting queue a writer may drop the claimed record, or replace it while it is being
// copied, and the slot may then hold a later lap's record. The reader takes whatever unread
// record the slot holds, copies it, and owns it only when its CAS of consumedSeq to the
// sequence it actually read wins against the writers' drops and the other readers; a lost CAS
// discards the copy and looks again, so no record is delivered twice or torn.
template <bool kBlocking>
int32_t pollOverwriteImpl(SRingBuf *pQueue, void *pDst, int32_t dstSize) {
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t s = _SRingBuf_ClaimConcurrent(&pHead->totalRemoved);
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
    auto hasUnread = [&] {
        const int64_t seq = load(&pItem->seq);
        return seq >= s && load(&pItem->consumedSeq) < seq;
    };

    for (;;) {
        if (!hasUnread()) {
            if constexpr (kBlocking) {
                const SleepResult r = sleepUntil(&pHead->readerCond, &pHead->writerCond, headSlices(pHead),
                        pollName(true), hasUnread, kNeverStop);
                if (unlikely(r.error != 0)) {
                    return pev::fail(r.error);
                }
                continue;
            } else {
                SRINGBUF_CPU_PAUSE();
                continue;
            }
        }
        const int64_t seq = load(&pItem->seq);
        int64_t consumed = load(&pItem->consumedSeq);
        if (seq < s || consumed >= seq) {
            continue;
        }
        const int32_t len = copyOut<true>(pHead, pItem, pDst, dstSize);
        if (__atomic_compare_exchange_n(&pItem->consumedSeq, &consumed, seq, false, __ATOMIC_ACQ_REL,
                __ATOMIC_ACQUIRE)) {
            if (kBlocking && _SRingBuf_HasWaiters(&pHead->writerCond)) {
                SCondition_Signal(&pHead->writerCond);
            }
            return len;
        }
    }
}

// Takes the ready record s of a one-reader queue (the claim is a plain store).
int32_t takeHead(SRingBuf *pQueue, SRingBufItem *pItem, int64_t s, void *pDst, int32_t dstSize) {
    SRingBufHead *pHead = pQueue->pHead;
    __atomic_store_n(&pHead->totalRemoved, s, __ATOMIC_RELEASE);
    const int32_t len = copyOut(pHead, pItem, pDst, dstSize);
    __atomic_store_n(&pItem->consumedSeq, s, __ATOMIC_RELEASE);
    if (_SRingBuf_HasWaiters(&pHead->writerCond)) {
        SCondition_Signal(&pHead->writerCond);
    }
    return len;
}

bool spinFor(SRingBufItem *pItem, int64_t s) {
    for (int32_t i = 0; i < SRINGBUF_NEXT_SPIN_COUNT; ++i) {
        if (isReadable(pItem, s)) {
            return true;
        }
        SRINGBUF_CPU_PAUSE();
    }
    return isReadable(pItem, s);
}

// A corrupt shared header or slot (a negative counter, a slot claiming a record that the
// counters say cannot have been replaced yet): logged once per call, -22.
int32_t corruptState(const char *pFunction, const SRingBufHead *pHead, int64_t expected, int64_t seq) {
    SRINGBUF_LOG_AS(SRINGBUF_MODULE, pFunction, SLOG_LEVEL_ERROR,
            "Corrupt queue state! totalCount[%lld], totalRemoved[%lld], expectedSeq[%lld], slotSeq[%lld]",
            static_cast<long long>(load(&pHead->totalCount)), static_cast<long long>(load(&pHead->totalRemoved)),
            static_cast<long long>(expected), static_cast<long long>(seq));
    return pev::fail(EINVAL);
}

// A record s that a reader meets taken or replaced has been claimed: in a sound queue every
// claim, drop and consumption advances totalRemoved before the slot changes, and the slot is
// read with acquire loads. A totalRemoved still below s after that is a state no put or poll
// makes, and looking again would spin for ever.
bool isPassedBy(const SRingBufHead *pHead, int64_t s) {
    return load(&pHead->totalRemoved) >= s;
}

// A counter from which the next sequence can be formed; the shared header may hold anything.
bool isSoundCounter(int64_t v) {
    return v >= 0 && v < INT64_MAX;
}

int32_t tryPollHead(SRingBuf *pQueue, void *pDst, int32_t dstSize, int32_t timeoutMs) {
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t removed = load(&pHead->totalRemoved);
    if (unlikely(!isSoundCounter(removed))) {
        return corruptState("_SRingBuf_TryPollHead", pHead, removed, 0);
    }
    const int64_t s = removed + 1;
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
    if (spinFor(pItem, s)) {
        return takeHead(pQueue, pItem, s, pDst, dstSize);
    }
    const SleepResult r = sleepUntil(&pHead->readerCond, &pHead->writerCond, timeoutSlices(timeoutMs),
            "__SRingBuf_TryPollHead", [&] { return isReadable(pItem, s); }, kNeverStop);
    if (unlikely(r.error != 0)) {
        return pev::fail(r.error);
    }
    if (r.end == SleepEnd::kReady || isReadable(pItem, s)) {
        return takeHead(pQueue, pItem, s, pDst, dstSize);
    }
    return pev::fail(ETIMEDOUT);
}

int32_t peekHead(SRingBuf *pQueue, void *pDst, int32_t dstSize) {
    SRingBufHead *pHead = pQueue->pHead;
    for (;;) {
        const int64_t removed = load(&pHead->totalRemoved);
        if (unlikely(!isSoundCounter(removed))) {
            return corruptState("_SRingBuf_PeekHead", pHead, removed, 0);
        }
        const int64_t s = removed + 1;
        SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
        if (load(&pItem->seq) < s) {
            return pev::fail(ENODATA);
        }
        const int32_t len = copyOut<true>(pHead, pItem, pDst, dstSize);
        const int64_t seq = _SRingBuf_RecheckSeq(pItem);
        if (seq == s && load(&pItem->consumedSeq) < s) {
            return len;
        }
        if (unlikely(!isPassedBy(pHead, s))) {
            return corruptState("_SRingBuf_PeekHead", pHead, s, seq);
        }
    }
}

int64_t next(SRingBuf *pQueue, int64_t *pCursor, void **ppData, int32_t *pDataLen) {
    SRingBufHead *pHead = pQueue->pHead;
    for (;;) {
        const int64_t from = *pCursor < 0 ? load(&pHead->totalRemoved) : *pCursor;
        if (unlikely(!isSoundCounter(from))) {
            return corruptState("_SRingBuf_Next", pHead, from, 0);
        }
        const int64_t i = from + 1;
        SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, i);
        if (load(&pItem->seq) < i) {
            if (i > load(&pHead->totalCount) || !spinFor(pItem, i)) {
                return pev::fail(ENODATA);
            }
        }
        int32_t len = __atomic_load_n(&pItem->dataLen, __ATOMIC_RELAXED);
        if (unlikely(len < 0 || len > pHead->maxDataSize)) {
            len = len < 0 ? 0 : pHead->maxDataSize;
        }
        *ppData = _SRingBuf_GetItemData(pItem);
        if (pDataLen) {
            *pDataLen = len;
        }
        *pCursor = i;
        const int64_t seq = _SRingBuf_RecheckSeq(pItem);
        if (seq == i && load(&pItem->consumedSeq) < i) {
            return i;
        }
        if (unlikely(!isPassedBy(pHead, i))) {
            return corruptState("_SRingBuf_Next", pHead, i, seq);
        }
        // A cursor more than a lap behind totalRemoved can only meet later laps and consumed
        // records: it moves to one lap behind at once instead of slot by slot, which bounds the
        // walk however large the shared counters are.
        const int64_t lap = static_cast<int64_t>(pHead->itemIndexMask) + 1;
        const int64_t removed = load(&pHead->totalRemoved);
        if (removed - i > lap) {
            *pCursor = removed - lap;
        }
    }
}

}  // namespace

namespace pev::ringbuf {

void assembleMethods(SRingBuf *pQueue) {
    const SRingBufCfg &cfg = pQueue->pHead->cfg;
    static constexpr F_SRINGBUF_PUT_T kPuts[2][3] = {
        // concurrent writers: waiting, blocking, overwrite
        {&_SRingBuf_PutWaitingConcurrent, &_SRingBuf_PutBlockingConcurrent, &_SRingBuf_PutOverwriteConcurrent},
        // one writer
        {&_SRingBuf_PutWaiting, &_SRingBuf_PutBlocking, &_SRingBuf_PutOverwrite},
    };
    const int32_t putMode = cfg.isOverlayWrite ? SRINGBUF_PUT_OVERWRITE
            : cfg.isBlockingWait ? SRINGBUF_PUT_BLOCKING : SRINGBUF_PUT_WAITING;
    pQueue->fnPut = kPuts[cfg.isUnsyncWrite ? 1 : 0][putMode];

    if (cfg.isOverlayWrite) {
        pQueue->fnPoll = cfg.isBlockingWait ? &pollOverwriteImpl<true> : &pollOverwriteImpl<false>;
    } else if (cfg.isUnsyncRead) {
        pQueue->fnPoll = cfg.isBlockingWait ? &pollImpl<false, true> : &pollImpl<false, false>;
    } else {
        pQueue->fnPoll = cfg.isBlockingWait ? &pollImpl<true, true> : &pollImpl<true, false>;
    }
    pQueue->fnTryPollHead = &tryPollHead;
    pQueue->fnPeekHead = &peekHead;
    pQueue->fnNext = &next;
}

}  // namespace pev::ringbuf

extern "C" {

int32_t __SRingBuf_WaitWritable(SRingBuf *pQueue, SRingBufItem *pItem, int64_t s, int32_t isConcurrent) {
    SRingBufHead *pHead = pQueue->pHead;
    for (;;) {
        const SleepResult r = sleepUntil(&pHead->writerCond, &pHead->readerCond, headSlices(pHead),
                isConcurrent ? "__SRingBuf_PutBlockingConcurrent" : "__SRingBuf_PutBlocking",
                [&] { return _SRingBuf_IsWritable(pHead, pItem, s, isConcurrent) != 0; }, kNeverStop);
        if (unlikely(r.error != 0)) {
            return pev::fail(r.error);
        }
        if (r.end == SleepEnd::kReady) {
            return 0;
        }
    }
}

int64_t __SRingBuf_BlockingNext(SRingBuf *pQueue, int64_t *pCursor, void **ppData, int32_t *pDataLen,
        int32_t timeoutMs, F_SRINGBUF_IS_TERMINATED_T fnIsTerminated, void *pParams) {
    if (unlikely(!SRingBuf_IsInitialized(pQueue) || !pCursor || !ppData)) {
        SLOG_ERROR("Invalid params! pQueue[%p], pCursor[%p], ppData[%p]", static_cast<void *>(pQueue),
                static_cast<void *>(pCursor), static_cast<void *>(ppData));
        return pev::fail(EINVAL);
    }
    int64_t seq = next(pQueue, pCursor, ppData, pDataLen);
    if (seq != -ENODATA) {
        return seq;
    }

    SRingBufHead *pHead = pQueue->pHead;
    const SleepResult r = sleepUntil(&pHead->putCond, nullptr, timeoutSlices(timeoutMs), __func__,
            [&] {
                const int64_t from = *pCursor < 0 ? load(&pHead->totalRemoved) : *pCursor;
                return !isSoundCounter(from) || load(&pHead->totalCount) > from;
            },
            [&] { return fnIsTerminated && fnIsTerminated(pQueue, pParams) != 0; });
    if (unlikely(r.error != 0)) {
        return pev::fail(r.error);
    }
    if (r.end == SleepEnd::kTerminated) {
        SLOG_DEBUG("Has terminated!");
        return pev::fail(EINTR);
    }
    seq = next(pQueue, pCursor, ppData, pDataLen);
    return seq != -ENODATA ? seq : pev::fail(ETIMEDOUT);
}

}  // extern "C"
