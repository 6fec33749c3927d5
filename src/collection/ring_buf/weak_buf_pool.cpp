/*
 * Sets up and tears down a table of buffer items and an equally long table of references to them.
 * Init leaves every buffer pointer null; the buffers come later from the pool's user. Release then
 * finds the buffers to free from the index split that topIndex and keepCount describe.
 */
#include "collection/ring_buf/weak_buf_pool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

// Zeroing the item makes a second visit harmless, as free then gets a null pointer.
void freeItem(SWeakBufItem *pItem) {
    if (pItem) {
        free(pItem->pBuf);
        memset(static_cast<void *>(pItem), 0, sizeof(SWeakBufItem));
    }
}

int32_t clampIndex(int32_t index, int32_t maxSize) {
    return index < 0 ? 0 : (index > maxSize ? maxSize : index);
}

}  // namespace

extern "C" {

int32_t SWeakBufPool_Init(SWeakBufPool *pPool, int32_t maxSize, int32_t keepCount) {
    if (unlikely(!pPool || maxSize <= 0)) {
        SLOG_ERROR("Invalid params! pPool[%p], maxSize[%d]", static_cast<void *>(pPool), maxSize);
        errno = EINVAL;
        return 0;
    }
    // The struct must be zeroed before its first init, since a stray pointer here would be
    // released as an old table.
    if (pPool->pItems) {
        SWeakBufPool_Release(pPool);
    }

    auto *pItems = static_cast<SWeakBufItem *>(calloc(static_cast<size_t>(maxSize), sizeof(SWeakBufItem)));
    auto *ppRefs = static_cast<SWeakBufItem **>(calloc(static_cast<size_t>(maxSize), sizeof(SWeakBufItem *)));
    if (unlikely(!pItems || !ppRefs)) {
        // Saved because the frees and the logging below may change errno.
        const int32_t err = errno;
        free(pItems);
        free(ppRefs);
        pPool->pItems = nullptr;
        pPool->ppItemRefs = nullptr;
        SLOG_FATAL("calloc memory failure! error[%d], maxSize[%d]", err, maxSize);
        errno = err;
        return 0;
    }

    pPool->pItems = pItems;
    pPool->ppItemRefs = ppRefs;
    pPool->maxSize = maxSize;
    pPool->topIndex = maxSize;
    // With maxSize 8, a keepCount of 0 gives 4 and 20 gives 8.
    pPool->keepCount = keepCount <= 0 ? maxSize / 2 : (keepCount > maxSize ? maxSize : keepCount);
    return 1;
}

void SWeakBufPool_Release(SWeakBufPool *pPool) {
    if (!pPool || !pPool->pItems) {
        return;
    }
    // The counts are the caller's to change between init and release: keep every index inside
    // the arrays.
    const int32_t maxSize = pPool->maxSize;
    const int32_t top = clampIndex(pPool->topIndex, maxSize);
    // Right after init with maxSize 8 and keepCount 4, this visits items 4 to 7 and the reference
    // loop visits none.
    for (int32_t i = clampIndex(maxSize - pPool->keepCount, maxSize); i < top; ++i) {
        freeItem(&pPool->pItems[i]);
    }
    if (pPool->ppItemRefs) {
        for (int32_t i = top; i < maxSize; ++i) {
            freeItem(pPool->ppItemRefs[i]);
        }
    }
    // The item table goes last because references may point into it.
    free(pPool->pItems);
    free(pPool->ppItemRefs);
    pPool->pItems = nullptr;
    pPool->ppItemRefs = nullptr;
}

}  // extern "C"
