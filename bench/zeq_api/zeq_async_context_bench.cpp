// Creating and releasing a market-data context with the default queue (100,000 records, 131,072
// slots of 4,872 bytes) against the same with a queue of 1,000 records: what a context costs
// beyond its fixed part should not grow with the queue's reserved size, only with what is used.
#include <benchmark/benchmark.h>

#include "zeq_api/zeq_async_api.h"

namespace {

constexpr int32_t kDefaultQueue = -1;
constexpr int32_t kSmallQueue = 1000;

SAsyncContext *createContext(int32_t asyncQueueSize) {
    return ZeqAsyncApi_CreateContextSimple(nullptr, nullptr, asyncQueueSize);
}

void BM_CreateRelease(benchmark::State &state, int32_t asyncQueueSize, uint32_t expectSlots) {
    SAsyncContext *pCheck = createContext(asyncQueueSize);
    const bool isRight = pCheck && pCheck->asyncQueue.pHead && pCheck->asyncQueue.pHead->maxItem == expectSlots;
    ZeqAsyncApi_ReleaseContext(pCheck);
    if (!isRight) {
        state.SkipWithError("the context or its queue is not what was asked for");
        return;
    }
    for (auto _ : state) {
        SAsyncContext *ctx = createContext(asyncQueueSize);
        benchmark::DoNotOptimize(ctx);
        ZeqAsyncApi_ReleaseContext(ctx);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_CreateRelease, default_queue, kDefaultQueue, 131072u)
        ->Name("async_context_create_default/kit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateRelease, small_queue, kSmallQueue, 1024u)
        ->Name("async_context_create_default/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
