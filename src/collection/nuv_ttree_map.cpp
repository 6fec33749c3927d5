// T-tree map: lifecycle, insertion with its element moves and rebalancing, and updates.
#include "collection/nuv_ttree_map.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/nuv_ttree_map_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::ttr::Change;
using pev::ttr::kFull;
using pev::ttr::kMaxDepth;
using pev::ttr::Ops;

// Sets up, attaches, clears and fills a T-tree kept in two flat areas, one of nodes and one of
// items, which a header describes and a handle points to. An insert first writes key and data into
// an item, then recurses down from the root to find a slot for the 8-byte element that refers to
// it. Each level returns a Change, from which the level above relinks its child and adjusts its
// own balance; STtree_Insert finally stores the root or gives the item back. Updates overwrite
// data in place and leave nodes alone. A handle must be initialised or attached before any keyed
// call.
constexpr int64_t kNodeSize = static_cast<int64_t>(sizeof(STtreeNode));
constexpr int64_t kItemHeadSize = static_cast<int64_t>(sizeof(STtreeItem));
const char *const kNewNodeFailed = "申请T-Tree节点失败!";

// A length of zero or less copies nothing, so a negative length cannot turn into a huge size_t.
void *copyKeyBytes(void *pDst, const void *pSrc, int32_t len) {
    return len > 0 ? memcpy(pDst, pSrc, static_cast<size_t>(len)) : pDst;
}

// The callbacks sit in the handle, not in the header, because a function address holds only within
// its own process. A process that attaches to a tree built with another comparator has to set that
// comparator on its own handle first, or its searches turn the wrong way.
void installDefaults(STtree *pTree) {
    pTree->fnComparator = SComparator_Binary;
    pTree->fnCopier = copyKeyBytes;
    pTree->fnPrinter = SPrinter_Binary;
}

// Serves one insertion: takeItem must run before insertBelow, because every placement uses the
// element that takeItem prepares.
class Inserter : public pev::ttr::Mutator {
public:
    Inserter(STtree *p, const void *pKey) : Mutator(p), pKey_(pKey) {}

    uint32_t allocateItem() {
        // Index 0 means none, so the highest usable item is tableSize - 1: a capacity of 100 gives
        // tableSize 101 and items 1 to 100.
        const uint32_t idx = pev::omap::takeIndex(&pInfo->freeItemHead, &pInfo->lastAllocatedItem, pInfo->tableSize - 1,
                [this](uint32_t i) { return item(i).nextFree; });
        if (idx == 0) {
            PEV_TTREE_LOG_ERROR("_STtree_AllocateItem", "T-Tree的记录区已满! tableSize[%u], lastAllocatedItem[%u]",
                    pInfo->tableSize, pInfo->lastAllocatedItem);
            return 0;
        }
        // A reused item still holds its old links. Zeroing them makes it the only item of its key
        // until addDuplicate chains it.
        memset(&item(idx), 0, static_cast<size_t>(pInfo->recordSize));
        item(idx).index = idx;
        return idx;
    }

    // Takes an item and stores the key and data in it; 0 when the item area is full.
    uint32_t takeItem(const void *pData, int32_t dataLen) {
        const uint32_t idx = allocateItem();
        if (idx != 0) {
            pTree->fnCopier(keyOf(idx), pKey_, pInfo->keySize);
            // Without pData the item keeps the length 0 left by the zeroing, whatever dataLen
            // says.
            if (pData) {
                memcpy(dataOf(idx), pData, static_cast<size_t>(dataLen));
                item(idx).dataLen = dataLen;
            }
            // bucketLength counts only the further items of a key, so a single entry has 0.
            element_ = STtreeElement{idx, 0};
        }
        return idx;
    }

    // Inserts the taken item's element below node n (depth levels under the root).
    Change insertBelow(uint32_t n, int32_t depth) {
        // An empty node must be refused before the comparisons, since elements[c - 1] would read
        // slot -1. The depth limit ends the recursion when corrupt links form a cycle.
        if (depth >= kMaxDepth || !nodeInRange(n) || count(n) == 0) {
            PEV_TTREE_LOG_ERROR("_STtreeNode_Insert", "Corrupt T-Tree node! pNode->index[%u], depth[%d]", n, depth);
            return {fail(EINVAL), n, false};
        }
        STtreeNode &x = node(n);
        const int32_t c = count(n);
        prefetchAround(x, c);
        const int32_t cmpMin = compare(pKey_, x.elements[0]);
        if (cmpMin == 0) {
            return addDuplicate(n, 0);
        }
        // A key below the node's minimum belongs here only if there is no left child; otherwise
        // the left subtree may hold keys nearer to it. With no child it becomes the new slot 0, or
        // a new left leaf when the node is full. The greater side below mirrors this.
        if (cmpMin < 0) {
            return x.left != 0 ? descend(n, true, depth) : (c < kFull ? place(n, 0) : newChild(n, true, element_));
        }
        const int32_t cmpMax = compare(pKey_, x.elements[c - 1]);
        if (cmpMax == 0) {
            return addDuplicate(n, c - 1);
        }
        if (cmpMax > 0) {
            return x.right != 0 ? descend(n, false, depth) : (c < kFull ? place(n, c) : newChild(n, false, element_));
        }
        // The key now lies strictly between the first and last keys, so a failed search leaves at
        // between 1 and c - 1. With keys 10, 20, 30 and new key 25, the search tries 20, then 30,
        // and ends with at = 2.
        int32_t at = 0;
        const int32_t pos = search(n, pKey_, &at);
        if (pos >= 0) {
            return addDuplicate(n, pos);
        }
        return c < kFull ? place(n, at) : makeRoom(n, at, depth);
    }

private:
    // Filling a free slot changes no height, so the levels above have nothing to rebalance.
    Change place(uint32_t n, int32_t pos) {
        insertSlot(n, pos, element_);
        return {0, n, false};
    }

    Change addDuplicate(uint32_t n, int32_t pos) {
        // The bare -EEXIST lets STtree_Insert recognise a refused key and pass it through fail
        // only after giving the item back.
        if (pInfo->isUnique) {
            return {-EEXIST, n, false};
        }
        // Only the chain grows, not the number of slots, so a full node still accepts duplicates.
        STtreeElement &e = node(n).elements[pos];
        const uint32_t added = element_.itemIndex;
        pev::ttr::Item &first = item(e.itemIndex);
        // The old tail must be read before first.lastDup is overwritten. Say item 5 is alone and 8
        // is added: 8 points back to 5, 5 gets nextDup 8 and lastDup 8. Adding 9 then links it
        // behind 8, sets the first item's lastDup to 9 and makes bucketLength 2. Appending thus
        // needs no walk along the chain.
        item(added).lastDup = first.lastDup != 0 ? first.lastDup : e.itemIndex;
        item(item(added).lastDup).nextDup = added;
        first.lastDup = added;
        ++e.bucketLength;
        addItems(node(n), 1);
        return {0, n, false};
    }

    // Height bookkeeping after the subtree on one side of n grew.
    Change grew(uint32_t n, bool left) {
        STtreeNode &x = node(n);
        tilt(x, left ? -1 : 1);
        // Balance 0 means the shorter side caught up, so the subtree is as high as before and the
        // growth stops here.
        if (x.balance == 0) {
            return {0, n, false};
        }
        // The node was even and now leans by one, so its subtree became higher and the parent must
        // adjust too.
        if (x.balance == 1 || x.balance == -1) {
            return {0, n, true};
        }
        // The lean reached 2. The rotation brings the subtree back to its height before the
        // insertion, hence height is false, but its root may be another node, which the caller
        // must link in.
        bool broken = false;
        const uint32_t root = rebalance(n, &broken);
        return {broken ? fail(EINVAL) : 0, root, false};
    }

    Change descend(uint32_t n, bool left, int32_t depth) {
        const Change below = insertBelow(left ? node(n).left : node(n).right, depth + 1);
        // On failure the child link is left as it is and the error travels up without any balance
        // change.
        if (below.ret < 0) {
            return {below.ret, n, false};
        }
        (left ? node(n).left : node(n).right) = below.root;
        return below.height ? grew(n, left) : Change{0, n, false};
    }

    // A node for element e hung under n on one side; n has no child there.
    Change hangLeaf(uint32_t n, bool left, uint32_t leaf, const STtreeElement &e) {
        STtreeNode &x = node(n);
        // With no child on this side, the node cannot already lean towards it; such a balance
        // means corrupt data, and the unused leaf goes back to the free list.
        if (left ? x.balance < 0 : x.balance > 0) {
            PEV_TTREE_LOG_ERROR(left ? "_STtreeNode_AddNewLeftNode" : "_STtreeNode_AddNewRightNode",
                    left ? "内部数据混乱, 预期 pNode->balance 不应小于0! pNode->balance[%d], pNode->left[%u], pNode->right[%u]"
                         : "内部数据混乱, 预期 pNode->balance 不应大于0! pNode->balance[%d], pNode->left[%u], pNode->right[%u]",
                    x.balance, x.left, x.right);
            giveBackNode(leaf);
            return {fail(EINVAL), n, false};
        }
        makeLeaf(leaf, e);
        // Since n has no child on this side, the leaf is its direct neighbour in key order. It can
        // be threaded right beside n without a search, and it takes over as firstNode or lastNode
        // if n was at that end.
        if (left) {
            threadBefore(leaf, n);
            x.left = leaf;
        } else {
            threadAfter(leaf, n);
            x.right = leaf;
        }
        return grew(n, left);
    }

    uint32_t takeNewNode(bool left) {
        const uint32_t leaf = allocateNode();
        if (leaf == 0) {
            PEV_TTREE_LOG_ERROR(left ? "_STtreeNode_AddNewLeftNode" : "_STtreeNode_AddNewRightNode", "%s", kNewNodeFailed);
        }
        return leaf;
    }

    // The node is allocated before n is touched, so a full node area fails with the tree's links
    // and balances unchanged.
    Change newChild(uint32_t n, bool left, const STtreeElement &e) {
        const uint32_t leaf = takeNewNode(left);
        return leaf == 0 ? Change{fail(ENOSPC), n, false} : hangLeaf(n, left, leaf, e);
    }

    // The outermost node of a subtree on one side (rightmost for toRight).
    uint32_t outermost(uint32_t n, bool toRight) const {
        for (int32_t depth = 0; depth < kMaxDepth; ++depth) {
            const uint32_t next = toRight ? node(n).right : node(n).left;
            // An out-of-range link ends the walk at the last valid node instead of being followed.
            if (next == 0 || !nodeInRange(next)) {
                break;
            }
            n = next;
        }
        return n;
    }

    // Puts element e at the outer end of subtree s (as its greatest key for toRight), into the
    // outermost node when it has room, else into a new child of that node (the node `spare`).
    Change pushOut(uint32_t s, bool toRight, const STtreeElement &e, uint32_t spare, int32_t depth) {
        // Recursion is used instead of jumping straight to the outermost node, because each node
        // on the way may need its balance adjusted if a leaf is added at the bottom.
        if (depth >= kMaxDepth) {
            return {fail(EINVAL), s, false};
        }
        const uint32_t next = toRight ? node(s).right : node(s).left;
        if (next != 0) {
            const Change below = pushOut(next, toRight, e, spare, depth + 1);
            if (below.ret < 0) {
                return {below.ret, s, false};
            }
            (toRight ? node(s).right : node(s).left) = below.root;
            // grew takes a flag for the left side, so the direction is inverted here and in the
            // hangLeaf call below.
            return below.height ? grew(s, !toRight) : Change{0, s, false};
        }
        if (count(s) < kFull) {
            insertSlot(s, toRight ? count(s) : 0, e);
            return {0, s, false};
        }
        // makeRoom reserves the spare when it finds this outermost node full, so no allocation is
        // needed at this point.
        return hangLeaf(s, !toRight, spare, e);
    }

    // Node n is full and the key falls between its extremes: an extreme element leaves for the
    // subtree on the lower side, the new element takes its place in order. The node that may be
    // needed below is taken first, so a full node area leaves everything where it was.
    Change makeRoom(uint32_t n, int32_t at, int32_t depth) {
        STtreeNode &x = node(n);
        // The element goes to the side that is not higher. If that side grows, a balance of 0
        // becomes -1 and 1 becomes 0, so n itself needs no rotation.
        const bool toLeft = x.balance >= 0;
        const uint32_t child = toLeft ? x.left : x.right;
        // The smallest element of n moves to the rightmost node of the left subtree, the node just
        // before n in key order, or the greatest to the leftmost node of the right subtree. Either
        // way the order across nodes holds.
        const uint32_t target = child != 0 ? outermost(child, toLeft) : 0;
        uint32_t spare = 0;
        if (target == 0 || count(target) >= kFull) {
            // The argument only selects the function name in the log: a childless n gets the leaf
            // on the chosen side, while a full target gets it on its opposite side.
            spare = takeNewNode(target == 0 ? toLeft : !toLeft);
            if (spare == 0) {
                return {fail(ENOSPC), n, false};
            }
        }
        STtreeElement evicted;
        if (toLeft) {
            // Removing slot 0 shifts the rest down by one, so the insert position drops too: at =
            // 60 becomes 59. Removing the last slot in the other branch shifts nothing, and at is
            // used unchanged.
            evicted = takeSlot(n, 0);
            insertSlot(n, at - 1, element_);
        } else {
            evicted = takeSlot(n, count(n) - 1);
            insertSlot(n, at, element_);
        }
        if (child == 0) {
            return hangLeaf(n, toLeft, spare, evicted);
        }
        const Change below = pushOut(child, toLeft, evicted, spare, depth + 1);
        if (below.ret < 0) {
            return {below.ret, n, false};
        }
        (toLeft ? x.left : x.right) = below.root;
        return below.height ? grew(n, toLeft) : Change{0, n, false};
    }

    // Borrowed from the caller and compared during the whole descent, so it must stay valid until
    // the insertion ends.
    const void *pKey_;
    STtreeElement element_{};
};

// For a capacity of 1000 this gives 1000 / 123 * 2 + 3 = 19 with integer division, so the node
// area needs 20 nodes, or 20800 bytes.
uint32_t highestNode(uint32_t capacity) {
    return pev::ttr::maxNodeNumberFor(capacity);
}

}  // namespace

extern "C" {

int32_t STtree_InitAndAttach(STtree *pTree, STtreeInfo *pTreeInfo, uint32_t capacity, int32_t keySize,
        int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize, void *pItemArea, int64_t itemAreaSize) {
    const int64_t recordSize = kItemHeadSize + keySize + dataSize;
    // The record size is summed in 64 bits, so the test against INT32_MAX sees the true value. A
    // capacity of UINT32_MAX is refused because capacity + 1 would wrap to 0, the mark of an
    // uninitialised tree.
    if (unlikely(!pTree || !pTreeInfo || !pNodeArea || !pItemArea || keySize < 1 || dataSize < 0
            || recordSize > INT32_MAX || capacity == UINT32_MAX)) {
        SLOG_ERROR("Invalid params! pTree[%p], pTreeInfo[%p], pNodeArea[%p], pItemArea[%p], capacity[%u], "
                "keySize[%d], dataSize[%d]", pTree, pTreeInfo, pNodeArea, pItemArea, capacity, keySize, dataSize);
        return fail(EINVAL);
    }
    // When called through STtree_Initialize, this also clears the header embedded in the handle.
    memset(pTree, 0, sizeof(*pTree));
    pTree->pTreeInfo = pTreeInfo;
    // Both areas are checked before the header is written: a refused header stays uninitialised
    // for every process that may look at it.
    const uint32_t maxNodeNumber = highestNode(capacity);
    // The extra node is the unused index 0; the item area below has one as well.
    const int64_t nodeBytes = (static_cast<int64_t>(maxNodeNumber) + 1) * kNodeSize;
    if (nodeAreaSize < nodeBytes) {
        SLOG_ERROR("给定的T-Tree空间太小, 大小为<%u>的T-Tree至少需要大小为<%lld>字节的节点空间!", capacity,
                static_cast<long long>(nodeBytes));
        return fail(EINVAL);
    }
    const int64_t itemBytes = (static_cast<int64_t>(capacity) + 1) * recordSize;
    if (itemAreaSize < itemBytes) {
        SLOG_ERROR("给定的T-TreeKEY空间太小! initSize[%u], keyAreaSize[%lld], expectKeyAreaSize[%lld]", capacity,
                static_cast<long long>(itemAreaSize), static_cast<long long>(itemBytes));
        return fail(EINVAL);
    }
    memset(pNodeArea, 0, static_cast<size_t>(nodeBytes));
    memset(pItemArea, 0, static_cast<size_t>(itemBytes));
    pTree->pNodeArea = static_cast<STtreeNode *>(pNodeArea);
    pTree->pItemArea = static_cast<char *>(pItemArea);
    pTreeInfo->keySize = keySize;
    pTreeInfo->dataSize = dataSize;
    pTreeInfo->recordSize = static_cast<int32_t>(recordSize);
    pTreeInfo->maxNodeNumber = maxNodeNumber;
    pTreeInfo->nodeAreaSize = nodeAreaSize;
    pTreeInfo->keyAreaSize = itemAreaSize;
    pTreeInfo->isUnique = 1;
    // A non-zero tableSize is what marks the tree as initialised. Thanks to the added one, even a
    // capacity of 0 counts as initialised.
    pTreeInfo->tableSize = capacity + 1;
    installDefaults(pTree);
    return 0;
}

int32_t STtree_Initialize(STtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize, void *pNodeArea,
        int64_t nodeAreaSize, void *pItemArea, int64_t itemAreaSize) {
    // Tested here because the next call forms the address of a member of pTree. The handle then
    // points into itself, so a bytewise copy of it would go on using the original's header.
    if (unlikely(!pTree)) {
        SLOG_ERROR("Invalid params! pTree[%p]", pTree);
        return fail(EINVAL);
    }
    return STtree_InitAndAttach(pTree, &pTree->treeInfo, capacity, keySize, dataSize, pNodeArea, nodeAreaSize,
            pItemArea, itemAreaSize);
}

int32_t STtree_Attach(STtree *pTree, STtreeInfo *pTreeInfo, void *pNodeArea, void *pItemArea) {
    if (unlikely(!pTree || !pTreeInfo || !pNodeArea || !pItemArea)) {
        SLOG_ERROR("Invalid params! pTree[%p], pTreeInfo[%p], pNodeArea[%p], pItemArea[%p]", pTree, pTreeInfo,
                pNodeArea, pItemArea);
        return fail(EINVAL);
    }
    const STtreeInfo info = *pTreeInfo;
    if (info.tableSize == 0) {
        SLOG_ERROR("参数错误, 目标T-Tree尚未初始化! tableSize[%u]", info.tableSize);
        return fail(EINVAL);
    }
    if (info.isDynamic != 0) {
        SLOG_ERROR("目标T-Tree是动态分配的, 不支持对其进行Attach操作!");
        return fail(EINVAL);
    }
    // This reads the handle's old contents, so the caller must have zero-filled or released it;
    // random bytes would be followed as a pointer.
    if (STtree_IsInitialized(pTree)) {
        SLOG_ERROR("参数错误, T-Tree已初始化过, 在将其释放以前不能移作他用!");
        return fail(EEXIST);
    }
    // The header comes from memory another process wrote: the sizes every access is computed
    // from must agree with each other before this process trusts them.
    const uint32_t capacity = info.tableSize - 1;
    const uint32_t maxNode = info.maxNodeNumber;
    // The sizes are recomputed the way initialisation derives them: a key of 8 and data of 16 must
    // give a recordSize of 48. Node indexes may equal maxNode and item indexes may equal capacity,
    // since both are the highest valid index.
    if (info.keySize < 1 || info.dataSize < 0 || kItemHeadSize + info.keySize + info.dataSize != info.recordSize
            || maxNode != highestNode(capacity) || info.nodeAreaSize < (static_cast<int64_t>(maxNode) + 1) * kNodeSize
            || info.keyAreaSize < static_cast<int64_t>(info.tableSize) * info.recordSize || info.root > maxNode
            || info.firstNode > maxNode || info.lastNode > maxNode || info.lastAllocatedNode > maxNode
            || info.freeHead > maxNode || info.length > capacity || info.lastAllocatedItem > capacity
            || info.freeItemHead > capacity) {
        SLOG_ERROR("Inconsistent T-Tree header! tableSize[%u], maxNodeNumber[%u], keySize[%d], dataSize[%d], "
                "recordSize[%d], length[%u]", info.tableSize, info.maxNodeNumber, info.keySize, info.dataSize,
                info.recordSize, info.length);
        return fail(EINVAL);
    }
    memset(pTree, 0, sizeof(*pTree));
    pTree->pTreeInfo = pTreeInfo;
    pTree->pNodeArea = static_cast<STtreeNode *>(pNodeArea);
    pTree->pItemArea = static_cast<char *>(pItemArea);
    installDefaults(pTree);
    return 0;
}

int32_t STtree_DynamicInit(STtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize) {
    if (unlikely(!pTree || keySize < 1 || dataSize < 0 || capacity == UINT32_MAX)) {
        SLOG_ERROR("Invalid params! pTree[%p], capacity[%u], keySize[%d], dataSize[%d]", pTree, capacity, keySize,
                dataSize);
        return fail(EINVAL);
    }
    // As in STtree_Attach, the handle must hold zeroes or a valid state before this call.
    if (STtree_IsInitialized(pTree)) {
        SLOG_ERROR("参数错误, T-Tree已初始化过, 不能再对其进行动态初始化!");
        return fail(EEXIST);
    }
    // Both sizes must follow the same formulas as STtree_InitAndAttach, which otherwise refuses
    // the areas as too small. That call also makes the check on too large a record size, so such
    // sizes fail only after the allocation.
    const int64_t nodeBytes = (static_cast<int64_t>(highestNode(capacity)) + 1) * kNodeSize;
    const int64_t itemBytes = (static_cast<int64_t>(capacity) + 1) * (kItemHeadSize + keySize + dataSize);
    pev::omap::HeapAreas areas;
    int32_t err = 0;
    switch (areas.allocate(nodeBytes, itemBytes, &err)) {
    case pev::omap::HeapAreas::kNodes:
        SLOG_ERROR("申请T-Tree节点区内存失败! nodeAreaSize[%lld], error[%d]", static_cast<long long>(nodeBytes), err);
        return fail(err);
    case pev::omap::HeapAreas::kRecords:
        SLOG_ERROR("申请T-Tree记录区内存失败! keyAreaSize[%lld], error[%d]", static_cast<long long>(itemBytes), err);
        return fail(err);
    case pev::omap::HeapAreas::kNone:
        break;
    }
    const int32_t ret = STtree_Initialize(pTree, capacity, keySize, dataSize, areas.pNodes, nodeBytes,
            areas.pRecords, itemBytes);
    if (ret < 0) {
        SLOG_ERROR("初始化T-Tree失败!");
        areas.release();
        // A refused initialisation can leave pTreeInfo set in the handle, so it is wiped after the
        // areas are released.
        memset(pTree, 0, sizeof(*pTree));
        return ret;
    }
    // Set only now because initialisation zeroes the handle together with its embedded header and
    // would erase the flag.
    pTree->pTreeInfo->isDynamic = 1;
    return 0;
}

int32_t STtree_Release(STtree *pTree) {
    return Ops::release(pTree, STtree_Clear);
}

int32_t STtree_Clear(STtree *pTree) {
    if (unlikely(!pev::ttr::isReady(pTree))) {
        SLOG_ERROR("Invalid params! pTree[%p]", pTree);
        return fail(EINVAL);
    }
    STtreeInfo *pInfo = pTree->pTreeInfo;
    // An empty tree returns early and keeps its free lists and allocation marks, which remain
    // usable for later inserts.
    if (pInfo->length == 0) {
        return 0;
    }
    // The links, free lists and allocation marks are reset together, so numbering starts again at
    // 1 for nodes and items. Sizes, the isUnique setting and the handle's callbacks stay.
    // Iterators taken earlier point at wiped memory.
    pInfo->length = 0;
    pInfo->root = 0;
    pInfo->firstNode = 0;
    pInfo->lastNode = 0;
    pInfo->lastAllocatedNode = 0;
    pInfo->freeHead = 0;
    pInfo->lastAllocatedItem = 0;
    pInfo->freeItemHead = 0;
    // The bytes the tree uses, which the header's area sizes were checked to cover.
    memset(pTree->pNodeArea, 0, (static_cast<size_t>(pInfo->maxNodeNumber) + 1) * sizeof(STtreeNode));
    memset(pTree->pItemArea, 0, static_cast<size_t>(pInfo->tableSize) * static_cast<size_t>(pInfo->recordSize));
    return 0;
}

int32_t STtree_IsInitialized(const STtree *pTree) {
    return pev::ttr::isReady(pTree) ? 1 : 0;
}

int32_t STtree_IsEmpty(const STtree *pTree) {
    return Ops::isEmpty(pTree);
}

uint32_t STtree_GetLength(const STtree *pTree) {
    return Ops::length(pTree);
}

void STtree_SetUnique(STtree *pTree, int32_t isUnique) {
    Ops::setUnique(pTree, isUnique);
}

void STtree_SetCompareFunction(STtree *pTree, SComparator fnComparator, SCopier fnCopier, SPrinter fnPrinter) {
    Ops::setCallbacks(pTree, fnComparator, fnCopier, fnPrinter);
}

int32_t STtree_Insert(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen) {
    const int32_t ret = Ops::checkData(pTree, pKey, pData, dataLen, "STtree_Insert", true);
    if (ret < 0) {
        return ret;
    }
    Inserter ins(pTree, pKey);
    // The item is taken before the key is looked up. When the item area is full, even a key that
    // is already present therefore yields ENOSPC and not EEXIST.
    const uint32_t itemIdx = ins.takeItem(pData, dataLen);
    if (itemIdx == 0) {
        return fail(ENOSPC);
    }
    STtreeInfo *pInfo = ins.pInfo;
    // The first node is root and both ends of the thread at once; the descent cannot start without
    // it, because insertBelow refuses an empty node.
    if (pInfo->root == 0) {
        const uint32_t n = ins.allocateNode();
        if (n == 0) {
            ins.giveBackItem(itemIdx);
            return fail(ENOSPC);
        }
        ins.makeLeaf(n, STtreeElement{itemIdx, 0});
        pInfo->root = n;
        pInfo->firstNode = n;
        pInfo->lastNode = n;
        pInfo->length = 1;
        return 0;
    }
    const Change c = ins.insertBelow(pInfo->root, 0);
    if (c.ret < 0) {
        // The item was never counted in length, so returning it to the free list is enough to undo
        // takeItem.
        ins.giveBackItem(itemIdx);
        return c.ret == -EEXIST ? fail(EEXIST) : c.ret;
    }
    // A rotation at the top may have put another node in the root's place, so the root is stored
    // after every successful descent.
    pInfo->root = c.root;
    ++pInfo->length;
    return 0;
}

int32_t STtree_Update(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen, STtreeMatcher fnMatcher,
        void *pParam) {
    const int32_t ret = Ops::checkData(pTree, pKey, pData, dataLen, "STtree_Update");
    if (ret < 0) {
        return ret;
    }
    if (unlikely(!fnMatcher)) {
        SLOG_ERROR("Invalid params! fnMatcher[NULL]");
        return fail(EINVAL);
    }
    return Ops::withKey(pTree, pKey, "STtree_Update", [&](pev::ttr::Mutator &m, uint32_t first) {
        bool accepted = false;
        uint32_t idx = first;
        // The walk covers the whole chain and changes each accepted item, not just the first. The
        // step limit ends it if corrupt links form a loop.
        for (uint32_t steps = 0; idx != 0 && m.itemInRange(idx) && steps < m.itemLimit(); ++steps) {
            if (fnMatcher(pParam, &m.item(idx))) {
                // The matcher has seen the old data by now. Shorter data leaves the old bytes
                // behind it in place; only dataLen tells how many count.
                m.setData(idx, pData, dataLen);
                accepted = true;
            }
            idx = m.item(idx).nextDup;
        }
        // ENOENT here means that the key exists but the matcher accepted none of its items.
        if (!accepted) {
            PEV_TTREE_LOG_ERROR("STtree_Update", "在关键字对应的桶中未找到匹配的条目!");
            return fail(ENOENT);
        }
        return 0;
    });
}

int32_t STtree_UpdateFirstMatched(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen) {
    return Ops::updateOne(pTree, pKey, pData, dataLen, false, "STtree_UpdateFirstMatched");
}

int32_t STtree_UpdateLastMatched(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen) {
    return Ops::updateOne(pTree, pKey, pData, dataLen, true, "STtree_UpdateLastMatched");
}

}  // extern "C"
