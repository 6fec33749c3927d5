// Red-black-tree map: lifecycle, insertion and removal with their rebalancing, and updates.
#include "collection/nuv_rbtree_map.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "collection/comparators.hpp"
#include "collection/nuv_rbtree_map_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::rbt::kBlack;
using pev::rbt::kRed;
using pev::rbt::View;

constexpr int64_t kNodeSize = static_cast<int64_t>(sizeof(SRbtreeNode));

// The default fnCopier: a plain byte copy, so the two ranges must not overlap. A len of zero or
// less copies nothing.
void *copyKeyBytes(void *pDst, const void *pSrc, int32_t len) {
    return len > 0 ? memcpy(pDst, pSrc, static_cast<size_t>(len)) : pDst;
}

// The callbacks live in SRbtree, not in the shared header. Users of one tree must order keys
// alike, or a descent takes the wrong side.
void installDefaults(SRbtree *pTree) {
    pTree->fnComparator = SComparator_Binary;
    pTree->fnCopier = copyKeyBytes;
    pTree->fnPrinter = SPrinter_Binary;
}

// The tree's mutations over one view: allocation, rotations, the two fix-ups, and the removal
// of entries. Indexes held here were range-checked when read or come from node().
class Mutator : public View {
public:
    explicit Mutator(SRbtree *p) : View(p) {}

    uint32_t findKey(const void *pKey) const { return find(pKey, nullptr); }
    // The head's lastDup names the end of the duplicate chain, and 0 means a single entry. A link
    // out of range falls back to h.
    uint32_t lastEntry(uint32_t h) const {
        const uint32_t last = node(h).lastDup;
        return last != 0 && inRange(last) ? last : h;
    }
    void setData(uint32_t idx, const void *pData, int32_t dataLen) {
        if (dataLen > 0) {
            memcpy(data(idx), pData, static_cast<size_t>(dataLen));
        }
        node(idx).dataLen = dataLen;
    }

    uint32_t allocate() {
        const uint32_t idx = pev::omap::takeIndex(&pInfo->freeHead, &pInfo->lastAllocatedNode, capacity,
                [this](uint32_t i) { return node(i).nextFree; });
        if (idx == 0) {
            PEV_OMAP_LOG_ERROR("_SRbtree_AllocateNode", "RB-Tree的节点区已满! tableSize[%u], maxNodeNumber[%u], "
                    "lastAllocatedNode[%u]", pInfo->tableSize, pInfo->maxNodeNumber, pInfo->lastAllocatedNode);
            return 0;
        }
        SRbtreeNode &n = node(idx);
        // A reused slot still carries the links and length of its former entry. store() leaves
        // dataLen alone when pData is null, so it has to be 0 already.
        n = SRbtreeNode{};
        n.index = idx;
        return idx;
    }
    // Pushes the slot on the front of the free list. The caller unlinks the node and adjusts
    // pInfo->length itself.
    void giveBack(uint32_t idx) {
        node(idx).nextFree = pInfo->freeHead;
        pInfo->freeHead = idx;
    }
    void store(uint32_t idx, const void *pKey, const void *pData, int32_t dataLen) {
        pTree->fnCopier(record(idx), pKey, pInfo->keySize);
        if (pData) {
            memcpy(data(idx), pData, static_cast<size_t>(dataLen));
            node(idx).dataLen = dataLen;
        }
    }

    // Links `to` where `from` hangs under `parent` (or as the root).
    void replaceChild(uint32_t parent, uint32_t from, uint32_t to) {
        // Changes the downward link alone; callers set the parent field of `to`, which may be 0.
        if (parent == 0) {
            pInfo->root = to;
        } else if (node(parent).left == from) {
            node(parent).left = to;
        } else {
            node(parent).right = to;
        }
    }
    // Lifts x's right child y, which must exist, into x's place. y's old left subtree becomes x's
    // right one, which keeps the key order because its keys lie between x and y.
    void rotateLeft(uint32_t x) {
        const uint32_t y = node(x).right;
        node(x).right = node(y).left;
        if (node(y).left != 0) {
            node(node(y).left).parent = x;
        }
        node(y).parent = node(x).parent;
        // Has to run while node(x).parent still names the old parent; the last line overwrites it.
        replaceChild(node(x).parent, x, y);
        node(y).left = x;
        node(x).parent = y;
    }
    // Mirror image of rotateLeft; here x's left child must exist.
    void rotateRight(uint32_t x) {
        const uint32_t y = node(x).left;
        node(x).left = node(y).right;
        if (node(y).right != 0) {
            node(node(y).right).parent = x;
        }
        node(y).parent = node(x).parent;
        replaceChild(node(x).parent, x, y);
        node(y).right = x;
        node(x).parent = y;
    }
    // Index 0 counts as black, like the empty leaves of a red-black tree, so a missing child may
    // be passed.
    bool isRed(uint32_t idx) const { return idx != 0 && node(idx).color == kRed; }

    // Restores the rule that a red node has no red child, after z was linked in red. A red uncle
    // lets recolouring push the conflict two levels up; otherwise one or two rotations end it.
    // Inserting 10, 20, 30 in ascending order leaves red 30 under red 20 with no uncle, so 20
    // turns black, 10 red, and rotateLeft makes 20 the root.
    void insertFixup(uint32_t z) {
        for (uint32_t steps = 0; z != pInfo->root && isRed(node(z).parent) && steps < stepLimit(); ++steps) {
            uint32_t p = node(z).parent;
            const uint32_t g = node(p).parent;
            const bool parentIsLeft = node(g).left == p;
            const uint32_t uncle = parentIsLeft ? node(g).right : node(g).left;
            if (isRed(uncle)) {
                node(p).color = kBlack;
                node(uncle).color = kBlack;
                node(g).color = kRed;
                z = g;
                continue;
            }
            // z is an inner grandchild, as after 10, 30, 20. Rotating at the parent first makes it
            // an outer one and swaps the roles of z and p, so p is read again.
            if (parentIsLeft && z == node(p).right) {
                z = p;
                rotateLeft(z);
                p = node(z).parent;
            } else if (!parentIsLeft && z == node(p).left) {
                z = p;
                rotateRight(z);
                p = node(z).parent;
            }
            // p ends up black above two red nodes, which keeps the black count of each path and
            // ends the loop, since z's parent is now black.
            node(p).color = kBlack;
            node(g).color = kRed;
            if (parentIsLeft) {
                rotateRight(g);
            } else {
                rotateLeft(g);
            }
        }
        // Recolouring can turn the root red, and a tree's first node arrives red.
        if (pInfo->root != 0) {
            node(pInfo->root).color = kBlack;
        }
    }

    // Exchanges the places of node a and its in-order successor b (leftmost of a's right
    // subtree): links and colours move, records stay with their nodes.
    void swapWithSuccessor(uint32_t a, uint32_t b) {
        // b has no left child, so its right link is the one to keep. Duplicate chains refer to
        // node indexes and stay valid because the records do not move.
        SRbtreeNode &na = node(a);
        SRbtreeNode &nb = node(b);
        const uint32_t aParent = na.parent;
        const uint32_t aLeft = na.left;
        const uint32_t aRight = na.right;
        const uint32_t bParent = nb.parent;
        const uint32_t bRight = nb.right;
        replaceChild(aParent, a, b);
        nb.parent = aParent;
        nb.left = aLeft;
        // For a direct right child the general case would make b its own right child, so a is hung
        // below b instead.
        if (aRight == b) {
            nb.right = a;
            na.parent = b;
        } else {
            replaceChild(bParent, b, a);
            nb.right = aRight;
            na.parent = bParent;
        }
        na.left = 0;
        na.right = bRight;
        for (uint32_t child : {nb.left, nb.right}) {
            if (child != 0) {
                node(child).parent = b;
            }
        }
        if (na.right != 0) {
            node(na.right).parent = a;
        }
        // Colours belong to positions, so exchanging them keeps the black counts, and a now has
        // the colour of the place it will be removed from.
        const uint32_t color = na.color;
        na.color = nb.color;
        nb.color = color;
    }

    // Repairs the paths through x, which are one black node short after a removal. x may be 0 for
    // an empty child, so its parent is passed in rather than read from node(x). Each turn moves
    // the shortage up a level or ends it by rotation; a red x ends it too, by being painted black.
    void deleteFixup(uint32_t x, uint32_t parent) {
        for (uint32_t steps = 0; x != pInfo->root && !isRed(x) && parent != 0 && steps < stepLimit(); ++steps) {
            // Also holds for x == 0: the removed node was black, so in an intact tree its sibling
            // is not empty and the two sides differ.
            const bool isLeft = node(parent).left == x;
            uint32_t w = isLeft ? node(parent).right : node(parent).left;
            // Rotating a red sibling above the parent gives x a black sibling, which the cases
            // below need, and leaves the parent red.
            if (isRed(w)) {
                node(w).color = kBlack;
                node(parent).color = kRed;
                isLeft ? rotateLeft(parent) : rotateRight(parent);
                w = isLeft ? node(parent).right : node(parent).left;
            }
            const uint32_t nearChild = isLeft ? node(w).left : node(w).right;
            const uint32_t farChild = isLeft ? node(w).right : node(w).left;
            // Turning w red takes one black node from its side too, so the shortage now belongs to
            // the parent as a whole. If the parent is red, the loop ends and it is painted black.
            if (!isRed(nearChild) && !isRed(farChild)) {
                if (w != 0) {
                    node(w).color = kRed;
                }
                x = parent;
                parent = node(x).parent;
                continue;
            }
            // Just the near child is red: rotating at w makes it the new sibling, with a red node
            // on the far side.
            if (!isRed(farChild)) {
                node(nearChild).color = kBlack;
                node(w).color = kRed;
                isLeft ? rotateRight(w) : rotateLeft(w);
                w = isLeft ? node(parent).right : node(parent).left;
            }
            // The sibling rises into the parent's place and colour, while the parent and the far
            // child turn black. x's side gains the black node it lacked, so setting x to the root
            // merely finishes.
            node(w).color = node(parent).color;
            node(parent).color = kBlack;
            const uint32_t far = isLeft ? node(w).right : node(w).left;
            if (far != 0) {
                node(far).color = kBlack;
            }
            isLeft ? rotateLeft(parent) : rotateRight(parent);
            x = pInfo->root;
            break;
        }
        if (x != 0) {
            node(x).color = kBlack;
        }
    }

    // Takes a key's last remaining entry, its tree node z, out of the tree.
    void removeTreeNode(uint32_t z) {
        // After the swap z has at most one child and can be spliced out.
        if (node(z).left != 0 && node(z).right != 0) {
            swapWithSuccessor(z, leftmost(node(z).right));
        }
        const uint32_t child = node(z).left != 0 ? node(z).left : node(z).right;
        const uint32_t parent = node(z).parent;
        if (child != 0) {
            node(child).parent = parent;
        }
        replaceChild(parent, z, child);
        // Removing a red node changes no black count, and a red child can make up for a black one
        // by turning black. deleteFixup runs after the splice because it finds the sibling through
        // the parent's links.
        if (node(z).color == kBlack) {
            if (isRed(child)) {
                node(child).color = kBlack;
            } else {
                deleteFixup(child, parent);
            }
        }
        giveBack(z);
        --pInfo->length;
    }

    // Duplicate d leaves the chain of tree node h: its neighbours are linked to each other.
    void unlinkDup(uint32_t h, uint32_t d) {
        // In a duplicate, lastDup names the entry before it; in h it names the end of the chain.
        const uint32_t before = node(d).lastDup;
        const uint32_t after = node(d).nextDup;
        node(before).nextDup = after;
        if (after != 0) {
            node(after).lastDup = before;
        } else {
            // h does not name itself, since 0 stands for no duplicates. With h = 3 and duplicates
            // 5 and 7, removing 7 sets it to 5, and removing 5 then sets it to 0.
            node(h).lastDup = before == h ? 0 : before;
        }
        giveBack(d);
        --node(h).dupCount;
        --pInfo->length;
    }

    // The key's first entry goes; with duplicates the tree node takes over the first one's
    // key and data, so the tree keeps its shape and the node its index.
    void removeFirst(uint32_t h) {
        const uint32_t d = node(h).nextDup;
        if (node(h).lastDup == 0 || d == 0 || !inRange(d)) {
            removeTreeNode(h);
            return;
        }
        pTree->fnCopier(record(h), record(d), pInfo->keySize);
        // A length read from the shared area is kept to the record before it sizes a copy.
        const int32_t dataLen = pev::omap::dataLenFits(node(d).dataLen, pInfo->dataSize) ? node(d).dataLen : 0;
        if (dataLen > 0) {
            memmove(data(h), data(d), static_cast<size_t>(dataLen));
        }
        node(h).dataLen = dataLen;
        unlinkDup(h, d);
    }
    void removeLast(uint32_t h) {
        const uint32_t last = node(h).lastDup;
        if (last == 0 || !inRange(last)) {
            removeTreeNode(h);
            return;
        }
        unlinkDup(h, last);
    }
    void removeWholeKey(uint32_t h) {
        // Each unlinkDup moves h's lastDup back one entry until it is 0. The tree node goes last
        // because removeTreeNode does not touch the chain.
        for (uint32_t steps = 0; node(h).lastDup != 0 && inRange(node(h).lastDup) && steps < stepLimit(); ++steps) {
            unlinkDup(h, node(h).lastDup);
        }
        removeTreeNode(h);
    }
    // The duplicates are offered from the last back to the first, the tree node's entry last.
    bool removeMatched(uint32_t h, SRbtreeMatcher fnMatcher, void *pParam) {
        bool removed = false;
        uint32_t d = node(h).lastDup;
        for (uint32_t steps = 0; d != 0 && d != h && inRange(d) && steps < stepLimit(); ++steps) {
            const uint32_t before = node(d).lastDup;
            if (fnMatcher(pParam, &node(d))) {
                unlinkDup(h, d);
                removed = true;
            }
            d = before;
        }
        if (node(h).nextDup == 0) {
            node(h).lastDup = 0;
        }
        // If duplicates survive, removeFirst moves the first of them into h. It needs no second
        // offer, as the matcher has already turned it down.
        if (fnMatcher(pParam, &node(h))) {
            removeFirst(h);
            removed = true;
        }
        return removed;
    }
};

// Connects this map to the shared MapOps operations. The callbacks given to Ops::withKey below
// take h as the key's tree node and the head of its duplicate chain.
struct RbMap {
    using Handle = SRbtree;
    using Mutator = ::Mutator;
    static constexpr char kSourceFile[] = SLOG_FILE_NAME;
    static bool isReady(const SRbtree *pTree) { return pev::rbt::isReady(pTree); }
    static SRbtreeInfo *info(const SRbtree *pTree) { return pTree->pTreeInfo; }
    static char *records(const SRbtree *pTree) { return pTree->pKeyArea; }
};
using Ops = pev::omap::MapOps<RbMap>;

}  // namespace

extern "C" {

// Sets up an empty tree in areas the caller provides; the header may lie apart from pTree so that
// others can attach. Slot 0 stands for no node, hence capacity + 1 slots: capacity 100, keySize 8
// and dataSize 24 need 101 * 32 = 3232 record bytes.
int32_t SRbtree_InitAndAttach(SRbtree *pTree, SRbtreeInfo *pTreeInfo, uint32_t capacity,
        int32_t keySize, int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize,
        void *pKeyArea, int64_t keyAreaSize) {
    const int64_t recordSize = static_cast<int64_t>(keySize) + dataSize;
    // The record size must fit the header's int32_t. A capacity of UINT32_MAX would wrap capacity
    // + 1 to 0, which SRbtree_Attach reads as not initialised.
    if (unlikely(!pTree || !pTreeInfo || !pNodeArea || !pKeyArea || keySize < 1 || dataSize < 0
            || recordSize > INT32_MAX || capacity == UINT32_MAX)) {
        SLOG_ERROR("Invalid params! pTree[%p], pTreeInfo[%p], pNodeArea[%p], pKeyArea[%p], capacity[%u], "
                "keySize[%d], dataSize[%d]", pTree, pTreeInfo, pNodeArea, pKeyArea, capacity, keySize, dataSize);
        return fail(EINVAL);
    }
    memset(pTree, 0, sizeof(*pTree));
    pTree->pTreeInfo = pTreeInfo;

    // Both areas are checked before the header is written: a refused header stays uninitialised
    // for every process that may look at it.
    const int64_t slots = static_cast<int64_t>(capacity) + 1;
    const int64_t nodeBytes = slots * kNodeSize;
    if (nodeAreaSize < nodeBytes) {
        SLOG_ERROR("给定的RB-Tree节点空间太小, 大小为<%u>的RB-Tree至少需要大小为<%lld>字节的节点空间!", capacity,
                static_cast<long long>(nodeBytes));
        return fail(EINVAL);
    }
    const int64_t recordBytes = slots * recordSize;
    if (keyAreaSize < recordBytes) {
        SLOG_ERROR("给定的RB-Tree键值空间太小! initSize[%u], keyAreaSize[%lld], expectKeyAreaSize[%lld]", capacity,
                static_cast<long long>(keyAreaSize), static_cast<long long>(recordBytes));
        return fail(EINVAL);
    }
    memset(pNodeArea, 0, static_cast<size_t>(nodeBytes));
    memset(pKeyArea, 0, static_cast<size_t>(recordBytes));
    pTree->pNodeArea = static_cast<SRbtreeNode *>(pNodeArea);
    pTree->pKeyArea = static_cast<char *>(pKeyArea);
    pTreeInfo->keySize = keySize;
    pTreeInfo->dataSize = dataSize;
    pTreeInfo->recordSize = static_cast<int32_t>(recordSize);
    pTreeInfo->maxNodeNumber = capacity + 1;
    pTreeInfo->nodeAreaSize = nodeAreaSize;
    pTreeInfo->keyAreaSize = keyAreaSize;
    pTreeInfo->isUnique = 1;
    pTreeInfo->tableSize = capacity + 1;
    installDefaults(pTree);
    return 0;
}

// Uses the header inside pTree, so the struct must not be copied bytewise: the copy's pTreeInfo
// would still point into the old one.
int32_t SRbtree_Initialize(SRbtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize,
        void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize) {
    if (unlikely(!pTree)) {
        SLOG_ERROR("Invalid params! pTree[%p]", pTree);
        return fail(EINVAL);
    }
    return SRbtree_InitAndAttach(pTree, &pTree->treeInfo, capacity, keySize, dataSize, pNodeArea, nodeAreaSize,
            pKeyArea, keyAreaSize);
}

// Opens an existing tree without changing its contents. No area sizes are passed, so the caller
// must supply the areas the header describes.
int32_t SRbtree_Attach(SRbtree *pTree, SRbtreeInfo *pTreeInfo, void *pNodeArea, void *pKeyArea) {
    if (unlikely(!pTree || !pTreeInfo || !pNodeArea || !pKeyArea)) {
        SLOG_ERROR("Invalid params! pTree[%p], pTreeInfo[%p], pNodeArea[%p], pKeyArea[%p]", pTree, pTreeInfo,
                pNodeArea, pKeyArea);
        return fail(EINVAL);
    }
    // The checks below share this one copy, so they all judge the same values.
    const SRbtreeInfo info = *pTreeInfo;
    if (info.tableSize == 0) {
        SLOG_ERROR("参数错误, 目标RB-Tree尚未初始化! tableSize[%u]", info.tableSize);
        return fail(EINVAL);
    }
    if (info.isDynamic != 0) {
        SLOG_ERROR("目标RB-Tree是动态分配的, 不支持对其进行Attach操作!");
        return fail(EINVAL);
    }
    if (SRbtree_IsInitialized(pTree)) {
        SLOG_ERROR("参数错误, RB-Tree已初始化过, 在将其释放以前不能移作他用!");
        return fail(EEXIST);
    }
    // The header comes from memory another process wrote: the sizes every access is computed
    // from must agree with each other before this process trusts them.
    const int64_t slots = info.tableSize;
    const uint32_t capacity = info.tableSize - 1;
    // Each entry, duplicates included, takes one slot, so length cannot exceed capacity. The
    // indexes are bounded to keep the first access through them inside the node area, and the
    // sizes are added in 64 bits so that they cannot wrap into a match.
    if (info.maxNodeNumber != info.tableSize || info.keySize < 1 || info.dataSize < 0
            || static_cast<int64_t>(info.keySize) + info.dataSize != info.recordSize
            || info.nodeAreaSize < slots * kNodeSize || info.keyAreaSize < slots * info.recordSize
            || info.root > capacity || info.length > capacity || info.lastAllocatedNode > capacity
            || info.freeHead > capacity) {
        SLOG_ERROR("Inconsistent RB-Tree header! tableSize[%u], maxNodeNumber[%u], keySize[%d], dataSize[%d], "
                "recordSize[%d], length[%u]", info.tableSize, info.maxNodeNumber, info.keySize, info.dataSize,
                info.recordSize, info.length);
        return fail(EINVAL);
    }
    // This also drops callbacks set earlier, so a tree ordered by a custom comparator needs
    // SRbtree_SetCompareFunction after each attach, before the first lookup.
    memset(pTree, 0, sizeof(*pTree));
    pTree->pTreeInfo = pTreeInfo;
    pTree->pNodeArea = static_cast<SRbtreeNode *>(pNodeArea);
    pTree->pKeyArea = static_cast<char *>(pKeyArea);
    installDefaults(pTree);
    return 0;
}

int32_t SRbtree_DynamicInit(SRbtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize) {
    if (unlikely(!pTree || keySize < 1 || dataSize < 0 || capacity == UINT32_MAX)) {
        SLOG_ERROR("Invalid params! pTree[%p], capacity[%u], keySize[%d], dataSize[%d]", pTree, capacity, keySize,
                dataSize);
        return fail(EINVAL);
    }
    if (SRbtree_IsInitialized(pTree)) {
        SLOG_ERROR("参数错误, RB-Tree已初始化过, 不能再对其进行动态初始化!");
        return fail(EEXIST);
    }
    const int64_t slots = static_cast<int64_t>(capacity) + 1;
    const int64_t nodeBytes = slots * kNodeSize;
    const int64_t recordBytes = slots * (static_cast<int64_t>(keySize) + dataSize);
    pev::omap::HeapAreas areas;
    int32_t err = 0;
    switch (areas.allocate(nodeBytes, recordBytes, &err)) {
    case pev::omap::HeapAreas::kNodes:
        SLOG_ERROR("申请RB-Tree节点区内存失败! nodeAreaSize[%lld], error[%d]", static_cast<long long>(nodeBytes), err);
        return fail(err);
    case pev::omap::HeapAreas::kRecords:
        SLOG_ERROR("申请RB-Tree记录区内存失败! keyAreaSize[%lld], error[%d]", static_cast<long long>(recordBytes), err);
        return fail(err);
    case pev::omap::HeapAreas::kNone:
        break;
    }
    // A keySize + dataSize above INT32_MAX is refused inside this call, when the areas already
    // exist, so the failure path has to release them.
    const int32_t ret = SRbtree_Initialize(pTree, capacity, keySize, dataSize, areas.pNodes, nodeBytes,
            areas.pRecords, recordBytes);
    if (ret < 0) {
        SLOG_ERROR("初始化RB-Tree失败!");
        areas.release();
        memset(pTree, 0, sizeof(*pTree));
        return ret;
    }
    // Set after SRbtree_Initialize, which zeroes pTree together with the header inside it.
    pTree->pTreeInfo->isDynamic = 1;
    return 0;
}

int32_t SRbtree_Release(SRbtree *pTree) {
    return Ops::release(pTree, SRbtree_Clear);
}

// Empties the tree but keeps its sizes, uniqueness setting and callbacks. An empty tree returns
// early with its free list untouched.
int32_t SRbtree_Clear(SRbtree *pTree) {
    if (unlikely(!pev::rbt::isReady(pTree))) {
        SLOG_ERROR("Invalid params! pTree[%p]", pTree);
        return fail(EINVAL);
    }
    SRbtreeInfo *pInfo = pTree->pTreeInfo;
    if (pInfo->length == 0) {
        return 0;
    }
    // The allocation fields go back to 0 along with the root, because wiping the nodes below also
    // wipes the free list running through them.
    pInfo->length = 0;
    pInfo->root = 0;
    pInfo->freeHead = 0;
    pInfo->lastAllocatedNode = 0;
    // The bytes the tree uses, which the header's area sizes were checked to cover.
    const size_t slots = pInfo->tableSize;
    memset(pTree->pNodeArea, 0, slots * sizeof(SRbtreeNode));
    memset(pTree->pKeyArea, 0, slots * static_cast<size_t>(pInfo->recordSize));
    return 0;
}

int32_t SRbtree_IsInitialized(const SRbtree *pTree) {
    return pev::rbt::isReady(pTree) ? 1 : 0;
}

int32_t SRbtree_IsEmpty(const SRbtree *pTree) {
    return Ops::isEmpty(pTree);
}

uint32_t SRbtree_GetLength(const SRbtree *pTree) {
    return Ops::length(pTree);
}

void SRbtree_SetUnique(SRbtree *pTree, int32_t isUnique) {
    Ops::setUnique(pTree, isUnique);
}

void SRbtree_SetCompareFunction(SRbtree *pTree, SComparator fnComparator, SCopier fnCopier, SPrinter fnPrinter) {
    Ops::setCallbacks(pTree, fnComparator, fnCopier, fnPrinter);
}

// Descends by itself rather than through findKey, because linking a new node needs the last parent
// and the side taken. Allocation follows the uniqueness test and precedes any linking, so EEXIST
// and ENOSPC leave the tree's entries as they were.
int32_t SRbtree_Insert(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen) {
    const int32_t ret = Ops::checkData(pTree, pKey, pData, dataLen, "SRbtree_Insert", true);
    if (ret < 0) {
        return ret;
    }
    Mutator m(pTree);
    SRbtreeInfo *pInfo = m.pInfo;
    uint32_t parent = 0;
    int32_t cmp = 0;
    uint32_t idx = pInfo->root;
    for (uint32_t steps = 0; idx != 0; ++steps) {
        // Each link is range-checked before it is followed, and the step limit ends a descent that
        // has run into a cycle.
        if (!m.inRange(idx) || steps >= m.stepLimit()) {
            SLOG_ERROR("Corrupt RB-Tree link! index[%u], parent[%u], capacity[%u]", idx, parent, m.capacity);
            return fail(EINVAL);
        }
        cmp = m.order(pKey, m.record(idx));
        if (cmp == 0) {
            break;
        }
        parent = idx;
        idx = cmp < 0 ? m.node(idx).left : m.node(idx).right;
    }
    if (idx != 0 && pInfo->isUnique) {
        return fail(EEXIST);
    }
    const uint32_t z = m.allocate();
    if (z == 0) {
        return fail(ENOSPC);
    }
    m.store(z, pKey, pData, dataLen);
    // A duplicate joins the chain, not the tree, so nothing is rebalanced. With head 3 and last
    // duplicate 5, new node 7 gets lastDup 5, node 5 gets nextDup 7, and the head's lastDup
    // becomes 7.
    if (idx != 0) {
        SRbtreeNode &head = m.node(idx);
        m.node(z).lastDup = head.lastDup != 0 ? head.lastDup : idx;
        m.node(m.node(z).lastDup).nextDup = z;
        head.lastDup = z;
        ++head.dupCount;
        ++pInfo->length;
        return 0;
    }
    SRbtreeNode &n = m.node(z);
    n.color = kRed;
    n.parent = parent;
    if (parent == 0) {
        pInfo->root = z;
    } else if (cmp < 0) {
        m.node(parent).left = z;
    } else {
        m.node(parent).right = z;
    }
    ++pInfo->length;
    m.insertFixup(z);
    return 0;
}

// Overwrites the data of each entry of the key that fnMatcher accepts, not just the first. The
// matcher is asked before the write, so it sees the old data.
int32_t SRbtree_Update(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen,
        SRbtreeMatcher fnMatcher, void *pParam) {
    const int32_t ret = Ops::checkData(pTree, pKey, pData, dataLen, "SRbtree_Update");
    if (ret < 0) {
        return ret;
    }
    if (unlikely(!fnMatcher)) {
        SLOG_ERROR("Invalid params! fnMatcher[NULL]");
        return fail(EINVAL);
    }
    return Ops::withKey(pTree, pKey, "SRbtree_Update", [&](Mutator &m, uint32_t h) {
        bool accepted = false;
        uint32_t idx = h;
        for (uint32_t steps = 0; idx != 0 && m.inRange(idx) && steps < m.stepLimit(); ++steps) {
            if (fnMatcher(pParam, &m.node(idx))) {
                m.setData(idx, pData, dataLen);
                accepted = true;
            }
            idx = m.node(idx).nextDup;
        }
        if (!accepted) {
            PEV_OMAP_LOG_ERROR("SRbtree_Update", "在关键字对应的桶中未找到匹配的条目!");
            return fail(ENOENT);
        }
        return 0;
    });
}

int32_t SRbtree_UpdateFirstMatched(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen) {
    return Ops::updateOne(pTree, pKey, pData, dataLen, false, "SRbtree_UpdateFirstMatched");
}

int32_t SRbtree_UpdateLastMatched(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen) {
    return Ops::updateOne(pTree, pKey, pData, dataLen, true, "SRbtree_UpdateLastMatched");
}

int32_t SRbtree_RemoveFirstMatched(SRbtree *pTree, const void *pKey) {
    return Ops::withKey(pTree, pKey, "SRbtree_RemoveFirstMatched", [](Mutator &m, uint32_t h) {
        m.removeFirst(h);
        return 0;
    });
}

// Takes the newest entry of the key, since SRbtree_Insert appends at the end of the chain;
// SRbtree_RemoveFirstMatched takes the oldest.
int32_t SRbtree_RemoveLastMatched(SRbtree *pTree, const void *pKey) {
    return Ops::withKey(pTree, pKey, "SRbtree_RemoveLastMatched", [](Mutator &m, uint32_t h) {
        m.removeLast(h);
        return 0;
    });
}

int32_t SRbtree_RemoveWholeKey(SRbtree *pTree, const void *pKey) {
    return Ops::withKey(pTree, pKey, "SRbtree_RemoveWholeKey", [](Mutator &m, uint32_t h) {
        m.removeWholeKey(h);
        return 0;
    });
}

// Without a matcher the whole key goes, duplicates included. With one, finding the key is not
// enough: if no entry is accepted, the call fails with ENOENT.
int32_t SRbtree_Remove(SRbtree *pTree, const void *pKey, SRbtreeMatcher fnMatcher, void *pParam) {
    if (!fnMatcher) {
        return SRbtree_RemoveWholeKey(pTree, pKey);
    }
    return Ops::withKey(pTree, pKey, "SRbtree_Remove", [&](Mutator &m, uint32_t h) {
        if (!m.removeMatched(h, fnMatcher, pParam)) {
            PEV_OMAP_LOG_ERROR("SRbtree_Remove", "未找到与指定条件匹配的节点!");
            return fail(ENOENT);
        }
        return 0;
    });
}

}  // extern "C"
