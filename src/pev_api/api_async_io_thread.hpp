// The output thread that both asynchronous APIs run: a silent reader of the context's queue that
// records every message in a data output and writes pick-latency (and the API's own) statistics.
// The APIs differ in their queue record, their formats, their statistics and some log texts;
// each gives those as a Hooks class to runAsyncIoThread.
//
// Include after defining SLOG_SOURCE_NAME and SLOG_THIS_MASK: the lines carry the API's source.
#ifndef PEV_PEV_API_API_ASYNC_IO_THREAD_HPP
#define PEV_PEV_API_API_ASYNC_IO_THREAD_HPP

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_errno.h"
#include "util/output_fd.hpp"

namespace pev::asyncio {

inline constexpr int32_t kIoBufSize = 2097152;
inline constexpr int32_t kEncodeRoom = 8192;
inline constexpr int32_t kSpinPauses = 1001;
inline constexpr int64_t kSpanSec = 9;
inline constexpr int64_t kBusyTotalSec = 179;
inline constexpr int64_t kIdleTotalSec = 359;
inline constexpr int32_t kDrainWaitMs = 5000;
inline constexpr int64_t kStoppedWriteMs = 2000;
// How far ahead of the record being taken its followers' slots are fetched, and how much of each.
inline constexpr int64_t kPrefetchAhead = 8;
inline constexpr int32_t kPrefetchBytes = 512;

// Time from a message's receipt to its pick by the thread, in microseconds.
struct PickLatency {
    double sum = 0;
    double max = -99999999;
    double min = 0;
    double latest = 0;
    double count = 0;

    void enter(double us, double sumPart) {
        if (min > us || min <= 1e-7) {
            min = us;
        }
        if (max < us) {
            max = us;
        }
        latest = us;
        sum += sumPart;
        count += 1;
    }
    // The order side's rule: a sample of 0 or less only counts.
    void addPositive(double us) {
        if (us > 0) {
            enter(us, us);
        } else {
            count += 1;
        }
    }
    // The market-data side's rule: every sample enters, the sum takes its size.
    void addAbsolute(double us) { enter(us, std::fabs(us)); }
};

inline void outputAsyncQueueStats(const PickLatency &latency, FILE *fp, bool isTotal) {
    if (!fp || latency.count <= 1e-7) {
        return;
    }
    const double count = latency.count <= 1e-14 ? 1 : latency.count;
    fprintf(fp, "#===============================================================================\n"
            "#------ %s  TotalAsyncPicked[%.0f], ioThreadPickLatency[%.2f /%.2f /%.2f]us\n"
            "#===============================================================================\n\n",
            isTotal ? "TOTAL " : "LATEST", latency.count, latency.sum / count, latency.max, latency.min);
}

// What the two APIs' threads name differently.
struct IoTexts {
    const char *pFunction;          // the thread body's name in every line
    const char *pReopenDataFailed;  // "...! file[%s], error[%d - %s]"
    const char *pWriteFailed;       // "...! bufferedSize[%d], ioLen[%d], error[%d - %s]"
    void (*fnSetLastError)(int32_t err);
};

#define PEV_ASYNC_IO_LOG(texts, levelValue, ...) PEV_API_LOG_AT((texts).pFunction, levelValue, __VA_ARGS__)

inline bool isStdStreamName(const char *pPath, const char *pName) {
    return strcasecmp(pPath, pName) == 0;
}

inline bool isIoStopped(SAsyncContext *pAsyncContext) {
    return !pev::endpoint::isValidContext(pAsyncContext) || pev::endpoint::isTerminating(pAsyncContext);
}

// The thread's outputs, its text buffer and its cursor in the queue; closes what it opened.
// An output path may name a FIFO (a collector reading the records as they come): it is opened
// without blocking and waited for in steps, so that neither a FIFO without a reader nor a reader
// that lags keeps the thread from its stop; nor is a FIFO ever reopened, whose close would be the
// end of its reader's input.
struct IoOutputs {
    const IoTexts &texts;
    SAsyncContext *pAsyncContext;
    SAsyncIoThreadCfg cfg = {};
    int dataFd = -1;
    bool isDataOwned = false;
    FILE *statsFp = nullptr;
    int statsFd = -1;
    bool isStatsOwned = false;
    char *pBuf = nullptr;
    int32_t bufLen = 0;
    int32_t bufRoom = 0;
    int64_t cursor = -1;
    int64_t stopSeenMs = -1;

    IoOutputs(const IoTexts &t, SAsyncContext *pContext) : texts(t), pAsyncContext(pContext) {}
    IoOutputs(const IoOutputs &) = delete;
    IoOutputs &operator=(const IoOutputs &) = delete;
    ~IoOutputs() {
        if (isDataOwned && dataFd >= 0) {
            close(dataFd);
        }
        if (isStatsOwned && statsFp) {
            fclose(statsFp);
        }
        free(pBuf);
    }

    bool failed(int err) {
        texts.fnSetLastError(err);
        return false;
    }

    // A stop ends the wait for a FIFO's first reader at once. A write waits for a lagging reader
    // as long as the context runs; once the stop has begun, the thread's writes wait
    // kStoppedWriteMs in all from their first wait on, so that a reader that keeps up still gets
    // the last records, and the thread ends well within what the stop waits for it.
    bool isOpenAbandoned() const { return isIoStopped(pAsyncContext); }
    bool isWriteAbandoned() {
        if (!isIoStopped(pAsyncContext)) {
            return false;
        }
        const int64_t now = __SMsg_MonotonicMs();
        if (stopSeenMs < 0) {
            stopSeenMs = now;
        }
        return now - stopSeenMs >= kStoppedWriteMs;
    }

    int openOutput(const char *pPath, int flags, mode_t mode) {
        return pev::openOutputFd(pPath, flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode,
                [this] { return isOpenAbandoned(); });
    }

    // A reopening (at an idle total point) always appends, so a file moved away is created anew.
    bool openData(bool isReopen) {
        const char *pPath = cfg.dataOutputPath;
        if (pev::endpoint::isBlankText(pPath)) {
            return true;
        }
        if (isStdStreamName(pPath, "stdout") || isStdStreamName(pPath, "stderr")) {
            dataFd = isStdStreamName(pPath, "stdout") ? 1 : 2;
            return true;
        }
        if (isReopen && isDataOwned) {
            if (!pev::isRegularFd(dataFd)) {
                return true;
            }
            close(dataFd);
            dataFd = -1;
        }
        dataFd = openOutput(pPath, isReopen || cfg.isAppendMode ? O_APPEND : O_TRUNC, 0664);
        isDataOwned = dataFd >= 0;
        if (dataFd < 0) {
            const int err = errno;
            if (isReopen) {
                PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, texts.pReopenDataFailed, pPath, err, NuvErrno_Strerror(err));
            } else {
                PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, "open mkdata output file failed! file[%s], error[%d - %s]",
                        pPath, err, NuvErrno_Strerror(err));
            }
            return failed(err);
        }
        return true;
    }

    // The statistics stream of a path writes through writeOutputFd as well: the statistics lists
    // print with stdio.
    static ssize_t writeStats(void *pCookie, const char *p, size_t len) {
        auto *self = static_cast<IoOutputs *>(pCookie);
        const ssize_t n = pev::writeOutputFd(self->statsFd, p, len, [self] { return self->isWriteAbandoned(); });
        return n < 0 ? 0 : n;
    }
    static int closeStats(void *pCookie) {
        auto *self = static_cast<IoOutputs *>(pCookie);
        const int ret = close(self->statsFd);
        self->statsFd = -1;
        return ret;
    }

    FILE *openStatsStream(const char *pPath, bool isAppend) {
        statsFd = openOutput(pPath, isAppend ? O_APPEND : O_TRUNC, 0666);
        if (statsFd < 0) {
            return nullptr;
        }
        const cookie_io_functions_t functions = {nullptr, writeStats, nullptr, closeStats};
        FILE *fp = fopencookie(this, "w", functions);
        if (!fp) {
            const int err = errno;
            close(statsFd);
            statsFd = -1;
            errno = err;
        }
        return fp;
    }

    bool openStats(bool isReopen) {
        const char *pPath = cfg.statsOutputPath;
        if (pev::endpoint::isBlankText(pPath)) {
            return true;
        }
        if (isStdStreamName(pPath, "stdout") || isStdStreamName(pPath, "stderr")) {
            statsFp = isStdStreamName(pPath, "stdout") ? stdout : stderr;
            setvbuf(statsFp, nullptr, _IONBF, 0);
            return true;
        }
        if (isReopen && isStatsOwned) {
            if (!pev::isRegularFd(statsFd)) {
                return true;
            }
            fclose(statsFp);
            statsFp = nullptr;
        }
        statsFp = openStatsStream(pPath, isReopen || cfg.isAppendMode);
        isStatsOwned = statsFp != nullptr;
        if (!statsFp) {
            const int err = errno;
            if (isReopen) {
                PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR,
                        "open statistic data output file failed! file[%s], error[%d - %s]", pPath, err,
                        NuvErrno_Strerror(err));
            } else {
                PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, "open statistic output file failed! file[%s], error[%d - %s]",
                        pPath, err, NuvErrno_Strerror(err));
            }
            return failed(err);
        }
        setvbuf(statsFp, nullptr, _IONBF, 0);
        return true;
    }

    bool allocate(int32_t size) {
        pBuf = static_cast<char *>(calloc(1, static_cast<size_t>(size)));
        if (!pBuf) {
            const int err = errno;
            PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, "malloc memory failure! bufSize[%d], error[%d - %s]", size, err,
                    NuvErrno_Strerror(err));
            return failed(err);
        }
        bufRoom = size;
        return true;
    }

    // Writes bytes whole, however many calls that takes; a short write is continued.
    bool writeAll(const char *p, int32_t len, int32_t *pOutLast) {
        const ssize_t n = pev::writeOutputFd(dataFd, p, static_cast<size_t>(len),
                [this] { return isWriteAbandoned(); });
        if (n == len) {
            return true;
        }
        *pOutLast = static_cast<int32_t>(n);
        return false;
    }

    // The whole buffer; false when a write fails.
    bool flush() {
        int32_t last = 0;
        if (!writeAll(pBuf, bufLen, &last)) {
            const int err = last < 0 ? errno : EIO;
            PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, texts.pWriteFailed, bufLen, last, err, NuvErrno_Strerror(err));
            return failed(err);
        }
        bufLen = 0;
        return true;
    }
};

enum class Next { Record, None };

// Each record's pick time is read with a serialising clock read, which keeps the processor from
// loading the next slots ahead on its own: without a hint, every record waits out its slot's
// cache misses alone. Asked for a few records early, the misses overlap the work between.
inline void prefetchSlot(const SRingBuf *pQueue, int64_t seq) {
    const char *p = reinterpret_cast<const char *>(_SRingBuf_GetItem(pQueue, seq));
    for (int32_t offset = 0; offset < kPrefetchBytes; offset += 64) {
        __builtin_prefetch(p + offset);
    }
}

// A record taken from the queue: its head (and the start of its body that the statistics read)
// copied into the thread's item, its body read in place from the slot. The slot is the writer's
// to reuse at any time, so what is read in place counts only while the slot still holds seq.
struct HeldRecord {
    const SRingBufItem *pItem = nullptr;
    int64_t seq = 0;
    const char *pBody = nullptr;
    int32_t bodyLen = 0;
};

inline bool isStillHeld(const HeldRecord &record) {
    return _SRingBuf_RecheckSeq(record.pItem) == record.seq;
}

// The next record after the cursor; overwritten or consumed records, and records whose length
// does not match their head, are stepped over. countedBodyLength(item) names how much of the
// body the thread's statistics read from the item (after its head has been copied).
template <class Item, int32_t kItemSize, int32_t kItemHeadSize, class CountedBodyLength>
Next nextRecord(SAsyncContext *pAsyncContext, int64_t &cursor, Item &item, HeldRecord &record,
        CountedBodyLength &&countedBodyLength) {
    static_assert(sizeof(Item) == kItemSize, "a record fills at most one item");
    SRingBuf *pQueue = &pAsyncContext->asyncQueue;
    SRingBufHead *pHead = pQueue->pHead;
    for (;;) {
        const int64_t s = cursor < 0 ? __atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE) + 1 : cursor + 1;
        if (__atomic_load_n(&pHead->totalCount, __ATOMIC_ACQUIRE) < s) {
            return Next::None;
        }
        SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
        prefetchSlot(pQueue, s + kPrefetchAhead);
        int32_t spins = 0;
        int64_t seq = _SRingBuf_LoadAcquire(&pItem->seq);
        while (seq < s && spins++ < kSpinPauses) {
            SRINGBUF_CPU_PAUSE();
            seq = _SRingBuf_LoadAcquire(&pItem->seq);
        }
        if (seq < s) {
            return Next::None;
        }
        if (seq == s) {
            const int32_t len = __atomic_load_n(&pItem->dataLen, __ATOMIC_RELAXED);
            // The length bounds every read by the record and the thread's own item.
            const int32_t recordLen = len < 0 ? 0 : len > kItemSize ? kItemSize : len;
            const char *pData = _SRingBuf_GetItemData(pItem);
            char *pCopy = reinterpret_cast<char *>(&item);
#if defined(SRINGBUF_TSAN)
            // The sanitizer checks the sequence protocol around a copy with atomic reads; reading
            // the body in place would be reported as the race that the recheck makes harmless.
            const int32_t copyLen = recordLen;
            const char *pBody = pCopy + kItemHeadSize;
            (void) countedBodyLength;
#else
            int32_t copyLen = recordLen < kItemHeadSize ? recordLen : kItemHeadSize;
            const char *pBody = pData + kItemHeadSize;
#endif
            _SRingBuf_RacyCopy(pCopy, pData, static_cast<size_t>(copyLen));
#if !defined(SRINGBUF_TSAN)
            if (copyLen == kItemHeadSize) {
                const int32_t counted = countedBodyLength(item);
                const int32_t more = counted < 0 ? 0 : counted > recordLen - copyLen ? recordLen - copyLen : counted;
                _SRingBuf_RacyCopy(pCopy + copyLen, pData + copyLen, static_cast<size_t>(more));
                copyLen += more;
            }
#endif
            if (_SRingBuf_RecheckSeq(pItem) == s && _SRingBuf_LoadAcquire(&pItem->consumedSeq) < s
                    && recordLen >= kItemHeadSize && item.msgHead.msgSize == recordLen - kItemHeadSize) {
                cursor = s;
                record = {pItem, s, pBody, item.msgHead.msgSize};
                return Next::Record;
            }
        }
        cursor = s;
    }
}

// The thread's checks of its context: valid, with channels, the API's own check of them
// (isChannelOk logs its refusal), and a queue. False with last error 22.
template <class ChannelCheck>
bool checkIoContext(const IoTexts &texts, SAsyncContext *pAsyncContext, ChannelCheck &&isChannelOk) {
    using namespace pev::endpoint;
    if (!isValidContext(pAsyncContext)) {
        PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, "Invalid params! pAsyncContext[%p], pInternalRefs[%p]",
                static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
    } else if (channelCountOf(pAsyncContext) <= 0) {
        PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, "Invalid channel count! pAsyncContext[%p], channelCount[%d]",
                static_cast<void *>(pAsyncContext), channelCountOf(pAsyncContext));
    } else if (!isChannelOk()) {
        // Logged by the check.
    } else if (!SRingBuf_IsInitialized(&pAsyncContext->asyncQueue)) {
        PEV_ASYNC_IO_LOG(texts, SLOG_LEVEL_ERROR, "Invalid async queue! pAsyncContext[%p], pQueue[%p]",
                static_cast<void *>(pAsyncContext), static_cast<void *>(&pAsyncContext->asyncQueue));
    } else {
        return true;
    }
    texts.fnSetLastError(EINVAL);
    return false;
}

inline int32_t ioAborted(const IoOutputs &out) {
    PEV_ASYNC_IO_LOG(out.texts, SLOG_LEVEL_WARN, "Async I/O thread aborted! totalCount[%lld]",
            static_cast<long long>(out.cursor));
    return -1;
}

/*
 * The thread's main loop, after the outputs are open and the buffer allocated. Hooks provides:
 *   void closeSpan(const STimespec64 &t);     span statistics, pick latency of the span
 *   void writeTotal(const STimespec64 &t);    total statistics, pick latency of the run
 *   void afterSpan();                         after a span was closed (packet loss)
 *   int32_t countedBodyLength(const Item &);  body bytes count() reads from the item
 *   void count(const Item &, int32_t bodyLen, const STimespec64 &pick);
 *   bool isWritten(const Item &);             false: counted, not written
 *   bool append(const Item &, const char *pBody, int32_t bodyLen, const STimespec64 &pick);
 *                                             the item's head, the body in place; false aborts
 *   void dropAppended(int32_t bufLen);        undoes the last append, back to bufLen
 *   void atEnd();                             after the final total block
 * Every record taken is counted and written, the last ones of a stop too: a stop never drops
 * what the thread has already taken. A record is written from its slot without a copy of its
 * own; when the writer reused the slot meanwhile, what was written of it is taken back and the
 * record is skipped, as one overwritten before the thread reached it.
 * 0 after a normal end, -1 after an abort.
 */
template <class Item, int32_t kItemSize, int32_t kItemHeadSize, class Hooks>
int32_t runAsyncIoLoop(SAsyncContext *pAsyncContext, IoOutputs &out, Hooks &hooks) {
    STimespec64 lastRecv;
    __SMsg_GetRealTime(&lastRecv);
    int64_t spanPoint = lastRecv.tv_sec;
    int64_t totalPoint = lastRecv.tv_sec;
    auto *pItem = static_cast<Item *>(malloc(sizeof(Item)));
    if (!pItem) {
        out.failed(ENOMEM);
        return ioAborted(out);
    }
    struct Release {
        void *p;
        ~Release() { free(p); }
    } release{pItem};
    Item &item = *pItem;
    HeldRecord record;
    auto countedBodyLength = [&hooks](const Item &head) { return hooks.countedBodyLength(head); };
    bool isLastRecord = false;
    // One record: written unless the hooks skip it, then counted. False when the output fails.
    auto take = [&](const STimespec64 &pick) {
        const bool isOutput = out.dataFd >= 0 && hooks.isWritten(item);
        if (isOutput) {
            if (out.bufRoom - out.bufLen < kEncodeRoom + kItemSize && !out.flush()) {
                return false;
            }
            const int32_t bufLen = out.bufLen;
            if (!hooks.append(item, record.pBody, record.bodyLen, pick)) {
                return false;
            }
            if (!isStillHeld(record)) {
                hooks.dropAppended(bufLen);
                return true;
            }
        }
        hooks.count(item, record.bodyLen, pick);
        return !isOutput || out.bufLen < kIoBufSize || out.flush();
    };

    while (!isLastRecord && !isIoStopped(pAsyncContext)) {
        if (nextRecord<Item, kItemSize, kItemHeadSize>(pAsyncContext, out.cursor, item, record, countedBodyLength)
                == Next::None) {
            if (out.bufLen > 0 && out.dataFd >= 0) {
                if (!out.flush()) {
                    return ioAborted(out);
                }
                continue;
            }
            STimespec64 now;
            __SMsg_GetRealTime(&now);
            const bool isSpan = now.tv_sec > spanPoint + kSpanSec;
            if (isSpan) {
                hooks.closeSpan(now);
                spanPoint = now.tv_sec;
                if (now.tv_sec > totalPoint + kIdleTotalSec) {
                    if (!out.openData(true) || !out.openStats(true)) {
                        return ioAborted(out);
                    }
                    hooks.writeTotal(now);
                    totalPoint = now.tv_sec;
                }
                hooks.afterSpan();
            }
            if (!SEndpoint_IsRunning(pAsyncContext)) {
                break;
            }
            if (out.cfg.isIoThreadBusyPollAble) {
                SRINGBUF_CPU_PAUSE();
            } else {
                pev::endpoint::sleepMs(1);
            }
            continue;
        }
        STimespec64 pick;
        __SMsg_GetRealTime(&pick);
        lastRecv.tv_sec = item.recvTimeSec;
        lastRecv.tv_nsec = item.recvTimeNsec;
        if (lastRecv.tv_sec > spanPoint + kSpanSec) {
            hooks.closeSpan(lastRecv);
            if (lastRecv.tv_sec > totalPoint + kBusyTotalSec) {
                hooks.writeTotal(lastRecv);
                totalPoint = lastRecv.tv_sec;
            }
            hooks.afterSpan();
            isLastRecord = !SEndpoint_IsRunning(pAsyncContext);
            spanPoint = lastRecv.tv_sec;
        }
        if (!take(pick)) {
            return ioAborted(out);
        }
    }
    // The records the communication thread queued before the stop are taken as well: a stop
    // loses nothing the context received. The thread may still be finishing the messages of its
    // last read; it is given a few seconds to end, and at most one queue's worth is taken.
    for (int32_t waited = 0; waited < kDrainWaitMs && pev::endpoint::isValidContext(pAsyncContext)
            && pev::endpoint::loadAcquire(pAsyncContext->isCommThreadRunning); ++waited) {
        pev::endpoint::sleepMs(1);
    }
    int64_t drainLeft = pev::endpoint::isValidContext(pAsyncContext) ? pAsyncContext->asyncQueue.pHead->maxItem : 0;
    while (drainLeft-- > 0 && pev::endpoint::isValidContext(pAsyncContext)
            && nextRecord<Item, kItemSize, kItemHeadSize>(pAsyncContext, out.cursor, item, record, countedBodyLength)
                    == Next::Record) {
        STimespec64 pick;
        __SMsg_GetRealTime(&pick);
        lastRecv.tv_sec = item.recvTimeSec;
        lastRecv.tv_nsec = item.recvTimeNsec;
        if (!take(pick)) {
            return ioAborted(out);
        }
    }
    PEV_ASYNC_IO_LOG(out.texts, SLOG_LEVEL_INFO, "Async I/O thread normal terminated! totalCount[%lld]",
            static_cast<long long>(out.cursor));
    if (out.bufLen > 0 && out.dataFd >= 0 && !out.flush()) {
        return ioAborted(out);
    }
    hooks.writeTotal(lastRecv);
    hooks.atEnd();
    return 0;
}

}  // namespace pev::asyncio

#endif  // PEV_PEV_API_API_ASYNC_IO_THREAD_HPP
