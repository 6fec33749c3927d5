// Insert, find and an ordered walk on the kit's three ordered maps (red-black tree, skip list,
// T-tree) with 8- and 520-byte binary keys and 8 bytes of data, against std::map and, when
// Debian's libabsl-dev is installed, absl::btree_map holding the same keys and data. Both sides
// insert the same keys in the same order, keep the same 8-byte value, order keys the same way
// (bytewise, as unsigned bytes) and probe in the same order; each row checks its result once
// outside the timed loop.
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

template <size_t N>
using Key = std::array<unsigned char, N>;

// The peers' order, the kit's bytewise one: the first 8 bytes as one big-endian number (what the
// kit's comparator does inline for 8-byte keys), then the remaining bytes as memcmp orders them.
template <size_t N>
struct ByteOrder {
    bool operator()(const Key<N> &a, const Key<N> &b) const {
        uint64_t x;
        uint64_t y;
        memcpy(&x, a.data(), sizeof(x));
        memcpy(&y, b.data(), sizeof(y));
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
        if constexpr (N > sizeof(uint64_t)) {
            if (x == y) {
                return memcmp(a.data() + sizeof(x), b.data() + sizeof(y), N - sizeof(x)) < 0;
            }
        }
        return x < y;
    }
};

// Distinct keys of N bytes in random order; the first 8 bytes decide the order, big-endian.
template <size_t N>
std::vector<Key<N>> makeKeys(size_t count) {
    std::mt19937_64 rng(42);
    std::vector<Key<N>> keys(count);
    for (size_t i = 0; i < count; ++i) {
        keys[i].fill('k');
        const uint64_t v = (static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull) | 1;
        for (int b = 0; b < 8; ++b) {
            keys[i][static_cast<size_t>(b)] = static_cast<unsigned char>(v >> (56 - 8 * b));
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
    size_t size() const { return SRbtree_GetLength(&h); }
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
    SkipList(uint32_t capacity, int32_t keySize) {
        SSkipList_DynamicInit(&h, capacity, 20, keySize, 8);
        SSkipList_SetUnique(&h, 1);
    }
    ~SkipList() { SSkipList_Release(&h); }
    int32_t insert(const void *k, const uint64_t &v) { return SSkipList_Insert(&h, k, &v, sizeof(v)); }
    const void *find(const void *k) {
        SSkipListIterator it{};
        return SSkipList_Find(&h, k, &it) == 0 ? it.pData : nullptr;
    }
    void clear() { SSkipList_Clear(&h); }
    size_t size() const { return SSkipList_GetLength(&h); }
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
    size_t size() const { return STtree_GetLength(&h); }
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

// The value a find gave: the kit's data pointer or the peer's mapped value.
uint64_t valueAt(const void *pData) {
    uint64_t v;
    memcpy(&v, pData, sizeof(v));
    return v;
}

// What a walk adds up: the low byte of every value.
uint64_t expectedWalkSum() {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < kEntries; ++i) {
        sum += static_cast<unsigned char>(i);
    }
    return sum;
}

// The peer behind the face of the kit maps.
template <typename Map>
struct Peer {
    Map map;
    Peer(uint32_t, int32_t) {}
    template <size_t N>
    int32_t insert(const Key<N> &k, const uint64_t &v) {
        return map.emplace(k, v).second ? 0 : -17;
    }
    template <size_t N>
    const uint64_t *find(const Key<N> &k) const {
        const auto it = map.find(k);
        return it != map.end() ? &it->second : nullptr;
    }
    void clear() { map.clear(); }
    size_t size() const { return map.size(); }
    uint64_t walk() const {
        uint64_t sum = 0;
        for (const auto &[k, v] : map) {
            sum += static_cast<unsigned char>(v);
        }
        return sum;
    }
};

// The kit maps take the key's bytes, the peers the key itself.
template <typename Side, size_t N>
decltype(auto) keyArg(const Key<N> &k) {
    if constexpr (requires(Side s) { s.map; }) {
        return (k);
    } else {
        return static_cast<const void *>(k.data());
    }
}

// A side filled with every key in order, value i for the i-th key.
template <typename Side, size_t N>
bool fill(Side &side, const std::vector<Key<N>> &keys) {
    for (uint64_t i = 0; i < keys.size(); ++i) {
        if (side.insert(keyArg<Side>(keys[i]), i) != 0) {
            return false;
        }
    }
    return side.size() == keys.size();
}

// One iteration empties the map and inserts every key, so both sides do the same work.
template <typename Side, size_t N>
void runInsert(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Side side(kEntries, static_cast<int32_t>(N));
    for (auto _ : state) {
        side.clear();
        for (uint64_t i = 0; i < kEntries; ++i) {
            benchmark::DoNotOptimize(side.insert(keyArg<Side>(keys[i]), i));
        }
    }
    if (side.size() != kEntries) {
        state.SkipWithError("inserted count differs");
    }
    perEntry(state, kEntries);
}

template <typename Side, size_t N>
void runFind(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Side side(kEntries, static_cast<int32_t>(N));
    if (!fill(side, keys)) {
        state.SkipWithError("fill failed");
        return;
    }
    auto probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    // Every probe hits and finds the value stored with its key.
    for (uint64_t i = 0; i < kEntries; ++i) {
        const auto *pFound = side.find(keyArg<Side>(keys[i]));
        if (!pFound || valueAt(pFound) != i) {
            state.SkipWithError("find missed");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(side.find(keyArg<Side>(probes[i])));
        i = i + 1 == kEntries ? 0 : i + 1;
    }
}

template <typename Side, size_t N>
void runWalk(benchmark::State &state) {
    const auto keys = makeKeys<N>(kEntries);
    Side side(kEntries, static_cast<int32_t>(N));
    if (!fill(side, keys) || side.walk() != expectedWalkSum()) {
        state.SkipWithError("walk differs");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(side.walk());
    }
    perEntry(state, kEntries);
}

template <size_t N>
using StdMap = Peer<std::map<Key<N>, uint64_t, ByteOrder<N>>>;
#ifdef PEV_BENCH_WITH_ABSL
template <size_t N>
using AbslMap = Peer<absl::btree_map<Key<N>, uint64_t, ByteOrder<N>>>;
#endif

// The insert, find and walk rows of one kit map and key size against one peer.
template <typename Kit, typename PeerMap, size_t N>
void registerRows(const std::string &map, const std::string &peer) {
    const std::string tag = map + "_" + std::to_string(N) + "B_vs_" + peer;
    benchmark::RegisterBenchmark(("omap_insert_" + tag + "/kit").c_str(), runInsert<Kit, N>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("omap_insert_" + tag + "/peer").c_str(), runInsert<PeerMap, N>)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("omap_find_" + tag + "/kit").c_str(), runFind<Kit, N>);
    benchmark::RegisterBenchmark(("omap_find_" + tag + "/peer").c_str(), runFind<PeerMap, N>);
    benchmark::RegisterBenchmark(("omap_walk_" + tag + "/kit").c_str(), runWalk<Kit, N>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("omap_walk_" + tag + "/peer").c_str(), runWalk<PeerMap, N>)->Unit(benchmark::kMicrosecond);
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
