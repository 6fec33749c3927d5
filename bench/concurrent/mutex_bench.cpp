#include "concurrent/nuv_mutex.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

#include <mutex>

namespace {

// Uncontended lock and unlock: the cost every logger build and ring-queue wait pays. The kit's
// mutex survives its owner's death, lends the owner a waiter's priority and refuses a second
// lock by its owner; the peer is a pthread mutex with the same three properties, locked and
// unlocked with plain calls. std::mutex has none of them: it is the floor.
void lockUnlockKit(benchmark::State &state) {
    SMutex mutex;
    if (SMutex_Init(&mutex, 0, SMUTEX_TYPE_ERRORCHECK) != 0) {
        state.SkipWithError("priority-inheriting mutexes are refused here");
        return;
    }
    if (__SMutex_pthread_mutex_lock(&mutex.mutex) != 0 || pthread_mutex_unlock(&mutex.mutex) != 0) {
        state.SkipWithError("the kit's mutex does not lock");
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
BENCHMARK(lockUnlockKit)->Name("mutex lock+unlock_vs_floor/kit");

void lockUnlockPeer(benchmark::State &state) {
    pthread_mutexattr_t attr;
    pthread_mutex_t mutex;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    const int ret = pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (ret != 0) {
        state.SkipWithError("priority-inheriting mutexes are refused here");
        return;
    }
    if (pthread_mutex_lock(&mutex) != 0 || pthread_mutex_unlock(&mutex) != 0) {
        state.SkipWithError("the peer's mutex does not lock");
        return;
    }
    for (auto _ : state) {
        if (pthread_mutex_lock(&mutex) == 0) {
            pthread_mutex_unlock(&mutex);
        }
    }
    pthread_mutex_destroy(&mutex);
}
BENCHMARK(lockUnlockPeer)->Name("mutex lock+unlock/peer");

void lockUnlockFloor(benchmark::State &state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(lockUnlockFloor)->Name("mutex lock+unlock_vs_floor/peer");

}  // namespace

BENCHMARK_MAIN();
