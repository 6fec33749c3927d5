// The ring queue against boost's single-producer queue (one writer, one reader: throughput,
// median hand-off latency, and the cost per record in one thread), against a mutex and
// condition-variable queue (four writers) and against boost's lock-free queue (one, two and
// four writers).
#include <benchmark/benchmark.h>
#include <boost/lockfree/queue.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "collection/ring_buf/ring_buf.h"

namespace {

constexpr int32_t kQueueSize = 4096;
constexpr int kHandoffSamples = 1000;
constexpr int kPerWriter = 10000;

// 64 bytes, as a small market-data message with its receive time.
struct Record {
    int64_t sentNs;
    int64_t counter;
    char body[48];
};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
}

class KitQueue {
public:
    explicit KitQueue(bool concurrentWriters) {
        SRingBufCfg cfg{};
        cfg.isUnsyncWrite = !concurrentWriters;
        cfg.isUnsyncRead = 1;
        cfg.maxItem = kQueueSize;
        cfg.maxDataSize = sizeof(Record);
        cfg.blockingWaitNsec = SRINGBUF_DEFAULT_WAIT_NSEC;
        ok_ = SRingBuf_DynamicInit2(&queue_, &cfg) == 0;
    }
    ~KitQueue() { SRingBuf_Release(&queue_); }
    bool ok() const { return ok_; }
    void push(const Record &r) { queue_.fnPut(&queue_, &r, sizeof(r)); }
    void pop(Record *r) { queue_.fnPoll(&queue_, r, sizeof(*r)); }

private:
    SRingBuf queue_{};
    bool ok_ = false;
};

struct KitSingleWriter : KitQueue {
    KitSingleWriter() : KitQueue(false) {}
};

struct KitManyWriters : KitQueue {
    KitManyWriters() : KitQueue(true) {}
};

class BoostQueue {
public:
    bool ok() const { return true; }
    void push(const Record &r) {
        while (!queue_.push(r)) {
            SRINGBUF_CPU_PAUSE();
        }
    }
    void pop(Record *r) {
        while (!queue_.pop(*r)) {
            SRINGBUF_CPU_PAUSE();
        }
    }

private:
    boost::lockfree::spsc_queue<Record, boost::lockfree::capacity<kQueueSize>> queue_;
};

// boost's lock-free queue for any number of writers and readers.
class BoostMpmcQueue {
public:
    bool ok() const { return true; }
    void push(const Record &r) {
        while (!queue_.push(r)) {
            SRINGBUF_CPU_PAUSE();
        }
    }
    void pop(Record *r) {
        while (!queue_.pop(*r)) {
            SRINGBUF_CPU_PAUSE();
        }
    }

private:
    boost::lockfree::queue<Record, boost::lockfree::capacity<kQueueSize - 1>> queue_;
};

class LockedQueue {
public:
    bool ok() const { return true; }
    void push(const Record &r) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [this] { return items_.size() < kQueueSize; });
        items_.push_back(r);
        lock.unlock();
        notEmpty_.notify_one();
    }
    void pop(Record *r) {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [this] { return !items_.empty(); });
        *r = items_.front();
        items_.pop_front();
        lock.unlock();
        notFull_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    std::deque<Record> items_;
};

template <typename Queue>
bool isReady(benchmark::State &state, const Queue &queue) {
    if (!queue.ok()) {
        state.SkipWithError("queue init failed");
    }
    return queue.ok();
}

// One record per iteration from this thread to a reader thread; the reader stops at counter -1.
template <typename Queue>
void spscThroughput(benchmark::State &state) {
    Queue queue;
    if (!isReady(state, queue)) {
        return;
    }
    std::thread reader([&queue] {
        Record r{};
        do {
            queue.pop(&r);
            benchmark::DoNotOptimize(r.body[0]);
        } while (r.counter >= 0);
    });
    Record r{};
    int64_t counter = 0;
    for (auto _ : state) {
        r.counter = counter++;
        queue.push(r);
    }
    r.counter = -1;
    queue.push(r);
    reader.join();
    state.SetItemsProcessed(state.iterations());
}

// Median time from a put to the reader holding the record, one record in flight at a time.
// Each iteration reports the median of its samples as its time, so the count is fixed: the
// framework would otherwise run iterations until the medians add up to its minimum time.
template <typename Queue>
void spscHandoff(benchmark::State &state) {
    Queue queue;
    if (!isReady(state, queue)) {
        return;
    }
    std::atomic<int64_t> taken{0};
    std::vector<int64_t> samples(kHandoffSamples);
    std::thread reader([&] {
        Record r{};
        for (;;) {
            queue.pop(&r);
            if (r.counter < 0) {
                break;
            }
            samples[static_cast<size_t>(r.counter % kHandoffSamples)] = nowNs() - r.sentNs;
            taken.store(r.counter + 1, std::memory_order_release);
        }
    });
    Record r{};
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kHandoffSamples; ++i) {
            r.counter = counter++;
            r.sentNs = nowNs();
            queue.push(r);
            while (taken.load(std::memory_order_acquire) != counter) {
                SRINGBUF_CPU_PAUSE();
            }
        }
        std::vector<int64_t> sorted = samples;
        std::nth_element(sorted.begin(), sorted.begin() + kHandoffSamples / 2, sorted.end());
        state.SetIterationTime(static_cast<double>(sorted[kHandoffSamples / 2]) * 1e-9);
    }
    r.counter = -1;
    queue.push(r);
    reader.join();
}

// Put and poll in one thread: what a record costs the queue's code, without the cache-line
// transfers between cores that dominate (and, with the cores' placement, scatter) the rows above.
template <typename Queue>
void putPollOneThread(benchmark::State &state) {
    Queue queue;
    if (!isReady(state, queue)) {
        return;
    }
    Record in{};
    Record out{};
    int64_t counter = 0;
    for (auto _ : state) {
        in.counter = counter++;
        queue.push(in);
        queue.pop(&out);
        benchmark::DoNotOptimize(out);
    }
}

// Writers (the argument) and one reader; one iteration moves writers × kPerWriter records.
template <typename Queue>
void manyWriters(benchmark::State &state) {
    Queue queue;
    if (!isReady(state, queue)) {
        return;
    }
    const auto writerCount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> writers;
        for (int w = 0; w < writerCount; ++w) {
            writers.emplace_back([&queue, w] {
                Record r{};
                for (int i = 0; i < kPerWriter; ++i) {
                    r.counter = static_cast<int64_t>(w) * kPerWriter + i;
                    queue.push(r);
                }
            });
        }
        Record r{};
        for (int i = 0; i < writerCount * kPerWriter; ++i) {
            queue.pop(&r);
        }
        for (auto &t : writers) {
            t.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * writerCount * kPerWriter);
}

BENCHMARK_TEMPLATE(spscThroughput, KitSingleWriter)->Name("ringbuf spsc put+poll 64B/kit")->UseRealTime();
BENCHMARK_TEMPLATE(spscThroughput, BoostQueue)->Name("ringbuf spsc put+poll 64B/peer")->UseRealTime();
BENCHMARK_TEMPLATE(spscHandoff, KitSingleWriter)->Name("ringbuf spsc median hand-off/kit")->UseManualTime()->Iterations(200);
BENCHMARK_TEMPLATE(spscHandoff, BoostQueue)->Name("ringbuf spsc median hand-off/peer")->UseManualTime()->Iterations(200);
BENCHMARK_TEMPLATE(putPollOneThread, KitSingleWriter)->Name("ringbuf put+poll 64B one thread/kit");
BENCHMARK_TEMPLATE(putPollOneThread, BoostQueue)->Name("ringbuf put+poll 64B one thread/peer");
BENCHMARK_TEMPLATE(manyWriters, KitManyWriters)->Name("ringbuf 4 writers 40000 records/kit")->Arg(4)->UseRealTime();
BENCHMARK_TEMPLATE(manyWriters, LockedQueue)->Name("ringbuf 4 writers 40000 records/peer")->Arg(4)->UseRealTime();
// The same against boost's lock-free queue, per writer count: the kit's rows should stay flat.
BENCHMARK_TEMPLATE(manyWriters, KitManyWriters)->Name("ringbuf 1 writer vs boost queue/kit")->Arg(1)->UseRealTime();
BENCHMARK_TEMPLATE(manyWriters, BoostMpmcQueue)->Name("ringbuf 1 writer vs boost queue/peer")->Arg(1)->UseRealTime();
BENCHMARK_TEMPLATE(manyWriters, KitManyWriters)->Name("ringbuf 2 writers vs boost queue/kit")->Arg(2)->UseRealTime();
BENCHMARK_TEMPLATE(manyWriters, BoostMpmcQueue)->Name("ringbuf 2 writers vs boost queue/peer")->Arg(2)->UseRealTime();
BENCHMARK_TEMPLATE(manyWriters, KitManyWriters)->Name("ringbuf 4 writers vs boost queue/kit")->Arg(4)->UseRealTime();
BENCHMARK_TEMPLATE(manyWriters, BoostMpmcQueue)->Name("ringbuf 4 writers vs boost queue/peer")->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
