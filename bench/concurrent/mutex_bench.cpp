#include "concurrent/nuv_mutex.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

// Uncontended lock and unlock: the cost every logger build and ring-queue wait pays.
void lockUnlockKit(benchmark::State &state) {
    SMutex mutex;
    if (SMutex_Init(&mutex, 0, SMUTEX_TYPE_ERRORCHECK) != 0) {
        state.SkipWithError("priority-inheriting mutexes are refused here");
        return;
    }
    for (auto _ : state) {
        if (__SMutex_pthread_mutex_lock(&mutex.mutex) == 0) {
            pthread_mutex_unlock(&mutex.mutex);
        }
    }
    SMutex_Destroy(&mutex);
}
BENCHMARK(lockUnlockKit)->Name("mutex lock+unlock/kit");

void lockUnlockPeer(benchmark::State &state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(lockUnlockPeer)->Name("mutex lock+unlock/peer");

}  // namespace

BENCHMARK_MAIN();
