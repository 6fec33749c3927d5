// What the three ordered maps (red-black tree, skip list, T-tree) share: logging under the
// map operation's own name, the data-length rule, cursor pointers turned back into indexes,
// bounded text of key and data fields, and the heap areas of their dynamic forms.
#ifndef PEV_COLLECTION_ORDERED_MAP_INTERNAL_HPP
#define PEV_COLLECTION_ORDERED_MAP_INTERNAL_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "collection/collection_base.h"
#include "collection/comparators.hpp"
#include "log/nuv_log.h"

// Logs an error under the name of the map operation a step belongs to, which is not always the
// C++ function that runs it (allocation and removal cores serve several operations).
#define PEV_OMAP_LOG_ERROR(pFuncName, ...)                                                  \
    _SLog_LogImpl(SLOG_FILE_NAME, (int32_t) sizeof(SLOG_FILE_NAME), __LINE__, (pFuncName),   \
            SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__)

// The same with the source file named by the map whose operation it is, for code that the
// maps share through a template.
#define PEV_OMAP_LOG_ERROR_OF(Map, pFuncName, ...)                                          \
    _SLog_LogImpl(Map::kSourceFile, (int32_t) sizeof(Map::kSourceFile), __LINE__, (pFuncName), \
            SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__)

namespace pev::omap {

// A data length has to fit the record's data field; a negative one would be read as a huge copy.
inline bool dataLenFits(int32_t dataLen, int32_t dataSize) {
    return dataLen >= 0 && dataLen <= dataSize;
}

// The bytes of a key or data field that print as text: up to the first NUL, never beyond the field.
inline int fieldTextLen(const char *pField, int32_t fieldSize) {
    return fieldSize > 0 ? static_cast<int>(strnlen(pField, static_cast<size_t>(fieldSize))) : 0;
}

// How one operation orders keys: the handle's comparator, called as (searched key, stored key,
// keySize). The stock byte comparison of 8-byte keys, the maps' most common case, runs inline as
// one comparison of two big-endian numbers, which orders exactly as memcmp does; the choice is
// made once per operation, so a search pays no call per step for it.
class KeyOrder {
public:
    KeyOrder(SComparator fnComparator, int32_t keySize)
        : fn_(fnComparator), keySize_(keySize), bytes8_(fnComparator == SComparator_Binary && keySize == 8) {}

    int32_t operator()(const void *pKey, const void *pStored) const {
        if (bytes8_) {
            const uint64_t lhs = bigEndian(pKey);
            const uint64_t rhs = bigEndian(pStored);
            return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
        }
        return fn_(pKey, pStored, keySize_);
    }
    bool bytes8() const { return bytes8_; }

    // Eight key bytes as the number whose order is theirs under memcmp.
    static uint64_t bigEndian(const void *p) {
        uint64_t v;
        memcpy(&v, p, sizeof(v));
        if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            v = __builtin_bswap64(v);
        }
        return v;
    }

private:
    SComparator fn_;
    int32_t keySize_;
    bool bytes8_;
};

// KeyOrder's inline case for a search loop of its own: the searched key turned into its number
// once, so every step loads and turns only the stored key.
class Bytes8Order {
public:
    explicit Bytes8Order(const void *pKey) : key_(KeyOrder::bigEndian(pKey)) {}
    int32_t operator()(const void *, const void *pStored) const {
        const uint64_t stored = KeyOrder::bigEndian(pStored);
        return key_ < stored ? -1 : (key_ > stored ? 1 : 0);
    }

private:
    uint64_t key_;
};

// The index of a caller-held pointer into an area of T, or 0 when it points elsewhere.
template <typename T>
inline uint32_t indexOf(const T *pBase, size_t stride, const void *p, uint32_t highest) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(pBase);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (!p || at < base || (at - base) % stride != 0) {
        return 0;
    }
    const uintptr_t idx = (at - base) / stride;
    return idx <= highest ? static_cast<uint32_t>(idx) : 0;
}

// An index off a free list (whose next link nextOf reads) or, while the high-water mark is below
// the highest index, a fresh one; 0 when neither is left. A free-list head beyond the highest
// index (a corrupt segment) counts as none left.
template <typename NextOf>
inline uint32_t takeIndex(uint32_t *pFreeHead, uint32_t *pLastAllocated, uint32_t highest, NextOf nextOf) {
    const uint32_t idx = *pFreeHead;
    if (idx != 0) {
        if (idx > highest) {
            return 0;
        }
        *pFreeHead = nextOf(idx);
        return idx;
    }
    return *pLastAllocated < highest ? ++*pLastAllocated : 0;
}

// The two heap areas of a dynamic map. allocate() reports which one failed so the map logs it
// with its own text; both are zero-filled by the map's initialisation.
struct HeapAreas {
    void *pNodes = nullptr;
    void *pRecords = nullptr;

    enum Failed { kNone, kNodes, kRecords };

    Failed allocate(int64_t nodeBytes, int64_t recordBytes, int32_t *pErr) {
        pNodes = malloc(static_cast<size_t>(nodeBytes > 0 ? nodeBytes : 1));
        if (!pNodes) {
            *pErr = errno ? errno : ENOMEM;
            return kNodes;
        }
        pRecords = malloc(static_cast<size_t>(recordBytes > 0 ? recordBytes : 1));
        if (!pRecords) {
            *pErr = errno ? errno : ENOMEM;
            release();
            return kRecords;
        }
        return kNone;
    }
    void release() {
        free(pNodes);
        free(pRecords);
        pNodes = nullptr;
        pRecords = nullptr;
    }
};

// What every map repeats around its own structure: argument checks, the lookup of a key's
// first entry before an update or removal, single-entry updates, and the small lifecycle
// functions. Map supplies Handle, Mutator (constructed from a handle, with findKey, setData and
// lastEntry), kSourceFile, info() (the header: isDynamic, isUnique, dataSize, length),
// records() (the record or item area) and isReady().
template <typename Map>
struct MapOps {
    using Handle = typename Map::Handle;
    using Mutator = typename Map::Mutator;

    static int32_t checkReady(const Handle *h, const void *pKey, const char *pFuncName) {
        if (PEV_UNLIKELY(!Map::isReady(h) || !pKey)) {
            PEV_OMAP_LOG_ERROR_OF(Map, pFuncName, "Invalid params! pMap[%p], pKey[%p]", static_cast<const void *>(h),
                    pKey);
            errno = EINVAL;
            return -EINVAL;
        }
        return 0;
    }
    // pData NULL stores no data on insert, so there only the length's range matters.
    static int32_t checkData(const Handle *h, const void *pKey, const void *pData, int32_t dataLen,
            const char *pFuncName, bool dataOptional = false) {
        const int32_t ret = checkReady(h, pKey, pFuncName);
        if (ret < 0) {
            return ret;
        }
        const int32_t dataSize = Map::info(h)->dataSize;
        if (PEV_UNLIKELY(!dataLenFits(dataLen, dataSize) || (dataLen > 0 && !pData && !dataOptional))) {
            PEV_OMAP_LOG_ERROR_OF(Map, pFuncName, "Invalid data length! pData[%p], dataLen[%d], dataSize[%d]", pData,
                    dataLen, dataSize);
            errno = EINVAL;
            return -EINVAL;
        }
        return 0;
    }
    // Looks the key up for an update or removal and runs op(mutator, key's first entry).
    template <typename Op>
    static int32_t withKey(Handle *h, const void *pKey, const char *pFuncName, Op op) {
        const int32_t ret = checkReady(h, pKey, pFuncName);
        if (ret < 0) {
            return ret;
        }
        Mutator m(h);
        const uint32_t first = m.findKey(pKey);
        if (first == 0) {
            PEV_OMAP_LOG_ERROR_OF(Map, pFuncName, "未找到关键字对应的节点!");
            errno = ENOENT;
            return -ENOENT;
        }
        return op(m, first);
    }
    // The new data for the key's first entry, or for its last one.
    static int32_t updateOne(Handle *h, const void *pKey, const void *pData, int32_t dataLen, bool last,
            const char *pFuncName) {
        const int32_t ret = checkData(h, pKey, pData, dataLen, pFuncName);
        if (ret < 0) {
            return ret;
        }
        return withKey(h, pKey, pFuncName, [&](Mutator &m, uint32_t first) {
            m.setData(last ? m.lastEntry(first) : first, pData, dataLen);
            return 0;
        });
    }

    static int32_t isEmpty(const Handle *h) { return !Map::isReady(h) || Map::info(h)->length == 0 ? 1 : 0; }
    static uint32_t length(const Handle *h) { return Map::isReady(h) ? Map::info(h)->length : 0; }
    static void setUnique(Handle *h, int32_t isUnique) {
        if (Map::isReady(h)) {
            Map::info(h)->isUnique = static_cast<int16_t>(isUnique);
        }
    }
    static void setCallbacks(Handle *h, SComparator fnComparator, SCopier fnCopier, SPrinter fnPrinter) {
        if (!h) {
            return;
        }
        if (fnComparator) {
            h->fnComparator = fnComparator;
        }
        if (fnCopier) {
            h->fnCopier = fnCopier;
        }
        if (fnPrinter) {
            h->fnPrinter = fnPrinter;
        }
    }
    // A dynamic map frees its areas; a static one is emptied for every handle bound to it.
    template <typename Clear>
    static int32_t release(Handle *h, Clear clear) {
        if (!Map::isReady(h)) {
            errno = EINVAL;
            return -EINVAL;
        }
        if (Map::info(h)->isDynamic) {
            free(h->pNodeArea);
            free(Map::records(h));
        } else {
            clear(h);
        }
        memset(static_cast<void *>(h), 0, sizeof(*h));
        return 0;
    }
};

}  // namespace pev::omap

#endif  // PEV_COLLECTION_ORDERED_MAP_INTERNAL_HPP
