// What the red-black tree's lifecycle, keyed operations and walks share: node and record
// addressing over the handle, with every index taken from the shared areas kept inside them.
#ifndef PEV_COLLECTION_NUV_RBTREE_MAP_INTERNAL_HPP
#define PEV_COLLECTION_NUV_RBTREE_MAP_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

#include "collection/nuv_rbtree_map.h"
#include "collection/ordered_map_internal.hpp"

namespace pev::rbt {

constexpr uint32_t kRed = 1;
constexpr uint32_t kBlack = 0;

inline bool isReady(const SRbtree *pTree) {
    return pTree && pTree->pTreeInfo && pTree->pTreeInfo->tableSize != 0;
}

// A view of an initialised handle. Links read from the areas may come from a corrupt shared
// segment: node() maps an index beyond the capacity to the nil leaf, so no access leaves the
// areas, and every loop that follows links is bounded by the capacity.
struct View {
    SRbtree *pTree;
    SRbtreeInfo *pInfo;
    SRbtreeNode *pNodes;
    uint32_t capacity;
    pev::omap::KeyOrder order;

    explicit View(SRbtree *p)
        : pTree(p), pInfo(p->pTreeInfo), pNodes(p->pNodeArea), capacity(p->pTreeInfo->maxNodeNumber - 1),
          order(p->fnComparator, p->pTreeInfo->keySize) {}

    bool inRange(uint32_t idx) const { return idx <= capacity; }
    SRbtreeNode &node(uint32_t idx) const { return pNodes[inRange(idx) ? idx : 0]; }
    char *record(uint32_t idx) const {
        return pTree->pKeyArea + static_cast<size_t>(inRange(idx) ? idx : 0) * static_cast<size_t>(pInfo->recordSize);
    }
    void prefetch(uint32_t idx) const {
        __builtin_prefetch(&node(idx));
        __builtin_prefetch(record(idx));
    }
    char *data(uint32_t idx) const { return record(idx) + pInfo->keySize; }
    // A longer walk than the tree has nodes goes round a cycle.
    uint32_t stepLimit() const { return capacity + 1; }

    uint32_t leftmost(uint32_t idx) const {
        for (uint32_t steps = 0; node(idx).left != 0 && steps < stepLimit(); ++steps) {
            idx = node(idx).left;
        }
        return inRange(idx) ? idx : 0;
    }
    uint32_t rightmost(uint32_t idx) const {
        for (uint32_t steps = 0; node(idx).right != 0 && steps < stepLimit(); ++steps) {
            idx = node(idx).right;
        }
        return inRange(idx) ? idx : 0;
    }
    // The in-order neighbours of a tree node; 0 at either end.
    uint32_t successor(uint32_t idx) const {
        if (node(idx).right != 0) {
            return leftmost(node(idx).right);
        }
        for (uint32_t steps = 0; steps < stepLimit(); ++steps) {
            const uint32_t parent = node(idx).parent;
            if (parent == 0 || !inRange(parent) || node(parent).left == idx) {
                return inRange(parent) ? parent : 0;
            }
            idx = parent;
        }
        return 0;
    }
    uint32_t predecessor(uint32_t idx) const {
        if (node(idx).left != 0) {
            return rightmost(node(idx).left);
        }
        for (uint32_t steps = 0; steps < stepLimit(); ++steps) {
            const uint32_t parent = node(idx).parent;
            if (parent == 0 || !inRange(parent) || node(parent).right == idx) {
                return inRange(parent) ? parent : 0;
            }
            idx = parent;
        }
        return 0;
    }
    // The tree node holding the key, or 0. *pBelow (when given) receives the last node the
    // descent stepped right from: the nearest smaller key on a miss.
    uint32_t find(const void *pKey, uint32_t *pBelow) const {
        uint32_t idx = pInfo->root;
        for (uint32_t steps = 0; idx != 0 && inRange(idx) && steps < stepLimit(); ++steps) {
            const SRbtreeNode &n = node(idx);
            // Both children's nodes and records are fetched while this key is compared: a node's
            // index names its record too, so the next step's loads need not wait for this one.
            prefetch(n.left);
            prefetch(n.right);
            const int32_t cmp = order(pKey, record(idx));
            if (cmp == 0) {
                return idx;
            }
            if (cmp > 0 && pBelow) {
                *pBelow = idx;
            }
            idx = cmp < 0 ? n.left : n.right;
        }
        return 0;
    }
};

}  // namespace pev::rbt

#endif  // PEV_COLLECTION_NUV_RBTREE_MAP_INTERNAL_HPP
