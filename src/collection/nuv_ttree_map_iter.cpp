// T-tree map: lookup, cursor walks along the node thread in both directions, and printing.
#include "collection/nuv_ttree_map.h"

#include <cerrno>

#include "collection/nuv_ttree_map_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::ttr::Mutator;

// Reads the T-tree without changing it: key lookup, steps of a caller-held cursor and a text dump.
// The walks and the dump follow the nodes' nextNode and prevNode links, so a step needs no stack
// of parents. Each step turns the cursor's raw pointers back into indexes, picks the neighbouring
// position as a Place and writes that into the cursor. Negative results are errors, while the
// positive codes below tell a caller that the walk has ended or has met its stop item.
constexpr int32_t kNoFurther = 2;
// Differs from kNoFurther in that the cursor did move: it now stands on the stop item, whose key
// and data can be read.
constexpr int32_t kStopped = 34;

// A cursor position: node, element position and item.
struct Place {
    uint32_t node;
    int32_t pos;
    uint32_t item;
};

// Looks at the cursor's address, not its contents; those are checked by placeOf once a walk is
// under way.
int32_t checkCursor(const STtree *pTree, const void *pIter, const char *pFuncName) {
    if (unlikely(!pev::ttr::isReady(pTree) || !pIter)) {
        PEV_TTREE_LOG_ERROR(pFuncName, "Invalid params! pTree[%p], pIter[%p]", pTree, pIter);
        return fail(EINVAL);
    }
    return 0;
}

// Leaves stopIndex alone, so a stop item set by the caller lasts through the whole walk. pElement
// points into the node's own array, whose slots shift when a removal closes a gap, so a cursor
// kept across a removal may stand on a different element.
void pointAt(const Mutator &m, STtreeIterator *pIter, const Place &p) {
    STtreeNode &n = m.node(p.node);
    pIter->pNode = &n;
    pIter->pElement = &n.elements[p.pos];
    pIter->elementIndex = p.pos;
    pIter->pItem = &m.item(p.item);
    pIter->pKey = m.keyOf(p.item);
    pIter->pData = m.dataOf(p.item);
}

// Moves the cursor and reports whether it reached its stop item.
int32_t stepTo(const Mutator &m, STtreeIterator *pIter, const Place &p) {
    pointAt(m, pIter, p);
    // Index 0 stands for no item, so a stopIndex of 0 lets the walk run to its end.
    return p.item == pIter->stopIndex ? kStopped : 0;
}

// The cursor's position, checked against the areas; false (logged) when it is not one of this tree.
bool placeOf(const Mutator &m, const STtreeIterator *pIter, Place *pOut, const char *pFuncName) {
    // A pointer is accepted when it lies a whole number of strides past the area's base and within
    // the highest index. With a recordSize of 40, an item pointer 120 bytes in gives index 3,
    // while one 130 bytes in gives 0, the failure value.
    const uint32_t n = pev::omap::indexOf(m.pTree->pNodeArea, sizeof(STtreeNode), pIter->pNode, m.pInfo->maxNodeNumber);
    const uint32_t itemIdx = pev::omap::indexOf(m.pTree->pItemArea, static_cast<size_t>(m.pInfo->recordSize),
            pIter->pItem, m.pInfo->tableSize - 1);
    if (n == 0 || itemIdx == 0 || pIter->elementIndex < 0 || pIter->elementIndex >= m.count(n)) {
        PEV_TTREE_LOG_ERROR(pFuncName, "Invalid iterator! pNode[%p], pItem[%p], elementIndex[%d]", pIter->pNode,
                pIter->pItem, pIter->elementIndex);
        return false;
    }
    *pOut = Place{n, pIter->elementIndex, itemIdx};
    return true;
}

bool firstPlace(const Mutator &m, Place *pOut) {
    const uint32_t n = m.pInfo->firstNode;
    // An empty map, a link out of range and a node without elements look the same to callers:
    // there is no first place.
    if (n == 0 || !m.nodeInRange(n) || m.count(n) == 0) {
        return false;
    }
    *pOut = Place{n, 0, m.node(n).elements[0].itemIndex};
    return true;
}

// The last item of node n's element pos (its last duplicate).
Place lastItemPlace(const Mutator &m, uint32_t n, int32_t pos) {
    return Place{n, pos, m.lastItemOf(m.node(n).elements[pos])};
}

bool lastPlace(const Mutator &m, Place *pOut) {
    const uint32_t n = m.pInfo->lastNode;
    if (n == 0 || !m.nodeInRange(n) || m.count(n) == 0) {
        return false;
    }
    *pOut = lastItemPlace(m, n, m.count(n) - 1);
    return true;
}

}  // namespace

extern "C" {

int32_t STtree_Find(STtree *pTree, const void *pKey, STtreeIterator *pIter) {
    if (unlikely(!pev::ttr::isReady(pTree) || !pKey || !pIter)) {
        SLOG_ERROR("Invalid params! pTree[%p], pKey[%p], pIter[%p]", pTree, pKey, pIter);
        return fail(EINVAL);
    }
    const Mutator m(pTree);
    uint32_t n = 0;
    int32_t pos = 0;
    // A miss returns before the cursor is written, so it keeps its former position.
    if (!m.locate(pKey, &n, &pos, "_STtreeNode_Find", "非预期的错误, 当前节点为空! pNode->index[%u]")) {
        return -ENOENT;
    }
    // The cursor lands on the key's first item, so STtree_Iterate continues with the key's
    // duplicates before the next key. stopIndex is not consulted here.
    pointAt(m, pIter, Place{n, pos, m.node(n).elements[pos].itemIndex});
    return 0;
}

int32_t STtree_GetHead(STtree *pTree, STtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "STtree_GetHead");
    if (ret < 0) {
        return ret;
    }
    const Mutator m(pTree);
    Place p{};
    if (!firstPlace(m, &p)) {
        // A null pNode means "not started": the next STtree_Iterate call looks for the first item
        // again.
        pIter->pNode = nullptr;
        return kNoFurther;
    }
    pointAt(m, pIter, p);
    return 0;
}

int32_t STtree_GetLast(STtree *pTree, STtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "STtree_GetLast");
    if (ret < 0) {
        return ret;
    }
    const Mutator m(pTree);
    Place p{};
    if (!lastPlace(m, &p)) {
        // Likewise, STtree_IterateReverse then starts again from the last item.
        pIter->pNode = nullptr;
        return kNoFurther;
    }
    pointAt(m, pIter, p);
    return 0;
}

int32_t STtree_Iterate(STtree *pTree, STtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "STtree_Iterate");
    if (ret < 0) {
        return ret;
    }
    const Mutator m(pTree);
    Place p{};
    // The first step of a walk goes through stepTo as well, so a stop item at the very front is
    // reported at once, unlike in STtree_GetHead.
    if (!pIter->pNode) {
        return firstPlace(m, &p) ? stepTo(m, pIter, p) : kNoFurther;
    }
    if (!placeOf(m, pIter, &p, "STtree_Iterate")) {
        return fail(EINVAL);
    }
    // Tries the next duplicate, then the next element, then the next node. If a node holds key A
    // with items 5 and 9 and key B with item 7, and the next node starts with item 3, the walk
    // gives 5, 9, 7, 3.
    const uint32_t nextDup = m.item(p.item).nextDup;
    if (nextDup != 0 && m.itemInRange(nextDup)) {
        return stepTo(m, pIter, Place{p.node, p.pos, nextDup});
    }
    if (p.pos + 1 < m.count(p.node)) {
        return stepTo(m, pIter, Place{p.node, p.pos + 1, m.node(p.node).elements[p.pos + 1].itemIndex});
    }
    const uint32_t next = m.node(p.node).nextNode;
    if (next == 0 || !m.nodeInRange(next) || m.count(next) == 0) {
        // The cursor stays on the last item, so calling again gives the same answer.
        return kNoFurther;
    }
    return stepTo(m, pIter, Place{next, 0, m.node(next).elements[0].itemIndex});
}

int32_t STtree_IterateReverse(STtree *pTree, STtreeIterator *pIter) {
    const int32_t ret = checkCursor(pTree, pIter, "STtree_IterateReverse");
    if (ret < 0) {
        return ret;
    }
    const Mutator m(pTree);
    Place p{};
    if (!pIter->pNode) {
        return lastPlace(m, &p) ? stepTo(m, pIter, p) : kNoFurther;
    }
    if (!placeOf(m, pIter, &p, "STtree_IterateReverse")) {
        return fail(EINVAL);
    }
    const uint32_t before = m.item(p.item).lastDup;
    // lastDup has two meanings: in a key's first item it names the last duplicate, in the others
    // the item before. In the chain 5, 9, 12 it holds 12, 5 and 9 in turn. Without the test
    // against the element's itemIndex, a backward walk reaching 5 would jump to 12 and circle
    // forever.
    if (before != 0 && p.item != m.node(p.node).elements[p.pos].itemIndex && m.itemInRange(before)) {
        return stepTo(m, pIter, Place{p.node, p.pos, before});
    }
    if (p.pos > 0) {
        // Enters the earlier element at its last duplicate, which makes this order the exact
        // reverse of STtree_Iterate.
        return stepTo(m, pIter, lastItemPlace(m, p.node, p.pos - 1));
    }
    const uint32_t prev = m.node(p.node).prevNode;
    if (prev == 0 || !m.nodeInRange(prev) || m.count(prev) == 0) {
        return kNoFurther;
    }
    return stepTo(m, pIter, lastItemPlace(m, prev, m.count(prev) - 1));
}

int32_t STtree_Print(STtree *pTree, FILE *pFile) {
    if (unlikely(!pev::ttr::isReady(pTree))) {
        SLOG_ERROR("Invalid params! pTree[%p]", pTree);
        return fail(EINVAL);
    }
    FILE *pOut = pFile ? pFile : stdout;
    const Mutator m(pTree);
    const STtreeInfo &info = *m.pInfo;
    auto text = [&](const char *p, int32_t size) { return pev::omap::fieldTextLen(p, size); };
    uint32_t nodes = 0;
    uint32_t items = 0;
    // The thread visits the nodes in key order; over a corrupt segment it stops after every node once.
    for (uint32_t n = info.firstNode; n != 0 && m.nodeInRange(n) && nodes < m.nodeLimit(); n = m.node(n).nextNode) {
        // Counted before printing, so node numbers start at 1, while element numbers start at 0.
        ++nodes;
        const STtreeNode &x = m.node(n);
        for (int32_t pos = 0; pos < m.count(n); ++pos) {
            const STtreeElement &e = x.elements[pos];
            const char *pKey = m.keyOf(e.itemIndex);
            const char *pData = m.dataOf(e.itemIndex);
            // Keys and data need not end in NUL; the precision passed to %.*s keeps each print
            // within its field.
            fprintf(pOut, " [%6u] - nodeIdx[%6u], elementSeq[%8u], key[%.*s], value[%.*s], bucketLength[%u]\n", nodes,
                    x.index, items++, text(pKey, info.keySize), pKey, text(pData, info.dataSize), pData, e.bucketLength);
            uint32_t d = m.item(e.itemIndex).nextDup;
            // The step limit restarts for each element and ends a duplicate chain that loops back
            // on itself.
            for (uint32_t steps = 0; d != 0 && m.itemInRange(d) && steps < m.itemLimit(); ++steps) {
                pKey = m.keyOf(d);
                pData = m.dataOf(d);
                fprintf(pOut, "            -----------------> elementSeq[%8u], key[%.*s], value[%.*s]\n", items++,
                        text(pKey, info.keySize), pKey, text(pData, info.dataSize), pData);
                d = m.item(d).nextDup;
            }
        }
    }
    // An empty map prints nothing. The stored length stands beside the counted items, so a
    // mismatch between header and chains shows.
    if (nodes > 0) {
        fprintf(pOut, ">>> [totalNodeNumber: %u], [totalElementNumber: %u], [currentLength: %u] \n", nodes, items,
                info.length);
    }
    return 0;
}

}  // extern "C"
