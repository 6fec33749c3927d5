// Red-black-tree map: lookup, cursor walks in both directions and printing.
#include "collection/nuv_rbtree_map.h"

#include <cerrno>
#include <cstring>

#include "collection/nuv_rbtree_map_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::rbt::View;

// Positive, so a caller can tell the end of a walk from a negative error, while a loop that tests
// for 0 ends on either.
constexpr int32_t kNoFurther = 2;
constexpr int32_t kStopped = 34;

// A cursor whose pNode is NULL passes: the callers decide whether that starts a walk or means
// there is no entry.
int32_t checkCursor(const SRbtree *pTree, const void *pIter, const char *pFuncName) {
    if (unlikely(!pev::rbt::isReady(pTree) || !pIter)) {
        PEV_OMAP_LOG_ERROR(pFuncName, "Invalid params! pTree[%p], pIter[%p]", pTree, pIter);
        return fail(EINVAL);
    }
    return 0;
}

// headIndex is left alone because a step between duplicates keeps the same key. A caller that
// moves to another key has to set it itself.
void pointAt(const View &v, SRbtreeIterator *pIter, uint32_t idx) {
    pIter->pNode = &v.node(idx);
    pIter->pKey = v.record(idx);
    pIter->pData = v.data(idx);
}

// The cursor's node as an index; 0 (logged) when the pointer is not a node of this tree.
uint32_t cursorIndex(const View &v, const SRbtreeIterator *pIter, const char *pFuncName) {
    const uint32_t idx = pev::omap::indexOf(v.pNodes, sizeof(SRbtreeNode), pIter->pNode, v.capacity);
    if (idx == 0) {
        PEV_OMAP_LOG_ERROR(pFuncName, "Invalid iterator! pNode[%p], pNodeArea[%p]", pIter->pNode, v.pNodes);
    }
    return idx;
}

}  // namespace

extern "C" {

int32_t SRbtree_Find(SRbtree *pTree, const void *pKey, SRbtreeIterator *pIter) {
    if (unlikely(!pev::rbt::isReady(pTree) || !pKey || !pIter)) {
        SLOG_ERROR("Invalid params! pTree[%p], pKey[%p], pIter[%p]", pTree, pKey, pIter);
        return fail(EINVAL);
    }
    const View v(pTree);
    // A stale node left in the cursor would read as the nearest smaller key of a miss.
    pIter->pNode = nullptr;
    // Stays 0 when the descent never steps right, that is when the key is smaller than the keys it
    // met. With root 20 and children 10 and 30, looking for 25 leaves 20 here, while looking for 5
    // leaves 0 and so a NULL pNode. On a miss pKey, pData and headIndex keep their former values.
    uint32_t below = 0;
    const uint32_t idx = v.find(pKey, &below);
    if (idx == 0) {
        if (below != 0) {
            pIter->pNode = &v.node(below);
        }
        return -ENOENT;
    }
    pointAt(v, pIter, idx);
    pIter->headIndex = idx;
    return 0;
}

// Answers 1 or 0 and has no error code: bad arguments and a foreign node pointer also read as "no
// further duplicate".
int32_t SRbtree_HasDupEntry(SRbtree *pTree, const SRbtreeIterator *pIter) {
    if (!pev::rbt::isReady(pTree) || !pIter || !pIter->pNode) {
        return 0;
    }
    const View v(pTree);
    const uint32_t idx = pev::omap::indexOf(v.pNodes, sizeof(SRbtreeNode), pIter->pNode, v.capacity);
    return idx != 0 && v.node(idx).nextDup != 0 ? 1 : 0;
}

int32_t SRbtree_NextDupEntry(SRbtree *pTree, SRbtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "SRbtree_NextDupEntry");
    if (ret < 0 || !pIter->pNode) {
        return ret < 0 ? ret : -ENODATA;
    }
    const View v(pTree);
    const uint32_t idx = cursorIndex(v, pIter, "SRbtree_NextDupEntry");
    if (idx == 0) {
        return fail(EINVAL);
    }
    const uint32_t next = v.node(idx).nextDup;
    // A link beyond the capacity ends the chain just as a zero link does.
    if (next == 0 || !v.inRange(next)) {
        return -ENODATA;
    }
    pointAt(v, pIter, next);
    return 0;
}

int32_t SRbtree_GetHead(SRbtree *pTree, SRbtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "SRbtree_GetHead");
    if (ret < 0) {
        return ret;
    }
    const View v(pTree);
    const uint32_t root = v.pInfo->root;
    // The leftmost tree node is itself the first entry of the smallest key, since duplicates hang
    // behind it.
    const uint32_t first = root != 0 && v.inRange(root) ? v.leftmost(root) : 0;
    if (first == 0) {
        pIter->pNode = nullptr;
        return kNoFurther;
    }
    pointAt(v, pIter, first);
    pIter->headIndex = first;
    return 0;
}

int32_t SRbtree_GetLast(SRbtree *pTree, SRbtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "SRbtree_GetLast");
    if (ret < 0) {
        return ret;
    }
    const View v(pTree);
    const uint32_t root = v.pInfo->root;
    const uint32_t last = root != 0 && v.inRange(root) ? v.rightmost(root) : 0;
    if (last == 0) {
        pIter->pNode = nullptr;
        return kNoFurther;
    }
    // The cursor ends on the last duplicate but remembers the tree node. For a key stored in tree
    // node 3 with duplicates 7 and 9, headIndex is 3 and pNode is node 9.
    pIter->headIndex = last;
    const uint32_t lastDup = v.node(last).lastDup;
    pointAt(v, pIter, lastDup != 0 && v.inRange(lastDup) ? lastDup : last);
    return 0;
}

int32_t SRbtree_Iterate(SRbtree *pTree, SRbtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "SRbtree_Iterate");
    if (ret < 0) {
        return ret;
    }
    if (!pIter->pNode) {
        return SRbtree_GetHead(pTree, pIter);
    }
    const View v(pTree);
    const uint32_t idx = cursorIndex(v, pIter, "SRbtree_Iterate");
    if (idx == 0) {
        return fail(EINVAL);
    }
    const SRbtreeNode &n = v.node(idx);
    // Duplicates come before the next key. From tree node 3 with duplicates 7 and 9 the walk goes
    // 3, 7, 9; node 9 has no nextDup, so control falls through to the tree step.
    if (n.lastDup != 0 && n.nextDup != 0 && v.inRange(n.nextDup)) {
        pointAt(v, pIter, n.nextDup);
        return 0;
    }
    // A duplicate is not linked into the tree, so the successor is sought from the key's tree
    // node. headIndex comes from the caller's cursor, hence the range check that follows.
    const uint32_t from = n.lastDup == 0 || idx == pIter->headIndex ? idx : pIter->headIndex;
    const uint32_t next = v.inRange(from) ? v.successor(from) : 0;
    if (next == 0) {
        // The cursor stays on the last entry, so a repeated call returns 2 again.
        return kNoFurther;
    }
    // Node and head move before the stop test, but on a stop pKey and pData still belong to the
    // entry left behind. A further call goes on from the stop node.
    pIter->pNode = &v.node(next);
    pIter->headIndex = next;
    if (next == pIter->stopIndex) {
        return kStopped;
    }
    pointAt(v, pIter, next);
    return 0;
}

int32_t SRbtree_IterateReverse(SRbtree *pTree, SRbtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "SRbtree_IterateReverse");
    if (ret < 0) {
        return ret;
    }
    if (!pIter->pNode) {
        return SRbtree_GetLast(pTree, pIter);
    }
    const View v(pTree);
    const uint32_t idx = cursorIndex(v, pIter, "SRbtree_IterateReverse");
    if (idx == 0) {
        return fail(EINVAL);
    }
    const SRbtreeNode &n = v.node(idx);
    // lastDup has two meanings, told apart by the nextDup of the node it names. With tree node 3
    // and duplicates 7 and 9: 9 names 7, whose nextDup is 9, so step back; 7 names 3 likewise; 3
    // names the tail 9, whose nextDup is 0, so the key is finished.
    if (n.lastDup != 0 && v.inRange(n.lastDup) && v.node(n.lastDup).nextDup != 0) {
        pointAt(v, pIter, n.lastDup);
        return 0;
    }
    const uint32_t from = n.lastDup == 0 ? idx : pIter->headIndex;
    const uint32_t prev = v.inRange(from) ? v.predecessor(from) : 0;
    if (prev == 0) {
        return kNoFurther;
    }
    pIter->pNode = &v.node(prev);
    pIter->headIndex = prev;
    if (prev == pIter->stopIndex) {
        return kStopped;
    }
    const uint32_t lastDup = v.node(prev).lastDup;
    // The previous key is entered at its newest entry, which mirrors the forward order.
    pointAt(v, pIter, lastDup != 0 && v.inRange(lastDup) ? lastDup : prev);
    return 0;
}

int32_t SRbtree_Print(SRbtree *pTree, FILE *pFile) {
    if (unlikely(!pev::rbt::isReady(pTree))) {
        SLOG_ERROR("Invalid params! pTree[%p]", pTree);
        return fail(EINVAL);
    }
    FILE *pOut = pFile ? pFile : stdout;
    const SRbtreeInfo &info = *pTree->pTreeInfo;
    // The zeroed cursor starts at the head, and its stopIndex of 0 lets the walk run to the end.
    SRbtreeIterator iter{};
    uint32_t count = 0;
    // A walk never visits more entries than the tree has nodes, even over a corrupt segment.
    while (count < info.tableSize && SRbtree_Iterate(pTree, &iter) == 0) {
        const char *pKey = static_cast<const char *>(iter.pKey);
        const char *pData = static_cast<const char *>(iter.pData);
        // Keys and data are fixed-size fields that need no terminating zero, so the precision
        // bounds what is printed.
        fprintf(pOut, " [%6u] - nodeIdx[%6u], key[%.*s], value[%.*s]\n", count, iter.pNode->index,
                pev::omap::fieldTextLen(pKey, info.keySize), pKey, pev::omap::fieldTextLen(pData, info.dataSize), pData);
        ++count;
    }
    // An empty tree prints nothing and still returns 0. The summary shows the entries walked
    // beside the header's own counter.
    if (count > 0) {
        fprintf(pOut, ">>> [totalNumber: %u], [currentLength: %u] \n", count, info.length);
    }
    return 0;
}

}  // extern "C"
