// The market-data context's output thread: follows the queue as a silent reader and records every
// message as JSON, CSV, raw frames or acceptance-test lines, with latency statistics, pick-latency
// blocks and, for multicast channels, a packet-loss table.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_latency_stats_helper.h"
#include "codec/zeq_md_line.hpp"
#include "log/nuv_log_time.hpp"
#include "pev_api/api_async_io_thread.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_udp_stats.hpp"
#include "zeq_api/zeq_async_api_channel.h"

// The packet-loss walk's callback (a ZeqAsyncApi_ForeachChannel function): one entry of the table
// per channel; -34 once the table holds 32.
extern "C" int32_t _ZeqAsyncApi_CalcPacketLossRatio(SAsyncChannel *pAsyncChannel, void *pParams);

namespace {

using namespace pev::asyncio;

// The allocated buffer is larger than kIoBufSize by this margin, while the thread's start line
// reports kIoBufSize alone.
constexpr int32_t kIoBufRoom = kIoBufSize + 16704;
// The loop keeps kEncodeRoom and one record free behind the buffered text before each line.
static_assert(kEncodeRoom + ZEQ_ASYNC_API_QUEUE_ITEM_SIZE >= ZEQ_MD_LINE_MAX_TEXT, "room of one line");
// Highest message type left out of the simplified output: type 6 is skipped, 0x0A is written.
// isWritten and writeCsvHead both test against it, so that column lines and data lines cover the
// same types.
constexpr uint8_t kSimplifyMaxType = 6;
constexpr int32_t kMaxLossEntries = 32;
// Holds a full table: a channel line takes about 91 bytes with counts of up to nine digits, so 32
// of them need about 2.9 KB besides the head and foot. Raising kMaxLossEntries means checking this
// size too.
constexpr size_t kLossTextSize = 8192;

void setLastError(int32_t err) {
    pev::zeqSetLastError(err);
}

// The wording the shared output code uses for this API. The placeholders have to match the
// arguments that code supplies, in number, type and order.
const IoTexts kTexts = {"_ZeqAsyncApi_IoThreadMain", "open mkdata output file failed! file[%s], error[%d - %s]",
        "write mkdata file failed! bufferedSize[%d], ioLen[%d], error[%d - %s]", setLastError};

// The message types whose CSV columns head a CSV data output, in this order; the last, the
// subscription's answer, only where its lines are written (not in the simplified output).
constexpr uint8_t kCsvHeadTypes[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x14, 0x15, 0x16, 0x17, 0x1C, 0x18, 0x19, 0x1A,
        ZEQ_MSGTYPE_MARKET_DATA_REQUEST};

// The packet accounting of the multicast channels, one entry per channel in channel order.
struct PktLossEntry {
    // Equal to the entry's index in the table.
    int32_t entryNo;
    int32_t port;
    int64_t captured;
    int64_t lossed;
    double lossRatio;
};

// _ZeqAsyncApi_CalcPacketLossRatio adds to the count and the totals, so each walk needs a zeroed
// table; reusing one would count the channels twice.
struct PktLossTable {
    int32_t count;
    int64_t totalCaptured;
    int64_t totalLossed;
    double totalLossRatio;
    PktLossEntry entries[kMaxLossEntries];
};

// A negative format, such as -1, means that none was configured and selects CSV; zero and above
// are taken as they are.
int32_t formatOf(const SAsyncIoThreadCfg &cfg) {
    return cfg.dataOutputFormat < 0 ? SDATA_FORMAT_CSV : cfg.dataOutputFormat;
}

// The market-data side of the thread.
struct ZeqIoHooks {
    ZeqIoHooks(IoOutputs &o, ZeqLatencyStats &latencyStats, SAsyncContext *pContext, bool udp, int32_t dataFormat)
            : out(o), stats(latencyStats), pAsyncContext(pContext), isUdp(udp), format(dataFormat) {}

    // Both references are borrowed. _ZeqAsyncApi_IoThreadMain creates the outputs and the
    // statistics before the hooks, so they are destroyed after them.
    IoOutputs &out;
    ZeqLatencyStats &stats;
    SAsyncContext *pAsyncContext;
    bool isUdp;
    int32_t format;
    int32_t pocLineNo = 0;
    // The line number as it stood before the latest append, kept for dropAppended.
    int32_t pocLineNoBefore = 0;
    // Every counted message goes into both blocks. The span starts afresh in closeSpan, while the
    // total runs on until writeTotal prints it.
    PickLatency span;
    PickLatency total;
    PktLossTable lastLoss = {};
    // One flag for each value an 8-bit message type can have, so the type indexes the array
    // directly.
    bool isEncodeFailureLogged[256] = {};

    void closeSpan(const STimespec64 &t) {
        ZeqLatencyStats_ResetSpanLatencyStats(&stats, &t);
        ZeqLatencyStats_OutputSpanStatsList(&stats, &t, out.statsFp, 0);
        outputAsyncQueueStats(span, out.statsFp, false);
        // From the second span on, max starts at an explicit 0; the first span keeps the starting
        // value PickLatency gives itself.
        span = PickLatency{};
        span.max = 0;
    }
    void writeTotal(const STimespec64 &t) {
        ZeqLatencyStats_OutputTotalStatsList(&stats, &t, out.statsFp, 0);
        outputAsyncQueueStats(total, out.statsFp, true);
    }

    // Prints the loss table only if its totals moved since the previous span. With 500 captured
    // and 2 lost both times nothing is written; 510 and 2 gives a new table. TCP contexts have no
    // such table.
    void afterSpan() {
        if (!isUdp) {
            return;
        }
        // Built from zero each time, because the sessions' counters are running totals and not
        // differences.
        PktLossTable table = {};
        ZeqAsyncApi_ForeachChannel(pAsyncContext, _ZeqAsyncApi_CalcPacketLossRatio, &table);
        if (table.totalCaptured != lastLoss.totalCaptured || table.totalLossed != lastLoss.totalLossed) {
            outputPacketLoss(table);
        }
        lastLoss = table;
    }

    // Unlike afterSpan it prints without comparing, so the closing figures of a multicast context
    // appear even if nothing changed since the last span.
    void atEnd() {
        if (isUdp) {
            PktLossTable table = {};
            ZeqAsyncApi_ForeachChannel(pAsyncContext, _ZeqAsyncApi_CalcPacketLossRatio, &table);
            outputPacketLoss(table);
        }
    }

    // The same minimum that count tests before it lets the analysis read a body.
    int32_t countedBodyLength(const ZeqAsyncQueueItem &item) const {
        return ZeqLatencyStats_LeastBodyLength(item.msgHead.msgId);
    }

    void count(const ZeqAsyncQueueItem &item, int32_t bodyLen, const STimespec64 &pick) {
        // The analysis reads fixed fields of the body: a shorter body is not analysed.
        if (bodyLen >= ZeqLatencyStats_LeastBodyLength(item.msgHead.msgId)) {
            const ZeqTimespec32 recvTime = {item.recvTimeSec, item.recvTimeNsec};
            ZeqLatencyStats_AnalyseMktMsg(&stats, item.msgBody, item.msgHead.msgId, &recvTime);
        }
        // Microseconds between receipt and pick-up; the nanosecond part may be negative and is
        // balanced by the seconds. Received at 10 s 999,999,000 ns and picked at 11 s 1,500 ns:
        // 1,000,000 - 999,997.5 = 2.5. This is counted even for a body too short to be analysed.
        const double latency = static_cast<double>(pick.tv_sec - item.recvTimeSec) * 1000000.0
                + static_cast<double>(pick.tv_nsec - item.recvTimeNsec) / 1000.0;
        span.addAbsolute(latency);
        total.addAbsolute(latency);
    }

    bool isWritten(const ZeqAsyncQueueItem &item) const {
        return !out.cfg.isOutputSimplify || item.msgHead.msgId > kSimplifyMaxType;
    }

    // Encodes one message behind the buffered text and advances bufLen by the length of the line.
    // It returns true for a refused message as well, which is how an unknown type leaves the
    // recording running.
    bool append(const ZeqAsyncQueueItem &item, const char *pBody, int32_t bodyLen, const STimespec64 &pick) {
        // The head is copied because the encoder must see the length passed in, while the queue
        // item is shared and stays unchanged.
        SMsgHead head = item.msgHead;
        head.msgSize = bodyLen;
        const ZeqTimespec32 recvTime = {item.recvTimeSec, item.recvTimeNsec};
        const ZeqTimespec32 pickTime = {static_cast<int32_t>(pick.tv_sec), static_cast<int32_t>(pick.tv_nsec)};
        // Has to be saved before the encoder runs, since that receives the address of pocLineNo
        // and may advance it.
        pocLineNoBefore = pocLineNo;
        const ZeqMdLine line = ZeqMdLine_Append(out.pBuf + out.bufLen, format, out.cfg.isOutputSimplify, head,
                pBody, recvTime, &pickTime, &pocLineNo);
        // Once per message type: a stream of a type no encoder knows must neither end the
        // recording nor flood the log.
        if (line.isRefused && !isEncodeFailureLogged[head.msgId]) {
            isEncodeFailureLogged[head.msgId] = true;
            PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_ERROR, "encode mkdata failure! msgFlag[%hhu], msgType[%hhu], "
                    "msgSize[%d]", head.msgFlag, head.msgId, bodyLen);
        }
        out.bufLen += line.length;
        return true;
    }

    // Takes back the latest append: the caller supplies the earlier buffer length, the line number
    // comes from pocLineNoBefore. Only one earlier number is kept, so two appends cannot be undone
    // in a row.
    void dropAppended(int32_t bufLen) {
        out.bufLen = bufLen;
        pocLineNo = pocLineNoBefore;
    }

    // Builds the whole table in one local text and then hands it over in a single call, to the
    // statistics file or, without one, to the log.
    void outputPacketLoss(const PktLossTable &table) {
        char text[kLossTextSize];
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        const pev::log::CivilTime ct = pev::log::toUtc8(static_cast<int64_t>(ts.tv_sec));
        char when[64];
        // The last field is milliseconds, cut and not rounded: 45,678,901 ns prints as 045.
        snprintf(when, sizeof(when), "%d%02d%02d-%02d:%02d:%02d.%03d", ct.year, ct.month, ct.day, ct.hour, ct.minute,
                ct.second, static_cast<int>(ts.tv_nsec / 1000000));
        size_t len = 0;
        // snprintf returns the length the full text would have had, so the sum is capped at the
        // last byte. At 8100, a piece of 200 gives 8191 and not 8300; the next call then has one
        // byte left and writes only the terminator. A negative result adds nothing.
        auto add = [&](int n) {
            if (n > 0) {
                len = std::min(len + static_cast<size_t>(n), sizeof(text) - 1);
            }
        };
        add(snprintf(text, sizeof(text), "\n#===============================================================================\n"
                "#------ PktLoss [(%02d) %s] totalCaptured[%lld], totalLossed[%lld], totalLossRatio[%.2f%%]\n", 0, when,
                static_cast<long long>(table.totalCaptured), static_cast<long long>(table.totalLossed),
                table.totalLossRatio));
        for (int32_t i = 0; i < table.count; ++i) {
            const PktLossEntry &e = table.entries[i];
            add(snprintf(text + len, sizeof(text) - len, "#[%04d]         >>>     captured[ %-9lld],    lossed[ "
                    "%-9lld], lossRatio[ %7.2f%% ]\n", e.port, static_cast<long long>(e.captured),
                    static_cast<long long>(e.lossed), e.lossRatio));
        }
        add(snprintf(text + len, sizeof(text) - len,
                "#===============================================================================\n\n"));
        if (out.statsFp) {
            fputs(text, out.statsFp);
        } else {
            PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_INFO, "%s", text);
        }
    }
};

// The first channel names the context's kind: TCP or multicast market data.
bool isMarketDataContext(SAsyncContext *pAsyncContext) {
    using namespace pev::endpoint;
    const SAsyncChannel *pFirst = channelAt(pAsyncContext, 0);
    // A channel without a configuration counts as type 0.
    const int32_t type = pFirst->pChannelCfg ? pFirst->pChannelCfg->channelType : 0;
    if (type == ZEQ_CHANNEL_TYPE_TCP || type == ZEQ_CHANNEL_TYPE_UDP) {
        return true;
    }
    PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_ERROR, "Invalid channel type! pAsyncContext[%p], channelCount[%d], "
            "channelIndex[%d], channelTag[%s], channelType[%d]", static_cast<void *>(pAsyncContext),
            channelCountOf(pAsyncContext), 0, pFirst->pChannelCfg ? pFirst->pChannelCfg->channelTag : "", type);
    return false;
}

// The column lines at the head of a CSV data output, one write each.
bool writeCsvHead(IoOutputs &out) {
    char fields[kEncodeRoom];
    // The 64 extra bytes hold what is put around the columns: "#0x0A, clRecvTime, " is 19
    // characters and the line break one more, so a full field list still fits.
    char line[kEncodeRoom + 64];
    for (const uint8_t type : kCsvHeadTypes) {
        if (out.cfg.isOutputSimplify && type <= kSimplifyMaxType) {
            continue;
        }
        // A type without column names still gets its line, with an empty list after the prefix.
        if (ZeqCsvParser_GetRspFields(type, fields, sizeof(fields)) <= 0) {
            fields[0] = '\0';
        }
        // The simplified lines go without the receive-time column, so their head leaves out
        // clRecvTime.
        const int n = out.cfg.isOutputSimplify ? snprintf(line, sizeof(line), "#0x%02X, %s\n", type, fields)
                                               : snprintf(line, sizeof(line), "#0x%02X, clRecvTime, %s\n", type, fields);
        const int32_t len = n < 0 ? 0 : n >= static_cast<int>(sizeof(line)) ? static_cast<int32_t>(sizeof(line)) - 1 : n;
        int32_t last = 0;
        if (!out.writeAll(line, len, &last)) {
            // A negative result means the write itself failed and errno tells why; otherwise the
            // output stopped short without an error code, and EIO stands in.
            const int err = last < 0 ? errno : EIO;
            PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_ERROR, "write file failure! fd[%d], ret[%d], error[%d - %s]", out.dataFd,
                    last, err, NuvErrno_Strerror(err));
            pev::zeqSetLastError(err);
            // Only a descriptor opened by this side is closed. Resetting both fields afterwards
            // keeps the caller's ioAborted from using or closing the old number again.
            if (out.isDataOwned) {
                close(out.dataFd);
            }
            out.dataFd = -1;
            out.isDataOwned = false;
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int32_t _ZeqAsyncApi_CalcPacketLossRatio(SAsyncChannel *pAsyncChannel, void *pParams) {
    auto *pTable = static_cast<PktLossTable *>(pParams);
    // Refused before anything is added, so a 33rd channel is missing from the totals as well as
    // from the entries.
    if (pTable->count >= kMaxLossEntries) {
        return -ERANGE;
    }
    const SSessionInfo *pSession = pAsyncChannel->pSessionInfo;
    PktLossEntry &e = pTable->entries[pTable->count];
    e.entryNo = pTable->count;
    e.port = pSession->channelInfo.remotePort;
    e.captured = static_cast<int64_t>(pSession->totalInMsgCount);
    // Duplicated or restarted sequences never make a loss negative.
    const pev::ZeqUdpLoss loss = pev::zeqUdpLoss(pSession->firstInMsgSeq, pSession->lastInMsgSeq, e.captured);
    e.lossed = loss.loss;
    e.lossRatio = loss.lossRatio;
    pTable->totalLossed = pev::zeqUdpAddCount(pTable->totalLossed, loss.loss);
    pTable->totalCaptured = pev::zeqUdpAddCount(pTable->totalCaptured, e.captured);
    // The ratio is worked out anew from the sums so far, not averaged over the channels, so a busy
    // channel weighs more than a quiet one. Without any loss it keeps the table's initial 0.
    if (pTable->totalLossed > 0) {
        pTable->totalLossRatio = pev::zeqUdpLossRatio(pTable->totalLossed, pTable->totalCaptured);
    }
    // Raised last, because the entry above was chosen by the old count.
    ++pTable->count;
    return 0;
}

// Runs in a fixed order: check the context, open the outputs, prepare the statistics, write the
// CSV head, enter the loop. A refused context returns -1 before any output exists; each later
// failure leaves through ioAborted, which is given the outputs.
int32_t _ZeqAsyncApi_IoThreadMain(SAsyncContext *pAsyncContext) {
    if (!checkIoContext(kTexts, pAsyncContext, [&] { return isMarketDataContext(pAsyncContext); })) {
        return -1;
    }
    IoOutputs out(kTexts, pAsyncContext);
    out.cfg = *SEndpoint_GetIoThreadCfg(pAsyncContext);
    // Channel 0 decides for the whole context, and its configuration is read only after the
    // context check has passed.
    const bool isUdp = pev::endpoint::channelAt(pAsyncContext, 0)->pChannelCfg->channelType == ZEQ_CHANNEL_TYPE_UDP;
    const SRingBufHead *pHead = pAsyncContext->asyncQueue.pHead;
    PEV_ASYNC_IO_LOG(kTexts, SLOG_LEVEL_INFO, "@@@ Async I/O thread is running... { pid[%u], tid[%lld], CPUSET['%s'], "
            "isUdpChannel[%d], maxQueueItem[%d], queueItemSize[%d], totalQueueSize[%lld], ioBufSize[%d], "
            "statsOutputPath[%s], dataOutputPath[%s], isOutputSimplify[%d] }", pev::endpoint::processId(),
            pev::endpoint::threadId(), pAsyncContext->contextCfg.ioThreadCpuset, isUdp ? 1 : 0,
            static_cast<int32_t>(pHead->maxItem), pHead->maxDataSize, static_cast<long long>(pHead->dataAreaSize),
            kIoBufSize, out.cfg.statsOutputPath, out.cfg.dataOutputPath, out.cfg.isOutputSimplify);
    const int32_t format = formatOf(out.cfg);
    if (!out.openData(false) || !out.openStats(false) || !out.allocate(kIoBufRoom)) {
        return ioAborted(out);
    }
    // The block comes from calloc, so it starts zeroed and needs free as its deleter instead of
    // delete.
    std::unique_ptr<ZeqLatencyStats, void (*)(ZeqLatencyStats *)> stats(
            static_cast<ZeqLatencyStats *>(calloc(1, sizeof(ZeqLatencyStats))), [](ZeqLatencyStats *p) { free(p); });
    if (!stats) {
        out.failed(ENOMEM);
        return ioAborted(out);
    }
    STimespec64 now;
    __SMsg_GetRealTime(&now);
    // Total and first span start from the same instant, so both cover the same messages until the
    // first span closes.
    ZeqLatencyStats_ResetTotalLatencyStats(stats.get(), &now);
    ZeqLatencyStats_ResetSpanLatencyStats(stats.get(), &now);
    // Written before the loop starts, so that the column lines precede the data. A negative
    // descriptor means there is no data output.
    if (out.dataFd >= 0 && format == SDATA_FORMAT_CSV && !writeCsvHead(out)) {
        return ioAborted(out);
    }
    auto hooks = std::make_unique<ZeqIoHooks>(out, *stats, pAsyncContext, isUdp, format);
    return runAsyncIoLoop<ZeqAsyncQueueItem, ZEQ_ASYNC_API_QUEUE_ITEM_SIZE, ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE>(
            pAsyncContext, out, *hooks);
}

}  // extern "C"
