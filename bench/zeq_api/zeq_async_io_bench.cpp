// Messages per second that the market-data output thread writes to the null device, from a queue
// filled beforehand, against one write of the same frames (the physical limit). Raw frames until
// this build has the text encoders.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_channel.h"

namespace {

constexpr int32_t kMessages = 50000;
constexpr int32_t kBodySize = 200;

int32_t ignore(SSessionInfo *, SMsgHead *, void *, void *) {
    return 0;
}

SAsyncContext *filledContext() {
    ZeqAsyncApiContextParams params = {};
    params.asyncQueueSize = kMessages;
    params.isHugepageAble = 0;
    SAsyncContext *ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "tcp://127.0.0.1:1");
    cfg.addrList[0].hostNum = 1;
    ZeqAsyncApi_AddChannel(ctx, "md", &cfg, nullptr, ignore, nullptr, nullptr, nullptr, nullptr, nullptr);
    ZeqAsyncApi_SetIoThreadCfg(ctx, 1, 0, SDATA_FORMAT_BINARY, "/dev/null", "");
    ZeqAsyncQueueItem item = {};
    item.msgHead.msgId = ZEQ_MSGTYPE_L2_TRADE;
    item.msgHead.msgSize = kBodySize;
    for (int32_t i = 0; i < kMessages; ++i) {
        SRingBufWrapper_PutOverwrite(&ctx->asyncQueue, nullptr, &item, ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE + kBodySize,
                nullptr, nullptr, nullptr);
    }
    return ctx;
}

void BM_IoThread(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        SAsyncContext *ctx = filledContext();
        state.ResumeTiming();
        // Not started: the thread takes what is queued and ends once the queue runs dry.
        benchmark::DoNotOptimize(_ZeqAsyncApi_IoThreadMain(ctx));
        state.PauseTiming();
        ZeqAsyncApi_ReleaseContext(ctx);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_OneWrite(benchmark::State &state) {
    const std::string frames(static_cast<size_t>(kMessages) * (sizeof(SMsgHead) + kBodySize), 'x');
    const int fd = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, frames.data(), frames.size()));
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kMessages);
}

}  // namespace

BENCHMARK(BM_IoThread)->Name("zeq_async_io_binary/kit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWrite)->Name("zeq_async_io_binary/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
