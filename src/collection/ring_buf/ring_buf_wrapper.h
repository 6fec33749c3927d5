#ifndef PEV_COLLECTION_RING_BUF_RING_BUF_WRAPPER_H
#define PEV_COLLECTION_RING_BUF_RING_BUF_WRAPPER_H

#include "collection/ring_buf/ring_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A ring queue used as a broadcast log of recent records: one writer puts, and may reuse a
 * slot only once its readers marked the record handled; readers never consume, they walk with
 * a private cursor (SRingBufWrapper_Next) and mark what they are done with.
 */

/* Fills the slot's data for sequence seq and returns the record length (0 ... maxDataSize). */
typedef int32_t (*F_SRINGBUF_WRAPPER_COPIER_T)(SRingBuf *pQueue, void *pData, int64_t seq, const void *pSrc,
        int32_t len);
/* Non-zero when the record held in the slot may be overwritten. */
typedef int32_t (*F_SRINGBUF_WRAPPER_OVERWRITE_CHECKER_T)(SRingBuf *pQueue, SRingBufItem *pItem, void *pData,
        int32_t len);
/* Non-zero when the writer must stop waiting for its slot. */
typedef int32_t (*F_SRINGBUF_WRAPPER_ABORT_CHECKER_T)(SRingBuf *pQueue, const void *pSrc);

/* 1 when the slot's record was marked handled. */
PEV_API int32_t SRingBufWrapper_DeletableOverwriteChecker(SRingBuf *pQueue, SRingBufItem *pItem, void *pData,
        int32_t len);
/* Marks the record whose data starts at pData as handled. */
PEV_API void SRingBufWrapper_SetRecordDeletable(SRingBuf *pQueue, void *pData);
/* The queue's non-consuming walk: the sequence after *pCursor (a negative cursor starts after
 * the removed records), its data in place and its length; -61 when there is none yet. */
PEV_API int64_t SRingBufWrapper_Next(SRingBuf *pQueue, int64_t *pCursor, void **ppData, int32_t *pDataLen);

#ifdef __cplusplus
#  define SRINGBUF_WRAPPER_INLINE   PEV_API inline
#else
#  define SRINGBUF_WRAPPER_INLINE   static inline
#endif

/*
 * The one writer's put, compiled into its callers. When the slot holds an unread record, it
 * asks fnOverwriteChecker (NULL: overwrite at once) until the record may go, calling
 * fnAbortChecker after each refusal; then drops it. fnCopy (NULL: copy len bytes of pSrc)
 * fills the slot. The sequence is counted in totalCount only once the record is written: a put
 * that gives up leaves no hole that walkers would wait at, and a walker that finds the count
 * raised finds the record there instead of spinning on the slot while the writer fills it.
 * Returns the sequence (pOutData, when given, gets the slot's data address); -4 when the abort
 * checker gave up; -22 for a length, or a copier result, outside 0 ... maxDataSize.
 */
SRINGBUF_WRAPPER_INLINE int64_t SRingBufWrapper_PutOverwrite(SRingBuf *pQueue, F_SRINGBUF_WRAPPER_COPIER_T fnCopy,
        const void *pSrc, int32_t len, void **pOutData, F_SRINGBUF_WRAPPER_OVERWRITE_CHECKER_T fnOverwriteChecker,
        F_SRINGBUF_WRAPPER_ABORT_CHECKER_T fnAbortChecker) {
    SRingBufHead *pHead = pQueue->pHead;
    const int64_t s = __atomic_load_n(&pHead->totalCount, __ATOMIC_RELAXED) + 1;
    SRingBufItem *pItem = _SRingBuf_GetItem(pQueue, s);
    char *pData = _SRingBuf_GetItemData(pItem);
    int32_t dataLen = len;
    int64_t prevSeq;

    if (!fnCopy && PEV_UNLIKELY(_SRingBuf_CheckPutLength(pQueue, pSrc, len) != 0)) {
        return -EINVAL;
    }
    prevSeq = _SRingBuf_LoadAcquire(&pItem->seq);
    if (prevSeq != _SRingBuf_LoadAcquire(&pItem->consumedSeq)) {
        if (fnOverwriteChecker) {
            while (!fnOverwriteChecker(pQueue, pItem, pData, __atomic_load_n(&pItem->dataLen, __ATOMIC_RELAXED))) {
                if (fnAbortChecker && fnAbortChecker(pQueue, pSrc)) {
                    errno = EINTR;
                    return -EINTR;
                }
                SRINGBUF_CPU_PAUSE();
            }
        }
        __atomic_store_n(&pHead->totalRemoved, __atomic_load_n(&pHead->totalRemoved, __ATOMIC_RELAXED) + 1,
                __ATOMIC_RELEASE);
        __atomic_store_n(&pItem->consumedSeq, prevSeq, __ATOMIC_RELEASE);
    }

    _SRingBuf_BeginWrite(pItem);
    if (fnCopy) {
        dataLen = fnCopy(pQueue, pData, s, pSrc, len);
        if (PEV_UNLIKELY(dataLen < 0 || dataLen > pHead->maxDataSize)) {
            SLOG_LOG_MASKED(SRINGBUF_LOG_MASK, SLOG_LEVEL_ERROR,
                    "Invalid copied length! pQueue[%p], seq[%lld], copiedLen[%d], maxDataSize[%d]",
                    (void *) pQueue, (long long) s, dataLen, pHead->maxDataSize);
            /* The slot goes back to free; the sequence was never published. */
            __atomic_store_n(&pItem->seq, prevSeq, __ATOMIC_RELEASE);
            errno = EINVAL;
            return -EINVAL;
        }
    } else if (len > 0) {
        memcpy(pData, pSrc, (size_t) len);
    }
    _SRingBuf_EndWrite(pItem, s, dataLen);
    __atomic_store_n(&pHead->totalCount, s, __ATOMIC_RELEASE);
    _SRingBuf_NotifyPut(pHead, 0);
    /* The next put first reads its slot's head, a lap old and long out of this core's cache:
     * fetched now, the miss is not on the next message's path. */
    __builtin_prefetch(_SRingBuf_GetItem(pQueue, s + 1), 1, 3);
    if (pOutData) {
        *pOutData = pData;
    }
    return s;
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_RING_BUF_RING_BUF_WRAPPER_H */
