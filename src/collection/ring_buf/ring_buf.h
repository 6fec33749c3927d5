#ifndef PEV_COLLECTION_RING_BUF_RING_BUF_H
#define PEV_COLLECTION_RING_BUF_RING_BUF_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "util/export.h"
#include "log/nuv_log.h"
#include "concurrent/nuv_condition.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A bounded record queue of fixed-size slots. Writers and readers claim sequence numbers from
 * the header; the record with sequence s lives in slot s & itemIndexMask, and the sequence
 * stored into the slot last tells readers that the record is complete. The header and the
 * slots hold no pointers, so they may lie in shared memory mapped at different addresses.
 *
 * The puts are inline: programs built on the kit compile them into their own hot paths, so
 * the slot layout and the sequence protocol below are part of the kit's interface.
 */

#define SRINGBUF_HEAD_SIZE          896
#define SRINGBUF_ITEM_HEAD_SIZE     24
#define SRINGBUF_MEMO_SIZE          256
/* Records marked handled by their reader may be overwritten by a wrapper put. */
#define SRINGBUF_FLAG_HANDLED       128
/* Pause hints a reader spends on a record that is claimed but not yet published. */
#define SRINGBUF_NEXT_SPIN_COUNT    1001
#define SRINGBUF_DEFAULT_WAIT_NSEC  50000
/* Mask of the queue's own log lines, also where its inline bodies run inside other modules. */
#define SRINGBUF_LOG_MASK           2

/* The configuration; also bytes 0 to 31 of the header. */
typedef struct SRingBufCfg {
    uint8_t     isDynamic;                  /* 1: the data area was allocated by the dynamic init */
    uint8_t     isDynamicWithHugepageShm;   /* asks for huge pages; afterwards 1 only when obtained */
    uint8_t     isUnsyncRead;               /* 1: one reader only */
    uint8_t     isUnsyncWrite;              /* 1: one writer only */
    uint8_t     isOverlayWrite;             /* 1: a writer replaces an unread record instead of waiting */
    uint8_t     isBlockingWait;             /* 1: waiters sleep on the header's conditions; 0: spin */
    uint8_t     __filler[2];
    int32_t     maxItem;                    /* requested slots; in the header: the power of two */
    int32_t     maxDataSize;                /* largest record; in the header: a multiple of 8 */
    int32_t     __reserved;
    int32_t     blockingWaitSec;            /* one wait slice of the blocking mode */
    int64_t     blockingWaitNsec;
} SRingBufCfg;
PEV_STATIC_ASSERT(sizeof(SRingBufCfg) == 32, "SRingBufCfg shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufCfg, maxItem) == 8, "SRingBufCfg shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufCfg, blockingWaitSec) == 20, "SRingBufCfg shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufCfg, blockingWaitNsec) == 24, "SRingBufCfg shared layout");

/*
 * The header every attached process shares. Memory it is initialised in must be zero-filled:
 * initialisation writes the sizes, not the counters or the memo. The write and read sequences
 * sit on 64-byte lines of their own so that writers and readers do not share a cache line.
 */
typedef struct SRingBufHead {
    SRingBufCfg cfg;
    int64_t     dataAreaSize;               /* bytes of the data area given at initialisation */
    uint64_t    itemIndexMask;              /* maxItem - 1 */
    uint32_t    maxItem;                    /* slot count, a power of two; 0: not initialised */
    int32_t     maxDataSize;                /* record capacity of a slot, a multiple of 8 */
    int32_t     wholeItemSize;              /* maxDataSize + 24 */
    int32_t     blockingWaitSec;
    int64_t     blockingWaitNsec;
    char        __filler1[56];
    int64_t     totalCount;                 /* last sequence a writer claimed, 0 when none */
    char        __filler2[56];
    int64_t     totalRemoved;               /* last sequence a reader claimed or a writer dropped */
    int64_t     ownerCursor;                /* the owner's own reading position; the queue never touches it */
    char        __filler3[48];
    SCondition  putCond;                    /* broadcast after puts that find waiters; never waited on here */
    char        __filler4[32];
    SCondition  writerCond;                 /* blocked writers */
    char        __filler5[32];
    SCondition  readerCond;                 /* blocked readers and timed polls */
    char        __filler6[32];
    char        queueMemo[SRINGBUF_MEMO_SIZE];  /* owner's free text; the queue never touches it */
} SRingBufHead;
PEV_STATIC_ASSERT(sizeof(SRingBufHead) == SRINGBUF_HEAD_SIZE, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, dataAreaSize) == 32, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, itemIndexMask) == 40, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, maxItem) == 48, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, wholeItemSize) == 56, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, blockingWaitNsec) == 64, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, totalCount) == 128, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, totalRemoved) == 192, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, ownerCursor) == 200, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, putCond) == 256, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, writerCond) == 384, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, readerCond) == 512, "SRingBufHead shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufHead, queueMemo) == 640, "SRingBufHead shared layout");

/*
 * The head of one slot; maxDataSize bytes of record data follow it. States for sequence s:
 * free when seq == consumedSeq, being written while seq == 0, ready once seq >= s.
 */
typedef struct SRingBufItem {
    int64_t     seq;                        /* sequence of the record held; 0 while written; stored last */
    int32_t     dataLen;                    /* record length in bytes */
    int16_t     flags;                      /* 0 when written; SRINGBUF_FLAG_HANDLED once handled */
    int16_t     __filler;
    int64_t     consumedSeq;                /* last sequence consumed or dropped from this slot */
} SRingBufItem;
PEV_STATIC_ASSERT(sizeof(SRingBufItem) == SRINGBUF_ITEM_HEAD_SIZE, "SRingBufItem shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufItem, dataLen) == 8, "SRingBufItem shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufItem, flags) == 12, "SRingBufItem shared layout");
PEV_STATIC_ASSERT(offsetof(SRingBufItem, consumedSeq) == 16, "SRingBufItem shared layout");

struct SRingBuf;

/* put: the record's sequence, or a negated error (-22 bad length, blocking-wait failures). */
typedef int64_t (*F_SRINGBUF_PUT_T)(struct SRingBuf *pQueue, const void *pData, int32_t dataLen);
/* poll: bytes copied (the record is consumed even when cut or not copied), or a negated error. */
typedef int32_t (*F_SRINGBUF_POLL_T)(struct SRingBuf *pQueue, void *pDst, int32_t dstSize);
/* tryPollHead, for a queue with one reader: bytes copied, -110 on time-out, or a negated error. */
typedef int32_t (*F_SRINGBUF_TRY_POLL_HEAD_T)(struct SRingBuf *pQueue, void *pDst, int32_t dstSize,
        int32_t timeoutMs);
/* peekHead: a copy of the oldest unread record without consuming it; bytes copied or -61. */
typedef int32_t (*F_SRINGBUF_PEEK_HEAD_T)(struct SRingBuf *pQueue, void *pDst, int32_t dstSize);
/* next: the unread record after *pCursor, in place and without consuming; its sequence or -61. */
typedef int64_t (*F_SRINGBUF_NEXT_T)(struct SRingBuf *pQueue, int64_t *pCursor, void **ppData,
        int32_t *pDataLen);
/* A caller's termination test for blocking walks: non-zero stops the wait. */
typedef int32_t (*F_SRINGBUF_IS_TERMINATED_T)(struct SRingBuf *pQueue, void *pParams);

/* The handle, private to one process; zeroed as a whole by initialisation and release. */
typedef struct SRingBuf {
    SRingBufHead                *pHead;
    char                        *pDataArea;
    SRingBufCfg                 *pCfg;          /* always &pHead->cfg */
    F_SRINGBUF_PUT_T            fnPut;
    F_SRINGBUF_POLL_T           fnPoll;
    F_SRINGBUF_TRY_POLL_HEAD_T  fnTryPollHead;
    F_SRINGBUF_PEEK_HEAD_T      fnPeekHead;
    F_SRINGBUF_NEXT_T           fnNext;
    void                        *pUserData;     /* the owner's pointer (an endpoint: its context) */
    SRingBufHead                embeddedHead;
} SRingBuf;

/* Lifecycle: 0 or a negated error (-22 bad arguments or data area too small, -17 in use). */
PEV_API int32_t SRingBuf_InitAndAttach2(SRingBuf *pQueue, SRingBufHead *pHead, const SRingBufCfg *pCfg,
        void *pDataArea, int64_t dataAreaSize);
PEV_API int32_t SRingBuf_Initialize2(SRingBuf *pQueue, const SRingBufCfg *pCfg, void *pDataArea,
        int64_t dataAreaSize);
PEV_API int32_t SRingBuf_InitAndAttach(SRingBuf *pQueue, SRingBufHead *pHead, int32_t maxItem,
        int32_t maxDataSize, void *pDataArea, int64_t dataAreaSize);
PEV_API int32_t SRingBuf_Initialize(SRingBuf *pQueue, int32_t maxItem, int32_t maxDataSize, void *pDataArea,
        int64_t dataAreaSize);
PEV_API int32_t SRingBuf_DynamicInit2(SRingBuf *pQueue, const SRingBufCfg *pCfg);
PEV_API int32_t SRingBuf_DynamicInit(SRingBuf *pQueue, int32_t maxItem, int32_t maxDataSize);
/* Joins a queue another handle or process initialised (not a dynamic one). */
PEV_API int32_t SRingBuf_Attach(SRingBuf *pQueue, SRingBufHead *pHead, void *pDataArea);
PEV_API void SRingBuf_Detach(SRingBuf *pQueue);
/* Empties the queue and destroys its conditions for every process; attached users detach instead. */
PEV_API int32_t SRingBuf_Release(SRingBuf *pQueue);
PEV_API int32_t SRingBuf_Clear(SRingBuf *pQueue);

PEV_API int32_t SRingBuf_IsInitialized(const SRingBuf *pQueue);
PEV_API int32_t SRingBuf_IsEmpty(const SRingBuf *pQueue);
PEV_API int32_t SRingBuf_IsFull(const SRingBuf *pQueue);
PEV_API int32_t SRingBuf_GetLength(const SRingBuf *pQueue);
PEV_API int64_t SRingBuf_GetTotalCount(const SRingBuf *pQueue);
PEV_API int64_t SRingBuf_GetTotalRemoved(const SRingBuf *pQueue);
PEV_API int64_t SRingBuf_CalcExpectDataAreaSize(uint32_t maxItem, int32_t maxDataSize);

/*
 * Slow path of the blocking puts: sleeps on writerCond in slices until the slot of sequence s
 * is free (and, for concurrent writers, the previous lap's record in it was published).
 * 0, or a negated lock or wait error.
 */
PEV_API int32_t __SRingBuf_WaitWritable(SRingBuf *pQueue, SRingBufItem *pItem, int64_t s, int32_t isConcurrent);

/*
 * The blocking walk: as fnNext, and when no record follows the cursor, sleeps on putCond (which
 * every put broadcasts) in the slices of a timed poll, asking fnIsTerminated (may be NULL)
 * before every slice. The sequence; -110 when the time passed without a record; -4 when the
 * caller's test said stop; -22 bad arguments; or a negated lock or wait error.
 */
PEV_API int64_t __SRingBuf_BlockingNext(SRingBuf *pQueue, int64_t *pCursor, void **ppData, int32_t *pDataLen,
        int32_t timeoutMs, F_SRINGBUF_IS_TERMINATED_T fnIsTerminated, void *pParams);

/* ------------------------------------------------------------------------------------------
 * Inline part: the slot protocol and the puts. In C they are private to each translation unit;
 * in C++ they are ordinary inline functions of C linkage.
 */
#ifdef __cplusplus
#  define SRINGBUF_INLINE       inline
#else
#  define SRINGBUF_INLINE       static inline
#endif

#if defined(__SANITIZE_THREAD__)
#  define SRINGBUF_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define SRINGBUF_TSAN 1
#  endif
#endif

#if defined(__x86_64__) || defined(__i386__)
#  define SRINGBUF_CPU_PAUSE()  __builtin_ia32_pause()
#elif defined(__aarch64__)
#  define SRINGBUF_CPU_PAUSE()  __asm__ __volatile__("yield" ::: "memory")
#else
#  define SRINGBUF_CPU_PAUSE()  __atomic_signal_fence(__ATOMIC_SEQ_CST)
#endif

SRINGBUF_INLINE SRingBufItem *_SRingBuf_GetItem(const SRingBuf *pQueue, int64_t seq) {
    const SRingBufHead *pHead = pQueue->pHead;
    return (SRingBufItem *) (pQueue->pDataArea
            + ((uint64_t) seq & pHead->itemIndexMask) * (uint64_t) pHead->wholeItemSize);
}

SRINGBUF_INLINE char *_SRingBuf_GetItemData(SRingBufItem *pItem) {
    return (char *) pItem + SRINGBUF_ITEM_HEAD_SIZE;
}

SRINGBUF_INLINE int64_t _SRingBuf_LoadAcquire(const int64_t *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

SRINGBUF_INLINE int32_t _SRingBuf_HasWaiters(const SCondition *pCond) {
    return __atomic_load_n(&pCond->waiters, __ATOMIC_RELAXED) > 0;
}

/* A single writer's claim: no read-modify-write, but readers see the counter atomically. */
SRINGBUF_INLINE int64_t _SRingBuf_ClaimUnsync(int64_t *pCounter) {
    const int64_t s = __atomic_load_n(pCounter, __ATOMIC_RELAXED) + 1;
    __atomic_store_n(pCounter, s, __ATOMIC_RELAXED);
    return s;
}

SRINGBUF_INLINE int64_t _SRingBuf_ClaimConcurrent(int64_t *pCounter) {
    return __atomic_fetch_add(pCounter, 1, __ATOMIC_ACQ_REL) + 1;
}

/*
 * Writers of overwriting queues take the unread record away from readers with a CAS on
 * consumedSeq, the same step a reader of such a queue uses to take it: whichever wins owns the
 * record, so it is neither delivered twice nor delivered while being overwritten.
 * Returns 1 when the record was dropped, 0 when a reader took it first.
 */
SRINGBUF_INLINE int32_t _SRingBuf_DropUnread(SRingBufHead *pHead, SRingBufItem *pItem) {
    const int64_t seq = _SRingBuf_LoadAcquire(&pItem->seq);
    int64_t consumed = _SRingBuf_LoadAcquire(&pItem->consumedSeq);
    if (consumed == seq) {
        return 0;
    }
    if (!__atomic_compare_exchange_n(&pItem->consumedSeq, &consumed, seq, 0, __ATOMIC_ACQ_REL,
            __ATOMIC_ACQUIRE)) {
        return 0;
    }
    __atomic_fetch_add(&pHead->totalRemoved, 1, __ATOMIC_ACQ_REL);
    return 1;
}

/*
 * Writing a slot: seq 0 first (readers that copy in place see the record vanish), then the data,
 * then the length and flags, and the sequence last with a release store.
 */
SRINGBUF_INLINE void _SRingBuf_BeginWrite(SRingBufItem *pItem) {
#if defined(SRINGBUF_TSAN)
    /* The sanitizer does not model fences; an exchange orders the data writes after it too. */
    __atomic_exchange_n(&pItem->seq, 0, __ATOMIC_ACQ_REL);
#else
    __atomic_store_n(&pItem->seq, 0, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
}

/* A reader that copied a record without owning it reads the sequence again after the copy: an
 * unchanged sequence means the copy is whole. */
SRINGBUF_INLINE int64_t _SRingBuf_RecheckSeq(const SRingBufItem *pItem) {
#if defined(SRINGBUF_TSAN)
    return __atomic_load_n(&pItem->seq, __ATOMIC_ACQUIRE);
#else
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(&pItem->seq, __ATOMIC_RELAXED);
#endif
}

/*
 * The copy of a record into or out of a slot that the copying thread owns. Records of up to 128
 * bytes, the usual size of a queued message, take no call: two moves of one fixed size, from
 * the front and from the back, cover every length of a size class (they overlap in the middle
 * with the same bytes). Longer records go to memcpy, whose call is small beside the copy.
 */
SRINGBUF_INLINE void _SRingBuf_CopyRecord(void *pDst, const void *pSrc, size_t len) {
    char *d = (char *) pDst;
    const char *s = (const char *) pSrc;
    if (len > 32) {
        if (len > 128) {
            memcpy(d, s, len);
        } else if (len > 64) {
            memcpy(d, s, 64);
            memcpy(d + len - 64, s + len - 64, 64);
        } else {
            memcpy(d, s, 32);
            memcpy(d + len - 32, s + len - 32, 32);
        }
    } else if (len > 8) {
        if (len > 16) {
            memcpy(d, s, 16);
            memcpy(d + len - 16, s + len - 16, 16);
        } else {
            memcpy(d, s, 8);
            memcpy(d + len - 8, s + len - 8, 8);
        }
    } else if (len >= 4) {
        memcpy(d, s, 4);
        memcpy(d + len - 4, s + len - 4, 4);
    } else if (len > 0) {
        d[0] = s[0];
        d[len / 2] = s[len / 2];
        d[len - 1] = s[len - 1];
    }
}

/*
 * Copies that may overlap a writer replacing the record (overwriting queues, peeks) and are
 * validated afterwards. ThreadSanitizer builds copy with relaxed atomics, so that it checks the
 * sequence protocol around these copies instead of reporting the copies themselves.
 */
SRINGBUF_INLINE void _SRingBuf_RacyCopy(void *pDst, const void *pSrc, size_t len) {
#if defined(SRINGBUF_TSAN)
    size_t i;
    for (i = 0; i < len; ++i) {
        __atomic_store_n((char *) pDst + i, __atomic_load_n((const char *) pSrc + i, __ATOMIC_RELAXED),
                __ATOMIC_RELAXED);
    }
#else
    memcpy(pDst, pSrc, len);
#endif
}

SRINGBUF_INLINE void _SRingBuf_EndWrite(SRingBufItem *pItem, int64_t s, int32_t dataLen) {
    __atomic_store_n(&pItem->dataLen, dataLen, __ATOMIC_RELAXED);
    __atomic_store_n(&pItem->flags, (int16_t) 0, __ATOMIC_RELAXED);
    __atomic_store_n(&pItem->seq, s, __ATOMIC_RELEASE);
}

/* Every put wakes the walkers sleeping on putCond; waiting and blocking puts also a reader. */
SRINGBUF_INLINE void _SRingBuf_NotifyPut(SRingBufHead *pHead, int32_t isSignalReader) {
    if (isSignalReader && _SRingBuf_HasWaiters(&pHead->readerCond)) {
        SCondition_Signal(&pHead->readerCond);
    }
    if (_SRingBuf_HasWaiters(&pHead->putCond)) {
        SCondition_Broadcast(&pHead->putCond);
    }
}

/* Lengths come from the wire and other processes: refused here rather than trusted. */
SRINGBUF_INLINE int32_t _SRingBuf_CheckPutLength(const SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    if (PEV_LIKELY(dataLen >= 0 && dataLen <= pQueue->pHead->maxDataSize && (pData || dataLen == 0))) {
        return 0;
    }
    SLOG_LOG_MASKED(SRINGBUF_LOG_MASK, SLOG_LEVEL_ERROR,
            "Invalid params! pQueue[%p], pData[%p], dataLen[%d], maxDataSize[%d]",
            (const void *) pQueue, pData, dataLen, pQueue->pHead->maxDataSize);
    errno = EINVAL;
    return -EINVAL;
}

/* Free for s: the slot's last record was taken, and for concurrent writers the record one lap
 * before s was published, so a writer a lap ahead never overtakes a slower one. */
SRINGBUF_INLINE int32_t _SRingBuf_IsWritable(const SRingBufHead *pHead, SRingBufItem *pItem, int64_t s,
        int32_t isConcurrent) {
    const int64_t seq = _SRingBuf_LoadAcquire(&pItem->seq);
    return seq == _SRingBuf_LoadAcquire(&pItem->consumedSeq)
            && (!isConcurrent || s - seq <= (int64_t) pHead->maxItem);
}

enum {
    SRINGBUF_PUT_WAITING = 0,
    SRINGBUF_PUT_BLOCKING = 1,
    SRINGBUF_PUT_OVERWRITE = 2
};

/* The body of all six puts; the mode arguments are constants at every call, so each put
 * compiles to its own straight path. */
SRINGBUF_INLINE int64_t _SRingBuf_PutImpl(SRingBuf *pQueue, const void *pData, int32_t dataLen,
        int32_t isConcurrent, int32_t mode) {
    SRingBufHead *pHead = pQueue->pHead;
    SRingBufItem *pItem;
    int64_t s;

    if (PEV_UNLIKELY(_SRingBuf_CheckPutLength(pQueue, pData, dataLen) != 0)) {
        return -EINVAL;
    }
    s = isConcurrent ? _SRingBuf_ClaimConcurrent(&pHead->totalCount) : _SRingBuf_ClaimUnsync(&pHead->totalCount);
    pItem = _SRingBuf_GetItem(pQueue, s);

    if (mode == SRINGBUF_PUT_OVERWRITE) {
        if (isConcurrent) {
            while (s > _SRingBuf_LoadAcquire(&pItem->seq) + (int64_t) pHead->maxItem) {
                SRINGBUF_CPU_PAUSE();
            }
        }
        _SRingBuf_DropUnread(pHead, pItem);
    } else if (!_SRingBuf_IsWritable(pHead, pItem, s, isConcurrent)) {
        if (mode == SRINGBUF_PUT_BLOCKING) {
            const int32_t ret = __SRingBuf_WaitWritable(pQueue, pItem, s, isConcurrent);
            if (PEV_UNLIKELY(ret < 0)) {
                return ret;
            }
        } else {
            do {
                SRINGBUF_CPU_PAUSE();
            } while (!_SRingBuf_IsWritable(pHead, pItem, s, isConcurrent));
        }
    }

    _SRingBuf_BeginWrite(pItem);
    if (mode == SRINGBUF_PUT_OVERWRITE) {
        _SRingBuf_RacyCopy(_SRingBuf_GetItemData(pItem), pData, (size_t) dataLen);
    } else {
        _SRingBuf_CopyRecord(_SRingBuf_GetItemData(pItem), pData, (size_t) dataLen);
    }
    _SRingBuf_EndWrite(pItem, s, dataLen);
    _SRingBuf_NotifyPut(pHead, mode != SRINGBUF_PUT_OVERWRITE);
    return s;
}

SRINGBUF_INLINE int64_t _SRingBuf_PutOverwrite(SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    return _SRingBuf_PutImpl(pQueue, pData, dataLen, 0, SRINGBUF_PUT_OVERWRITE);
}

SRINGBUF_INLINE int64_t _SRingBuf_PutBlocking(SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    return _SRingBuf_PutImpl(pQueue, pData, dataLen, 0, SRINGBUF_PUT_BLOCKING);
}

SRINGBUF_INLINE int64_t _SRingBuf_PutWaiting(SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    return _SRingBuf_PutImpl(pQueue, pData, dataLen, 0, SRINGBUF_PUT_WAITING);
}

SRINGBUF_INLINE int64_t _SRingBuf_PutOverwriteConcurrent(SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    return _SRingBuf_PutImpl(pQueue, pData, dataLen, 1, SRINGBUF_PUT_OVERWRITE);
}

SRINGBUF_INLINE int64_t _SRingBuf_PutBlockingConcurrent(SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    return _SRingBuf_PutImpl(pQueue, pData, dataLen, 1, SRINGBUF_PUT_BLOCKING);
}

SRINGBUF_INLINE int64_t _SRingBuf_PutWaitingConcurrent(SRingBuf *pQueue, const void *pData, int32_t dataLen) {
    return _SRingBuf_PutImpl(pQueue, pData, dataLen, 1, SRINGBUF_PUT_WAITING);
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_RING_BUF_RING_BUF_H */
