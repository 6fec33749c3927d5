// Kept mappings: a few released mappings wait for the next request they fit.
#include "util/kept_mapping.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace pev::mem {
namespace {

constexpr size_t kHugePage = 2u << 20;
// A configuration reload holds three: the table it starts with, the table sized for its file
// and the file's text.
constexpr size_t kKept = 6;
// What the kept mappings may hold in all: enough for a reload of a 100k-line file, and a bound on
// what a process that has finished with its large tables keeps from the system.
constexpr size_t kKeptBytesMax = size_t{512} << 20;

size_t alignUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// Any thread may release or acquire; oldest first.
std::mutex g_lock;
Mapping g_kept[kKept];

// The smallest kept mapping of at least the bytes asked for and at most twice that: a small
// user must not hold on to a large mapping while a large one maps anew.
Mapping takeKept(size_t bytes) {
    std::lock_guard<std::mutex> guard(g_lock);
    size_t best = kKept;
    for (size_t i = 0; i < kKept; ++i) {
        const size_t have = g_kept[i].bytes;
        if (g_kept[i].pBase && have >= bytes && have / 2 <= bytes && (best == kKept || have < g_kept[best].bytes)) {
            best = i;
        }
    }
    if (best == kKept) {
        return Mapping{nullptr, 0};
    }
    const Mapping taken = g_kept[best];
    memmove(&g_kept[best], &g_kept[best + 1], (kKept - best - 1) * sizeof(Mapping));
    g_kept[kKept - 1] = Mapping{nullptr, 0};
    return taken;
}

// A library unloaded from a running process gives its kept mappings back.
struct KeptReturner {
    ~KeptReturner() {
        std::lock_guard<std::mutex> guard(g_lock);
        for (Mapping &mapping : g_kept) {
            if (mapping.pBase) {
                munmap(mapping.pBase, mapping.bytes);
            }
            mapping = Mapping{nullptr, 0};
        }
    }
} g_returner;

// On a huge-page boundary, so that every huge page of it can be one.
char *mapFresh(size_t bytes) {
    void *p = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    char *pRaw = static_cast<char *>(p);
    char *pBase = reinterpret_cast<char *>(alignUp(reinterpret_cast<uintptr_t>(pRaw), kHugePage));
    if (pBase > pRaw) {
        munmap(pRaw, static_cast<size_t>(pBase - pRaw));
    }
    munmap(pBase + bytes, static_cast<size_t>(pRaw + kHugePage - pBase));
    madvise(pBase, bytes, MADV_HUGEPAGE);
    return pBase;
}

}  // namespace

Mapping acquireMapping(size_t minBytes, bool *pIsReused) {
    const size_t bytes = alignUp(minBytes > 0 ? minBytes : 1, kHugePage);
    const Mapping kept = takeKept(bytes);
    *pIsReused = kept.pBase != nullptr;
    return kept.pBase ? kept : Mapping{mapFresh(bytes), bytes};
}

void keepMapping(Mapping mapping) {
    if (!mapping.pBase) {
        return;
    }
    if (mapping.bytes > kKeptBytesMax) {
        munmap(mapping.pBase, mapping.bytes);
        return;
    }
    Mapping evicted[kKept] = {};
    size_t evictedCount = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        size_t used = 0;
        size_t held = 0;
        while (used < kKept && g_kept[used].pBase) {
            held += g_kept[used].bytes;
            ++used;
        }
        // Oldest first out, until the new one fits in both bounds.
        while (used == kKept || held + mapping.bytes > kKeptBytesMax) {
            evicted[evictedCount++] = g_kept[0];
            held -= g_kept[0].bytes;
            memmove(&g_kept[0], &g_kept[1], (kKept - 1) * sizeof(Mapping));
            g_kept[kKept - 1] = Mapping{nullptr, 0};
            --used;
        }
        g_kept[used] = mapping;
    }
    for (size_t i = 0; i < evictedCount; ++i) {
        munmap(evicted[i].pBase, evicted[i].bytes);
    }
}

}  // namespace pev::mem
