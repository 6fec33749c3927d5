// The local subscription list of the asynchronous market-data API: the multicast filter over a
// list of 4,000 stocks and 2,000 options, and a replace request of 4,000 stocks, against
// absl::flat_hash_set<int32_t> lookups and inserts; and the QueueOnly hand-off of 4,872-byte
// records to a callback thread (the waiting put and the handled mark) against
// boost::lockfree::spsc_queue, whose consumer also reads each record in place. Each row checks
// its result once outside the timed loop: the filter's verdicts, the list a replace leaves, the
// records the consumer saw.
#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "collection/ring_buf/ring_buf.h"
#include "collection/ring_buf/ring_buf_wrapper.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_internal.hpp"

#ifdef PEV_BENCH_WITH_ABSL
#include <absl/container/flat_hash_set.h>
#endif

namespace {

constexpr int32_t kStocks = 4000;
constexpr int32_t kOptions = 2000;
constexpr int32_t kFirstStock = 600000;
constexpr int32_t kFirstOption = 10000001;
constexpr int kMessages = 8192;

struct Message {
    SMsgHead head;
    std::array<char, 72> body;
};

// The id of message i: a listed security when its offset from the first id is below the count.
int32_t offsetOf(int i, bool isOption) {
    return (i * 7) % (2 * (isOption ? kOptions : kStocks));
}

// Level-1 stock and option snapshots, every other one of a listed security.
std::vector<Message> messageMix() {
    std::vector<Message> messages(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        Message &m = messages[i];
        const bool isOption = i % 3 == 0;
        const int32_t instrId = (isOption ? kFirstOption : kFirstStock) + offsetOf(i, isOption);
        m.head = {};
        m.head.msgId = isOption ? ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT : ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT;
        m.head.msgSize = static_cast<int32_t>(m.body.size());
        m.body.fill(0);
        m.body[0] = ZEQ_EXCH_SSE;
        m.body[1] = isOption ? 3 : 1;
        memcpy(&m.body[12], &instrId, sizeof(instrId));
    }
    return messages;
}

std::vector<ZeqMktDataRequestEntry> entries(bool withOptions) {
    std::vector<ZeqMktDataRequestEntry> list;
    for (int32_t i = 0; i < kStocks; ++i) {
        list.push_back({ZEQ_EXCH_SSE, 1, {}, kFirstStock + i});
    }
    for (int32_t i = 0; withOptions && i < kOptions; ++i) {
        list.push_back({ZEQ_EXCH_SSE, 3, {}, kFirstOption + i});
    }
    return list;
}

int32_t replace(ZeqSubscribeList *pList, const std::vector<ZeqMktDataRequestEntry> &list) {
    ZeqMktDataRequestReq req = {};
    req.subMode = ZEQ_SUB_MODE_SET;
    req.sseIndexFlag = req.szseStockFlag = req.szseIndexFlag = req.szseOptionFlag = 2;
    req.subSecurityCnt = static_cast<int32_t>(list.size());
    const SSocketChannelInfo channel = {};
    ZeqMktDataRequestRsp rsp;
    ZeqSubscribeResult result;
    return ZeqSubscribeHelper_DealSubscribeRequest(&channel, "bench", &req, list.data(), 0, pList, &rsp, &result);
}

std::unique_ptr<ZeqSubscribeList> newList() {
    auto list = std::make_unique<ZeqSubscribeList>();
    ZeqSubscribeList_ResetSubscribeInfo(list.get());
    list->versionNumber = ZEQ_API_APPL_VER_VALUE;
    return list;
}

// A filter lets through exactly the messages of listed securities, checked once before timing.
template <typename IsPassed>
bool filtersAsListed(benchmark::State &state, const std::vector<Message> &messages, IsPassed isPassed,
        bool withOptions = true) {
    for (int i = 0; i < kMessages; ++i) {
        const bool isOption = i % 3 == 0;
        if (isOption && !withOptions) {
            continue;
        }
        if (isPassed(messages[i]) != (offsetOf(i, isOption) < (isOption ? kOptions : kStocks))) {
            state.SkipWithError("the filter's verdict is not the list's");
            return false;
        }
    }
    return true;
}

void BM_Filter_Kit(benchmark::State &state) {
    auto list = newList();
    replace(list.get(), entries(true));
    const std::vector<Message> messages = messageMix();
    if (!filtersAsListed(state, messages, [&list](const Message &m) {
            return pev::zeq::async::isSubscribed(*list, m.head, m.body.data());
        })) {
        return;
    }
    size_t i = 0;
    int64_t passed = 0;
    for (auto _ : state) {
        const Message &m = messages[i++ & (kMessages - 1)];
        passed += pev::zeq::async::isSubscribed(*list, m.head, m.body.data()) ? 1 : 0;
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Filter_Kit)->Name("filter/kit");

void BM_Replace_Kit(benchmark::State &state) {
    auto list = newList();
    const std::vector<ZeqMktDataRequestEntry> stocks = entries(false);
    replace(list.get(), entries(true));
    if (replace(list.get(), stocks) < 0 || !filtersAsListed(state, messageMix(), [&list](const Message &m) {
            return pev::zeq::async::isSubscribed(*list, m.head, m.body.data());
        }, false)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(replace(list.get(), stocks));
    }
    state.SetItemsProcessed(state.iterations() * kStocks);
}
BENCHMARK(BM_Replace_Kit)->Name("replace_4000_stocks/kit");

#ifdef PEV_BENCH_WITH_ABSL
void BM_Filter_Peer(benchmark::State &state) {
    absl::flat_hash_set<int32_t> stocks;
    absl::flat_hash_set<int32_t> options;
    for (const ZeqMktDataRequestEntry &e : entries(true)) {
        (e.mdProductType == 3 ? options : stocks).insert(e.instrId);
    }
    const std::vector<Message> messages = messageMix();
    const auto isPassed = [&](const Message &m) {
        int32_t instrId;
        memcpy(&instrId, &m.body[12], sizeof(instrId));
        return (m.head.msgId == ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT ? options : stocks).contains(instrId);
    };
    if (!filtersAsListed(state, messages, isPassed)) {
        return;
    }
    size_t i = 0;
    int64_t passed = 0;
    for (auto _ : state) {
        passed += isPassed(messages[i++ & (kMessages - 1)]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Filter_Peer)->Name("filter/peer");

void BM_Replace_Peer(benchmark::State &state) {
    absl::flat_hash_set<int32_t> stocks;
    const std::vector<ZeqMktDataRequestEntry> list = entries(false);
    const auto fill = [&] {
        stocks.clear();
        for (const ZeqMktDataRequestEntry &e : list) {
            stocks.insert(e.instrId);
        }
    };
    fill();
    if (!filtersAsListed(state, messageMix(), [&stocks](const Message &m) {
            int32_t instrId;
            memcpy(&instrId, &m.body[12], sizeof(instrId));
            return stocks.contains(instrId);
        }, false)) {
        return;
    }
    for (auto _ : state) {
        fill();
        benchmark::DoNotOptimize(stocks.size());
    }
    state.SetItemsProcessed(state.iterations() * kStocks);
}
BENCHMARK(BM_Replace_Peer)->Name("replace_4000_stocks/peer");
#endif

constexpr int32_t kQueueItems = 1024;
constexpr int kHandoffBatch = 20000;
using Record = std::array<char, ZEQ_ASYNC_API_QUEUE_ITEM_SIZE>;

// Both sides put whole records numbered in their first bytes, and read each in place where it
// lies in the queue: the number and the last byte. The reader counts what it took and the
// records that were not the next one, checked once after the timed loop.
struct HandoffCheck {
    std::atomic<int64_t> taken{0};
    int64_t misses = 0;

    void read(const char *pData, int32_t len) {
        int64_t number;
        memcpy(&number, pData, sizeof(number));
        const int64_t expected = taken.load(std::memory_order_relaxed);
        misses += number != expected || len != ZEQ_ASYNC_API_QUEUE_ITEM_SIZE || pData[len - 1] != 'x' ? 1 : 0;
        taken.store(expected + 1, std::memory_order_release);
    }
    void waitFor(int64_t count) const {
        while (taken.load(std::memory_order_acquire) < count) {
            SRINGBUF_CPU_PAUSE();
        }
    }
    void report(benchmark::State &state, int64_t put) const {
        if (misses != 0 || taken.load() != put) {
            state.SkipWithError("the reader did not see every record in order");
        }
        state.SetItemsProcessed(put);
    }
};

std::unique_ptr<Record> newRecord() {
    auto record = std::make_unique<Record>();
    record->fill('x');
    return record;
}

void numberRecord(Record &record, int64_t number) {
    memcpy(record.data(), &number, sizeof(number));
}

// The waiting put of the QueueOnly loops and the callback thread's walk that marks each record.
void BM_Handoff_Kit(benchmark::State &state) {
    SRingBuf queue = {};
    SRingBuf_DynamicInit(&queue, kQueueItems, ZEQ_ASYNC_API_QUEUE_ITEM_SIZE);
    auto record = newRecord();
    std::atomic<bool> isDone{false};
    HandoffCheck check;
    std::thread consumer([&] {
        int64_t cursor = -1;
        while (!isDone.load(std::memory_order_relaxed)) {
            void *pData = nullptr;
            int32_t len = 0;
            if (SRingBufWrapper_Next(&queue, &cursor, &pData, &len) > 0) {
                check.read(static_cast<const char *>(pData), len);
                SRingBufWrapper_SetRecordDeletable(&queue, pData);
            } else {
                SRINGBUF_CPU_PAUSE();
            }
        }
    });
    int64_t put = 0;
    for (auto _ : state) {
        for (int i = 0; i < kHandoffBatch; ++i) {
            numberRecord(*record, put++);
            SRingBufWrapper_PutOverwrite(&queue, nullptr, record->data(), ZEQ_ASYNC_API_QUEUE_ITEM_SIZE, nullptr,
                    SRingBufWrapper_DeletableOverwriteChecker, nullptr);
        }
        check.waitFor(put);
    }
    isDone = true;
    consumer.join();
    SRingBuf_Release(&queue);
    check.report(state, put);
}
BENCHMARK(BM_Handoff_Kit)->Name("handoff_4872_bytes/kit")->UseRealTime();

// boost's queue, its reader taking each record in place (consume_one) rather than a popped copy.
void BM_Handoff_Peer(benchmark::State &state) {
    auto queue = std::make_unique<boost::lockfree::spsc_queue<Record, boost::lockfree::capacity<kQueueItems>>>();
    auto record = newRecord();
    std::atomic<bool> isDone{false};
    HandoffCheck check;
    std::thread consumer([&] {
        const auto readInPlace = [&check](const Record &r) { check.read(r.data(), static_cast<int32_t>(r.size())); };
        while (!isDone.load(std::memory_order_relaxed)) {
            if (!queue->consume_one(readInPlace)) {
                SRINGBUF_CPU_PAUSE();
            }
        }
    });
    int64_t put = 0;
    for (auto _ : state) {
        for (int i = 0; i < kHandoffBatch; ++i) {
            numberRecord(*record, put++);
            while (!queue->push(*record)) {
                SRINGBUF_CPU_PAUSE();
            }
        }
        check.waitFor(put);
    }
    isDone = true;
    consumer.join();
    check.report(state, put);
}
BENCHMARK(BM_Handoff_Peer)->Name("handoff_4872_bytes/peer")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
