// The callback thread's hand-off: the communication thread's waiting put of 480-byte records
// into the context's queue and the callback body handing them to a handler, against a plain
// thread draining boost's single-producer queue with the same spin-then-wait policy, reading each
// record in place as the kit's handler does.
#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/general_endpoint/nuv_general_endpoint.h"

namespace {

constexpr int32_t kQueueSize = 4096;
constexpr int kHandoffSamples = 1000;
constexpr int kSpinCount = 1000;

// 480 bytes, the size of a queued report with its head.
struct Record {
    int64_t sentNs;
    int64_t counter;
    char body[464];
};
static_assert(sizeof(Record) == 480);

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the handler saw: the last counter taken, the hand-off samples, and the records that were
// not the next one (checked once, after the timed loop).
struct Ack {
    std::atomic<int64_t> taken{0};
    int64_t misses = 0;
    std::vector<int64_t> samples = std::vector<int64_t>(kHandoffSamples);

    void take(const Record &r) {
        const int64_t expected = taken.load(std::memory_order_relaxed);
        misses += r.counter != expected ? 1 : 0;
        samples[static_cast<size_t>(r.counter % kHandoffSamples)] = nowNs() - r.sentNs;
        taken.store(r.counter + 1, std::memory_order_release);
    }
    bool isInOrder(int64_t count) const {
        return misses == 0 && taken.load(std::memory_order_acquire) == count;
    }
    void waitFor(int64_t count) const {
        while (taken.load(std::memory_order_acquire) < count) {
            SRINGBUF_CPU_PAUSE();
        }
    }
    int64_t median() const {
        std::vector<int64_t> sorted = samples;
        std::nth_element(sorted.begin(), sorted.begin() + kHandoffSamples / 2, sorted.end());
        return sorted[kHandoffSamples / 2];
    }
};

Ack *gAck = nullptr;

int32_t ackRecord(SAsyncContext *, void *pData, int32_t) {
    gAck->take(*static_cast<const Record *>(pData));
    return 0;
}

// The kit: a context's queue, its callback body on a thread of its own.
class KitHandoff {
public:
    explicit KitHandoff(int32_t level) : ctx_(SEndpoint_CreateContext(0, 0, kQueueSize, sizeof(Record), 0)) {
        gAck = &ack;
        if (ctx_) {
            SEndpoint_SetAsyncCallbackBusyPollLevel(ctx_, level);
            body_ = std::thread([this] { __SEndpoint_AbstractCallbackThreadMain(ctx_, ackRecord); });
        }
    }
    ~KitHandoff() {
        if (ctx_) {
            pev::endpoint::raiseTerminateFlag(ctx_);
            body_.join();
            SEndpoint_ReleaseContext(ctx_);
        }
        gAck = nullptr;
    }
    bool ok() const { return ctx_ != nullptr; }
    void push(const Record &r) {
        SRingBufWrapper_PutOverwrite(&ctx_->asyncQueue, nullptr, &r, sizeof(r), nullptr,
                SRingBufWrapper_DeletableOverwriteChecker, nullptr);
    }

    Ack ack;

private:
    SAsyncContext *ctx_;
    std::thread body_;
};

// The peer: boost's queue, a consumer that spins kSpinCount pauses and then (level > 0) waits on
// a condition variable for at most level ms; the producer signals only when it waits.
class PeerHandoff {
public:
    explicit PeerHandoff(int32_t level) : level_(level) {
        consumer_ = std::thread([this] { drain(); });
    }
    ~PeerHandoff() {
        stop_.store(true, std::memory_order_release);
        wake();
        consumer_.join();
    }
    bool ok() const { return true; }
    void push(const Record &r) {
        while (!queue_.push(r)) {
            SRINGBUF_CPU_PAUSE();
        }
        if (waiting_.load(std::memory_order_seq_cst)) {
            wake();
        }
    }

    Ack ack;

private:
    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        cond_.notify_one();
    }
    // Each record is read where it lies in the queue, as the kit's handler reads its slot.
    void drain() {
        const auto take = [this](const Record &r) { ack.take(r); };
        while (!stop_.load(std::memory_order_acquire)) {
            if (queue_.consume_one(take)) {
                continue;
            }
            bool isReady = false;
            for (int i = 0; i < kSpinCount && !(isReady = queue_.read_available() > 0); ++i) {
                SRINGBUF_CPU_PAUSE();
            }
            if (isReady || level_ == 0) {
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            waiting_.store(true, std::memory_order_seq_cst);
            cond_.wait_for(lock, std::chrono::milliseconds(level_), [this] {
                return queue_.read_available() > 0 || stop_.load(std::memory_order_acquire);
            });
            waiting_.store(false, std::memory_order_relaxed);
        }
    }

    boost::lockfree::spsc_queue<Record, boost::lockfree::capacity<kQueueSize>> queue_;
    const int32_t level_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> waiting_{false};
    std::mutex mutex_;
    std::condition_variable cond_;
    std::thread consumer_;
};

// Median time from the producer's stamp to the handler, one record in flight at a time; each
// iteration reports the median of its samples.
template <typename Handoff>
void handoffLatency(benchmark::State &state) {
    Handoff h(static_cast<int32_t>(state.range(0)));
    if (!h.ok()) {
        state.SkipWithError("init failed");
        return;
    }
    Record r{};
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kHandoffSamples; ++i) {
            r.counter = counter++;
            r.sentNs = nowNs();
            h.push(r);
            h.ack.waitFor(counter);
        }
        state.SetIterationTime(static_cast<double>(h.ack.median()) * 1e-9);
    }
    if (!h.ack.isInOrder(counter)) {
        state.SkipWithError("the handler did not see every record in order");
    }
}

// A million records streamed; the time until the handler acknowledged the last.
template <typename Handoff>
void handoffThroughput(benchmark::State &state) {
    constexpr int64_t kRecords = 1000000;
    Handoff h(0);
    if (!h.ok()) {
        state.SkipWithError("init failed");
        return;
    }
    Record r{};
    int64_t counter = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kRecords; ++i) {
            r.counter = counter++;
            h.push(r);
        }
        h.ack.waitFor(counter);
    }
    if (!h.ack.isInOrder(counter)) {
        state.SkipWithError("the handler did not see every record in order");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK_TEMPLATE(handoffLatency, KitHandoff)->Name("callback hand-off median level 0/kit")->Arg(0)
        ->UseManualTime()->Iterations(50);
BENCHMARK_TEMPLATE(handoffLatency, PeerHandoff)->Name("callback hand-off median level 0/peer")->Arg(0)
        ->UseManualTime()->Iterations(50);
BENCHMARK_TEMPLATE(handoffLatency, KitHandoff)->Name("callback hand-off median level 50/kit")->Arg(50)
        ->UseManualTime()->Iterations(20);
BENCHMARK_TEMPLATE(handoffLatency, PeerHandoff)->Name("callback hand-off median level 50/peer")->Arg(50)
        ->UseManualTime()->Iterations(20);
BENCHMARK_TEMPLATE(handoffThroughput, KitHandoff)->Name("callback hand-off 1M records/kit")->UseRealTime()
        ->Iterations(3);
BENCHMARK_TEMPLATE(handoffThroughput, PeerHandoff)->Name("callback hand-off 1M records/peer")->UseRealTime()
        ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
