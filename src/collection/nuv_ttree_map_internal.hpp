// What the T-tree's lifecycle, insertion, removal and walks share: node, element and item
// addressing over the handle (every index read from the shared areas kept inside them), the
// node thread, element slot moves, and the AVL rotations.
#ifndef PEV_COLLECTION_NUV_TTREE_MAP_INTERNAL_HPP
#define PEV_COLLECTION_NUV_TTREE_MAP_INTERNAL_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "collection/nuv_ttree_map.h"
#include "collection/ordered_map_internal.hpp"

namespace pev::ttr {

// The T-tree's code spans several files; its log lines all name the map's own source.
struct Source {
    static constexpr char kSourceFile[] = "nuv_ttree_map.cpp";
};

}  // namespace pev::ttr

#define PEV_TTREE_LOG_ERROR(pFuncName, ...) PEV_OMAP_LOG_ERROR_OF(pev::ttr::Source, pFuncName, __VA_ARGS__)

namespace pev::ttr {

constexpr int32_t kFull = STTREE_NODE_ELEMENTS;
// A node that keeps this many elements is not refilled from its subtrees on removal.
constexpr int32_t kKeepFull = 123;
// Far above the height of any AVL tree of 32-bit node indexes: deeper means a cycle.
constexpr int32_t kMaxDepth = 64;

inline bool isReady(const STtree *pTree) {
    return pTree && pTree->pTreeInfo && pTree->pTreeInfo->tableSize != 0;
}

inline uint32_t maxNodeNumberFor(uint32_t capacity) {
    return capacity / 123 * 2 + 3;
}

// The result of a change below a node: the subtree's root afterwards, and whether its height
// changed (grew on insertion, shrank on removal).
struct Change {
    int32_t ret;
    uint32_t root;
    bool height;
};

// An item starts every recordSize bytes, and keySize + dataSize need not keep that a multiple of
// four: the maps reach an item's fields through a type that promises no alignment.
typedef STtreeItem Item __attribute__((aligned(1)));

struct View {
    STtree *pTree;
    STtreeInfo *pInfo;
    // The areas and their bounds, read once: a search reads them at every step.
    STtreeNode *pNodes;
    char *pItems;
    uint32_t maxNode;
    uint32_t tableSize;
    size_t recordSize;
    pev::omap::KeyOrder order;

    explicit View(STtree *p)
        : pTree(p), pInfo(p->pTreeInfo), pNodes(p->pNodeArea), pItems(p->pItemArea),
          maxNode(p->pTreeInfo->maxNodeNumber), tableSize(p->pTreeInfo->tableSize),
          recordSize(static_cast<size_t>(p->pTreeInfo->recordSize)), order(p->fnComparator, p->pTreeInfo->keySize) {}

    bool nodeInRange(uint32_t idx) const { return idx <= maxNode; }
    bool itemInRange(uint32_t idx) const { return idx < tableSize; }
    STtreeNode &node(uint32_t idx) const { return pNodes[nodeInRange(idx) ? idx : 0]; }
    Item &item(uint32_t idx) const {
        return *reinterpret_cast<Item *>(pItems + static_cast<size_t>(itemInRange(idx) ? idx : 0) * recordSize);
    }
    // A prefetch never faults, so indexes read from a corrupt segment need no bounds here.
    void prefetchNode(uint32_t idx) const {
        __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(pNodes) + uintptr_t{idx} * sizeof(STtreeNode)));
    }
    void prefetchKey(const STtreeElement &e) const {
        __builtin_prefetch(reinterpret_cast<const void *>(
                reinterpret_cast<uintptr_t>(pItems) + uintptr_t{e.itemIndex} * recordSize + sizeof(STtreeItem)));
    }
    char *keyOf(uint32_t itemIdx) const { return reinterpret_cast<char *>(&item(itemIdx)) + sizeof(STtreeItem); }
    char *dataOf(uint32_t itemIdx) const { return keyOf(itemIdx) + pInfo->keySize; }
    // Element counts read from a corrupt segment are kept to the slots a node has.
    int32_t count(uint32_t nodeIdx) const { return std::clamp(node(nodeIdx).elementCount, 0, kFull); }
    int32_t compare(const void *pKey, const STtreeElement &e) const {
        return order(pKey, keyOf(e.itemIndex));
    }
    // The greatest key of a node with c elements and both its children are fetched while its
    // smallest key is compared.
    void prefetchAround(const STtreeNode &x, int32_t c) const {
        prefetchKey(x.elements[c - 1]);
        prefetchNode(x.left);
        prefetchNode(x.right);
    }
    uint32_t itemLimit() const { return pInfo->tableSize; }
    uint32_t nodeLimit() const { return pInfo->maxNodeNumber + 1; }
    // The key's last item: its element's first item's last duplicate, or that item itself.
    uint32_t lastItemOf(const STtreeElement &e) const {
        const uint32_t last = item(e.itemIndex).lastDup;
        return last != 0 && itemInRange(last) ? last : e.itemIndex;
    }

    // The position of the key in node n (which bounds it), or -1. *pInsertAt (when given)
    // receives the first position whose key is greater.
    int32_t search(uint32_t n, const void *pKey, int32_t *pInsertAt) const {
        int32_t lo = 0;
        int32_t hi = count(n) - 1;
        const STtreeElement *pElements = node(n).elements;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            // The keys the next step may read are fetched while this one is compared.
            prefetchKey(pElements[lo + (mid - 1 - lo) / 2]);
            prefetchKey(pElements[std::min(mid + 1 + (hi - mid - 1) / 2, hi)]);
            const int32_t cmp = compare(pKey, pElements[mid]);
            if (cmp == 0) {
                return mid;
            }
            if (cmp < 0) {
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        if (pInsertAt) {
            *pInsertAt = lo;
        }
        return -1;
    }
};

// Structural changes shared by insertion and removal.
class Shaper : public View {
public:
    explicit Shaper(STtree *p) : View(p) {}

    static uint32_t itemsOf(const STtreeElement &e) { return 1 + e.bucketLength; }
    // Counts read from a corrupt segment may be anything: they wrap instead of overflowing.
    static void addItems(STtreeNode &x, uint32_t delta) {
        x.itemCount = static_cast<int32_t>(static_cast<uint32_t>(x.itemCount) + delta);
    }
    static void subtractItems(STtreeNode &x, uint32_t delta) {
        x.itemCount = static_cast<int32_t>(static_cast<uint32_t>(x.itemCount) - delta);
    }

    // Slot moves keep inside the node's slots even where a corrupt segment misorders its keys.
    void insertSlot(uint32_t n, int32_t pos, const STtreeElement &e) {
        STtreeNode &x = node(n);
        const int32_t c = count(n);
        if (c >= kFull) {
            return;
        }
        pos = std::clamp(pos, 0, c);
        memmove(&x.elements[pos + 1], &x.elements[pos], static_cast<size_t>(c - pos) * sizeof(STtreeElement));
        x.elements[pos] = e;
        x.elementCount = c + 1;
        addItems(x, itemsOf(e));
    }
    // Takes the slot out; its items leave the node's count with it.
    STtreeElement takeSlot(uint32_t n, int32_t pos) {
        STtreeNode &x = node(n);
        const int32_t c = count(n);
        if (c == 0) {
            return STtreeElement{};
        }
        pos = std::clamp(pos, 0, c - 1);
        const STtreeElement e = x.elements[pos];
        memmove(&x.elements[pos], &x.elements[pos + 1], static_cast<size_t>(c - pos - 1) * sizeof(STtreeElement));
        x.elements[c - 1] = STtreeElement{};
        x.elementCount = c - 1;
        subtractItems(x, itemsOf(e));
        return e;
    }

    uint32_t allocateNode() {
        const uint32_t idx = pev::omap::takeIndex(&pInfo->freeHead, &pInfo->lastAllocatedNode, pInfo->maxNodeNumber,
                [this](uint32_t i) { return node(i).nextFree; });
        if (idx == 0) {
            PEV_TTREE_LOG_ERROR("_STtree_AllocateNode", "T-Tree的节点区已满! tableSize[%u], maxNodeNumber[%u], "
                    "lastAllocatedNode[%u]", pInfo->tableSize, pInfo->maxNodeNumber, pInfo->lastAllocatedNode);
            return 0;
        }
        STtreeNode &x = node(idx);
        memset(&x, 0, sizeof(x));
        x.index = idx;
        return idx;
    }
    void giveBackNode(uint32_t idx) {
        node(idx).nextFree = pInfo->freeHead;
        pInfo->freeHead = idx;
    }
    void giveBackItem(uint32_t idx) {
        item(idx).nextFree = pInfo->freeItemHead;
        pInfo->freeItemHead = idx;
    }

    // A new node holding one element, threaded just before or just after node n.
    void makeLeaf(uint32_t leaf, const STtreeElement &e) { insertSlot(leaf, 0, e); }
    void threadBefore(uint32_t leaf, uint32_t n) {
        STtreeNode &x = node(leaf);
        x.prevNode = node(n).prevNode;
        x.nextNode = n;
        if (x.prevNode != 0) {
            node(x.prevNode).nextNode = leaf;
        } else {
            pInfo->firstNode = leaf;
        }
        node(n).prevNode = leaf;
    }
    void threadAfter(uint32_t leaf, uint32_t n) {
        STtreeNode &x = node(leaf);
        x.nextNode = node(n).nextNode;
        x.prevNode = n;
        if (x.nextNode != 0) {
            node(x.nextNode).prevNode = leaf;
        } else {
            pInfo->lastNode = leaf;
        }
        node(n).nextNode = leaf;
    }
    void unthread(uint32_t n) {
        const STtreeNode &x = node(n);
        if (x.prevNode != 0) {
            node(x.prevNode).nextNode = x.nextNode;
        } else {
            pInfo->firstNode = x.nextNode;
        }
        if (x.nextNode != 0) {
            node(x.nextNode).prevNode = x.prevNode;
        } else {
            pInfo->lastNode = x.prevNode;
        }
    }

    uint32_t rotateRight(uint32_t a) {
        STtreeNode &x = node(a);
        const uint32_t b = x.left;
        STtreeNode &y = node(b);
        x.left = y.right;
        y.right = a;
        x.balance = balanceOf(x) + 1 - std::min(balanceOf(y), 0);
        y.balance = balanceOf(y) + 1 + std::max(x.balance, 0);
        return b;
    }
    uint32_t rotateLeft(uint32_t a) {
        STtreeNode &x = node(a);
        const uint32_t b = x.right;
        STtreeNode &y = node(b);
        x.right = y.left;
        y.left = a;
        x.balance = balanceOf(x) - 1 - std::max(balanceOf(y), 0);
        y.balance = balanceOf(y) - 1 + std::min(x.balance, 0);
        return b;
    }
    // A balance read from a corrupt segment is kept where the arithmetic on it cannot overflow.
    static int32_t balanceOf(const STtreeNode &x) { return std::clamp(x.balance, -2, 2); }
    // The balance after the subtree on one side changed height by one (grew or shrank).
    static void tilt(STtreeNode &x, int32_t delta) { x.balance = std::clamp(x.balance, -1, 1) + delta; }

    bool isLeaf(uint32_t n) const { return n != 0 && node(n).left == 0 && node(n).right == 0; }

    // A double rotation may lift a node with few elements between two others. A leaf child is
    // the lifted node's direct neighbour in key order, so its nearest elements move up into it:
    // the lifted node is filled, and it never sits between two children with a single element.
    void fillLifted(uint32_t c) {
        const uint32_t l = node(c).left;
        const uint32_t r = node(c).right;
        if (isLeaf(l)) {
            while (count(c) < kFull && count(l) > 1) {
                insertSlot(c, 0, takeSlot(l, count(l) - 1));
            }
        }
        if (isLeaf(r)) {
            while (count(c) < kFull && count(r) > 1) {
                insertSlot(c, count(c), takeSlot(r, 0));
            }
        }
    }
    // Restores a node whose balance reached -2 or 2; returns the subtree's new root. A double
    // rotation needs the inner grandchild; without one the tree is corrupt (*pBroken).
    uint32_t rebalance(uint32_t a, bool *pBroken) {
        STtreeNode &x = node(a);
        if (x.balance < -1) {
            const uint32_t b = x.left;
            if (node(b).balance <= 0) {
                return rotateRight(a);
            }
            if (node(b).right == 0) {
                PEV_TTREE_LOG_ERROR("_STtreeNode_BalanceLeftOnInsert", "非预期的错误, 内部数据混乱! pNode->balance[%d], "
                        "pLeft->balance[%d], pLeft->right[%u]", x.balance, node(b).balance, node(b).right);
                *pBroken = true;
                return a;
            }
            x.left = rotateLeft(b);
            const uint32_t c = rotateRight(a);
            fillLifted(c);
            return c;
        }
        const uint32_t b = x.right;
        if (node(b).balance >= 0) {
            return rotateLeft(a);
        }
        if (node(b).left == 0) {
            PEV_TTREE_LOG_ERROR("_STtreeNode_BalanceRightOnInsert", "内部数据混乱, 预期 pRight->left 应大于0! "
                    "pNode->balance[%d], pRight->balance[%d], pRight->left[%u]", x.balance, node(b).balance, node(b).left);
            *pBroken = true;
            return a;
        }
        x.right = rotateRight(b);
        const uint32_t c = rotateLeft(a);
        fillLifted(c);
        return c;
    }
};

// Lookups and single-item changes, and the face the maps' shared operations need.
class Mutator : public Shaper {
public:
    explicit Mutator(STtree *p) : Shaper(p) {}

    // The node and position of the key's element; false when absent. A node without elements
    // on the way ends the search (logged under emptyFunc with emptyText).
    bool locate(const void *pKey, uint32_t *pNode, int32_t *pPos, const char *pEmptyFunc, const char *pEmptyText) const {
        uint32_t n = pInfo->root;
        for (int32_t depth = 0; n != 0 && nodeInRange(n) && depth < kMaxDepth; ++depth) {
            const int32_t c = count(n);
            if (c == 0) {
                PEV_TTREE_LOG_ERROR(pEmptyFunc, pEmptyText, n);
                return false;
            }
            const STtreeNode &x = node(n);
            prefetchAround(x, c);
            const int32_t cmpMin = compare(pKey, x.elements[0]);
            if (cmpMin < 0) {
                n = x.left;
                continue;
            }
            int32_t pos = 0;
            if (cmpMin > 0) {
                const int32_t cmpMax = compare(pKey, x.elements[c - 1]);
                if (cmpMax > 0) {
                    n = x.right;
                    continue;
                }
                pos = cmpMax == 0 ? c - 1 : search(n, pKey, nullptr);
            }
            if (pos < 0) {
                return false;
            }
            *pNode = n;
            *pPos = pos;
            return true;
        }
        return false;
    }
    uint32_t findKey(const void *pKey) const {
        uint32_t n = 0;
        int32_t pos = 0;
        return locate(pKey, &n, &pos, "_STtreeNode_Find", "非预期的错误, 当前节点为空! pNode->index[%u]")
                ? node(n).elements[pos].itemIndex : 0;
    }
    uint32_t lastEntry(uint32_t first) const {
        const uint32_t last = item(first).lastDup;
        return last != 0 && itemInRange(last) ? last : first;
    }
    void setData(uint32_t itemIdx, const void *pData, int32_t dataLen) {
        if (dataLen > 0) {
            memcpy(dataOf(itemIdx), pData, static_cast<size_t>(dataLen));
        }
        item(itemIdx).dataLen = dataLen;
    }
};

struct TtMap : Source {
    using Handle = STtree;
    using Mutator = pev::ttr::Mutator;
    static bool isReady(const STtree *pTree) { return pev::ttr::isReady(pTree); }
    static STtreeInfo *info(const STtree *pTree) { return pTree->pTreeInfo; }
    static char *records(const STtree *pTree) { return pTree->pItemArea; }
};
using Ops = pev::omap::MapOps<TtMap>;

}  // namespace pev::ttr

#endif  // PEV_COLLECTION_NUV_TTREE_MAP_INTERNAL_HPP
