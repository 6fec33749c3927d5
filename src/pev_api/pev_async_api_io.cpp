// The order context's output thread: follows the queue as a silent reader, counts every message
// into the order side's latency statistics, records it as a JSON line or as raw bytes, and
// prints the span and total statistics with the pick latencies.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "codec/pev_json_parser.h"
#include "codec/pev_latency_stats_helper.h"
#include "pev_api/api_async_io_thread.hpp"
#include "pev_api/pev_api_settings.hpp"

namespace {

using namespace pev::asyncio;

// append does not compare bufLen with this size, so a whole record must fit in what remains
// whenever it is called.
constexpr int32_t kIoBufRoom = kIoBufSize + 16744;
constexpr int32_t kSimplifyMaxType = 90;

void setLastError(int32_t err) {
    pev::pevSetLastError(err);
}

// The shared I/O code logs with these formats, so their placeholders must stay in the order of the
// arguments it passes. The setter sends its failures to the order API's last error.
const IoTexts kTexts = {"_PevAsyncApi_IoThreadMain", "open report output file failed! file[%s], error[%d - %s]",
        "write report file failed! bufferedSize[%d], ioLen[%d], error[%d - %s]", setLastError};

// The order side's part of the thread: JSON lines (formats 2 and 4 too) or raw bytes.
struct PevIoHooks {
    IoOutputs &out;
    PevLatencyStats &stats;
    PickLatency span;
    PickLatency total;

    void closeSpan(const STimespec64 &t) {
        PevLatencyStats_ResetSpanLatencyStats(&stats, &t);
        PevLatencyStats_OutputSpanStatsList(&stats, &t, out.statsFp);
        outputAsyncQueueStats(span, out.statsFp, false);
        // The next span starts empty, while total is left alone and keeps adding up for
        // writeTotal.
        span = PickLatency{};
        span.max = 0;
    }
    void writeTotal(const STimespec64 &t) {
        PevLatencyStats_OutputTotalStatsList(&stats, &t, out.statsFp);
        outputAsyncQueueStats(total, out.statsFp, true);
    }
    void afterSpan() {}
    void atEnd() {}
    int32_t countedBodyLength(const PevAsyncQueueItem &item) const {
        return PevLatencyStats_LeastBodyLength(item.msgHead.msgId);
    }
    void count(const PevAsyncQueueItem &item, int32_t bodyLen, const STimespec64 &pick) {
        // A body shorter than what the analysis reads is not analysed.
        if (bodyLen >= PevLatencyStats_LeastBodyLength(item.msgHead.msgId)) {
            const PevTimespec32 recv = {item.recvTimeSec, item.recvTimeNsec};
            PevLatencyStats_AnalyseMktMsg(&stats, item.msgBody, item.msgHead.msgId, &recv);
        }
        // Microseconds between receipt and pick. The nanosecond part may be negative and is
        // balanced by the seconds: received at 10 s 999999000 ns and picked at 11 s 500 ns gives
        // 1000000 - 999998.5 = 1.5. It is counted even for a body too short to analyse.
        const double latency = static_cast<double>(pick.tv_sec - item.recvTimeSec) * 1000000.0
                + static_cast<double>(pick.tv_nsec - item.recvTimeNsec) / 1000.0;
        span.addPositive(latency);
        total.addPositive(latency);
    }
    // Simplified output leaves out the types above the limit: 90 is written, 91 is not. The
    // statistics in count do not apply this test.
    bool isWritten(const PevAsyncQueueItem &item) const {
        return !out.cfg.isOutputSimplify || item.msgHead.msgId <= kSimplifyMaxType;
    }

    // Going back to an earlier length discards what append wrote past it; the next record
    // overwrites those bytes.
    void dropAppended(int32_t bufLen) { out.bufLen = bufLen; }

    bool append(const PevAsyncQueueItem &item, const char *pBody, int32_t bodyLen, const STimespec64 &pick) {
        char *pBuf = out.pBuf;
        int32_t &bufLen = out.bufLen;
        // A negative format counts as CSV, which is written as JSON lines further down.
        const int32_t format = out.cfg.dataOutputFormat < 0 ? SDATA_FORMAT_CSV : out.cfg.dataOutputFormat;
        // The raw record is the head and the body back to back, with no separator and neither of
        // the two times.
        if (format == SDATA_FORMAT_BINARY) {
            memcpy(pBuf + bufLen, &item.msgHead, sizeof(SMsgHead));
            memcpy(pBuf + bufLen + sizeof(SMsgHead), pBody, static_cast<size_t>(bodyLen));
            bufLen += static_cast<int32_t>(sizeof(SMsgHead)) + bodyLen;
            return true;
        }
        // Another format adds nothing and still returns true, so it is not reported as a failure.
        if (format != SDATA_FORMAT_JSON && format != SDATA_FORMAT_CSV && format != SDATA_FORMAT_POC) {
            return true;
        }
        const int n = out.cfg.isOutputSimplify
                ? snprintf(pBuf + bufLen, kEncodeRoom, "{\"msgType\":0x%02X,\"msgData\":", item.msgHead.msgId)
                : snprintf(pBuf + bufLen, kEncodeRoom, "{\"msgType\":0x%02X,\"clRecvTime\":%d.%09d,"
                        "\"ioPickTime\":%d.%09d,\"msgData\":", item.msgHead.msgId, item.recvTimeSec,
                        item.recvTimeNsec, static_cast<int32_t>(pick.tv_sec), static_cast<int32_t>(pick.tv_nsec));
        bufLen += n;
        // An empty, failed or cut encoding stands as null, so every line stays one JSON object.
        const int32_t room = kEncodeRoom - n - 2;
        // The encoder takes the body length through msgSize and hands back the text length in it,
        // so it works on a copy of the head and the queue item stays unchanged.
        SMsgHead head = item.msgHead;
        head.msgSize = bodyLen;
        // The text is encoded straight into the output buffer behind the prefix, so a failed
        // attempt can be overwritten from the same position.
        const char *pText = PevJsonParser_EncodeRsp(&head, pBody, pBuf + bufLen, room, nullptr);
        if (pText == nullptr) {
            SLOG_ERROR("encode report message failure, ignore! msgFlag[%hhu], msgType[%hhu], msgSize[%d]",
                    item.msgHead.msgFlag, item.msgHead.msgId, bodyLen);
        }
        // A length equal to room is taken as cut too. The two bytes withheld from room are for the
        // closing brace and the newline.
        if (pText != nullptr && head.msgSize > 0 && head.msgSize < room) {
            bufLen += head.msgSize;
        } else {
            memcpy(pBuf + bufLen, "null", 4);
            bufLen += 4;
        }
        memcpy(pBuf + bufLen, "}\n", 2);
        bufLen += 2;
        return true;
    }
};

}  // namespace

extern "C" {

int32_t _PevAsyncApi_IoThreadMain(SAsyncContext *pAsyncContext) {
    if (!checkIoContext(kTexts, pAsyncContext, [] { return true; })) {
        return -1;
    }
    IoOutputs out(kTexts, pAsyncContext);
    // The hooks read this copy, so a setting changed while the thread runs does not alter their
    // record format midway.
    out.cfg = *SEndpoint_GetIoThreadCfg(pAsyncContext);
    const SRingBufHead *pHead = pAsyncContext->asyncQueue.pHead;
    PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_INFO, "@@@ Async I/O thread is running... { pid[%u], tid[%lld], CPUSET['%s'], "
            "maxQueueItem[%d], queueItemSize[%d], totalQueueSize[%lld], ioBufSize[%d], statsOutputPath[%s], "
            "dataOutputPath[%s], isOutputSimplify[%d] }", pev::endpoint::processId(), pev::endpoint::threadId(),
            pAsyncContext->contextCfg.ioThreadCpuset, static_cast<int32_t>(pHead->maxItem), pHead->maxDataSize,
            static_cast<long long>(pHead->dataAreaSize), kIoBufSize, out.cfg.statsOutputPath,
            out.cfg.dataOutputPath, out.cfg.isOutputSimplify);
    if (!out.openData(false) || !out.openStats(false) || !out.allocate(kIoBufRoom)) {
        return ioAborted(out);
    }
    // The nothrow form turns a lack of memory into a null to test, so this allocation throws
    // nothing out of a C function. The pointer keeps the statistics alive until the loop, whose
    // hooks refer to them, has returned.
    std::unique_ptr<PevLatencyStats> stats(new (std::nothrow) PevLatencyStats());
    if (!stats) {
        PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_ERROR, "malloc memory failure! bufSize[%d], error[%d - %s]",
                static_cast<int32_t>(sizeof(PevLatencyStats)), ENOMEM, NuvErrno_Strerror(ENOMEM));
        out.failed(ENOMEM);
        return ioAborted(out);
    }
    STimespec64 now;
    __SMsg_GetRealTime(&now);
    PevLatencyStats_ResetTotalLatencyStats(stats.get(), &now);
    PevLatencyStats_ResetSpanLatencyStats(stats.get(), &now);
    PevIoHooks hooks{out, *stats, {}, {}};
    // The item size must equal the one PevAsyncApi_CreateContextSimple2 gave the queue, or the
    // loop would misread the items.
    return runAsyncIoLoop<PevAsyncQueueItem, PEV_ASYNC_API_QUEUE_ITEM_SIZE, PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE>(
            pAsyncContext, out, hooks);
}

}  // extern "C"
