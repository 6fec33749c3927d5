// Messages per second that the market-data output thread writes to the null device, from a queue
// of level-1 snapshots filled beforehand, against a plain loop doing the same work: each record
// encoded with the same codec into a 64 KiB buffer written out whenever it fills; as CSV lines
// and as raw frames. Both sides read a queue filled afresh for each round (50,000 records of
// 4,872 bytes do not stay in cache), so neither walks memory the other finds cold.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"

namespace {

constexpr int32_t kMessages = 50000;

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

int32_t ignore(SSessionInfo *, SMsgHead *, void *, void *) {
    return 0;
}

SAsyncContext *filledContext(int32_t format) {
    ZeqAsyncApiContextParams params = {};
    params.asyncQueueSize = kMessages;
    params.isHugepageAble = 0;
    SAsyncContext *ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "tcp://127.0.0.1:1");
    cfg.addrList[0].hostNum = 1;
    ZeqAsyncApi_AddChannel(ctx, "md", &cfg, nullptr, ignore, nullptr, nullptr, nullptr, nullptr, nullptr);
    ZeqAsyncApi_SetIoThreadCfg(ctx, 1, 0, format, "/dev/null", "");
    static const ZeqAsyncQueueItem item = snapshotItem();
    for (int32_t i = 0; i < kMessages; ++i) {
        SRingBufWrapper_PutOverwrite(&ctx->asyncQueue, nullptr, &item,
                ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE + item.msgHead.msgSize, nullptr, nullptr, nullptr);
    }
    return ctx;
}

void BM_IoThread(benchmark::State &state, int32_t format) {
    for (auto _ : state) {
        state.PauseTiming();
        SAsyncContext *ctx = filledContext(format);
        state.ResumeTiming();
        // Not started: the thread takes what is queued and ends once the queue runs dry.
        benchmark::DoNotOptimize(_ZeqAsyncApi_IoThreadMain(ctx));
        state.PauseTiming();
        ZeqAsyncApi_ReleaseContext(ctx);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// One record as the output thread writes it: its frame, or its CSV line.
size_t encodeOne(const ZeqAsyncQueueItem &item, int32_t format, char *pOut, size_t room) {
    if (format == SDATA_FORMAT_BINARY) {
        const size_t size = sizeof(SMsgHead) + static_cast<size_t>(item.msgHead.msgSize);
        if (size > room) {
            return 0;
        }
        memcpy(pOut, &item.msgHead, size);
        return size;
    }
    const int n = snprintf(pOut, room, "0x%02X,%d%09d,", item.msgHead.msgId, item.recvTimeSec, item.recvTimeNsec);
    SMsgHead head = item.msgHead;
    if (n < 0 || !ZeqCsvParser_EncodeRsp(&head, item.msgBody, pOut + n, static_cast<int32_t>(room) - n - 1, nullptr)) {
        return 0;
    }
    const size_t len = static_cast<size_t>(n + head.msgSize);
    pOut[len] = '\n';
    return len + 1;
}

void BM_PlainLoop(benchmark::State &state, int32_t format) {
    const int fd = open("/dev/null", O_WRONLY);
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        // A queue filled afresh each round, as the kit's side gets one.
        state.PauseTiming();
        const std::vector<ZeqAsyncQueueItem> queue(kMessages, snapshotItem());
        state.ResumeTiming();
        size_t used = 0;
        for (const ZeqAsyncQueueItem &item : queue) {
            if (buffer.size() - used < 8192) {
                benchmark::DoNotOptimize(write(fd, buffer.data(), used));
                used = 0;
            }
            used += encodeOne(item, format, buffer.data() + used, buffer.size() - used);
        }
        benchmark::DoNotOptimize(write(fd, buffer.data(), used));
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
