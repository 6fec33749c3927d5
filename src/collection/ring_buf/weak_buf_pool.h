#ifndef PEV_COLLECTION_RING_BUF_WEAK_BUF_POOL_H
#define PEV_COLLECTION_RING_BUF_WEAK_BUF_POOL_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One pooled buffer: a heap block and the bookkeeping of whoever hands it out. */
typedef struct SWeakBufItem {
    int32_t     bufSize;
    int32_t     dataLen;
    char        *pBuf;                  /* owned by the pool; freed by its release */
    int64_t     tag;
} SWeakBufItem;
PEV_STATIC_ASSERT(sizeof(SWeakBufItem) == 24 || sizeof(void *) != 8, "SWeakBufItem layout");

/*
 * A fixed table of buffer items. Items at [maxSize - keepCount, topIndex) are the pool's own;
 * references at [topIndex, maxSize) point to items that were handed out.
 */
typedef struct SWeakBufPool {
    SWeakBufItem    *pItems;            /* maxSize items */
    SWeakBufItem    **ppItemRefs;       /* maxSize references */
    int32_t         maxSize;
    int32_t         keepCount;          /* 1 ... maxSize; maxSize / 2 when asked for 0 or less */
    int32_t         topIndex;           /* maxSize after initialisation */
} SWeakBufPool;

/* 1 on success, 0 when the arrays cannot be allocated (or bad arguments); releases old arrays first. */
PEV_API int32_t SWeakBufPool_Init(SWeakBufPool *pPool, int32_t maxSize, int32_t keepCount);
PEV_API void SWeakBufPool_Release(SWeakBufPool *pPool);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_RING_BUF_WEAK_BUF_POOL_H */
