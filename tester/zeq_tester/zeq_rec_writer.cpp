// The writer thread of the recording sub-commands and the handlers' put: the receiving thread
// copies every message into the ring queue, the writer counts it into the statistics, writes it
// in the chosen format and writes the span and total statistics (and, for multicast, the
// packet-loss report). One template serves both queue record forms.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_tcp_tester"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/zeq_md_line.hpp"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "common/tester_output.hpp"
#include "log/nuv_log.h"
#include "net/nuv_socket_io.h"
#include "util/nuv_cpu_bind.h"
#include "util/nuv_errno.h"
#include "zeq_tester/zeq_rec_tester.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// The 16384 bytes above the flush mark take the last record: run() flushes once the mark is
// reached, so an append starts at byte 524287 at the latest.
constexpr int32_t kIoBufSize = 540672;
constexpr int32_t kIoFlushSize = 524288;
// Each idle round sleeps 1 ms, so the outputs are reopened after a little over six seconds of
// idling at the earliest.
constexpr int32_t kIdleRoundsBeforeReopen = 6000;
// The limits are compared with ">", so a span that starts at second 100 stays open at 109 and
// closes with a record of second 110.
constexpr int64_t kBusySpanSec = 9;
constexpr int64_t kBusyTotalSec = 179;
// Without records the local clock decides, and the limits are longer: 20 seconds for a span, 360
// for the totals.
constexpr int64_t kIdleSpanSec = 19;
constexpr int64_t kIdleTotalSec = 359;
// A line never outgrows the room left behind the flush mark.
static_assert(kIoBufSize - kIoFlushSize >= ZEQ_MD_LINE_MAX_TEXT, "room of one line");
static_assert(kIoBufSize - kIoFlushSize >= ZEQ_TESTER_MAX_BODY_SIZE + 8, "room of one binary record");

// Bytes of a slot in front of the body: 16 for tcp, 24 for udp. A 100-byte body therefore makes a
// queue record of 116 or 124 bytes.
template <class Item>
constexpr int32_t kItemHeadSize = static_cast<int32_t>(offsetof(Item, body));

struct PutSource {
    // Both pointers are borrowed from the receiving call and the struct lives on put()'s stack, so
    // nothing may keep them after put() returns.
    const SMsgHead *pHead;
    const void *pBody;
    STimespec64 recv;
};

// Head and body are copied apart: a decompressed body does not lie behind its head.
template <class Item>
int32_t copyRecord(SRingBuf *, void *pData, int64_t, const void *pSrc, int32_t len) {
    const auto *pSource = static_cast<const PutSource *>(pSrc);
    auto *pItem = static_cast<Item *>(pData);
    pItem->recvTimeSec = static_cast<int32_t>(pSource->recv.tv_sec);
    pItem->recvTimeNsec = static_cast<int32_t>(pSource->recv.tv_nsec);
    // The head is copied first and its flags cleared in the copy, so the caller's head stays as
    // received.
    pItem->head = *pSource->pHead;
    // The record holds the plain message, whatever packing it travelled in.
    pItem->head.msgFlag = static_cast<uint8_t>(pItem->head.msgFlag & ~(SMSG_FLAG_COMPRESSED | 0x20));
    // put() passes head size plus msgSize as the length, so this gives msgSize back. With an empty
    // body nothing is read through pBody.
    const int32_t bodySize = len - kItemHeadSize<Item>;
    if (bodySize > 0) {
        memcpy(pItem->body, pSource->pBody, static_cast<size_t>(bodySize));
    }
    return len;
}

// A writer that stopped on a failure marks nothing handled any more: the receiver stops waiting.
int32_t isWriterGone(SRingBuf *pQueue, const void *) {
    // startWriter() stores the ZeqRecIo in pUserData before any put. The acquire pairs with the
    // release in abort(); a normal end leaves this flag at 0.
    return static_cast<ZeqRecIo *>(pQueue->pUserData)->isAborted.load(std::memory_order_acquire);
}

template <class Item>
int32_t put(ZeqRecIo *pIo, const SMsgHead *pHead, const void *pBody, const STimespec64 &recvTime) {
    // A body of exactly 4824 bytes still fits and 4825 does not. The check must precede the put,
    // as copyRecord() copies without a bound of its own.
    if (pHead->msgSize < 0 || pHead->msgSize > ZEQ_TESTER_MAX_BODY_SIZE) {
        ++pIo->oversizedCount;
        SLOG_ERROR("Message too large for the output queue, not written! msgId[0x%02X], msgSize[%d], "
                "maxBodySize[%d], notWritten[%lld]", pHead->msgId, pHead->msgSize, ZEQ_TESTER_MAX_BODY_SIZE,
                static_cast<long long>(pIo->oversizedCount));
        // An oversized message costs only itself: 0 lets the receiver go on, and the count reports
        // the gap later.
        return 0;
    }
    const PutSource source = {pHead, pBody, recvTime};
    const int64_t seq = SRingBufWrapper_PutOverwrite(&pIo->queue, copyRecord<Item>, &source,
            kItemHeadSize<Item> + pHead->msgSize, nullptr, SRingBufWrapper_DeletableOverwriteChecker, isWriterGone);
    if (seq < 0) {
        SLOG_ERROR("[FATAL] put message to async queue failed! ret[%lld], msgId[%d], msgSize[%d]",
                static_cast<long long>(seq), pHead->msgId, pHead->msgSize);
        return -14;
    }
    return 0;
}

// How the data output is named in the log.
const char *outputName(const ZeqRecOptions &opts) {
    if (opts.msgOutputFilePath[0]) {
        return opts.msgOutputFilePath;
    }
    return opts.msgOutputFd == 2 ? "stderr" : "stdout";
}

// Runs on the writer thread: run() takes records from the ring, take() counts each one and appends
// its line to pBuf_, and flush() hands the buffer to output_. Span and total statistics are
// written between records or while idle. The object borrows the ZeqRecIo and its options, which
// must outlive the thread; its own fields need no lock because the writer thread alone uses them.
template <class Item>
class IoThread {
public:
    // output_ is built from opts_, so opts_ must stay declared before it: members are initialised
    // in the order of their declaration.
    explicit IoThread(ZeqRecIo *pIo)
            : io_(*pIo), opts_(*pIo->pOpts), output_(outputName(opts_), [pIo] { return isEnding(*pIo); }) {}
    ~IoThread() {
        free(pBuf_);
    }
    int32_t run();
    int64_t unwrittenCount() const { return output_.unwrittenCount(); }

private:
    bool flush();
    bool reopen();
    void closeSpan(const STimespec64 &stamp);
    void checkPacketLoss();
    int32_t abort();
    int32_t normalEnd();
    void take(const Item &item);

    static bool isEnding(const ZeqRecIo &io) { return io.isTerminated.load(std::memory_order_acquire) != 0; }

    ZeqRecIo &io_;
    ZeqRecOptions &opts_;
    TesterDataOutput output_;
    char *pBuf_ = nullptr;
    // Bytes in pBuf_ not yet handed to the output. Each pass of run() leaves it below
    // kIoFlushSize, which guarantees the room take() relies on.
    int32_t buffered_ = 0;
    int32_t pocLineNo_ = 0;
    // The iterator's position in the ring, -1 before the first record; SRingBufWrapper_Next gets
    // its address.
    int64_t cursor_ = -1;
    // The local clock at the start, then the receive time of the latest well-formed record.
    // Statistics written while idle therefore carry that record's time, not the current one.
    STimespec64 now_ = {};
    // In seconds, set from a receive time when records flow and from the local clock when idle, so
    // both clocks must run on the same epoch.
    int64_t spanStart_ = 0;
    int64_t totalStart_ = 0;
    // The totals seen at the previous check, zero at first, so nothing is reported until a total
    // differs from zero.
    ZeqPktLossStats lastLoss_ = {};
};

// A reader of a FIFO that left or stopped reading costs the output, not the run: the buffer is
// then gone as if written, its records counted.
template <class Item>
bool IoThread<Item>::flush() {
    ssize_t last = 0;
    if (output_.write(opts_.msgOutputFd, pBuf_, buffered_, &last) == TesterDataOutput::Result::kFailed) {
        // errno is saved before the log call, which could change it.
        const int err = errno;
        SLOG_ERROR("write mkdata file failed! bufferedSize[%d], ioLen[%d], error[%d - %s]", buffered_,
                static_cast<int32_t>(last), err, NuvErrno_Strerror(err));
        return false;
    }
    buffered_ = 0;
    return true;
}

// Files may be moved away by the operator; a long idle spell picks up a new one under the name.
// A FIFO stays open: its close would be the end of its reader's input. A FIFO put under the name
// meanwhile is waited for until its reader comes or the run ends, which loses the output.
template <class Item>
bool IoThread<Item>::reopen() {
    // run() comes here only when no lines wait for an output that still takes them, so a record is
    // never split between the old file and the new one.
    if (opts_.msgOutputFilePath[0] && opts_.msgOutputFd >= 0 && TesterUtil_IsRegularFd(opts_.msgOutputFd)) {
        close(opts_.msgOutputFd);
        opts_.msgOutputFd = output_.reopen(opts_.msgOutputFilePath, 0664);
        // A negative descriptor is an error only while the output is not lost; a lost one lets the
        // run go on with its statistics alone.
        if (opts_.msgOutputFd < 0 && !output_.isLost()) {
            const int err = errno;
            SLOG_ERROR("open mkdata output file failed! file[%s], error[%d - %s]", opts_.msgOutputFilePath, err,
                    NuvErrno_Strerror(err));
            return false;
        }
    }
    if (opts_.statsOutputFilePath[0] && opts_.pStatsOutput && TesterUtil_IsRegularFd(fileno(opts_.pStatsOutput))) {
        // The stream is reopened in append mode, so a file still under its name keeps the
        // statistics already in it.
        fclose(opts_.pStatsOutput);
        opts_.pStatsOutput = TesterUtil_OpenOutputStream(opts_.statsOutputFilePath, "a",
                [this] { return isEnding(io_); });
        if (!opts_.pStatsOutput) {
            const int err = errno;
            SLOG_ERROR("open statistic data output file failed! file[%s], error[%d - %s]", opts_.statsOutputFilePath,
                    err, NuvErrno_Strerror(err));
            return false;
        }
        // Buffering belongs to the stream just opened, so it has to be dealt with after each
        // reopening.
        SIo_CloseStdioBuffer(opts_.pStatsOutput);
    }
    TesterUtil_SleepMs(1);
    return true;
}

template <class Item>
void IoThread<Item>::checkPacketLoss() {
    if (!io_.pGroup) {
        return;
    }
    ZeqPktLossStats loss;
    ZeqRec_CollectPacketLoss(io_.pGroup, &loss);
    // Unchanged totals print nothing, which keeps a quiet channel from repeating its report every
    // span. normalEnd() reports without this comparison.
    if (loss.totalCaptured != lastLoss_.totalCaptured || loss.totalLossed != lastLoss_.totalLossed) {
        _ZeqUdpTester_OutputPacketLossInfo(loss, opts_.pStatsOutput);
    }
    lastLoss_ = loss;
}

// Leaves spanStart_ to the callers, because the busy path restarts it from the record's time and
// the idle path from the local clock.
template <class Item>
void IoThread<Item>::closeSpan(const STimespec64 &stamp) {
    ZeqLatencyStats_ResetSpanLatencyStats(io_.pStats, &stamp);
    ZeqLatencyStats_OutputSpanStatsList(io_.pStats, &stamp, opts_.pStatsOutput, 0);
}

// Ends the thread without flushing pBuf_ or writing totals. isAborted is raised first to release a
// receiver waiting in put(), then isTerminated asks the rest of the run to stop.
template <class Item>
int32_t IoThread<Item>::abort() {
    io_.isAborted.store(1, std::memory_order_release);
    io_.isTerminated.store(1, std::memory_order_release);
    SLOG_WARN("Async mkdata writer thread aborted! totalCount[%lld]", static_cast<long long>(cursor_));
    io_.isIoThreadTerminated.store(1, std::memory_order_release);
    return -1;
}

// Reached only from an empty queue in draining, after the idle flush, so the totals cover every
// record taken. The flag is raised last, when the reports are already out.
template <class Item>
int32_t IoThread<Item>::normalEnd() {
    SLOG_INFO("Async mkdata writer thread normal terminated! totalCount[%lld]", static_cast<long long>(cursor_));
    ZeqLatencyStats_OutputTotalStatsList(io_.pStats, &now_, opts_.pStatsOutput, 0);
    if (io_.pGroup) {
        ZeqPktLossStats loss;
        ZeqRec_CollectPacketLoss(io_.pGroup, &loss);
        _ZeqUdpTester_OutputPacketLossInfo(loss, opts_.pStatsOutput);
    }
    io_.isIoThreadTerminated.store(1, std::memory_order_release);
    return 0;
}

template <class Item>
void IoThread<Item>::take(const Item &item) {
    const SMsgHead &head = item.head;
    // Counting comes before the output filters, so messages left out by the simplified form or by
    // a lost output still appear in the statistics.
    ZeqRec_AnalyseMsg(io_.pStats, head, item.body, item.recvTimeSec, item.recvTimeNsec);
    // In simplified form a msgId of 6 is dropped and 7 is written.
    if (!output_.isTaking(opts_.msgOutputFd) || (opts_.isSimplify && head.msgId <= kZeqRecSimplifyMaxType)) {
        return;
    }
    const ZeqTimespec32 recv = {item.recvTimeSec, item.recvTimeNsec};
    const ZeqMdLine line = ZeqMdLine_Append(pBuf_ + buffered_, opts_.outputFormat, opts_.isSimplify, head, item.body,
            recv, nullptr, &pocLineNo_);
    if (line.isRefused && !io_.isRefusalLogged[head.msgId]) {
        // A type the format has no form for costs its line (JSON writes null), once logged.
        io_.isRefusalLogged[head.msgId] = true;
        SLOG_ERROR("编码接收到的行情消息失败! msgFlag[%hhu], msgType[%hhu], msgSize[%d]", head.msgFlag, head.msgId,
                head.msgSize);
    }
    buffered_ += line.length;
    if (line.length > 0) {
        // Gets the end offset of the record, so it must follow the addition: with 1000 bytes
        // buffered and a line of 240, it receives 1240.
        output_.addRecord(buffered_);
    }
}

template <class Item>
int32_t IoThread<Item>::run() {
    // A failed binding is logged and the thread runs on unbound.
    if (SCpu_LoadAndSetCpuAffinity(_TESTER_CFG_FILENAME, "cpuset.zeqapi_io_thread") < 0) {
        SLOG_ERROR("设置CPU亲和性失败! (%s: [%s])", _TESTER_CFG_FILENAME, "cpuset.zeqapi_io_thread");
    }
    // Must precede the use of pHead below, which belongs to an initialised queue.
    if (!SRingBuf_IsInitialized(&io_.queue)) {
        SLOG_ERROR("async queue is not initialized!");
        return abort();
    }
    const SRingBufHead *pHead = io_.queue.pHead;
    SLOG_INFO("@@@ Async mkdata writer thread is running... { maxQueueItem[%d], queueItemSize[%d], "
            "totalQueueSize[%lld], ioBufSize[%d] }", static_cast<int32_t>(pHead->maxItem), pHead->maxDataSize,
            static_cast<long long>(pHead->dataAreaSize), kIoFlushSize);
    pBuf_ = static_cast<char *>(calloc(1, kIoBufSize));
    if (!pBuf_) {
        const int err = errno;
        SLOG_ERROR("malloc memory failure! bufSize[%d], error[%d - %s]", kIoBufSize, err, NuvErrno_Strerror(err));
        return abort();
    }
    const struct timespec start = TesterUtil_Now();
    now_ = {start.tv_sec, start.tv_nsec};
    spanStart_ = totalStart_ = now_.tv_sec;

    int32_t idleRounds = 0;
    bool isDraining = false;
    for (;;) {
        // Asked to stop, the writer still takes what is queued: every message received is written.
        isDraining = isDraining || io_.isTerminated.load(std::memory_order_acquire) != 0;
        void *pData = nullptr;
        int32_t dataLen = 0;
        const int64_t seq = SRingBufWrapper_Next(&io_.queue, &cursor_, &pData, &dataLen);
        if (seq < 0) {
            // -ENODATA means that the queue is empty for now; another negative result ends the
            // writer.
            if (seq != -ENODATA) {
                SLOG_ERROR("iterate async queue failure! ret[%lld]", static_cast<long long>(seq));
                return abort();
            }
            // An empty queue writes out a partly filled buffer, so records don't wait for 524288
            // bytes to gather. The loop then asks the queue again at once, without sleeping.
            if (buffered_ > 0 && output_.isTaking(opts_.msgOutputFd)) {
                if (!flush()) {
                    return abort();
                }
                idleRounds = 0;
                continue;
            }
            // The stop request was read before the queue was asked, so an empty queue here means
            // that nothing put ahead of the request is left. Reading them the other way round
            // could lose a record put in between.
            if (isDraining) {
                return normalEnd();
            }
            const struct timespec clock = TesterUtil_Now();
            if (clock.tv_sec - spanStart_ > kIdleSpanSec) {
                closeSpan(now_);
                spanStart_ = clock.tv_sec;
                // Totals are tested only when a span closes, so they come out at a span boundary.
                if (clock.tv_sec - totalStart_ > kIdleTotalSec) {
                    ZeqLatencyStats_OutputTotalStatsList(io_.pStats, &now_, opts_.pStatsOutput, 0);
                    totalStart_ = clock.tv_sec;
                }
                checkPacketLoss();
            }
            if (idleRounds > kIdleRoundsBeforeReopen) {
                if (!reopen()) {
                    return abort();
                }
                idleRounds = 0;
            } else {
                ++idleRounds;
            }
            TesterUtil_SleepMs(1);
            continue;
        }
        const auto *pItem = static_cast<const Item *>(pData);
        // put() makes these lengths agree: a tcp record of 116 bytes must state a msgSize of 100.
        // One that disagrees is neither counted nor written, but its slot is still given back
        // below.
        if (dataLen >= kItemHeadSize<Item> && pItem->head.msgSize == dataLen - kItemHeadSize<Item>) {
            now_ = {pItem->recvTimeSec, pItem->recvTimeNsec};
            if (now_.tv_sec - spanStart_ > kBusySpanSec) {
                // The span closes before take() counts this record, so the record that crosses the
                // limit belongs to the next span.
                closeSpan(now_);
                spanStart_ = now_.tv_sec;
                if (now_.tv_sec - totalStart_ > kBusyTotalSec) {
                    ZeqLatencyStats_OutputTotalStatsList(io_.pStats, &now_, opts_.pStatsOutput, 0);
                    totalStart_ = now_.tv_sec;
                }
                checkPacketLoss();
            }
            take(*pItem);
        }
        // Comes after take(), which reads the slot in place; once marked, the slot may be
        // overwritten. The flush can follow, since the line is already copied into pBuf_.
        SRingBufWrapper_SetRecordDeletable(&io_.queue, pData);
        if (buffered_ >= kIoFlushSize && !flush()) {
            return abort();
        }
    }
}

template <class Item>
void *ioThreadMain(void *pArg) {
    auto *pIo = static_cast<ZeqRecIo *>(pArg);
    auto pThread = std::make_unique<IoThread<Item>>(pIo);
    const int32_t ret = pThread->run();
    // Set after isIoThreadTerminated is raised, so that flag is not enough to read this count: it
    // is settled only once the thread is joined.
    pIo->unwrittenCount = pThread->unwrittenCount();
    return reinterpret_cast<void *>(static_cast<intptr_t>(ret));
}

template <class Item>
int32_t startWriter(ZeqRecIo *pIo, void *(*fnMain)(void *)) {
    SRingBufCfg cfg = {};
    // Both sides run unsynchronised, which needs one putting thread and one reading thread at a
    // time.
    cfg.isUnsyncRead = 1;
    cfg.isUnsyncWrite = 1;
    // A size of zero or less falls back to 100000 slots, about 484 MB of tcp records at 4840 bytes
    // each.
    cfg.maxItem = pIo->pOpts->ioQueueSize > 0 ? pIo->pOpts->ioQueueSize : 100000;
    cfg.maxDataSize = static_cast<int32_t>(sizeof(Item));
    const int32_t ret = SRingBuf_DynamicInit2(&pIo->queue, &cfg);
    if (ret != 0) {
        SLOG_ERROR("创建用于落地行情数据的写盘队列失败! ret[%d]", ret);
        return -1;
    }
    // Queue and thread both keep pIo, so the structure must not move or go away before
    // ZeqRec_StopWriter().
    pIo->queue.pUserData = pIo;
    pIo->isQueueReady = true;
    const int err = pthread_create(&pIo->thread, nullptr, fnMain, pIo);
    // pthread_create returns its error code and does not set errno. The queue stays marked ready
    // on this path, so ZeqRec_StopWriter() still releases it.
    if (err != 0) {
        SLOG_ERROR("创建用于落地行情数据的写盘线程失败! error[%d]", err);
        return -1;
    }
    pIo->isThreadStarted = true;
    return 0;
}

}  // namespace

// The writer threads' entry points, named as the sub-commands' own.
extern "C" void *_ZeqTcpTester_IoThreadMain(void *pArg) {
    return ioThreadMain<ZeqTesterQueueItem>(pArg);
}

extern "C" void *_ZeqUdpTester_IoThreadMain(void *pArg) {
    return ioThreadMain<ZeqTesterUdpQueueItem>(pArg);
}

int32_t ZeqRec_StartTcpWriter(ZeqRecIo *pIo) {
    // The record type and the entry point must name the same form, since the reader casts each
    // slot to its own Item.
    return startWriter<ZeqTesterQueueItem>(pIo, _ZeqTcpTester_IoThreadMain);
}

int32_t ZeqRec_StartUdpWriter(ZeqRecIo *pIo) {
    return startWriter<ZeqTesterUdpQueueItem>(pIo, _ZeqUdpTester_IoThreadMain);
}

// The join must come before the release, because the writer reads slots until it ends; the
// receiver must have stopped putting too. Both flags are cleared, so a second call, or one after a
// failed start, releases nothing twice. The result comes from isAborted, not from the thread's
// return value.
int32_t ZeqRec_StopWriter(ZeqRecIo *pIo) {
    pIo->isTerminated.store(1, std::memory_order_release);
    if (pIo->isThreadStarted) {
        void *pRet = nullptr;
        pthread_join(pIo->thread, &pRet);
        pIo->isThreadStarted = false;
    }
    if (pIo->isQueueReady) {
        SRingBuf_Release(&pIo->queue);
        pIo->isQueueReady = false;
    }
    return pIo->isAborted.load(std::memory_order_acquire) ? -1 : 0;
}

int32_t ZeqRec_PutTcp(ZeqRecIo *pIo, const SMsgHead *pHead, const void *pBody, const STimespec64 &recvTime) {
    return put<ZeqTesterQueueItem>(pIo, pHead, pBody, recvTime);
}

int32_t ZeqRec_PutUdp(ZeqRecIo *pIo, const SMsgHead *pHead, const void *pBody, const STimespec64 &recvTime) {
    return put<ZeqTesterUdpQueueItem>(pIo, pHead, pBody, recvTime);
}

void ZeqRec_AnalyseMsg(ZeqLatencyStats *pStats, const SMsgHead &head, const void *pBody, int32_t recvSec,
        int32_t recvNsec) {
    const ZeqTimespec32 recv = {recvSec, recvNsec};
    const int32_t least = ZeqLatencyStats_LeastBodyLength(head.msgId);
    // A long enough body is analysed in place without a copy, and a null one is passed on as it
    // is.
    if (head.msgSize >= least || !pBody) {
        ZeqLatencyStats_AnalyseMktMsg(pStats, pBody, head.msgId, &recv);
        return;
    }
    // A body shorter than the analysis reads is counted as if its missing bytes were zero.
    char padded[ZEQ_TESTER_MAX_BODY_SIZE] = {};
    // If the analysis read 64 bytes and the body had 40, the last 24 would be zero. A size of zero
    // or less leaves the whole buffer zero.
    if (head.msgSize > 0) {
        memcpy(padded, pBody, static_cast<size_t>(head.msgSize));
    }
    ZeqLatencyStats_AnalyseMktMsg(pStats, padded, head.msgId, &recv);
}
