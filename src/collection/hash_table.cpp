// Hash table lifecycle: sizing, static and dynamic initialisation, attach, growth, release.
#define SLOG_SOURCE_NAME "nuv_hash_table"
#include "collection/hash_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "collection/hash_table_internal.hpp"
#include "log/nuv_log.h"
#include "util/large_mapping.hpp"
#include "util/result.hpp"

namespace {

using pev::fail;

constexpr int64_t kNodeSize = static_cast<int64_t>(sizeof(SHashNode));
// tableSize + 1 nodes must stay countable in the header's 32-bit maxTableSize.
constexpr uint64_t kLargestTableSize = 0xFFFFFFFEull;
// Beyond this a doubled capacity no longer fits 32 bits; growth then asks for the largest one.
constexpr uint32_t kLargestDoubling = 2147483638u;
constexpr uint32_t kLargestCapacity = 4294967279u;

// Divisor test up to and including the square root: a square of a prime is not prime.
bool isPrime(uint64_t n) {
    if (n % 3 == 0) {
        return false;
    }
    for (uint64_t d = 5; d * d <= n; d += 2) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

void *copyKeyBytes(void *pDst, const void *pSrc, int32_t len) {
    return len > 0 ? memcpy(pDst, pSrc, static_cast<size_t>(len)) : pDst;
}

void installDefaults(SHashTable *pHtab) {
    pHtab->fnHash = SHashFunc_Binary;
    pHtab->fnComparator = SComparator_Binary;
    pHtab->fnCopier = copyKeyBytes;
    pHtab->fnPrinter = SPrinter_Binary;
}

// The three areas of a dynamic table and their sizes in bytes.
struct Areas {
    SHashNode   *pNodes = nullptr;
    char        *pKeys = nullptr;
    char        *pData = nullptr;
    int64_t     nodeBytes = 0;
    int64_t     keyBytes = 0;
    int64_t     dataBytes = 0;
};

// Tables from this size on (the configuration table's first size included) keep their three
// areas in one mapping of whole huge pages: their entries land on slots all over the areas, so
// nearly every page is written, and one fault per huge page replaces hundreds. The mapping goes
// back to the system when the table is released.
constexpr int64_t kMappedFrom = 1 << 20;
constexpr size_t kAreaAlign = 64;

size_t alignUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

bool isMapped(int64_t nodeBytes, int64_t keyBytes, int64_t dataBytes) {
    return nodeBytes + keyBytes + dataBytes >= kMappedFrom;
}

// The one mapping of a mapped table's areas, node area first, as its sizes give it. Nothing of it
// is written until entries arrive: a table built and replaced at once (a load sizing the table for
// its file) costs no page fault.
pev::mem::Mapping mappingOf(const Areas &areas) {
    return pev::mem::Mapping{reinterpret_cast<char *>(areas.pNodes),
            alignUp(static_cast<size_t>(areas.nodeBytes), kAreaAlign)
                    + alignUp(static_cast<size_t>(areas.keyBytes), kAreaAlign)
                    + static_cast<size_t>(areas.dataBytes)};
}

// A fresh mapping reads as zero, as the node area must (its key lengths say which slots hold
// anything).
bool mapAreas(Areas *pAreas) {
    const size_t nodeBytes = alignUp(static_cast<size_t>(pAreas->nodeBytes), kAreaAlign);
    const size_t keyBytes = alignUp(static_cast<size_t>(pAreas->keyBytes), kAreaAlign);
    char *p = pev::mem::mapLarge(mappingOf(*pAreas).bytes).pBase;
    if (!p) {
        return false;
    }
    pAreas->pNodes = reinterpret_cast<SHashNode *>(p);
    pAreas->pKeys = p + nodeBytes;
    pAreas->pData = pAreas->dataBytes > 0 ? p + nodeBytes + keyBytes : nullptr;
    return true;
}

void releaseAreas(const Areas &areas) {
    if (isMapped(areas.nodeBytes, areas.keyBytes, areas.dataBytes)) {
        pev::mem::unmapLarge(mappingOf(areas));
        return;
    }
    free(areas.pNodes);
    free(areas.pKeys);
    free(areas.pData);
}

void logAllocFailure(const char *pFmt, int64_t size, int32_t err) {
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, "SHash_DynamicInit",
            SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], pFmt, static_cast<long long>(size), err);
}

constexpr char kNodeAreaFailure[] = "申请哈希节点区内存失败! nodeAreaSize[%lld], error[%d]";

// Allocates one area of a small table; logs with the area's own message and returns NULL on
// failure. Only the node area is zeroed, as above.
void *allocateArea(int64_t size, bool isZeroed, const char *pFmt) {
    const auto bytes = static_cast<size_t>(size > 0 ? size : 1);
    void *p = isZeroed ? calloc(1, bytes) : malloc(bytes);
    if (!p) {
        const int32_t err = errno ? errno : ENOMEM;
        logAllocFailure(pFmt, size, err);
        errno = err;
    }
    return p;
}

// 0, or -errno with nothing left allocated.
int32_t allocateAreas(Areas *pAreas) {
    if (isMapped(pAreas->nodeBytes, pAreas->keyBytes, pAreas->dataBytes)) {
        if (mapAreas(pAreas)) {
            return 0;
        }
        const int32_t err = errno ? errno : ENOMEM;
        logAllocFailure(kNodeAreaFailure, pAreas->nodeBytes, err);
        *pAreas = Areas{};
        return fail(err);
    }
    pAreas->pNodes = static_cast<SHashNode *>(allocateArea(pAreas->nodeBytes, true, kNodeAreaFailure));
    if (pAreas->pNodes) {
        pAreas->pKeys = static_cast<char *>(
                allocateArea(pAreas->keyBytes, false, "申请哈希键值区内存失败! keyAreaSize[%lld], error[%d]"));
    }
    if (pAreas->pKeys && pAreas->dataBytes > 0) {
        pAreas->pData = static_cast<char *>(
                allocateArea(pAreas->dataBytes, false, "申请哈希数据区内存失败! dataAreaSize[%lld], error[%d]"));
    }
    if (!pAreas->pNodes || !pAreas->pKeys || (pAreas->dataBytes > 0 && !pAreas->pData)) {
        const int32_t err = errno;
        releaseAreas(*pAreas);
        *pAreas = Areas{};
        return fail(err);
    }
    return 0;
}

// The areas of a dynamic table, as its header recorded their sizes.
Areas areasOf(const SHashTable *pHtab) {
    const SHashTableInfo &info = *pHtab->pHtabInfo;
    return Areas{pHtab->pNodeArea, pHtab->pKeyArea, pHtab->pDataArea, info.nodeAreaSize, info.keyAreaSize,
            info.dataAreaSize};
}

void freeAreas(SHashTable *pHtab) {
    releaseAreas(areasOf(pHtab));
    pHtab->pNodeArea = nullptr;
    pHtab->pKeyArea = nullptr;
    pHtab->pDataArea = nullptr;
}

// Puts a handle kept aside back in place, its header pointer aimed at its own embedded header.
void restoreHandle(SHashTable *pHtab, const SHashTable &kept) {
    *pHtab = kept;
    pHtab->pHtabInfo = &pHtab->htabInfo;
}

}  // namespace

namespace pev::htab {

uint32_t tableSizeFor(uint32_t capacity) {
    const uint64_t rounded = (static_cast<uint64_t>(capacity) * 100 / 80 + 100) / 100 * 100;
    for (uint64_t candidate = rounded + 1; candidate <= kLargestTableSize; candidate += 2) {
        if (isPrime(candidate)) {
            return static_cast<uint32_t>(candidate);
        }
    }
    return 0;
}

namespace {

int32_t rebuildDynamicTable(SHashTable *pHtab, uint32_t capacity, uint32_t *pTrackIdx) {
    SHashTable kept = *pHtab;
    kept.pHtabInfo = &kept.htabInfo;
    memset(pHtab, 0, sizeof(*pHtab));

    const SHashTableInfo &old = kept.htabInfo;
    // A table that cannot grow within 32-bit indexes is full, like a static one.
    int32_t ret = tableSizeFor(capacity) == 0 ? fail(ENOSPC)
            : SHash_DynamicInit(pHtab, capacity, old.maxKeySize, old.maxDataSize);
    if (ret < 0) {
        // A failed initialisation has released what it allocated; releasing the handle again
        // would refuse it as uninitialised and leave EINVAL in errno over the real cause.
        PEV_HTAB_LOG_ERROR("_SHash_ExpandDynamicTable", "重新初始化动态哈希表失败! ret[%d], initSize[%u]", ret, capacity);
        restoreHandle(pHtab, kept);
        return ret;
    }
    SHash_SetHashFunction(pHtab, kept.fnHash, kept.fnComparator, kept.fnCopier, kept.fnPrinter);

    uint32_t tracked = 0;
    uint32_t idx = old.head;
    for (uint32_t moved = 0; idx != 0; ++moved) {
        const SHashNode &node = kept.pNodeArea[idx];
        if (idx > old.tableSize || moved >= old.length || node.keyLen < 1) {
            ret = fail(EINVAL);
        } else {
            const char *pData = dataSlot(&kept, idx);
            const InsertRequest request{{keySlot(&kept, idx), node.keyLen, node.hash},
                    {pData, pData ? node.dataLen : 0}, node.flag, node.customFlag, false, 0};
            SHashNode *pNew = nullptr;
            ret = insertEntry(pHtab, request, &pNew, "_SHash_ExpandDynamicTable");
            if (ret >= 0 && pTrackIdx && *pTrackIdx == idx) {
                tracked = pNew->index;
            }
        }
        if (ret < 0) {
            PEV_HTAB_LOG_ERROR("_SHash_ExpandDynamicTable", "重新插入哈希节点失败! ret[%d], index[%u]", ret, idx);
            SHash_Release(pHtab);
            restoreHandle(pHtab, kept);
            return ret;
        }
        idx = node.next;
    }
    if (pTrackIdx) {
        *pTrackIdx = tracked;
    }
    freeAreas(&kept);
    return 0;
}

}  // namespace

int32_t expandDynamicTable(SHashTable *pHtab, uint32_t *pTrackIdx) {
    const uint32_t tableSize = pHtab->pHtabInfo->tableSize;
    return rebuildDynamicTable(pHtab, tableSize > kLargestDoubling ? kLargestCapacity : tableSize * 2, pTrackIdx);
}

int32_t reserveDynamicTable(SHashTable *pHtab, uint32_t entries) {
    if (!isReady(pHtab) || !pHtab->pHtabInfo->isDynamic || entries <= pHtab->pHtabInfo->fullTableSize
            || tableSizeFor(entries) == 0) {
        return 0;
    }
    if (pHtab->pHtabInfo->length != 0) {
        return rebuildDynamicTable(pHtab, entries, nullptr);
    }
    // Empty: nothing to carry over but the callbacks.
    const SHashTable kept = *pHtab;
    SHashTable grown{};
    const int32_t ret = SHash_DynamicInit(&grown, entries, kept.htabInfo.maxKeySize, kept.htabInfo.maxDataSize);
    if (ret < 0) {
        return ret;
    }
    SHash_Release(pHtab);
    restoreHandle(pHtab, grown);
    SHash_SetHashFunction(pHtab, kept.fnHash, kept.fnComparator, kept.fnCopier, kept.fnPrinter);
    return 0;
}

}  // namespace pev::htab

namespace {

// Static initialisation. Caller memory is zeroed whole; the areas of a dynamic table come zeroed
// where that matters (areasReady) and are not touched again.
constexpr char kInitName[] = "SHash_InitAndAttach";

int32_t initInAreas(SHashTable *pHtab, SHashTableInfo *pHtabInfo, uint32_t capacity,
        uint32_t maxTableSize, int32_t maxKeySize, int32_t maxDataSize,
        void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize,
        void *pDataArea, int64_t dataAreaSize, bool areasReady) {
    if (unlikely(!pHtab || !pHtabInfo || !pNodeArea || !pKeyArea || maxKeySize < 1)) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "Invalid params! pHtab[%p], pHtabInfo[%p], pNodeArea[%p], pKeyArea[%p], maxKeySize[%d]",
                pHtab, pHtabInfo, pNodeArea, pKeyArea, maxKeySize);
        return fail(EINVAL);
    }
    if (!pDataArea) {
        maxDataSize = 0;
    } else if (maxDataSize <= 0) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "参数错误, 数据的最大长度值无效! maxDataSize[%d]", maxDataSize);
        return fail(EINVAL);
    }

    memset(pHtab, 0, sizeof(*pHtab));
    pHtab->pHtabInfo = pHtabInfo;

    // Every check runs before the header is written, so a refused header stays uninitialised
    // for the other processes that may look at it.
    const uint32_t tableSize = pev::htab::tableSizeFor(capacity);
    if (tableSize == 0) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "参数错误, 哈希表容量过大! capacity[%u]", capacity);
        return fail(EINVAL);
    }
    if (maxTableSize <= tableSize) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "给定的哈希表最大长度太小, 大小为<%u>的哈希表的实际最大大小至少为<%u>! maxTableSize[%u]",
                capacity, tableSize + 1, maxTableSize);
        return fail(EINVAL);
    }
    const int64_t slots = static_cast<int64_t>(tableSize) + 1;
    const int64_t nodeBytes = slots * kNodeSize;
    if (nodeAreaSize < nodeBytes) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "给定的哈希表空间太小, 大小为<%u>的哈希表至少需要大小为<%lld>字节的表空间! maxTableSize[%u]",
                capacity, static_cast<long long>(nodeBytes), maxTableSize);
        return fail(EINVAL);
    }
    const int64_t keyBytes = slots * maxKeySize;
    if (keyAreaSize < keyBytes) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "给定的哈希表KEY空间太小! keyAreaSize[%lld : %lld]", static_cast<long long>(keyAreaSize),
                static_cast<long long>(keyBytes));
        return fail(EINVAL);
    }
    const int64_t dataBytes = slots * maxDataSize;
    if (pDataArea && dataAreaSize < dataBytes) {
        PEV_HTAB_LOG_ERROR(kInitName,
                "给定的哈希表DATA空间太小! dataAreaSize[%lld : %lld]", static_cast<long long>(dataAreaSize),
                static_cast<long long>(dataBytes));
        return fail(EINVAL);
    }

    pHtab->pNodeArea = static_cast<SHashNode *>(pNodeArea);
    pHtab->pKeyArea = static_cast<char *>(pKeyArea);
    pHtab->pDataArea = static_cast<char *>(pDataArea);
    if (!areasReady) {
        memset(pNodeArea, 0, static_cast<size_t>(nodeBytes));
        memset(pKeyArea, 0, static_cast<size_t>(keyBytes));
        if (pDataArea) {
            memset(pDataArea, 0, static_cast<size_t>(dataBytes));
        }
    }
    pHtabInfo->maxKeySize = maxKeySize;
    pHtabInfo->maxDataSize = maxDataSize;
    pHtabInfo->nodeAreaSize = nodeAreaSize;
    pHtabInfo->keyAreaSize = keyAreaSize;
    pHtabInfo->dataAreaSize = pDataArea ? dataAreaSize : 0;
    pHtabInfo->maxTableSize = maxTableSize;
    pHtabInfo->fullTableSize = static_cast<uint32_t>(static_cast<uint64_t>(tableSize) * 85 / 100);
    pHtabInfo->tableSize = tableSize;
    installDefaults(pHtab);
    return 0;
}

}  // namespace

extern "C" {

int32_t SHash_InitAndAttach(SHashTable *pHtab, SHashTableInfo *pHtabInfo, uint32_t capacity,
        uint32_t maxTableSize, int32_t maxKeySize, int32_t maxDataSize,
        void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize,
        void *pDataArea, int64_t dataAreaSize) {
    return initInAreas(pHtab, pHtabInfo, capacity, maxTableSize, maxKeySize, maxDataSize, pNodeArea,
            nodeAreaSize, pKeyArea, keyAreaSize, pDataArea, dataAreaSize, false);
}

int32_t SHash_Initialize(SHashTable *pHtab, uint32_t capacity, uint32_t maxTableSize,
        int32_t maxKeySize, int32_t maxDataSize, void *pNodeArea, int64_t nodeAreaSize,
        void *pKeyArea, int64_t keyAreaSize, void *pDataArea, int64_t dataAreaSize) {
    if (unlikely(!pHtab)) {
        SLOG_ERROR("Invalid params! pHtab[%p]", pHtab);
        return fail(EINVAL);
    }
    return SHash_InitAndAttach(pHtab, &pHtab->htabInfo, capacity, maxTableSize, maxKeySize, maxDataSize,
            pNodeArea, nodeAreaSize, pKeyArea, keyAreaSize, pDataArea, dataAreaSize);
}

int32_t SHash_DynamicInit(SHashTable *pHtab, uint32_t capacity, int32_t maxKeySize, int32_t maxDataSize) {
    if (unlikely(!pHtab || maxKeySize < 1)) {
        SLOG_ERROR("Invalid params! pHtab[%p], maxKeySize[%d]", pHtab, maxKeySize);
        return fail(EINVAL);
    }
    if (SHash_IsInitialized(pHtab)) {
        SLOG_ERROR("参数错误, 哈希表已初始化过, 不能再对其进行动态初始化!");
        return fail(EEXIST);
    }
    const uint32_t tableSize = pev::htab::tableSizeFor(capacity);
    if (tableSize == 0) {
        SLOG_ERROR("参数错误, 哈希表容量过大! capacity[%u]", capacity);
        return fail(EINVAL);
    }
    const int64_t slots = static_cast<int64_t>(tableSize) + 1;
    const int64_t nodeBytes = slots * kNodeSize;
    const int64_t keyBytes = slots * maxKeySize;
    const int64_t dataBytes = maxDataSize > 0 ? slots * maxDataSize : 0;

    Areas areas{nullptr, nullptr, nullptr, nodeBytes, keyBytes, dataBytes};
    const int32_t allocated = allocateAreas(&areas);
    if (allocated < 0) {
        return allocated;
    }

    const int32_t ret = initInAreas(pHtab, &pHtab->htabInfo, capacity, tableSize + 1, maxKeySize, maxDataSize,
            areas.pNodes, nodeBytes, areas.pKeys, keyBytes, areas.pData, dataBytes, true);
    if (ret < 0) {
        SLOG_ERROR("初始化哈希表失败!");
        releaseAreas(areas);
        pHtab->pNodeArea = nullptr;
        pHtab->pKeyArea = nullptr;
        pHtab->pDataArea = nullptr;
        return ret;
    }
    pHtab->pHtabInfo->isDynamic = 1;
    return 0;
}

int32_t SHash_Attach(SHashTable *pHtab, SHashTableInfo *pHtabInfo, void *pNodeArea, void *pKeyArea,
        void *pDataArea) {
    if (unlikely(!pHtab || !pHtabInfo || !pNodeArea || !pKeyArea)) {
        SLOG_ERROR("Invalid params! pHtab[%p], pHtabInfo[%p], pNodeArea[%p], pKeyArea[%p]",
                pHtab, pHtabInfo, pNodeArea, pKeyArea);
        return fail(EINVAL);
    }
    const SHashTableInfo info = *pHtabInfo;
    if (info.tableSize <= 30) {
        SLOG_ERROR("参数错误, 目标哈希表尚未初始化! tableSize[%u]", info.tableSize);
        return fail(EINVAL);
    }
    if (info.isDynamic != 0) {
        SLOG_ERROR("目标哈希表是动态分配的, 不支持对其进行Attach操作!");
        return fail(EINVAL);
    }
    if (SHash_IsInitialized(pHtab)) {
        SLOG_ERROR("参数错误, 哈希表已初始化过, 在将其释放以前不能移作他用!");
        return fail(EEXIST);
    }
    // The header comes from memory another process wrote: every size the lookups index with is
    // checked against the others before this process trusts it.
    const int64_t slots = static_cast<int64_t>(info.tableSize) + 1;
    if (info.maxTableSize <= info.tableSize || info.fullTableSize != static_cast<uint32_t>(
            static_cast<uint64_t>(info.tableSize) * 85 / 100) || info.maxKeySize < 1 || info.maxDataSize < 0
            || info.length > info.tableSize || info.head > info.tableSize || info.last > info.tableSize
            || info.nodeAreaSize < slots * kNodeSize || info.keyAreaSize < slots * info.maxKeySize
            || (pDataArea && info.maxDataSize > 0 && info.dataAreaSize < slots * info.maxDataSize)) {
        SLOG_ERROR("目标哈希表的头部数据不一致! tableSize[%u], fullTableSize[%u], maxTableSize[%u], "
                "maxKeySize[%d], maxDataSize[%d], length[%u]", info.tableSize, info.fullTableSize,
                info.maxTableSize, info.maxKeySize, info.maxDataSize, info.length);
        return fail(EINVAL);
    }
    memset(pHtab, 0, sizeof(*pHtab));
    pHtab->pHtabInfo = pHtabInfo;
    pHtab->pNodeArea = static_cast<SHashNode *>(pNodeArea);
    pHtab->pKeyArea = static_cast<char *>(pKeyArea);
    pHtab->pDataArea = info.maxDataSize > 0 ? static_cast<char *>(pDataArea) : nullptr;
    installDefaults(pHtab);
    return 0;
}

void SHash_SetHashFunction(SHashTable *pHtab, SHashFunc fnHash, SComparator fnComparator,
        SCopier fnCopier, SPrinter fnPrinter) {
    if (!pHtab) {
        return;
    }
    if (fnHash) {
        pHtab->fnHash = fnHash;
    }
    if (fnComparator) {
        pHtab->fnComparator = fnComparator;
    }
    if (fnCopier) {
        pHtab->fnCopier = fnCopier;
    }
    if (fnPrinter) {
        pHtab->fnPrinter = fnPrinter;
    }
}

int32_t SHash_Release(SHashTable *pHtab) {
    if (!SHash_IsInitialized(pHtab)) {
        return fail(EINVAL);
    }
    if (pHtab->pHtabInfo->isDynamic) {
        freeAreas(pHtab);
    } else {
        SHash_Clear(pHtab);
    }
    memset(pHtab, 0, sizeof(*pHtab));
    return 0;
}

int32_t SHash_Clear(SHashTable *pHtab) {
    if (unlikely(!pev::htab::isReady(pHtab))) {
        SLOG_ERROR("Invalid params! pHtab[%p]", pHtab);
        return fail(EINVAL);
    }
    SHashTableInfo *pInfo = pHtab->pHtabInfo;
    if (pInfo->length > 0) {
        pInfo->length = 0;
        pInfo->head = 0;
        pInfo->last = 0;
        memset(pHtab->pNodeArea, 0, (static_cast<size_t>(pInfo->tableSize) + 1) * sizeof(SHashNode));
    }
    return 0;
}

int32_t SHash_IsInitialized(const SHashTable *pHtab) {
    return pev::htab::isReady(pHtab) ? 1 : 0;
}

int32_t SHash_IsEmpty(const SHashTable *pHtab) {
    return !pHtab || !pHtab->pHtabInfo || pHtab->pHtabInfo->length == 0 ? 1 : 0;
}

uint32_t SHash_GetLength(const SHashTable *pHtab) {
    return pev::htab::isReady(pHtab) ? pHtab->pHtabInfo->length : 0;
}

}  // extern "C"
