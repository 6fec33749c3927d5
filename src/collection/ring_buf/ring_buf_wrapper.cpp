#include "collection/ring_buf/ring_buf_wrapper.h"

#include <cerrno>

#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

// The put is inline for its callers; this keeps one out-of-line copy in the library, so that
// programs that take its address or bind it by name find it among the exported functions.
[[gnu::used]] const auto kExportedPutOverwrite = &SRingBufWrapper_PutOverwrite;

SRingBufItem *itemOfData(void *pData) {
    return reinterpret_cast<SRingBufItem *>(static_cast<char *>(pData) - SRINGBUF_ITEM_HEAD_SIZE);
}

}  // namespace

extern "C" {

int32_t SRingBufWrapper_DeletableOverwriteChecker(SRingBuf *, SRingBufItem *pItem, void *, int32_t) {
    return pItem && __atomic_load_n(&pItem->flags, __ATOMIC_ACQUIRE) == SRINGBUF_FLAG_HANDLED;
}

void SRingBufWrapper_SetRecordDeletable(SRingBuf *, void *pData) {
    if (likely(pData)) {
        __atomic_store_n(&itemOfData(pData)->flags, static_cast<int16_t>(SRINGBUF_FLAG_HANDLED), __ATOMIC_RELEASE);
    }
}

int64_t SRingBufWrapper_Next(SRingBuf *pQueue, int64_t *pCursor, void **ppData, int32_t *pDataLen) {
    if (unlikely(!SRingBuf_IsInitialized(pQueue) || !pCursor || !ppData)) {
        SLOG_ERROR("Invalid params! pQueue[%p], pCursor[%p], ppData[%p]", static_cast<void *>(pQueue),
                static_cast<void *>(pCursor), static_cast<void *>(ppData));
        return pev::fail(EINVAL);
    }
    return pQueue->fnNext(pQueue, pCursor, ppData, pDataLen);
}

}  // extern "C"
