// Carries received reports from the receiving thread to a file, a FIFO or a standard stream
// without making the receiver wait for the disk. PevRptWriter_Put copies each message into a ring
// queue slot; a single writer thread walks the queue, turns the records into JSON lines or raw
// binary in one large buffer, and writes it out when it is nearly full or the queue runs empty.
// The two sides share the queue and two flags, one by which the receiver announces the end and one
// by which the writer announces its failure. The calls go in the order open, start, put, stop,
// close.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_rpt_tester"

#include "pev_tester/pev_rpt_tester_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "codec/pev_json_parser.h"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "common/tester_output.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_tester/pev_tester.hpp"
#include "util/nuv_cpu_bind.h"

namespace {

// The flush mark plus 16384 bytes. Records are appended only while less than the mark is buffered,
// so the last one before a flush always finds those 16384 bytes free.
constexpr int32_t kIoBufSize = 540672;
constexpr int32_t kIoFlushSize = 524288;
constexpr int32_t kEncodeRoom = 8192;
// Each idle round sleeps 1 ms, so this is at least about six seconds without a report.
constexpr int32_t kIdleRoundsBeforeReopen = 6000;
// Bytes in front of the body: the receive time and the message head. A queued record is this plus
// msgSize long.
constexpr int32_t kRecordHeadSize = static_cast<int32_t>(offsetof(PevRptQueueRecord, body));

// When a larger report type is added, it belongs in this list, or the check below will not cover
// it.
constexpr size_t kLargestReportRecord = std::max({sizeof(PevOrdCnfm), sizeof(PevTrdCnfm), sizeof(PevOrdReject),
        sizeof(PevFundTrsfReject), sizeof(PevFundTrsfReport), sizeof(PevCashAssetItem), sizeof(PevStkHoldingItem)});
static_assert(sizeof(PevRptHead) + kLargestReportRecord <= PEV_RPT_SLOT_BODY_SIZE, "a report fits its slot");
static_assert(sizeof(PevTestRequestRsp) <= PEV_RPT_SLOT_BODY_SIZE, "a test-request echo fits its slot");
static_assert(sizeof(PevRptQueueRecord) == 456 && offsetof(PevRptQueueRecord, head) == 8, "queue slot layout");
// A JSON line never outgrows the room left behind the flush mark.
static_assert(kIoBufSize - kIoFlushSize >= kEncodeRoom + 128, "room of one line");

// Bundles the arguments of one put for the queue's copy callback, which has room for a single
// pointer. It only borrows the message, so the copy has to happen within the put.
struct PutSource {
    const SMsgHead *pHead;
    const void *pBody;
    STimespec64 recv;
};

// Head and body are copied apart: the body of a decompressed message is not behind its head.
int32_t copyRecord(SRingBuf *, void *pData, int64_t, const void *pSrc, int32_t len) {
    // Called by the queue with the chosen slot; len is the full record length that
    // PevRptWriter_Put asked for.
    const auto *pSource = static_cast<const PutSource *>(pSrc);
    auto *pRecord = static_cast<PevRptQueueRecord *>(pData);
    pRecord->recvTimeSec = static_cast<int32_t>(pSource->recv.tv_sec);
    pRecord->recvTimeNsec = static_cast<int32_t>(pSource->recv.tv_nsec);
    pRecord->head = *pSource->pHead;
    // The record holds the plain message, whatever packing it travelled in.
    pRecord->head.msgFlag = static_cast<uint8_t>(pRecord->head.msgFlag & ~(SMSG_FLAG_COMPRESSED | 0x20));
    const int32_t bodySize = len - kRecordHeadSize;
    // A message without a body may come with a null pBody, which must not be passed to memcpy even
    // for 0 bytes.
    if (bodySize > 0) {
        memcpy(pRecord->body, pSource->pBody, static_cast<size_t>(bodySize));
    }
    return len;
}

// A writer that stopped on a failure marks nothing handled any more: the receiver stops waiting.
int32_t isWriterGone(SRingBuf *pQueue, const void *) {
    // The queue hands over only itself, so the writer is found through pUserData, which
    // PevRptWriter_Start sets before any put.
    return static_cast<PevRptWriter *>(pQueue->pUserData)->isFailed.load(std::memory_order_acquire) ? 1 : 0;
}

// How the data output is named in the log.
const char *outputName(const PevRptOutput &out) {
    if (out.isFile) {
        return out.path;
    }
    return out.fd == 2 ? "stderr" : "stdout";
}

// The consumer side, living on the writer thread's stack. It borrows the PevRptWriter and its
// output and owns only the buffer.
class IoThread {
public:
    explicit IoThread(PevRptWriter *pWriter)
            : w_(*pWriter), out_(*pWriter->pOutput), output_(outputName(out_), [pWriter] {
                  // Lets the output helper notice the end of the run while it waits for a slow or
                  // absent reader.
                  return pWriter->isTerminated.load(std::memory_order_acquire);
              }) {}
    ~IoThread() {
        free(pBuf_);
    }
    int32_t run();
    int64_t unwrittenCount() const { return output_.unwrittenCount(); }

private:
    bool flush();
    bool append(const PevRptQueueRecord &record, int32_t dataLen);
    bool reopen();
    int32_t abort();

    PevRptWriter &w_;
    PevRptOutput &out_;
    TesterDataOutput output_;
    char *pBuf_ = nullptr;
    // Bytes in pBuf_ not yet written; back to 0 after each successful flush.
    int32_t buffered_ = 0;
    // Position of the walk through the queue; -1 stands before the first record.
    int64_t cursor_ = -1;
};

// A reader of a FIFO that left or stopped reading costs the output, not the run: the buffer is
// then gone as if written, its reports counted.
bool IoThread::flush() {
    ssize_t last = 0;
    if (buffered_ > 0
            && output_.write(out_.fd, pBuf_, buffered_, &last) == TesterDataOutput::Result::kFailed) {
        SLOG_ERROR("write rpt-data file failed! bufferedSize[%d], ioLen[%d], error[%d]", buffered_,
                static_cast<int32_t>(last), errno);
        return false;
    }
    buffered_ = 0;
    return true;
}

// Files may be moved away by the operator; a long idle spell picks up a new one under the name.
// A FIFO stays open: its close would be the end of its reader's input. A FIFO put under the name
// meanwhile is waited for until its reader comes or the run ends, which loses the output.
bool IoThread::reopen() {
    // A lost output has a negative descriptor and is left as it is.
    if (out_.fd < 0 || !TesterUtil_IsRegularFd(out_.fd)) {
        return true;
    }
    close(out_.fd);
    out_.fd = output_.reopen(out_.path, 0664);
    // An output lost while waiting for a FIFO reader counts as success here, so the writer goes on
    // emptying the queue.
    if (out_.fd < 0 && !output_.isLost()) {
        SLOG_ERROR("open rpt-data output file failed! file[%s], error[%d]", out_.path, errno);
        return false;
    }
    return true;
}

bool IoThread::append(const PevRptQueueRecord &record, int32_t dataLen) {
    if (out_.dataFormat == 3) {
        // The binary form starts at the message head and leaves out the 8 bytes of receive time
        // before it: a record of 200 bytes adds 192 to the file.
        const int32_t size = dataLen - static_cast<int32_t>(offsetof(PevRptQueueRecord, head));
        memcpy(pBuf_ + buffered_, &record.head, static_cast<size_t>(size));
        buffered_ += size;
        // Marks where this record ends in the buffer, so that reports can be counted if the output
        // is lost.
        output_.addRecord(buffered_);
        return true;
    }
    // The nanoseconds are padded to nine digits; 5 ns must read .000000005 and not .5.
    buffered_ += snprintf(pBuf_ + buffered_, static_cast<size_t>(kIoBufSize - buffered_),
            "{\"msgType\":0x%02X, \"clRecvTime\":%lld.%09lld,\"msgData\":", record.head.msgId,
            static_cast<long long>(record.recvTimeSec), static_cast<long long>(record.recvTimeNsec));
    // The encoder takes a pointer to a modifiable head, while the queued record is const here.
    SMsgHead head = record.head;
    char *pText = pBuf_ + buffered_;
    // If the encoder succeeds without writing anything, the length below is 0 instead of the
    // length of leftover bytes.
    pText[0] = '\0';
    const char *pEncoded = PevJsonParser_EncodeRsp(&head, record.body, pText, kEncodeRoom, nullptr);
    int32_t len = pEncoded ? static_cast<int32_t>(strnlen(pText, kEncodeRoom - 1)) : 0;
    // Logged once per message id, otherwise a frequent type would flood the log.
    if (!pEncoded && !w_.isNullLogged[record.head.msgId]) {
        // Reports the encoder has no form for (0x1A to 0x1E) still get their line, with a null body.
        w_.isNullLogged[record.head.msgId] = true;
        SLOG_WARN("编码接收到的回报消息失败! msgFlag[%hhu], msgType[%hhu], msgSize[%d]", record.head.msgFlag,
                record.head.msgId, record.head.msgSize);
    }
    if (len == 0) {
        // Keeps the line valid JSON. No terminator is needed, since the buffer is written by
        // length.
        memcpy(pText, "null", 4);
        len = 4;
    }
    buffered_ += len;
    memcpy(pBuf_ + buffered_, "}\n", 2);
    buffered_ += 2;
    output_.addRecord(buffered_);
    return true;
}

int32_t IoThread::abort() {
    SLOG_INFO("Async rpt-data writer thread aborted! totalCount[%lld]", static_cast<long long>(cursor_));
    // From here on isWriterGone ends a receiver's wait for a free slot. Bytes still in the buffer
    // are not written.
    w_.isFailed.store(true, std::memory_order_release);
    return -1;
}

// Returns 0 once the queue has been drained after the stop flag, and -1 through abort() on any
// failure.
int32_t IoThread::run() {
    // A failed CPU binding is only logged; the thread runs on unbound.
    if (SCpu_LoadAndSetCpuAffinity(_TESTER_CFG_FILENAME, "cpuset.pevapi_io_thread") < 0) {
        SLOG_ERROR("设置CPU亲和性失败! (%s: [%s])", _TESTER_CFG_FILENAME, "cpuset.pevapi_io_thread");
    }
    if (!SRingBuf_IsInitialized(&w_.queue)) {
        SLOG_ERROR("async queue is not initialized!");
        return abort();
    }
    pBuf_ = static_cast<char *>(malloc(kIoBufSize));
    if (!pBuf_) {
        SLOG_ERROR("malloc memory failure! bufSize[%d], error[%d]", kIoBufSize, errno);
        return abort();
    }
    const SRingBufHead *pHead = w_.queue.pHead;
    SLOG_INFO("@@@ Async rpt-data writer thread is running... { maxQueueItem[%d], queueItemSize[%d], "
            "totalQueueSize[%lld], ioBufSize[%d] }", static_cast<int32_t>(pHead->maxItem), pHead->maxDataSize,
            static_cast<long long>(pHead->dataAreaSize), kIoFlushSize);

    int32_t idleRounds = 0;
    while (true) {
        void *pData = nullptr;
        int32_t dataLen = 0;
        // Read before the walk: every put precedes the flag, so an empty walk after it is the end.
        const bool isTerminated = w_.isTerminated.load(std::memory_order_acquire);
        const int64_t seq = SRingBufWrapper_Next(&w_.queue, &cursor_, &pData, &dataLen);
        if (seq == -ENODATA) {
            // Stop only once the queue is empty: every report received reaches the file.
            if (isTerminated) {
                if (!flush()) {
                    return abort();
                }
                SLOG_INFO("Async rpt-data writer thread normal terminated! totalCount[%lld]",
                        static_cast<long long>(cursor_));
                return 0;
            }
            // An empty queue is the moment to write, so at a low rate reports reach the file
            // promptly instead of waiting for the buffer to fill.
            if (buffered_ > 0) {
                if (!flush()) {
                    return abort();
                }
                idleRounds = 0;
            } else if (++idleRounds > kIdleRoundsBeforeReopen && out_.isFile) {
                if (!reopen()) {
                    return abort();
                }
                idleRounds = 0;
            }
            TesterUtil_SleepMs(1);
            continue;
        }
        if (seq < 0) {
            SLOG_ERROR("iterate async queue failure! ret[%lld]", static_cast<long long>(seq));
            return abort();
        }
        const auto *pRecord = static_cast<const PevRptQueueRecord *>(pData);
        // The length stored by the queue and the one in the message head must agree. A record
        // where they differ is skipped, yet its slot is still released.
        if (dataLen >= kRecordHeadSize && pRecord->head.msgSize == dataLen - kRecordHeadSize) {
            append(*pRecord, dataLen);
        }
        // Only after append has finished with the record, because the receiver may overwrite the
        // slot from this point on.
        SRingBufWrapper_SetRecordDeletable(&w_.queue, pData);
        if (buffered_ >= kIoFlushSize && !flush()) {
            return abort();
        }
    }
}

void *_PevRptTester_IoThreadMain(void *pArg) {
    auto *pWriter = static_cast<PevRptWriter *>(pArg);
    IoThread io(pWriter);
    const int32_t ret = io.run();
    // Stored before the thread ends; PevRptWriter_Stop joins it, after which the main thread can
    // read the count without a lock.
    pWriter->unwrittenCount = io.unwrittenCount();
    // -1 becomes a non-null pointer, which is how PevRptWriter_Stop recognises a failure.
    return reinterpret_cast<void *>(static_cast<intptr_t>(ret));
}

}  // namespace

int32_t PevRptWriter_OpenOutput(PevRptOutput *pOutput, const char *pArg) {
    // Releases the target of an earlier -o and leaves fd at -1, which the failure check below
    // relies on.
    PevRptWriter_CloseOutput(pOutput);
    // Without an argument the data goes to stdout. A result of 0 means that pArg names no standard
    // stream and is a path.
    const int fd = pArg ? TesterUtil_StdStreamFd(pArg) : 1;
    if (fd != 0) {
        pOutput->fd = fd;
        return 0;
    }
    // The error to report if the path cannot be resolved, as no open has set errno in that case.
    int err = ENAMETOOLONG;
    if (TesterUtil_ResolvePath(pOutput->path, sizeof(pOutput->path), pArg) == 0) {
        // Truncated: an older, longer file must not keep its tail behind this run's reports.
        pOutput->fd = TesterUtil_OpenOutputFd(pOutput->path, O_TRUNC, 0664);
        err = errno;
    }
    if (pOutput->fd < 0) {
        if (!TesterUtil_IsOpenStopped(err)) {
            fprintf(stderr, "ERROR: Open report data output file failure! path[%s], error[%d - %s]\n\n", pArg, err,
                    strerror(err));
        }
        return -22;
    }
    // Set only for outputs opened by path, so a standard stream is neither closed nor reopened.
    pOutput->isFile = true;
    return 0;
}

void PevRptWriter_CloseOutput(PevRptOutput *pOutput) {
    if (pOutput->isFile && pOutput->fd >= 0) {
        close(pOutput->fd);
    }
    // Resetting both fields makes a second call harmless.
    pOutput->fd = -1;
    pOutput->isFile = false;
}

int32_t PevRptWriter_Start(PevRptWriter *pWriter, PevRptOutput *pOutput, int32_t maxItem) {
    pWriter->pOutput = pOutput;
    SRingBufCfg cfg = {};
    // One thread puts and one thread reads, and both flags depend on that; a second producer would
    // need them changed.
    cfg.isUnsyncRead = 1;
    cfg.isUnsyncWrite = 1;
    cfg.maxItem = maxItem;
    cfg.maxDataSize = static_cast<int32_t>(sizeof(PevRptQueueRecord));
    const int32_t ret = SRingBuf_DynamicInit2(&pWriter->queue, &cfg);
    if (ret != 0) {
        SLOG_ERROR("创建用于落地回报数据的写盘队列失败! error[%d]", ret);
        return -1;
    }
    // Has to be set before the thread starts and before the first put, because isWriterGone looks
    // the writer up here.
    pWriter->queue.pUserData = pWriter;
    pWriter->isQueueReady = true;
    const int err = pthread_create(&pWriter->thread, nullptr, _PevRptTester_IoThreadMain, pWriter);
    if (err != 0) {
        SLOG_ERROR("创建用于落地回报数据的写盘线程失败! error[%d]", err);
        // Undone on the spot, since the caller does not call PevRptWriter_Stop after a failed
        // start.
        SRingBuf_Release(&pWriter->queue);
        pWriter->isQueueReady = false;
        return -1;
    }
    pWriter->isThreadStarted = true;
    return 0;
}

int32_t PevRptWriter_Put(PevRptWriter *pWriter, const SMsgHead *pHead, const void *pBody, const STimespec64 &recv) {
    // An oversized message is dropped from the output without failing the run. The warning comes
    // for the first one and then for each thousandth, so the log stays readable.
    if (pHead->msgSize < 0 || pHead->msgSize > PEV_RPT_SLOT_BODY_SIZE) {
        if (pWriter->tooLargeCount++ == 0 || pWriter->tooLargeCount % 1000 == 0) {
            SLOG_WARN("Message too large for the output queue, counted but not written! msgId[0x%02X], "
                    "msgSize[%d], slotBodySize[%d], notWritten[%lld]", pHead->msgId, pHead->msgSize,
                    PEV_RPT_SLOT_BODY_SIZE, static_cast<long long>(pWriter->tooLargeCount));
        }
        return 0;
    }
    const PutSource source = {pHead, pBody, recv};
    // On a full queue this waits for the writer to release a slot rather than losing a report.
    const int64_t seq = SRingBufWrapper_PutOverwrite(&pWriter->queue, copyRecord, &source,
            kRecordHeadSize + pHead->msgSize, nullptr, SRingBufWrapper_DeletableOverwriteChecker, isWriterGone);
    if (seq < 0) {
        SLOG_ERROR("[FATAL] put message to async queue failed! ret[%lld], msgId[%d], msgSize[%d]",
                static_cast<long long>(seq), pHead->msgId, pHead->msgSize);
        // Passed up through the message handler to the receive loop.
        return -14;
    }
    return 0;
}

// Returns -1 if the writer thread failed. The queue is released only after the join, because the
// thread reads from it to the end. The cleared flags let a repeated call do nothing.
int32_t PevRptWriter_Stop(PevRptWriter *pWriter) {
    int32_t result = 0;
    if (pWriter->isThreadStarted) {
        // The release store pairs with the acquire load in run(): once the writer sees the flag,
        // it also sees every put made before it.
        pWriter->isTerminated.store(true, std::memory_order_release);
        void *pRet = nullptr;
        pthread_join(pWriter->thread, &pRet);
        result = pRet == nullptr ? 0 : -1;
        pWriter->isThreadStarted = false;
    }
    if (pWriter->isQueueReady) {
        SRingBuf_Release(&pWriter->queue);
        pWriter->isQueueReady = false;
    }
    return result;
}
