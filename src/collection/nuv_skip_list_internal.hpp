// What the skip list's lifecycle, keyed operations and walks share: node and record addressing
// over the handle, with every index taken from the shared areas kept inside them.
#ifndef PEV_COLLECTION_NUV_SKIP_LIST_INTERNAL_HPP
#define PEV_COLLECTION_NUV_SKIP_LIST_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

#include "collection/nuv_skip_list.h"
#include "collection/ordered_map_internal.hpp"

namespace pev::skl {

inline bool isReady(const SSkipList *pList) {
    return pList && pList->pListInfo && pList->pListInfo->initSize != 0;
}

// A view of an initialised handle. Links read from the areas may come from a corrupt shared
// segment: an index beyond its area is read as index 0, so no access leaves the areas, and
// every loop that follows links is bounded by the node count.
struct View {
    SSkipList *pList;
    SSkipListInfo *pInfo;
    // The areas and their bounds, read once: a search reads them at every step.
    SSkipListNode *pNodes;
    char *pRecords;
    uint32_t maxNode;
    uint32_t maxRecord;
    size_t recordSize;
    pev::omap::KeyOrder order;

    explicit View(SSkipList *p)
        : pList(p), pInfo(p->pListInfo), pNodes(p->pNodeArea), pRecords(p->pKeyArea),
          maxNode(p->pListInfo->maxNodeNumber), maxRecord(p->pListInfo->maxKeyNumber),
          recordSize(static_cast<size_t>(p->pListInfo->recordSize)), order(p->fnComparator, p->pListInfo->keySize) {}

    int32_t levels() const { return pInfo->maxLevel; }
    bool nodeInRange(uint32_t idx) const { return idx <= maxNode; }
    bool recordInRange(uint32_t idx) const { return idx <= maxRecord; }
    uint32_t nodeLimit() const { return maxNode + 1; }
    SSkipListNode &node(uint32_t idx) const { return pNodes[nodeInRange(idx) ? idx : 0]; }
    char *record(uint32_t idx) const { return pRecords + static_cast<size_t>(recordInRange(idx) ? idx : 0) * recordSize; }
    // A prefetch never faults, so an index read from a corrupt segment needs no bounds here.
    void prefetchNode(uint32_t idx) const {
        __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(pNodes) + uintptr_t{idx} * sizeof(SSkipListNode)));
    }
    char *keyOf(uint32_t nodeIdx) const { return record(node(nodeIdx).keyIndex); }
    char *dataOf(uint32_t nodeIdx) const { return keyOf(nodeIdx) + pInfo->keySize; }
    // The level-0 node of the tower that x belongs to.
    uint32_t headOf(uint32_t x) const {
        for (int32_t level = 0; node(x).down != 0 && level < levels(); ++level) {
            x = node(x).down;
        }
        return nodeInRange(x) ? x : 0;
    }
    void pointAt(SSkipListIterator *pIter, uint32_t idx) const {
        pIter->pNode = &node(idx);
        pIter->pKey = keyOf(idx);
        pIter->pData = dataOf(idx);
        // A length beyond the record read from a corrupt segment must not send a reader past it.
        const int32_t dataLen = node(idx).dataLen;
        pIter->dataLen = pev::omap::dataLenFits(dataLen, pInfo->dataSize) ? dataLen : 0;
    }
};

}  // namespace pev::skl

#endif  // PEV_COLLECTION_NUV_SKIP_LIST_INTERNAL_HPP
