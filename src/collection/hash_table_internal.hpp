// What the hash table's lifecycle, keyed operations and iteration share: slot addressing, the
// lookup along one collision chain, the insert core, sizing and growth.
#ifndef PEV_COLLECTION_HASH_TABLE_INTERNAL_HPP
#define PEV_COLLECTION_HASH_TABLE_INTERNAL_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/hash_table.h"
#include "log/nuv_log.h"

// Logs an error under the name of the table operation the step belongs to, which is not always
// the C++ function that runs it (the insert core serves several operations).
#define PEV_HTAB_LOG_ERROR(pFuncName, ...)                                                  \
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, (pFuncName),   \
            SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__)

namespace pev::htab {

struct KeyRef {
    const void  *pKey;
    int32_t     keyLen;
    uint32_t    hash;
};

struct Record {
    const void  *pData;
    int32_t     dataLen;
};

struct InsertRequest {
    KeyRef      key;
    Record      record;
    int32_t     flag;
    int32_t     customFlag;
    bool        placeAfter;     // link after afterIdx instead of appending
    uint32_t    afterIdx;       // 0 appends even when placeAfter
};

inline bool isReady(const SHashTable *pHtab) {
    return pHtab && pHtab->pHtabInfo && pHtab->pHtabInfo->tableSize != 0;
}

inline bool hasRecords(const SHashTable *pHtab) {
    return pHtab->pDataArea && pHtab->pHtabInfo->maxDataSize > 0;
}

inline char *keySlot(const SHashTable *pHtab, uint32_t idx) {
    return pHtab->pKeyArea + static_cast<size_t>(idx) * static_cast<size_t>(pHtab->pHtabInfo->maxKeySize);
}

// NULL for a set.
inline char *dataSlot(const SHashTable *pHtab, uint32_t idx) {
    return hasRecords(pHtab)
            ? pHtab->pDataArea + static_cast<size_t>(idx) * static_cast<size_t>(pHtab->pHtabInfo->maxDataSize)
            : nullptr;
}

// A link that may be written through: a node of the table, not "none".
inline bool isNodeLink(const SHashTable *pHtab, uint32_t idx) {
    return idx != 0 && idx <= pHtab->pHtabInfo->tableSize;
}

inline uint32_t homeOf(uint32_t hash, uint32_t tableSize) {
    return hash % tableSize + 1;
}

template <typename T>
inline T bytesDiffAt(const char *pLhs, const char *pRhs, size_t at) {
    T lhs;
    T rhs;
    memcpy(&lhs, pLhs + at, sizeof(T));
    memcpy(&rhs, pRhs + at, sizeof(T));
    return lhs ^ rhs;
}

// Equality of n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two overlapping word loads
// from each side.
template <typename Word>
inline bool sameEnds(const char *pLhs, const char *pRhs, size_t n) {
    return (bytesDiffAt<Word>(pLhs, pRhs, 0) | bytesDiffAt<Word>(pLhs, pRhs, n - sizeof(Word))) == 0;
}

// Byte equality of two keys of n > 0 bytes, without a call for the lengths most keys have:
// 4 to 16 bytes compare as two overlapping loads from each side, never reading past either key.
inline bool sameKeyBytes(const char *pLhs, const char *pRhs, size_t n) {
    if (n - 8 <= 8) {
        return sameEnds<uint64_t>(pLhs, pRhs, n);
    }
    if (n - 4 < 4) {
        return sameEnds<uint32_t>(pLhs, pRhs, n);
    }
    return memcmp(pLhs, pRhs, n) == 0;
}

// The table's comparator, with the two plain ones answered inline: both find equal bytes equal.
// Bytes that differ only behind a NUL are still equal texts, so the text comparator decides
// whenever the bytes differ (a rare case: length and hash matched already).
inline bool keysMatch(const SHashTable *pHtab, const char *pSlot, const KeyRef &key) {
    const SComparator fnComparator = pHtab->fnComparator;
    if (fnComparator == SComparator_Binary || fnComparator == SComparator_String) {
        if (sameKeyBytes(pSlot, static_cast<const char *>(key.pKey), static_cast<size_t>(key.keyLen))) {
            return true;
        }
        if (fnComparator == SComparator_Binary) {
            return false;
        }
    }
    return fnComparator(pSlot, key.pKey, key.keyLen) == 0;
}

// Length and stored hash first: a different key rarely gets past them to its bytes.
inline bool holdsKey(const SHashTable *pHtab, uint32_t idx, const KeyRef &key) {
    const SHashNode &node = pHtab->pNodeArea[idx];
    return node.keyLen == key.keyLen && node.hash == key.hash && keysMatch(pHtab, keySlot(pHtab, idx), key);
}

// The node holding the key, or 0. Only the home node and its chain are looked at. A link out of
// range or a chain longer than the table (a corrupt shared segment) ends the walk as a miss.
// pChainPrev (may be NULL) receives the chain node before the match, 0 for the home node or the
// chain's first node.
inline uint32_t findIndex(const SHashTable *pHtab, const KeyRef &key, uint32_t *pChainPrev) {
    const uint32_t tableSize = pHtab->pHtabInfo->tableSize;
    const uint32_t home = homeOf(key.hash, tableSize);
    // Node and key live in two arrays: fetch the home key slot while the node itself loads,
    // so a hit at home waits for one cache miss instead of two in a row.
    __builtin_prefetch(keySlot(pHtab, home));
    uint32_t prev = 0;
    if (!holdsKey(pHtab, home, key)) {
        uint32_t idx = pHtab->pNodeArea[home].chainHead;
        for (uint32_t steps = 0; idx != 0; ++steps) {
            if (idx > tableSize || steps >= tableSize) {
                return 0;
            }
            // The chain's next node sits anywhere in the array: start loading it while this
            // one is compared.
            const uint32_t next = pHtab->pNodeArea[idx].chainNext;
            if (next <= tableSize) {
                __builtin_prefetch(&pHtab->pNodeArea[next]);
            }
            if (holdsKey(pHtab, idx, key)) {
                break;
            }
            prev = idx;
            idx = pHtab->pNodeArea[idx].chainNext;
        }
        if (idx == 0) {
            return 0;
        }
        if (pChainPrev) {
            *pChainPrev = prev;
        }
        return idx;
    }
    if (pChainPrev) {
        *pChainPrev = 0;
    }
    return home;
}

// The 1-based index of a node pointer inside this table's node array, or 0 for any other pointer.
inline uint32_t indexOfNode(const SHashTable *pHtab, const SHashNode *pNode) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(pHtab->pNodeArea);
    const uintptr_t at = reinterpret_cast<uintptr_t>(pNode);
    if (!pNode || at < base || (at - base) % sizeof(SHashNode) != 0) {
        return 0;
    }
    const uintptr_t idx = (at - base) / sizeof(SHashNode);
    return idx <= pHtab->pHtabInfo->tableSize ? static_cast<uint32_t>(idx) : 0;
}

// Smallest prime above the capacity plus a quarter plus 100 (truncated to hundreds), or 0 when
// that table could not be indexed in 32 bits together with its spare node.
uint32_t tableSizeFor(uint32_t capacity);

// The insert core of every insert and set operation. pFuncName names the operation in logs.
int32_t insertEntry(SHashTable *pHtab, const InsertRequest &request, SHashNode **ppOutNode, const char *pFuncName);

// Rebuilds a full dynamic table at twice its size, keeping order, records and both flags.
// *pTrackIdx (when not NULL) is an entry's index in the old table and becomes its new index.
int32_t expandDynamicTable(SHashTable *pHtab, uint32_t *pTrackIdx);

// Makes a dynamic table big enough to take this many entries without growing, rebuilding it
// once now instead of doubling it step by step while they arrive. Static tables and tables
// already big enough are left alone. Node pointers taken before are invalid after a rebuild.
int32_t reserveDynamicTable(SHashTable *pHtab, uint32_t entries);

}  // namespace pev::htab

#endif  // PEV_COLLECTION_HASH_TABLE_INTERNAL_HPP
