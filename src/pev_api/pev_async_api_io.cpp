// The order context's output thread: follows the queue as a silent reader, counts every message
// into the order side's latency statistics, records it as a JSON line or as raw bytes, and
// prints the span and total statistics with the pick latencies.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "codec/pev_json_parser.h"
#include "codec/pev_latency_stats_helper.h"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_errno.h"

// Every line of the thread carries the body's name, also those written from its helpers.
#define IO_LOG(levelValue, ...) PEV_API_LOG_AT("_PevAsyncApi_IoThreadMain", levelValue, __VA_ARGS__)

namespace {

using namespace pev::endpoint;

constexpr int32_t kIoBufSize = 2097152;
constexpr int32_t kIoBufRoom = kIoBufSize + 16744;
constexpr int32_t kEncodeRoom = 8192;
constexpr int32_t kSpinPauses = 1001;
constexpr int64_t kSpanSec = 9;
constexpr int64_t kBusyTotalSec = 179;
constexpr int64_t kIdleTotalSec = 359;
constexpr int32_t kSimplifyMaxType = 90;

struct PickLatency {
    double sum = 0;
    double max = -99999999;
    double min = 0;
    double latest = 0;
    double count = 0;

    void add(double us) {
        if (us > 0) {
            if (min > us || min <= 1e-7) {
                min = us;
            }
            if (max < us) {
                max = us;
            }
            latest = us;
            sum += us;
        }
        count += 1;
    }
};

void outputAsyncQueueStats(const PickLatency &latency, FILE *fp, bool isTotal) {
    if (!fp || latency.count <= 1e-7) {
        return;
    }
    const double count = latency.count <= 1e-14 ? 1 : latency.count;
    fprintf(fp, "#===============================================================================\n"
            "#------ %s  TotalAsyncPicked[%.0f], ioThreadPickLatency[%.2f /%.2f /%.2f]us\n"
            "#===============================================================================\n\n",
            isTotal ? "TOTAL " : "LATEST", latency.count, latency.sum / count, latency.max, latency.min);
}

bool isStdName(const char *pPath, const char *pName) {
    return strcasecmp(pPath, pName) == 0;
}

// The thread's outputs and buffer; closes what it opened.
struct IoState {
    SAsyncContext *pAsyncContext = nullptr;
    SAsyncIoThreadCfg cfg = {};
    int dataFd = -1;
    bool isDataOwned = false;
    FILE *statsFp = nullptr;
    bool isStatsOwned = false;
    char *pBuf = nullptr;
    int32_t bufLen = 0;
    int64_t cursor = -1;
    PickLatency span;
    PickLatency total;
    std::unique_ptr<PevLatencyStats> pStats;

    ~IoState() {
        if (isDataOwned && dataFd >= 0) {
            close(dataFd);
        }
        if (isStatsOwned && statsFp) {
            fclose(statsFp);
        }
        free(pBuf);
    }

    bool openData(bool isReopen) {
        const char *pPath = cfg.dataOutputPath;
        if (isBlankText(pPath)) {
            return true;
        }
        if (isStdName(pPath, "stdout") || isStdName(pPath, "stderr")) {
            dataFd = isStdName(pPath, "stdout") ? 1 : 2;
            return true;
        }
        if (isReopen && isDataOwned) {
            close(dataFd);
            dataFd = -1;
        }
        const int flags = O_WRONLY | O_CREAT | (isReopen || cfg.isAppendMode ? O_APPEND : O_TRUNC);
        dataFd = open(pPath, flags, 0664);
        isDataOwned = dataFd >= 0;
        if (dataFd < 0) {
            const int err = errno;
            if (isReopen) {
                IO_LOG(SLOG_LEVEL_ERROR, "open report output file failed! file[%s], error[%d - %s]", pPath, err,
                        NuvErrno_Strerror(err));
            } else {
                IO_LOG(SLOG_LEVEL_ERROR, "open mkdata output file failed! file[%s], error[%d - %s]", pPath, err,
                        NuvErrno_Strerror(err));
            }
            pev::pevSetLastError(err);
            return false;
        }
        return true;
    }

    bool openStats(bool isReopen) {
        const char *pPath = cfg.statsOutputPath;
        if (isBlankText(pPath)) {
            return true;
        }
        if (isStdName(pPath, "stdout") || isStdName(pPath, "stderr")) {
            statsFp = isStdName(pPath, "stdout") ? stdout : stderr;
            setvbuf(statsFp, nullptr, _IONBF, 0);
            return true;
        }
        if (isReopen && isStatsOwned) {
            fclose(statsFp);
            statsFp = nullptr;
        }
        statsFp = fopen(pPath, isReopen || cfg.isAppendMode ? "a" : "w");
        isStatsOwned = statsFp != nullptr;
        if (!statsFp) {
            const int err = errno;
            if (isReopen) {
                IO_LOG(SLOG_LEVEL_ERROR, "open statistic data output file failed! file[%s], error[%d - %s]", pPath, err,
                        NuvErrno_Strerror(err));
            } else {
                IO_LOG(SLOG_LEVEL_ERROR, "open statistic output file failed! file[%s], error[%d - %s]", pPath, err,
                        NuvErrno_Strerror(err));
            }
            pev::pevSetLastError(err);
            return false;
        }
        setvbuf(statsFp, nullptr, _IONBF, 0);
        return true;
    }

    // The whole buffer, however many writes that takes; false when a write fails.
    bool flush() {
        int32_t written = 0;
        while (written < bufLen) {
            const ssize_t n = write(dataFd, pBuf + written, static_cast<size_t>(bufLen - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int err = errno;
                IO_LOG(SLOG_LEVEL_ERROR, "write report file failed! bufferedSize[%d], ioLen[%d], error[%d - %s]", bufLen,
                        static_cast<int32_t>(n), err, NuvErrno_Strerror(err));
                pev::pevSetLastError(err);
                return false;
            }
            written += static_cast<int32_t>(n);
        }
        bufLen = 0;
        return true;
    }

    // Zeroed statistics with their totals and first span starting now; false when out of memory.
    bool startStats(const STimespec64 &now) {
        pStats.reset(new (std::nothrow) PevLatencyStats());
        if (!pStats) {
            return false;
        }
        PevLatencyStats_ResetTotalLatencyStats(pStats.get(), &now);
        PevLatencyStats_ResetSpanLatencyStats(pStats.get(), &now);
        return true;
    }

    // Counts one message; a body shorter than what the analysis reads is not analysed.
    void count(const PevAsyncQueueItem &item, int32_t bodyLen) {
        if (bodyLen >= PevLatencyStats_LeastBodyLength(item.msgHead.msgId)) {
            const PevTimespec32 recv = {item.recvTimeSec, item.recvTimeNsec};
            PevLatencyStats_AnalyseMktMsg(pStats.get(), item.msgBody, item.msgHead.msgId, &recv);
        }
    }

    void closeSpan(const STimespec64 &t) {
        PevLatencyStats_ResetSpanLatencyStats(pStats.get(), &t);
        PevLatencyStats_OutputSpanStatsList(pStats.get(), &t, statsFp);
        outputAsyncQueueStats(span, statsFp, false);
        span = PickLatency{};
        span.max = 0;
    }

    void writeTotal(const STimespec64 &t) {
        PevLatencyStats_OutputTotalStatsList(pStats.get(), &t, statsFp);
        outputAsyncQueueStats(total, statsFp, true);
    }

    // Appends one record; the head and body come from the thread's own copy of it.
    void append(const PevAsyncQueueItem &item, int32_t bodyLen, const STimespec64 &pick) {
        const int32_t format = cfg.dataOutputFormat < 0 ? SDATA_FORMAT_CSV : cfg.dataOutputFormat;
        if (format == SDATA_FORMAT_BINARY) {
            memcpy(pBuf + bufLen, &item.msgHead, sizeof(SMsgHead));
            memcpy(pBuf + bufLen + sizeof(SMsgHead), item.msgBody, static_cast<size_t>(bodyLen));
            bufLen += static_cast<int32_t>(sizeof(SMsgHead)) + bodyLen;
            return;
        }
        if (format != SDATA_FORMAT_JSON && format != SDATA_FORMAT_CSV && format != SDATA_FORMAT_POC) {
            return;
        }
        const int n = cfg.isOutputSimplify
                ? snprintf(pBuf + bufLen, kEncodeRoom, "{\"msgType\":0x%02X,\"msgData\":", item.msgHead.msgId)
                : snprintf(pBuf + bufLen, kEncodeRoom, "{\"msgType\":0x%02X,\"clRecvTime\":%d.%09d,"
                        "\"ioPickTime\":%d.%09d,\"msgData\":", item.msgHead.msgId, item.recvTimeSec,
                        item.recvTimeNsec, static_cast<int32_t>(pick.tv_sec), static_cast<int32_t>(pick.tv_nsec));
        bufLen += n;
        // An empty, failed or cut encoding stands as null, so every line stays one JSON object.
        const int32_t room = kEncodeRoom - n - 2;
        SMsgHead head = item.msgHead;
        head.msgSize = bodyLen;
        const char *pText = PevJsonParser_EncodeRsp(&head, item.msgBody, pBuf + bufLen, room, nullptr);
        if (pText == nullptr) {
            SLOG_ERROR("encode report message failure, ignore! msgFlag[%hhu], msgType[%hhu], msgSize[%d]",
                    item.msgHead.msgFlag, item.msgHead.msgId, bodyLen);
        }
        if (pText != nullptr && head.msgSize > 0 && head.msgSize < room) {
            bufLen += head.msgSize;
        } else {
            memcpy(pBuf + bufLen, "null", 4);
            bufLen += 4;
        }
        memcpy(pBuf + bufLen, "}\n", 2);
        bufLen += 2;
    }
};

enum class Next { Record, None, Error };

// The next record after the cursor, copied; overwritten or consumed records are stepped over.
Next nextRecord(IoState &st, PevAsyncQueueItem &item, int32_t &bodyLen) {
    SRingBuf *pQueue = &st.pAsyncContext->asyncQueue;
    SRingBufHead *pHead = pQueue->pHead;
    for (;;) {
        const int64_t s = st.cursor < 0 ? __atomic_load_n(&pHead->totalRemoved, __ATOMIC_ACQUIRE) + 1
                : st.cursor + 1;
        if (__atomic_load_n(&pHead->totalCount, __ATOMIC_ACQUIRE) < s) {
            return Next::None;
        }
        SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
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
            // The length bounds the copy by the record and the thread's own buffer.
            const int32_t copyLen = len < 0 ? 0 : len > PEV_ASYNC_API_QUEUE_ITEM_SIZE ? PEV_ASYNC_API_QUEUE_ITEM_SIZE
                    : len;
            _SRingBuf_RacyCopy(&item, _SRingBuf_GetItemData(pItem), static_cast<size_t>(copyLen));
            if (_SRingBuf_RecheckSeq(pItem) == s && _SRingBuf_LoadAcquire(&pItem->consumedSeq) < s
                    && copyLen >= PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE
                    && item.msgHead.msgSize == copyLen - PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE) {
                st.cursor = s;
                bodyLen = item.msgHead.msgSize;
                return Next::Record;
            }
        }
        st.cursor = s;
    }
}

bool isStopped(SAsyncContext *pAsyncContext) {
    return !isValidContext(pAsyncContext) || isTerminating(pAsyncContext);
}

int32_t aborted(IoState &st) {
    IO_LOG(SLOG_LEVEL_WARN, "Async I/O thread aborted! totalCount[%lld]", static_cast<long long>(st.cursor));
    return -1;
}

int32_t checkIoContext(SAsyncContext *pAsyncContext) {
    if (!isValidContext(pAsyncContext)) {
        IO_LOG(SLOG_LEVEL_ERROR, "Invalid params! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr);
    } else if (channelCountOf(pAsyncContext) <= 0) {
        IO_LOG(SLOG_LEVEL_ERROR, "Invalid channel count! pAsyncContext[%p], channelCount[%d]", static_cast<void *>(pAsyncContext),
                channelCountOf(pAsyncContext));
    } else if (!SRingBuf_IsInitialized(&pAsyncContext->asyncQueue)) {
        IO_LOG(SLOG_LEVEL_ERROR, "Invalid async queue! pAsyncContext[%p], pQueue[%p]", static_cast<void *>(pAsyncContext),
                static_cast<void *>(&pAsyncContext->asyncQueue));
    } else {
        return 0;
    }
    pev::pevSetLastError(EINVAL);
    return -1;
}

}  // namespace

extern "C" {

int32_t _PevAsyncApi_IoThreadMain(SAsyncContext *pAsyncContext) {
    if (checkIoContext(pAsyncContext) < 0) {
        return -1;
    }
    IoState st;
    st.pAsyncContext = pAsyncContext;
    st.cfg = *SEndpoint_GetIoThreadCfg(pAsyncContext);
    const SRingBufHead *pHead = pAsyncContext->asyncQueue.pHead;
    IO_LOG(SLOG_LEVEL_INFO, "@@@ Async I/O thread is running... { pid[%u], tid[%lld], CPUSET['%s'], maxQueueItem[%d], "
            "queueItemSize[%d], totalQueueSize[%lld], ioBufSize[%d], statsOutputPath[%s], dataOutputPath[%s], "
            "isOutputSimplify[%d] }", processId(), threadId(), pAsyncContext->contextCfg.ioThreadCpuset,
            static_cast<int32_t>(pHead->maxItem), pHead->maxDataSize, static_cast<long long>(pHead->dataAreaSize),
            kIoBufSize, st.cfg.statsOutputPath, st.cfg.dataOutputPath, st.cfg.isOutputSimplify);
    if (!st.openData(false) || !st.openStats(false)) {
        return aborted(st);
    }
    st.pBuf = static_cast<char *>(calloc(1, static_cast<size_t>(kIoBufRoom)));
    if (!st.pBuf) {
        const int err = errno;
        IO_LOG(SLOG_LEVEL_ERROR, "malloc memory failure! bufSize[%d], error[%d - %s]", kIoBufRoom, err, NuvErrno_Strerror(err));
        pev::pevSetLastError(err);
        return aborted(st);
    }
    STimespec64 lastRecv;
    __SMsg_GetRealTime(&lastRecv);
    if (!st.startStats(lastRecv)) {
        const int err = errno;
        IO_LOG(SLOG_LEVEL_ERROR, "malloc memory failure! bufSize[%d], error[%d - %s]",
                static_cast<int32_t>(sizeof(PevLatencyStats)), err, NuvErrno_Strerror(err));
        pev::pevSetLastError(err);
        return aborted(st);
    }
    int64_t spanPoint = lastRecv.tv_sec;
    int64_t totalPoint = lastRecv.tv_sec;
    PevAsyncQueueItem item;
    bool isLastRecord = false;

    while (!isLastRecord) {
        if (isStopped(pAsyncContext)) {
            break;
        }
        int32_t bodyLen = 0;
        const Next next = nextRecord(st, item, bodyLen);
        if (next == Next::None) {
            if (st.bufLen > 0 && st.dataFd >= 0) {
                if (!st.flush()) {
                    return aborted(st);
                }
                continue;
            }
            STimespec64 now;
            __SMsg_GetRealTime(&now);
            const bool isSpan = now.tv_sec > spanPoint + kSpanSec;
            if (isSpan) {
                st.closeSpan(now);
            }
            if (now.tv_sec > totalPoint + kIdleTotalSec) {
                if (!st.openData(true) || !st.openStats(true)) {
                    return aborted(st);
                }
                st.writeTotal(now);
                totalPoint = spanPoint = now.tv_sec;
            } else if (isSpan) {
                spanPoint = now.tv_sec;
            }
            if (!SEndpoint_IsRunning(pAsyncContext)) {
                break;
            }
            if (st.cfg.isIoThreadBusyPollAble) {
                SRINGBUF_CPU_PAUSE();
            } else {
                sleepMs(1);
            }
            continue;
        }
        STimespec64 pick;
        __SMsg_GetRealTime(&pick);
        lastRecv.tv_sec = item.recvTimeSec;
        lastRecv.tv_nsec = item.recvTimeNsec;
        if (lastRecv.tv_sec > spanPoint + kSpanSec) {
            st.closeSpan(lastRecv);
            if (lastRecv.tv_sec > totalPoint + kBusyTotalSec) {
                st.writeTotal(lastRecv);
                totalPoint = lastRecv.tv_sec;
            }
            // A record already taken is still counted and written before the thread ends.
            isLastRecord = !SEndpoint_IsRunning(pAsyncContext);
            spanPoint = lastRecv.tv_sec;
        }
        st.count(item, bodyLen);
        const double latency = static_cast<double>(pick.tv_sec - lastRecv.tv_sec) * 1000000.0
                + static_cast<double>(pick.tv_nsec - lastRecv.tv_nsec) / 1000.0;
        st.span.add(latency);
        st.total.add(latency);
        if (st.dataFd < 0 || (st.cfg.isOutputSimplify && item.msgHead.msgId > kSimplifyMaxType)) {
            continue;
        }
        if (kIoBufRoom - st.bufLen < kEncodeRoom && !st.flush()) {
            return aborted(st);
        }
        st.append(item, bodyLen, pick);
        if (st.bufLen >= kIoBufSize && !st.flush()) {
            return aborted(st);
        }
    }
    // Nothing taken is lost: the buffered lines are written before the thread ends.
    IO_LOG(SLOG_LEVEL_INFO, "Async I/O thread normal terminated! totalCount[%lld]", static_cast<long long>(st.cursor));
    if (st.bufLen > 0 && st.dataFd >= 0 && !st.flush()) {
        return aborted(st);
    }
    st.writeTotal(lastRecv);
    return 0;
}

}  // extern "C"
