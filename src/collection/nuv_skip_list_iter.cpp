// Skip-list map: cursor walks in both directions and printing.
#include "collection/nuv_skip_list.h"

#include <cerrno>

#include "collection/nuv_skip_list_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::skl::View;

// Positive, so a caller can tell the end of a walk from a failure, which is negative.
constexpr int32_t kNoFurther = 2;

// Has to pass before a View is built, because the View constructor dereferences pListInfo. The
// caller's name is passed in so that the log shows the public function.
int32_t checkCursor(const SSkipList *pList, const void *pIter, const char *pFuncName) {
    if (unlikely(!pev::skl::isReady(pList) || !pIter)) {
        PEV_OMAP_LOG_ERROR(pFuncName, "Invalid params! pList[%p], pIter[%p]", pList, pIter);
        return fail(EINVAL);
    }
    return 0;
}

// The cursor's node as an index; 0 (logged) when the pointer is not a node of this list.
uint32_t cursorIndex(const View &v, const SSkipListIterator *pIter, const char *pFuncName) {
    const uint32_t idx = pev::omap::indexOf(v.pList->pNodeArea, sizeof(SSkipListNode), pIter->pNode,
            v.pInfo->maxNodeNumber);
    if (idx == 0) {
        PEV_OMAP_LOG_ERROR(pFuncName, "Invalid iterator! pNode[%p], pNodeArea[%p]", pIter->pNode, v.pList->pNodeArea);
    }
    return idx;
}

// A head without duplicates has lastDup 0 and is its own last entry; a link beyond the node area
// falls back to the head too.
uint32_t lastEntryOf(const View &v, uint32_t head) {
    const uint32_t last = v.node(head).lastDup;
    return last != 0 && v.nodeInRange(last) ? last : head;
}

}  // namespace

extern "C" {

int32_t SSkipList_GetHead(SSkipList *pList, SSkipListIterator *pIter) {
    const int32_t ret = checkCursor(pList, pIter, "SSkipList_GetHead");
    if (ret < 0) {
        return ret;
    }
    const View v(pList);
    const uint32_t first = pList->pLevelHeads[0].first;
    // node() would turn an out-of-range index into slot 0, which is no entry, so the walk ends
    // here instead and leaves the cursor as it was.
    if (first == 0 || !v.nodeInRange(first)) {
        return kNoFurther;
    }
    v.pointAt(pIter, first);
    pIter->headIndex = first;
    return 0;
}

int32_t SSkipList_GetLast(SSkipList *pList, SSkipListIterator *pIter) {
    const int32_t ret = checkCursor(pList, pIter, "SSkipList_GetLast");
    if (ret < 0) {
        return ret;
    }
    const View v(pList);
    const uint32_t last = pList->pLevelHeads[0].last;
    if (last == 0 || !v.nodeInRange(last)) {
        return kNoFurther;
    }
    // headIndex stays on the key's head while pNode goes to its last duplicate; the reverse walk
    // needs both to know when the key is used up.
    pIter->headIndex = last;
    v.pointAt(pIter, lastEntryOf(v, last));
    return 0;
}

int32_t SSkipList_Iterate(SSkipList *pList, SSkipListIterator *pIter) {
    const int32_t ret = checkCursor(pList, pIter, "SSkipList_Iterate");
    if (ret < 0) {
        return ret;
    }
    if (!pIter->pNode) {
        return SSkipList_GetHead(pList, pIter);
    }
    const View v(pList);
    const uint32_t idx = cursorIndex(v, pIter, "SSkipList_Iterate");
    if (idx == 0) {
        return fail(EINVAL);
    }
    const SSkipListNode &n = v.node(idx);
    // Within a key only pNode moves on; headIndex keeps naming the head.
    if (n.lastDup != 0 && n.nextDup != 0 && v.nodeInRange(n.nextDup)) {
        v.pointAt(pIter, n.nextDup);
        return 0;
    }
    // A lone head supplies its own next link, while the last duplicate has to go back to the head
    // for it. With head 5 and duplicates 8 and 9, the walk goes 5, 8, 9, then to node 5's next.
    const uint32_t next = v.node(n.lastDup == 0 ? idx : pIter->headIndex).next;
    if (next == 0 || !v.nodeInRange(next)) {
        return kNoFurther;
    }
    v.pointAt(pIter, next);
    pIter->headIndex = next;
    return 0;
}

int32_t SSkipList_IterateReverse(SSkipList *pList, SSkipListIterator *pIter) {
    const int32_t ret = checkCursor(pList, pIter, "SSkipList_IterateReverse");
    if (ret < 0) {
        return ret;
    }
    if (!pIter->pNode) {
        return SSkipList_GetLast(pList, pIter);
    }
    const View v(pList);
    const uint32_t idx = cursorIndex(v, pIter, "SSkipList_IterateReverse");
    if (idx == 0) {
        return fail(EINVAL);
    }
    const SSkipListNode &n = v.node(idx);
    // On a duplicate lastDup is the entry before it, but on the head it is the last duplicate.
    // Without the headIndex test, head 5 with duplicates 8 and 9 would go 9, 8, 5 and back to 9
    // instead of on to the previous key.
    if (n.lastDup != 0 && idx != pIter->headIndex && v.nodeInRange(n.lastDup)) {
        v.pointAt(pIter, n.lastDup);
        return 0;
    }
    const uint32_t prev = n.prev;
    if (prev == 0 || !v.nodeInRange(prev)) {
        return kNoFurther;
    }
    pIter->headIndex = prev;
    v.pointAt(pIter, lastEntryOf(v, prev));
    return 0;
}

int32_t SSkipList_Print(SSkipList *pList, FILE *pFile) {
    if (unlikely(!pev::skl::isReady(pList))) {
        SLOG_ERROR("Invalid params! pList[%p]", pList);
        return fail(EINVAL);
    }
    FILE *pOut = pFile ? pFile : stdout;
    const SSkipListInfo &info = *pList->pListInfo;
    // The zeroed cursor has a NULL pNode, which makes the first SSkipList_Iterate start at the
    // head.
    SSkipListIterator iter{};
    uint32_t count = 0;
    // A walk never visits more entries than the list has nodes, even over a corrupt segment.
    while (count <= info.maxNodeNumber && SSkipList_Iterate(pList, &iter) == 0) {
        const char *pKey = static_cast<const char *>(iter.pKey);
        const char *pData = static_cast<const char *>(iter.pData);
        ++count;
        // Keys and data are fixed-size binary fields that need not end in a NUL, so the precision
        // limits what is printed.
        fprintf(pOut, " [%6u] - nodeIdx[%6u], key[%.*s], value[%.*s]\n", count, iter.pNode->index,
                pev::omap::fieldTextLen(pKey, info.keySize), pKey, pev::omap::fieldTextLen(pData, info.dataSize), pData);
    }
    fprintf(pOut, ">>> [totalNumber: %u], [currentLength: %u] \n", count, info.length);
    return 0;
}

}  // extern "C"
