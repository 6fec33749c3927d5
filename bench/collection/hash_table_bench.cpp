// Find and insert on the kit's hash table at 50% and 85% of its nodes, with 8- and 32-byte text
// keys, against std::unordered_map and absl::flat_hash_map holding the same keys; and the hash
// functions against plain loops computing the same values. Every row checks once, before timing,
// that its finds hit with the stored value, its inserts all land, its hashes agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#ifdef PEV_BENCH_WITH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include "bench_main.hpp"
#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "collection/hash_table.h"

namespace {

constexpr uint32_t kCapacity = 100000;

void *copyText(void *pDst, const void *pSrc, int32_t len) {
    return memcpy(pDst, pSrc, static_cast<size_t>(len));
}

// Distinct keys of exactly keySize characters: 8 hex digits of the index, then random letters.
std::vector<std::string> makeKeys(size_t count, size_t keySize) {
    std::mt19937 rng(42);
    std::vector<std::string> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char head[16];
        snprintf(head, sizeof(head), "%08x", static_cast<unsigned>(i * 2654435761u));
        std::string k(head, 8);
        while (k.size() < keySize) {
            k.push_back(static_cast<char>('a' + rng() % 26));
        }
        keys.push_back(std::move(k));
    }
    return keys;
}

// A static kit table in heap areas, with text keys as the configuration table uses them.
class KitTable {
public:
    explicit KitTable(int32_t maxKeySize, uint32_t capacity = kCapacity) {
        maxTableSize_ = capacity + capacity / 4 + 400;
        nodes_.resize(maxTableSize_);
        keys_.resize(static_cast<size_t>(maxTableSize_) * static_cast<size_t>(maxKeySize));
        data_.resize(static_cast<size_t>(maxTableSize_) * sizeof(uint64_t));
        SHash_Initialize(&htab_, capacity, maxTableSize_, maxKeySize, sizeof(uint64_t), nodes_.data(),
                static_cast<int64_t>(nodes_.size() * sizeof(SHashNode)), keys_.data(), static_cast<int64_t>(keys_.size()),
                data_.data(), static_cast<int64_t>(data_.size()));
        SHash_SetHashFunction(&htab_, SHashFunc_String, SComparator_String, copyText, SPrinter_String);
    }
    SHashTable *get() { return &htab_; }
    // Entries at the given share of the nodes (0.85 means the static table's threshold).
    size_t entriesAt(double load) const {
        const SHashTableInfo &info = *htab_.pHtabInfo;
        return load >= 0.85 ? info.fullTableSize : static_cast<size_t>(info.tableSize * load);
    }

private:
    uint32_t maxTableSize_ = 0;
    std::vector<SHashNode> nodes_;
    std::vector<char> keys_;
    std::vector<char> data_;
    SHashTable htab_{};
};

struct Shape {
    size_t keySize;
    double load;
    uint32_t capacity = kCapacity;
};

template <typename Map>
void fillMap(Map &map, const std::vector<std::string> &keys, size_t n) {
    map.clear();
    map.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        map.emplace(keys[i], i);
    }
}

// The keys of one row: as many as the kit table holds at the row's load.
struct Workload {
    size_t n;
    std::vector<std::string> keys;
};

Workload workloadFor(const KitTable &table, Shape shape) {
    const size_t n = table.entriesAt(shape.load);
    return {n, makeKeys(n, shape.keySize)};
}

std::vector<std::string> shuffledPrefix(const std::vector<std::string> &keys, size_t n) {
    std::vector<std::string> probes(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(n));
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    return probes;
}

void kitFind(benchmark::State &state, Shape shape) {
    KitTable table(static_cast<int32_t>(shape.keySize), shape.capacity);
    const auto [n, keys] = workloadFor(table, shape);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t v = i;
        SHash_Insert(table.get(), keys[i].c_str(), &v, sizeof(v));
    }
    const auto probes = shuffledPrefix(keys, n);
    for (size_t k = 0; k < n; ++k) {
        void *pData = nullptr;
        int32_t dataLen = 0;
        uint64_t v = 0;
        if (SHash_Find(table.get(), keys[k].c_str(), &pData, &dataLen) != 0 || dataLen != sizeof(v)
                || (memcpy(&v, pData, sizeof(v)), v != k)) {
            state.SkipWithError("a key the kit's table holds is not found with its value");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        void *pData = nullptr;
        int32_t dataLen = 0;
        benchmark::DoNotOptimize(SHash_Find(table.get(), probes[i].c_str(), &pData, &dataLen));
        benchmark::DoNotOptimize(pData);
        i = i + 1 == n ? 0 : i + 1;
    }
}

// A map that can be looked up by a string_view, for the peer given C texts.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view lhs, std::string_view rhs) const { return lhs == rhs; }
};
using StdTextMap = std::unordered_map<std::string, uint64_t, TextHash, TextEqual>;

// kCText: the peer is handed the NUL-terminated texts the kit is given, so it measures each key's
// length as the kit must, instead of reading the length a std::string keeps.
template <typename Map, bool kCText = false>
void peerFind(benchmark::State &state, Shape shape) {
    const auto [n, keys] = workloadFor(KitTable(static_cast<int32_t>(shape.keySize), shape.capacity), shape);
    Map map;
    fillMap(map, keys, n);
    for (size_t k = 0; k < n; ++k) {
        const auto it = map.find(keys[k]);
        if (it == map.end() || it->second != k) {
            state.SkipWithError("a key the peer map holds is not found with its value");
            return;
        }
    }
    const auto probes = shuffledPrefix(keys, n);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.end();
        if constexpr (kCText) {
            const char *pText = probes[i].c_str();
            benchmark::DoNotOptimize(pText);
            it = map.find(std::string_view(pText));
        } else {
            it = map.find(probes[i]);
        }
        benchmark::DoNotOptimize(it);
        i = i + 1 == n ? 0 : i + 1;
    }
}


void reportPerInsert(benchmark::State &state, size_t n) {
    state.counters["per_insert_ns"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration empties the container and inserts every key, so both sides do the same work;
// the time is reported per insert.
void kitInsert(benchmark::State &state, Shape shape) {
    KitTable table(static_cast<int32_t>(shape.keySize));
    const auto [n, keys] = workloadFor(table, shape);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t v = i;
        if (SHash_Insert(table.get(), keys[i].c_str(), &v, sizeof(v)) != 0) {
            state.SkipWithError("an insert into the kit's table fails");
            return;
        }
    }
    if (SHash_GetLength(table.get()) != n) {
        state.SkipWithError("the kit's table does not hold every key");
        return;
    }
    for (auto _ : state) {
        SHash_Clear(table.get());
        for (size_t i = 0; i < n; ++i) {
            const uint64_t v = i;
            benchmark::DoNotOptimize(SHash_Insert(table.get(), keys[i].c_str(), &v, sizeof(v)));
        }
    }
    reportPerInsert(state, n);
}

template <typename Map>
void peerInsert(benchmark::State &state, Shape shape) {
    const auto [n, keys] = workloadFor(KitTable(static_cast<int32_t>(shape.keySize)), shape);
    Map map;
    fillMap(map, keys, n);
    if (map.size() != n) {
        state.SkipWithError("the peer map does not hold every key");
        return;
    }
    for (auto _ : state) {
        fillMap(map, keys, n);
        benchmark::DoNotOptimize(map.size());
    }
    reportPerInsert(state, n);
}

// Plain loops of the kit's hash functions, as a caller would write them: each gives the kit's
// value for the same key, measuring a text's length the way the kit is asked to.
uint32_t plainString(const char *p, size_t) {
    uint32_t h = 0;
    for (; *p != '\0'; ++p) {
        h = h * 31 + static_cast<unsigned char>(*p);
    }
    return h;
}

uint32_t plainDjbx33a(const char *p, size_t n) {
    uint32_t h = 5381;
    for (size_t i = 0; i < n; ++i) {
        h = h * 33 + static_cast<unsigned char>(p[i]);
    }
    return h;
}

uint32_t plainIgnoreCaseDjbx33a(const char *p, size_t n) {
    uint32_t h = 5381;
    for (size_t i = 0; i < n; ++i) {
        h = h * 33 + static_cast<uint32_t>(tolower(static_cast<unsigned char>(p[i])));
    }
    return h;
}

uint32_t plainFnv0(const char *p, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        h = (h * 16777619u) ^ static_cast<unsigned char>(p[i]);
    }
    return h;
}

using PlainHash = uint32_t (*)(const char *, size_t);

struct HashRow {
    const char *name;
    SHashFunc fn;
    PlainHash plain;
    size_t keySize;
    bool counted;
};

bool sameHashes(benchmark::State &state, const HashRow &r, const std::vector<std::string> &keys) {
    for (const std::string &k : keys) {
        int32_t len = 0;
        if (r.fn(k.c_str(), r.counted ? static_cast<int32_t>(r.keySize) : 0, &len) != r.plain(k.c_str(), k.size())
                || len != static_cast<int32_t>(r.keySize)) {
            state.SkipWithError("the kit's hash and the plain loop differ");
            return false;
        }
    }
    return true;
}

void kitHash(benchmark::State &state, HashRow r) {
    const auto keys = makeKeys(1024, r.keySize);
    if (!sameHashes(state, r, keys)) {
        return;
    }
    size_t i = 0;
    int32_t len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.fn(keys[i].c_str(), r.counted ? static_cast<int32_t>(r.keySize) : 0, &len));
        i = (i + 1) & 1023;
    }
}

void peerHash(benchmark::State &state, HashRow r) {
    const auto keys = makeKeys(1024, r.keySize);
    if (!sameHashes(state, r, keys)) {
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const char *pKey = keys[i].c_str();
        benchmark::DoNotOptimize(pKey);
        benchmark::DoNotOptimize(r.plain(pKey, r.keySize));
        i = (i + 1) & 1023;
    }
}

using StdMap = std::unordered_map<std::string, uint64_t>;
#ifdef PEV_BENCH_WITH_ABSL
using AbslMap = absl::flat_hash_map<std::string, uint64_t>;
#endif

// The find and insert rows of one shape against one peer map.
template <typename Map>
void registerMapRows(const Shape &s, const std::string &peer) {
    const std::string tag = std::to_string(s.keySize) + "B_" + std::to_string(static_cast<int>(s.load * 100))
            + "pct_vs_" + peer;
    benchmark::RegisterBenchmark(("hash_find_" + tag + "/kit").c_str(), kitFind, s);
    benchmark::RegisterBenchmark(("hash_find_" + tag + "/peer").c_str(), peerFind<Map>, s);
    benchmark::RegisterBenchmark(("hash_insert_" + tag + "/kit").c_str(), kitInsert, s)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("hash_insert_" + tag + "/peer").c_str(), peerInsert<Map>, s)
            ->Unit(benchmark::kMicrosecond);
}

void registerAll() {
    const Shape shapes[] = {{8, 0.5}, {8, 0.85}, {32, 0.5}, {32, 0.85}};
    for (const Shape &s : shapes) {
        registerMapRows<StdMap>(s, "std");
#ifdef PEV_BENCH_WITH_ABSL
        registerMapRows<AbslMap>(s, "absl");
#endif
    }
    // Find at the static table's threshold across sizes: cache-resident to memory-bound; against
    // a map whose keys know their length, and against one given the same C texts as the kit.
    for (const auto &[capacity, tag] :
            {std::pair<uint32_t, const char *>{1000, "1e3"}, {kCapacity, "1e5"}, {1000000, "1e6"}}) {
        const Shape s{8, 0.85, capacity};
        const std::string row = std::string("hash_find_8B_85pct_") + tag;
        if (capacity != kCapacity) {    // the 1e5 row with a std::string peer is registered above
            benchmark::RegisterBenchmark((row + "_vs_std/kit").c_str(), kitFind, s);
            benchmark::RegisterBenchmark((row + "_vs_std/peer").c_str(), peerFind<StdMap>, s);
        }
        benchmark::RegisterBenchmark((row + "_ctext_vs_std/kit").c_str(), kitFind, s);
        benchmark::RegisterBenchmark((row + "_ctext_vs_std/peer").c_str(), (peerFind<StdTextMap, true>), s);
    }
    const HashRow rows[] = {
        {"hashfn_string_8B", SHashFunc_String, plainString, 8, false},
        {"hashfn_string_32B", SHashFunc_String, plainString, 32, false},
        {"hashfn_djbx33a_32B", SHashFunc_DJBX33A, plainDjbx33a, 32, true},
        {"hashfn_djbx33a_256B", SHashFunc_DJBX33A, plainDjbx33a, 256, true},
        {"hashfn_ignorecase_djbx33a_32B", SHashFunc_IgnoreCaseDJBX33A, plainIgnoreCaseDjbx33a, 32, true},
        {"hashfn_binary_32B", SHashFunc_Binary, plainFnv0, 32, true},
    };
    for (const HashRow &r : rows) {
        benchmark::RegisterBenchmark((std::string(r.name) + "/kit").c_str(), kitHash, r);
        benchmark::RegisterBenchmark((std::string(r.name) + "/peer").c_str(), peerHash, r);
    }
}

}  // namespace

int main(int argc, char **argv) {
    registerAll();
    return pev_bench::runBenchmarks(argc, argv);
}
