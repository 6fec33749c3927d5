// How much of a memory range, and of the process, the kernel holds in memory: for tests that a
// large area stays untouched until it is used.
#ifndef PEV_TESTS_COLLECTION_RESIDENT_MEMORY_HPP
#define PEV_TESTS_COLLECTION_RESIDENT_MEMORY_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pevtest {

inline constexpr int64_t kMiB = 1024 * 1024;

// ThreadSanitizer's allocator writes every block calloc hands out, however large, so a block
// fresh from it is resident whatever the kit does; AddressSanitizer's, like the C library's,
// maps large blocks fresh and leaves them untouched. Residency checks skip under the former.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kCallocTouchesLargeBlocks = true;
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
inline constexpr bool kCallocTouchesLargeBlocks = true;
#  else
inline constexpr bool kCallocTouchesLargeBlocks = false;
#  endif
#else
inline constexpr bool kCallocTouchesLargeBlocks = false;
#endif

// Bytes of the pages of [p, p + size) that are resident; -1 when the kernel cannot tell. Counts
// the range itself, so the sanitizers' own memory does not enter it.
inline int64_t residentBytes(const void *p, int64_t size) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(size) + page - 1) / page * page;
    std::vector<unsigned char> pages((end - begin) / page);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, pages.data()) != 0) {
        return -1;
    }
    int64_t resident = 0;
    for (const unsigned char flags : pages) {
        resident += (flags & 1) ? static_cast<int64_t>(page) : 0;
    }
    return resident;
}

// A field of /proc/self/status given in kB ("VmRSS", "VmSize"), in bytes; -1 when unreadable.
inline int64_t processStatusBytes(const char *pField) {
    const size_t fieldLen = strlen(pField);
    int64_t kib = -1;
    if (FILE *fp = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof(line), fp)) {
            if (strncmp(line, pField, fieldLen) == 0 && line[fieldLen] == ':') {
                kib = atoll(line + fieldLen + 1);
            }
        }
        fclose(fp);
    }
    return kib < 0 ? -1 : kib * 1024;
}

// The process's resident set (VmRSS) in bytes; -1 when unreadable.
inline int64_t residentProcessBytes() {
    return processStatusBytes("VmRSS");
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kHasAddressShadow = true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
inline constexpr bool kHasAddressShadow = true;
#  else
inline constexpr bool kHasAddressShadow = false;
#  endif
#else
inline constexpr bool kHasAddressShadow = false;
#endif

// The process's resident set less AddressSanitizer's shadow: the sanitizer keeps the shadow of
// an area that the program has unmapped, so the plain VmRSS of a sanitized build says nothing
// about what the program itself gave back. The shadow is where the sanitizer puts it on x86-64
// Linux, [0x7fff8000, 0x10007fff8000); -1 when unreadable. Without the sanitizer, VmRSS.
inline int64_t residentProgramBytes() {
    if (!kHasAddressShadow) {
        return residentProcessBytes();
    }
    constexpr uintptr_t kShadowBegin = 0x7fff8000ull;
    constexpr uintptr_t kShadowEnd = 0x10007fff8000ull;
    FILE *fp = fopen("/proc/self/smaps", "re");
    if (!fp) {
        return -1;
    }
    int64_t kib = 0;
    bool isShadow = false;
    char line[512];
    while (fgets(line, sizeof(line), fp)) {
        unsigned long long begin = 0;
        unsigned long long end = 0;
        long long rss = 0;
        if (sscanf(line, "%llx-%llx ", &begin, &end) == 2) {
            isShadow = begin >= kShadowBegin && end <= kShadowEnd;
        } else if (!isShadow && sscanf(line, "Rss: %lld kB", &rss) == 1) {
            kib += rss;
        }
    }
    fclose(fp);
    return kib * 1024;
}

}  // namespace pevtest

#endif  // PEV_TESTS_COLLECTION_RESIDENT_MEMORY_HPP
