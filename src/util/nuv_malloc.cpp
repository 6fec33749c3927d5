/*
 * Hands out zeroed blocks, from an anonymous huge-page mapping when the caller asks and the kernel
 * agrees, otherwise from calloc. The in/out flag carries the outcome back, and the caller returns
 * it with the size so that the release can choose between munmap and free. Both directions round
 * the length through one cached page size, which keeps the unmapped range equal to the mapped one.
 */
#include "util/nuv_malloc.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

constexpr int64_t kDefaultHugePageSize = 2 * 1024 * 1024;

// The kernel's default huge-page size, read once. A huge-page mapping covers whole pages and
// munmap refuses a length that is not a multiple of the page size, so the allocation and the
// release must round the same way.
int64_t hugePageSize() {
    // 0 means not read yet. Threads that race here read the file more than once and store their
    // own result; no other data depends on the value, so relaxed order is enough.
    static std::atomic<int64_t> cached{0};
    int64_t size = cached.load(std::memory_order_relaxed);
    if (likely(size > 0)) {
        return size;
    }
    size = kDefaultHugePageSize;
    if (FILE *fp = fopen("/proc/meminfo", "re")) {
        char line[128];
        long long kib = 0;
        while (fgets(line, sizeof(line), fp)) {
            if (sscanf(line, "Hugepagesize: %lld kB", &kib) == 1 && kib > 0) {
                size = static_cast<int64_t>(kib) * 1024;
                break;
            }
        }
        fclose(fp);
    }
    cached.store(size, std::memory_order_relaxed);
    return size;
}

// With 2 MiB pages, 1 byte becomes 2097152 and 2097153 becomes 4194304, while an exact multiple
// stays as it is. Callers pass only positive sizes.
int64_t roundToHugePages(int64_t size) {
    const int64_t page = hugePageSize();
    return (size + page - 1) / page * page;
}

}  // namespace

extern "C" {

void *SMalloc_MallocHugepageAble(int64_t size, int32_t *pIsHugepage) {
    if (unlikely(size < 1)) {
        SLOG_ERROR("Invalid memory size! size[%lld]", static_cast<long long>(size));
        return pev::failNull<void>(EINVAL);
    }

    if (pIsHugepage && *pIsHugepage) {
        void *pMem = mmap(nullptr, static_cast<size_t>(roundToHugePages(size)), PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
        // Not fatal: the request falls through to calloc. The flag must be cleared, or the later
        // release would hand a heap block to munmap.
        if (pMem == MAP_FAILED) {
            *pIsHugepage = 0;
            SLOG_WARN("Mmap anonymous shared memory failure, Ignore and try to use malloc method! "
                    "size[%lld], error[%d]", static_cast<long long>(size), errno);
        } else {
            // A fresh anonymous mapping reads as zero; writing it would fault in every page now.
            SLOG_DEBUG("Mmap anonymous shared memory success! pMem[%p], size[%lld]", pMem,
                    static_cast<long long>(size));
            return pMem;
        }
    }

    void *pMem = calloc(1, static_cast<size_t>(size));
    if (unlikely(!pMem)) {
        // Copied before the log call, which may change errno.
        const int32_t err = errno ? errno : ENOMEM;
        SLOG_ERROR("Malloc memory failure! size[%lld], error[%d]", static_cast<long long>(size), err);
        return pev::failNull<void>(err);
    }
    SLOG_DEBUG("Malloc memory success! pMem[%p], size[%lld]", pMem, static_cast<long long>(size));
    return pMem;
}

void SMalloc_FreeHugepageAble(void *pMem, int64_t size, int32_t isHugepage) {
    if (unlikely(!pMem)) {
        SLOG_ERROR("Invalid params! pMem[%p]", pMem);
        errno = EINVAL;
        return;
    }
    // free needs no length, so the size is checked only for mapped blocks.
    if (!isHugepage) {
        free(pMem);
        return;
    }
    if (unlikely(size <= 0)) {
        SLOG_ERROR("Invalid memory size! size[%lld]", static_cast<long long>(size));
        errno = EINVAL;
        return;
    }
    if (unlikely(munmap(pMem, static_cast<size_t>(roundToHugePages(size))) != 0)) {
        SLOG_ERROR("munmap failure! size[%lld], error[%d]", static_cast<long long>(size), errno);
    }
}

}  // extern "C"
