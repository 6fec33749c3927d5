// Messages per second that the market-data output thread writes to the null device, from a queue
// of level-1 snapshots filled beforehand, against one write of the same pre-encoded output (the
// physical limit): as CSV lines and as raw frames.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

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

// The output the thread makes of the queue, made once: then written with one call per round.
std::string preEncoded(int32_t format) {
    ZeqAsyncQueueItem item = snapshotItem();
    std::string one;
    if (format == SDATA_FORMAT_BINARY) {
        one.assign(reinterpret_cast<const char *>(&item.msgHead), sizeof(SMsgHead) + item.msgHead.msgSize);
    } else {
        char line[8192];
        const int n = snprintf(line, sizeof(line), "0x%02X,%d%09d,", item.msgHead.msgId, item.recvTimeSec,
                item.recvTimeNsec);
        ZeqCsvParser_EncodeRsp(&item.msgHead, item.msgBody, line + n, static_cast<int32_t>(sizeof(line)) - n, nullptr);
        one.assign(line, static_cast<size_t>(n + item.msgHead.msgSize));
        one += '\n';
    }
    std::string all;
    all.reserve(one.size() * kMessages);
    for (int32_t i = 0; i < kMessages; ++i) {
        all += one;
    }
    return all;
}

void BM_OneWrite(benchmark::State &state, int32_t format) {
    const std::string output = preEncoded(format);
    const int fd = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, output.data(), output.size()));
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kMessages);
}

}  // namespace

BENCHMARK_CAPTURE(BM_IoThread, csv, SDATA_FORMAT_CSV)->Name("zeq_async_io_csv/kit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneWrite, csv, SDATA_FORMAT_CSV)->Name("zeq_async_io_csv/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IoThread, binary, SDATA_FORMAT_BINARY)->Name("zeq_async_io_binary/kit")
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneWrite, binary, SDATA_FORMAT_BINARY)->Name("zeq_async_io_binary/peer")
        ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
