// Messages per second that the market-data output thread writes to the null device, from a queue
// of level-1 snapshots filled beforehand, against a plain loop doing the same work: each record
// read in place from a queue filled the same way, written as a CSV line or a raw frame with the
// kit's own line encoder into a buffer of the same size, written out at the same fill mark. Both
// sides read a queue filled afresh for each round (50,000 slots of 4,872 bytes do not stay in
// cache), so neither walks memory the other finds cold; the difference is the thread's own
// reading, counting and hand-off.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_temp.hpp"
#include "codec/zeq_md_line.hpp"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"

namespace {

constexpr int32_t kMessages = 50000;
// The output thread's buffer: written out once this much is in it.
constexpr size_t kFlushMark = 2097152;

// The queued record: a level-1 snapshot as the simulator sends it.
ZeqAsyncQueueItem snapshotItem() {
    ZeqAsyncQueueItem item = {};
    const ZeqL1Snapshot snap = pev_test::mdSimSnapshot(1, 1, 600000, 7);
    item.msgHead.msgId = ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT;
    item.msgHead.msgSize = static_cast<int32_t>(sizeof(snap));
    memcpy(item.msgBody, &snap, sizeof(snap));
    item.recvTimeSec = 1797480000;
    return item;
}

// Head and body only, as the communication thread puts a message.
void fillQueue(SRingBuf *pQueue) {
    static const ZeqAsyncQueueItem item = snapshotItem();
    for (int32_t i = 0; i < kMessages; ++i) {
        SRingBufWrapper_PutOverwrite(pQueue, nullptr, &item, ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE + item.msgHead.msgSize,
                nullptr, nullptr, nullptr);
    }
}

int32_t ignore(SSessionInfo *, SMsgHead *, void *, void *) {
    return 0;
}

SAsyncContext *filledContext(int32_t format, const char *pPath) {
    ZeqAsyncApiContextParams params = {};
    params.asyncQueueSize = kMessages;
    params.isHugepageAble = 0;
    SAsyncContext *ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "tcp://127.0.0.1:1");
    cfg.addrList[0].hostNum = 1;
    ZeqAsyncApi_AddChannel(ctx, "md", &cfg, nullptr, ignore, nullptr, nullptr, nullptr, nullptr, nullptr);
    ZeqAsyncApi_SetIoThreadCfg(ctx, 1, 0, format, pPath, "");
    fillQueue(&ctx->asyncQueue);
    return ctx;
}

// The peer: the records read in place, one after the other, each appended by the kit's encoder.
class PlainLoop {
public:
    explicit PlainLoop(int32_t format) : format_(format), buffer_(kFlushMark + ZEQ_MD_LINE_MAX_TEXT + 8192) {
        SRingBuf_DynamicInit(&queue_, kMessages, ZEQ_ASYNC_API_QUEUE_ITEM_SIZE);
        fillQueue(&queue_);
    }
    ~PlainLoop() { SRingBuf_Release(&queue_); }
    PlainLoop(const PlainLoop &) = delete;
    PlainLoop &operator=(const PlainLoop &) = delete;

    // Every record; fnWrite(data, length) takes each full buffer and the rest.
    template <class Write>
    void run(Write &&fnWrite) {
        size_t used = 0;
        int32_t pocLineNo = 0;
        for (int64_t s = 1; s <= kMessages; ++s) {
            const auto *pItem = reinterpret_cast<const ZeqAsyncQueueItem *>(
                    _SRingBuf_GetItemData(_SRingBuf_GetItem(&queue_, s)));
            const ZeqTimespec32 recvTime = {pItem->recvTimeSec, pItem->recvTimeNsec};
            used += static_cast<size_t>(ZeqMdLine_Append(buffer_.data() + used, format_, 0, pItem->msgHead,
                    pItem->msgBody, recvTime, nullptr, &pocLineNo).length);
            if (used >= kFlushMark) {
                fnWrite(buffer_.data(), used);
                used = 0;
            }
        }
        fnWrite(buffer_.data(), used);
    }

private:
    int32_t format_;
    SRingBuf queue_ = {};
    std::vector<char> buffer_;
};

// The kit's output, without the CSV column lines at its head, against the peer's: the same bytes.
bool isSameOutput(int32_t format) {
    const std::string path = pev_bench::tempPath("zeq_async_io", ".out");
    SAsyncContext *ctx = filledContext(format, path.c_str());
    _ZeqAsyncApi_IoThreadMain(ctx);
    ZeqAsyncApi_ReleaseContext(ctx);
    std::ifstream in(path, std::ios::binary);
    std::string kit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
    while (format == SDATA_FORMAT_CSV && !kit.empty() && kit[0] == '#') {
        kit.erase(0, kit.find('\n') + 1);
    }
    std::string peer;
    PlainLoop(format).run([&](const char *p, size_t n) { peer.append(p, n); });
    return !peer.empty() && kit == peer;
}

void BM_IoThread(benchmark::State &state, int32_t format) {
    if (!isSameOutput(format)) {
        state.SkipWithError("the output thread and the plain loop wrote different bytes");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        SAsyncContext *ctx = filledContext(format, "/dev/null");
        state.ResumeTiming();
        // Not started: the thread takes what is queued and ends once the queue runs dry.
        benchmark::DoNotOptimize(_ZeqAsyncApi_IoThreadMain(ctx));
        state.PauseTiming();
        ZeqAsyncApi_ReleaseContext(ctx);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_PlainLoop(benchmark::State &state, int32_t format) {
    const int fd = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        state.PauseTiming();
        {
            PlainLoop loop(format);
            state.ResumeTiming();
            loop.run([&](const char *p, size_t n) { benchmark::DoNotOptimize(write(fd, p, n)); });
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kMessages);
}

}  // namespace

BENCHMARK_CAPTURE(BM_IoThread, csv, SDATA_FORMAT_CSV)->Name("zeq_async_io_csv/kit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, csv, SDATA_FORMAT_CSV)->Name("zeq_async_io_csv/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IoThread, binary, SDATA_FORMAT_BINARY)->Name("zeq_async_io_binary/kit")
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainLoop, binary, SDATA_FORMAT_BINARY)->Name("zeq_async_io_binary/peer")
        ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
