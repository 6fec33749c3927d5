// Large mappings: one mmap each, unmapped whole on release.
#include "util/large_mapping.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace pev::mem {
namespace {

constexpr size_t kHugePage = 2u << 20;

size_t alignUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

// On a huge-page boundary, so that every huge page of it can be one: an area whose entries land
// all over it faults once per huge page instead of hundreds of times.
Mapping mapLarge(size_t minBytes) {
    const size_t bytes = alignUp(minBytes > 0 ? minBytes : 1, kHugePage);
    void *p = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return Mapping{nullptr, 0};
    }
    char *pRaw = static_cast<char *>(p);
    char *pBase = reinterpret_cast<char *>(alignUp(reinterpret_cast<uintptr_t>(pRaw), kHugePage));
    if (pBase > pRaw) {
        munmap(pRaw, static_cast<size_t>(pBase - pRaw));
    }
    munmap(pBase + bytes, static_cast<size_t>(pRaw + kHugePage - pBase));
    // Only a hint: a kernel without huge pages refuses it, and the caller must not see that errno.
    const int savedErrno = errno;
    madvise(pBase, bytes, MADV_HUGEPAGE);
    errno = savedErrno;
    return Mapping{pBase, bytes};
}

void unmapLarge(Mapping mapping) {
    if (mapping.pBase) {
        munmap(mapping.pBase, alignUp(mapping.bytes, kHugePage));
    }
}

}  // namespace pev::mem
