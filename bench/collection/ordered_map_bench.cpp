// Insert, find and an ordered walk on the kit's three ordered maps (red-black tree, skip list,
// T-tree) with 8- and 520-byte binary keys and 8 bytes of data, against std::map and, when
// Debian's libabsl-dev is installed, absl::btree_map holding the same keys and data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef PEV_BENCH_WITH_ABSL
#include <absl/container/btree_map.h>
#endif

#include "collection/nuv_rbtree_map.h"
#include "collection/nuv_skip_list.h"
#include "collection/nuv_ttree_map.h"

namespace {

constexpr uint32_t kEntries = 20000;

// Distinct keys of N bytes in random order; the first 8 bytes decide the order, big-endian.
template <size_t N>
std::vector<std::array<char, N>> makeKeys(size_t count) {
    std::mt19937_64 rng(42);
    std::vector<std::array<char, N>> keys(count);
    for (size_t i = 0; i < count; ++i) {
        keys[i].fill('k');
        const uint64_t v = (static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull) | 1;
        for (int b = 0; b < 8; ++b) {
            keys[i][static_cast<size_t>(b)] = static_cast<char>(v >> (56 - 8 * b));
        }
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// The kit maps behind one face: heap forms sized for the workload, unique keys.
struct Rbtree {
    SRbtree h{};
    Rbtree(uint32_t capacity, int32_t keySize) { SRbtree_DynamicInit(&h, capacity, keySize, 8); }
    ~Rbtree() { SRbtree_Release(&h); }
    int32_t insert(const void *k, const uint64_t &v) { return SRbtree_Insert(&h, k, &v, sizeof(v)); }
    const void *find(const void *k) {
        SRbtreeIterator it{};
        return SRbtree_Find(&h, k, &it) == 0 ? it.pData : nullptr;
    }
    void clear() { SRbtree_Clear(&h); }
    uint64_t walk() {
        uint64_t sum = 0;
        SRbtreeIterator it{};
        while (SRbtree_Iterate(&h, &it) == 0) {
            sum += *static_cast<const unsigned char *>(it.pData);
        }
        return sum;
    }
};

struct SkipList {
    SSkipList h{};
    SkipList(uint32_t capacity, int32_t keySize) { SSkipList_DynamicInit(&h, capacity, 20, keySize, 8); }
    ~SkipList() { SSkipList_Release(&h); }
    int32_t insert(const void *k, const uint64_t &v) { return SSkipList_Insert(&h, k, &v, sizeof(v)); }
    const void *find(const void *k) {
        SSkipListIterator it{};
        return SSkipList_Find(&h, k, &it) == 0 ? it.pData : nullptr;
    }
    void clear() { SSkipList_Clear(&h); }
    uint64_t walk() {
        uint64_t sum = 0;
        SSkipListIterator it{};
        while (SSkipList_Iterate(&h, &it) == 0) {
            sum += *static_cast<const unsigned char *>(it.pData);
        }
        return sum;
    }
};

struct Ttree {
    STtree h{};
    Ttree(uint32_t capacity, int32_t keySize) { STtree_DynamicInit(&h, capacity, keySize, 8); }
    ~Ttree() { STtree_Release(&h); }
    int32_t insert(const void *k, const uint64_t &v) { return STtree_Insert(&h, k, &v, sizeof(v)); }
    const void *find(const void *k) {
        STtreeIterator it{};
        return STtree_Find(&h, k, &it) == 0 ? it.pData : nullptr;
    }
    void clear() { STtree_Clear(&h); }
    uint64_t walk() {
        uint64_t sum = 0;
        STtreeIterator it{};
        while (STtree_Iterate(&h, &it) == 0) {
            sum += *static_cast<const unsigned char *>(it.pData);
        }
        return sum;
    }
};

void perEntry(benchmark::State &state, size_t n) {
    state.counters["per_entry_ns"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration empties the map and inserts every key, so both sides do the same work.
template <typename Kit, size_t N>
void kitInsert(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Kit kit(kEntries, static_cast<int32_t>(N));
    for (auto _ : state) {
        kit.clear();
        for (uint64_t i = 0; i < kEntries; ++i) {
            if (kit.insert(keys[i].data(), i) != 0) {
                state.SkipWithError("insert failed");
                return;
            }
        }
    }
    perEntry(state, kEntries);
}

template <typename Map, size_t N>
void peerInsert(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Map map;
    for (auto _ : state) {
        map.clear();
        for (uint64_t i = 0; i < kEntries; ++i) {
            benchmark::DoNotOptimize(map.emplace(keys[i], i));
        }
    }
    perEntry(state, kEntries);
}

template <typename Kit, size_t N>
void kitFind(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Kit kit(kEntries, static_cast<int32_t>(N));
    for (uint64_t i = 0; i < kEntries; ++i) {
        kit.insert(keys[i].data(), i);
    }
    auto probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kit.find(probes[i].data()));
        i = i + 1 == kEntries ? 0 : i + 1;
    }
}

template <typename Map, size_t N>
void peerFind(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Map map;
    for (uint64_t i = 0; i < kEntries; ++i) {
        map.emplace(keys[i], i);
    }
    auto probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(probes[i]);
        benchmark::DoNotOptimize(it);
        i = i + 1 == kEntries ? 0 : i + 1;
    }
}

template <typename Kit, size_t N>
void kitWalk(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Kit kit(kEntries, static_cast<int32_t>(N));
    for (uint64_t i = 0; i < kEntries; ++i) {
        kit.insert(keys[i].data(), i);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(kit.walk());
    }
    perEntry(state, kEntries);
}

template <typename Map, size_t N>
void peerWalk(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Map map;
    for (uint64_t i = 0; i < kEntries; ++i) {
        map.emplace(keys[i], i);
    }
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto &[k, v] : map) {
            sum += static_cast<unsigned char>(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    perEntry(state, kEntries);
}

template <size_t N>
using StdMap = std::map<std::array<char, N>, uint64_t>;
#ifdef PEV_BENCH_WITH_ABSL
template <size_t N>
using AbslMap = absl::btree_map<std::array<char, N>, uint64_t>;
#endif

// The insert, find and walk rows of one kit map and key size against one peer.
template <typename Kit, typename Peer, size_t N>
void registerRows(const std::string &map, const std::string &peer) {
    const std::string tag = map + "_" + std::to_string(N) + "B_vs_" + peer;
    benchmark::RegisterBenchmark(("omap_insert_" + tag + "/kit").c_str(), kitInsert<Kit, N>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("omap_insert_" + tag + "/peer").c_str(), peerInsert<Peer, N>)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("omap_find_" + tag + "/kit").c_str(), kitFind<Kit, N>);
    benchmark::RegisterBenchmark(("omap_find_" + tag + "/peer").c_str(), peerFind<Peer, N>);
    benchmark::RegisterBenchmark(("omap_walk_" + tag + "/kit").c_str(), kitWalk<Kit, N>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("omap_walk_" + tag + "/peer").c_str(), peerWalk<Peer, N>)->Unit(benchmark::kMicrosecond);
}

template <typename Kit>
void registerMap(const std::string &name) {
    registerRows<Kit, StdMap<8>, 8>(name, "std");
    registerRows<Kit, StdMap<520>, 520>(name, "std");
#ifdef PEV_BENCH_WITH_ABSL
    registerRows<Kit, AbslMap<8>, 8>(name, "absl");
    registerRows<Kit, AbslMap<520>, 520>(name, "absl");
#endif
}

}  // namespace

int main(int argc, char **argv) {
    srandom(1);
    registerMap<Rbtree>("rbtree");
    registerMap<SkipList>("skiplist");
    registerMap<Ttree>("ttree");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
