/*
 * Sets up, joins, measures, empties and tears down ring buffers whose header and slots may be
 * shared between processes; the puts themselves are inline in the header. The initialisers funnel
 * into initAndAttach, which fills the header, creates its three conditions and then stores
 * maxItem, the field that marks a queue as live. Attach, the counters and release test that field
 * first, so a detached or released handle is refused or reads as empty. The process-private handle
 * carries only pointers, function addresses and an optional embedded header, while sizes and
 * counters live in the header. Release stores 0 in maxItem before it wipes the handle.
 */
#include "collection/ring_buf/ring_buf.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "collection/ring_buf/ring_buf_internal.hpp"
#include "concurrent/nuv_mutex.h"
#include "util/nuv_malloc.h"
#include "collection/collection_base.h"
#include "util/result.hpp"

namespace {

// Rounding a capacity near INT32_MAX up to 8 and adding the slot head would overflow.
constexpr int32_t kMaxDataSizeLimit = INT32_MAX - 31;

// Rounds up to a multiple of 8: 100 gives 107 & ~7 = 104, while 104 stays 104. The argument must
// lie between 0 and kMaxDataSizeLimit, which callers check first.
int32_t alignedDataSize(int32_t maxDataSize) {
    return (maxDataSize + 7) & ~7;
}

// Positional, so it must follow the field order of SRingBufCfg; the inner braces are the filler
// bytes. With all flags 0, several readers and writers are allowed, writers wait for unread
// records, and waiters spin.
const SRingBufCfg kDefaultCfg = {0, 0, 0, 0, 0, 0, {0, 0}, 0, 0, 0, 0, SRINGBUF_DEFAULT_WAIT_NSEC};

SRingBufCfg defaultCfg(int32_t maxItem, int32_t maxDataSize) {
    SRingBufCfg cfg = kDefaultCfg;
    cfg.maxItem = maxItem;
    cfg.maxDataSize = maxDataSize;
    return cfg;
}

// Also wipes the embedded header and pUserData. With pHead null, SRingBuf_IsInitialized then
// reports 0.
void zeroHandle(SRingBuf *pQueue) {
    memset(static_cast<void *>(pQueue), 0, sizeof(SRingBuf));
}

// The index must be 0 to 2. Init and destroy share this order, which the rollback in
// initConditions depends on.
SCondition *conditionsOf(SRingBufHead *pHead, int32_t index) {
    SCondition *conds[] = {&pHead->putCond, &pHead->writerCond, &pHead->readerCond};
    return conds[index];
}

// Must equal the length of the array in conditionsOf; a larger value would read past its end.
constexpr int32_t kConditionCount = 3;

int32_t initConditions(SRingBufHead *pHead) {
    for (int32_t i = 0; i < kConditionCount; ++i) {
        const int32_t ret = SCondition_Init(conditionsOf(pHead, i), 1, SMUTEX_TYPE_ERRORCHECK);
        if (unlikely(ret != 0)) {
            SRINGBUF_LOG_AS(SRINGBUF_MODULE, "SRingBuf_InitAndAttach2", SLOG_LEVEL_ERROR,
                    "Init condition lock failure! ret[%d], error[%d]", ret, errno);
            // Undo only what succeeded: a failure at i = 2 destroys conditions 0 and 1, and one at
            // i = 0 destroys nothing.
            for (int32_t j = 0; j < i; ++j) {
                SCondition_Destroy(conditionsOf(pHead, j));
            }
            return ret;
        }
    }
    return 0;
}

void destroyConditions(SRingBufHead *pHead) {
    for (int32_t i = 0; i < kConditionCount; ++i) {
        SCondition_Destroy(conditionsOf(pHead, i));
    }
}

// Every initialisation ends here; its lines carry the name of the one they always carried.
constexpr const char *kInitName = "SRingBuf_InitAndAttach2";

// On failure a non-null handle is left zeroed, and the data area still belongs to the caller.
// isAreaZeroed is a promise by the caller: a stale slot whose seq differs from its consumedSeq
// would look unread and hold up a waiting writer.
int32_t initAndAttach(SRingBuf *pQueue, SRingBufHead *pHead, const SRingBufCfg *pCfg, void *pDataArea,
        int64_t dataAreaSize, bool isAreaZeroed) {
    if (unlikely(!pQueue || !pHead || !pCfg || !pDataArea || pCfg->maxItem < 0 || pCfg->maxDataSize < 0
            || pCfg->maxDataSize > kMaxDataSizeLimit)) {
        _SLog_LogImpl(SLOG_SOURCE_NAME, static_cast<int32_t>(sizeof(SLOG_SOURCE_NAME)), __LINE__, kInitName,
                SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR],
                "Invalid params! pQueue[%p], pHead[%p], pCfg[%p], pDataArea[%p], maxItem[%d], maxDataSize[%d]",
                static_cast<void *>(pQueue), static_cast<void *>(pHead), static_cast<const void *>(pCfg), pDataArea,
                pCfg ? pCfg->maxItem : 0, pCfg ? pCfg->maxDataSize : 0);
        if (pQueue) {
            zeroHandle(pQueue);
        }
        return pev::fail(EINVAL);
    }
    // The configuration may be the handle's own embedded header: copy it before zeroing.
    const SRingBufCfg cfg = *pCfg;
    // With an embedded header this also resets the counters. A separate header is not cleared
    // here, so it has to arrive zero-filled.
    zeroHandle(pQueue);

    const uint32_t maxItem = SCollectionBase_GetPoweredSize(static_cast<uint32_t>(cfg.maxItem));
    const int32_t maxDataSize = alignedDataSize(cfg.maxDataSize);
    // Cannot overflow: the largest aligned size is INT32_MAX - 31, and the slot head adds 24.
    const int32_t wholeItemSize = maxDataSize + SRINGBUF_ITEM_HEAD_SIZE;
    const int64_t expectSize = SRingBuf_CalcExpectDataAreaSize(static_cast<uint32_t>(cfg.maxItem), cfg.maxDataSize);
    // An area larger than needed is accepted; the surplus is never addressed as a slot.
    if (unlikely(dataAreaSize < expectSize)) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, kInitName, SLOG_LEVEL_ERROR,
                "The data area size too small! maxItem[%u], alignedQueueSize[%u], maxDataSize[%d], "
                "alignedDataSize[%d], wholeItemSize[%d], expectDataAreaSize[%lld]",
                static_cast<uint32_t>(cfg.maxItem), maxItem, cfg.maxDataSize, maxDataSize, wholeItemSize,
                static_cast<long long>(expectSize));
        return pev::fail(EINVAL);
    }
    // Every slot starts free with all its fields 0. An area fresh from the system is zero
    // already, and writing it would make every page of a large queue resident at once.
    if (!isAreaZeroed) {
        memset(pDataArea, 0, static_cast<size_t>(dataAreaSize));
    }

    pQueue->pHead = pHead;
    pQueue->pCfg = &pHead->cfg;
    pQueue->pDataArea = static_cast<char *>(pDataArea);
    pHead->cfg = cfg;
    // The rounded sizes replace the requested ones in the configuration and are repeated as header
    // fields, which the inline puts read. Attach later checks those fields against each other, so
    // they must stay consistent.
    pHead->cfg.maxItem = static_cast<int32_t>(maxItem);
    pHead->cfg.maxDataSize = maxDataSize;
    // The full given size is kept, not the computed minimum, because clearing and freeing work on
    // the whole area.
    pHead->dataAreaSize = dataAreaSize;
    // Works as a modulo because the slot count is a power of two: with 8 slots the mask is 7, and
    // sequence 9 lands in slot 9 & 7 = 1.
    pHead->itemIndexMask = maxItem - 1;
    pHead->maxDataSize = maxDataSize;
    pHead->wholeItemSize = wholeItemSize;
    pHead->blockingWaitSec = cfg.blockingWaitSec;
    pHead->blockingWaitNsec = cfg.blockingWaitNsec;
    // Function addresses are valid only in this process, so they go into the handle, and Attach
    // has to fill them in again for each handle.
    pev::ringbuf::assembleMethods(pQueue);

    const int32_t ret = initConditions(pHead);
    if (unlikely(ret != 0)) {
        zeroHandle(pQueue);
        return pev::fail(ret);
    }
    // Published last: a process polling the shared header for maxItem sees a finished queue.
    __atomic_store_n(&pHead->maxItem, maxItem, __ATOMIC_RELEASE);

    SRINGBUF_LOG_AS(SRINGBUF_MODULE, kInitName, SLOG_LEVEL_DEBUG,
            "Init ringbuf success! maxItem[%u], maxDataSize[%d], dataAreaSize[%lld], isDynamic[%hhu], "
            "isDynamicWithHugepageShm[%hhu], isUnsyncRead[%hhu], isUnsyncWrite[%hhu], isOverlayWrite[%hhu], "
            "isBlockingWait[%hhu]",
            maxItem, maxDataSize, static_cast<long long>(dataAreaSize), cfg.isDynamic, cfg.isDynamicWithHugepageShm,
            cfg.isUnsyncRead, cfg.isUnsyncWrite, cfg.isOverlayWrite, cfg.isBlockingWait);
    return 0;
}

}  // namespace

extern "C" {

// Slots times the aligned record size plus the slot head: for 8 slots and 100-byte records, 8 *
// (104 + 24) = 1024 bytes. The cast makes the product 64-bit, since large queues exceed an
// int32_t. A bad record size gives a negated error, so check the sign before using the result as a
// size.
int64_t SRingBuf_CalcExpectDataAreaSize(uint32_t maxItem, int32_t maxDataSize) {
    if (unlikely(maxDataSize < 0 || maxDataSize > kMaxDataSizeLimit)) {
        return pev::fail(EINVAL);
    }
    return static_cast<int64_t>(SCollectionBase_GetPoweredSize(maxItem))
            * (alignedDataSize(maxDataSize) + SRINGBUF_ITEM_HEAD_SIZE);
}

int32_t SRingBuf_InitAndAttach2(SRingBuf *pQueue, SRingBufHead *pHead, const SRingBufCfg *pCfg, void *pDataArea,
        int64_t dataAreaSize) {
    return initAndAttach(pQueue, pHead, pCfg, pDataArea, dataAreaSize, false);
}

// The null test keeps a null handle from turning into a bogus header address, so initAndAttach can
// refuse it. Afterwards pHead points into the handle itself: a byte copy of the handle would still
// refer to the original's header.
int32_t SRingBuf_Initialize2(SRingBuf *pQueue, const SRingBufCfg *pCfg, void *pDataArea, int64_t dataAreaSize) {
    return SRingBuf_InitAndAttach2(pQueue, pQueue ? &pQueue->embeddedHead : nullptr, pCfg, pDataArea, dataAreaSize);
}

int32_t SRingBuf_InitAndAttach(SRingBuf *pQueue, SRingBufHead *pHead, int32_t maxItem, int32_t maxDataSize,
        void *pDataArea, int64_t dataAreaSize) {
    const SRingBufCfg cfg = defaultCfg(maxItem, maxDataSize);
    return SRingBuf_InitAndAttach2(pQueue, pHead, &cfg, pDataArea, dataAreaSize);
}

int32_t SRingBuf_Initialize(SRingBuf *pQueue, int32_t maxItem, int32_t maxDataSize, void *pDataArea,
        int64_t dataAreaSize) {
    const SRingBufCfg cfg = defaultCfg(maxItem, maxDataSize);
    return SRingBuf_Initialize2(pQueue, &cfg, pDataArea, dataAreaSize);
}

// The handle must be zeroed or previously released, because the test for an existing queue reads
// its pHead. Unlike the static initialisers, this one refuses a record size of 0.
int32_t SRingBuf_DynamicInit2(SRingBuf *pQueue, const SRingBufCfg *pCfg) {
    if (unlikely(!pQueue || !pCfg || pCfg->maxDataSize <= 0 || pCfg->maxDataSize > kMaxDataSizeLimit
            || pCfg->maxItem < 0)) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR,
                "Invalid params! pQueue[%p], pQueueConfig[%p], maxDataSize[%d]", static_cast<void *>(pQueue),
                static_cast<const void *>(pCfg), pCfg ? pCfg->maxDataSize : 0);
        return pev::fail(EINVAL);
    }
    // Initialising over a live queue would lose the pointers that its release needs.
    if (unlikely(SRingBuf_IsInitialized(pQueue))) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR, "Invalid params, is initialized yet!");
        return pev::fail(EEXIST);
    }

    SRingBufCfg cfg = *pCfg;
    const int64_t dataAreaSize = SRingBuf_CalcExpectDataAreaSize(static_cast<uint32_t>(cfg.maxItem), cfg.maxDataSize);
    // Goes in as the request and comes back as what was obtained. The result is stored in the
    // configuration because the matching free needs it.
    int32_t isHugepage = cfg.isDynamicWithHugepageShm ? 1 : 0;
    void *pDataArea = SMalloc_MallocHugepageAble(dataAreaSize, &isHugepage);
    if (unlikely(!pDataArea)) {
        // Saved before logging, which may change errno.
        const int32_t err = errno;
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR,
                "Malloc memory failure! dataAreaSize[%lld], error[%d]", static_cast<long long>(dataAreaSize), err);
        return pev::fail(err);
    }

    // Makes release free the area and Attach refuse the queue.
    cfg.isDynamic = 1;
    cfg.isDynamicWithHugepageShm = static_cast<uint8_t>(isHugepage);
    // The allocator hands out zero-filled memory.
    const int32_t ret = initAndAttach(pQueue, &pQueue->embeddedHead, &cfg, pDataArea, dataAreaSize, true);
    if (unlikely(ret != 0)) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR, "Init ringbuf failure! ret[%d]", ret);
        // The failed initialisation did not take over the area, so it is freed here with the size
        // and page kind it was allocated with.
        SMalloc_FreeHugepageAble(pDataArea, dataAreaSize, isHugepage);
        return pev::fail(-ret);
    }
    return 0;
}

int32_t SRingBuf_DynamicInit(SRingBuf *pQueue, int32_t maxItem, int32_t maxDataSize) {
    const SRingBufCfg cfg = defaultCfg(maxItem, maxDataSize);
    return SRingBuf_DynamicInit2(pQueue, &cfg);
}

// Like the dynamic init, this reads the handle's old pHead, so the handle must be zeroed, detached
// or live. Attaching again to the same header and area succeeds and keeps pUserData; a handle live
// on another queue gets EEXIST.
int32_t SRingBuf_Attach(SRingBuf *pQueue, SRingBufHead *pHead, void *pDataArea) {
    if (unlikely(!pQueue || !pHead || !pDataArea)) {
        SLOG_ERROR("Invalid params! pQueue[%p], pHead[%p], pDataArea[%p]", static_cast<void *>(pQueue),
                static_cast<void *>(pHead), pDataArea);
        return pev::fail(EINVAL);
    }
    // Pairs with the release store at the end of initAndAttach: once a non-zero value is seen, the
    // sizes and configuration written before it are visible too.
    const uint32_t maxItem = __atomic_load_n(&pHead->maxItem, __ATOMIC_ACQUIRE);
    if (unlikely(maxItem == 0)) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR,
                "Invalid params, is not initialized yet! maxItem[%u]", maxItem);
        return pev::fail(EINVAL);
    }
    if (unlikely(pHead->cfg.isDynamic)) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR, "Target is dynamic queue, can not attach!");
        return pev::fail(EINVAL);
    }
    // A header from another process is not trusted blindly: its sizes drive every slot address.
    if (unlikely((maxItem & (maxItem - 1)) != 0 || pHead->itemIndexMask != maxItem - 1 || pHead->maxDataSize < 0
            || pHead->maxDataSize > kMaxDataSizeLimit
            || pHead->wholeItemSize != pHead->maxDataSize + SRINGBUF_ITEM_HEAD_SIZE
            || pHead->dataAreaSize < static_cast<int64_t>(maxItem) * pHead->wholeItemSize)) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR,
                "Invalid queue header! maxItem[%u], maxDataSize[%d], wholeItemSize[%d], dataAreaSize[%lld]",
                maxItem, pHead->maxDataSize, pHead->wholeItemSize, static_cast<long long>(pHead->dataAreaSize));
        return pev::fail(EINVAL);
    }

    if (!SRingBuf_IsInitialized(pQueue)) {
        zeroHandle(pQueue);
    } else if (pQueue->pHead != pHead || pQueue->pDataArea != pDataArea) {
        SRINGBUF_LOG_AS(SRINGBUF_MODULE, __func__, SLOG_LEVEL_ERROR,
                "Invalid param, data area pointer is mismatched!");
        return pev::fail(EEXIST);
    }
    pQueue->pHead = pHead;
    pQueue->pCfg = &pHead->cfg;
    pQueue->pDataArea = static_cast<char *>(pDataArea);
    pev::ringbuf::assembleMethods(pQueue);
    return 0;
}

// Leaves the header, slots and conditions untouched for the other users. Release refuses a
// detached handle, so the owner of a dynamic queue must release it instead, or its area is not
// freed.
void SRingBuf_Detach(SRingBuf *pQueue) {
    if (pQueue) {
        pQueue->pHead = nullptr;
    }
}

// Counters and slots have to be reset together. If only the slots were zeroed with totalCount at
// 20 and 8 slots, a concurrent writer would claim 21 and wait, since 21 - 0 > 8. Nothing here
// holds off other threads, so no put or poll may be running. The conditions, ownerCursor and memo
// are kept.
int32_t SRingBuf_Clear(SRingBuf *pQueue) {
    if (unlikely(!SRingBuf_IsInitialized(pQueue))) {
        return pev::fail(EINVAL);
    }
    SRingBufHead *pHead = pQueue->pHead;
    __atomic_store_n(&pHead->totalCount, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&pHead->totalRemoved, 0, __ATOMIC_RELAXED);
    memset(pQueue->pDataArea, 0, static_cast<size_t>(pHead->dataAreaSize));
    return 0;
}

int32_t SRingBuf_Release(SRingBuf *pQueue) {
    return pev::ringbuf::release(pQueue, true);
}

// Tests from the outside in, so null and detached handles are accepted. It also turns 0 for an
// attached handle once another process releases the queue.
int32_t SRingBuf_IsInitialized(const SRingBuf *pQueue) {
    return pQueue && pQueue->pHead && __atomic_load_n(&pQueue->pHead->maxItem, __ATOMIC_ACQUIRE) != 0;
}

// Counts claims, not finished records: a writer still waiting for its slot is already included.
int64_t SRingBuf_GetTotalCount(const SRingBuf *pQueue) {
    return SRingBuf_IsInitialized(pQueue) ? __atomic_load_n(&pQueue->pHead->totalCount, __ATOMIC_ACQUIRE) : 0;
}

int64_t SRingBuf_GetTotalRemoved(const SRingBuf *pQueue) {
    return SRingBuf_IsInitialized(pQueue) ? __atomic_load_n(&pQueue->pHead->totalRemoved, __ATOMIC_ACQUIRE) : 0;
}

// An uninitialised queue counts as empty. The test is >= because a reader may claim a sequence
// before any writer has, which puts totalRemoved ahead of totalCount.
int32_t SRingBuf_IsEmpty(const SRingBuf *pQueue) {
    return !SRingBuf_IsInitialized(pQueue) || SRingBuf_GetTotalRemoved(pQueue) >= SRingBuf_GetTotalCount(pQueue);
}

// The counters live in memory other processes write: their difference is taken in 128 bits so
// that no value in them can overflow the arithmetic.
static __int128 unreadCount(const SRingBuf *pQueue) {
    return static_cast<__int128>(SRingBuf_GetTotalCount(pQueue)) - SRingBuf_GetTotalRemoved(pQueue);
}

// More than the mask means at least the slot count: with 8 slots, 7 unread records are not full
// and 8 are. Waiting writers can push the difference above 8, which still reads as full.
int32_t SRingBuf_IsFull(const SRingBuf *pQueue) {
    return SRingBuf_IsInitialized(pQueue) && unreadCount(pQueue) > static_cast<__int128>(pQueue->pHead->itemIndexMask);
}

// Clamped at both ends: readers ahead of the writers give 0, not a negative length. The result can
// exceed the slot count, for example 10 with 8 slots when two writers have claimed and are
// waiting. The counters are loaded separately, so under traffic this is a snapshot estimate.
int32_t SRingBuf_GetLength(const SRingBuf *pQueue) {
    const __int128 length = unreadCount(pQueue);
    return length <= 0 ? 0 : length >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

}  // extern "C"

namespace pev::ringbuf {

// For callers whose area is known to be zero-filled; it skips the memset and so does not touch the
// slot pages.
int32_t initAndAttachZeroed(SRingBuf *pQueue, SRingBufHead *pHead, int32_t maxItem, int32_t maxDataSize,
        void *pDataArea, int64_t dataAreaSize) {
    const SRingBufCfg cfg = defaultCfg(maxItem, maxDataSize);
    return initAndAttach(pQueue, pHead, &cfg, pDataArea, dataAreaSize, true);
}

// With isClearStaticArea false, a static area and the counters in a separate header keep their old
// contents, so both must be zeroed before they are used for a new queue. No thread may still be
// using the queue or sleeping on its conditions.
int32_t release(SRingBuf *pQueue, bool isClearStaticArea) {
    if (unlikely(!SRingBuf_IsInitialized(pQueue))) {
        return pev::fail(EINVAL);
    }
    SRingBufHead *pHead = pQueue->pHead;
    if (pHead->cfg.isDynamic) {
        SMalloc_FreeHugepageAble(pQueue->pDataArea, pHead->dataAreaSize, pHead->cfg.isDynamicWithHugepageShm);
    } else if (isClearStaticArea) {
        SRingBuf_Clear(pQueue);
    }
    destroyConditions(pHead);
    // Tells attached handles that the queue is gone. It comes before zeroHandle, which wipes the
    // header as well when that header is the embedded one.
    __atomic_store_n(&pHead->maxItem, 0U, __ATOMIC_RELEASE);
    zeroHandle(pQueue);
    return 0;
}

}  // namespace pev::ringbuf
