// T-tree map: removal of entries, with the refill of nodes from their subtrees and rebalancing.
#include "collection/nuv_ttree_map.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "collection/nuv_ttree_map_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::ttr::Change;
using pev::ttr::kKeepFull;
using pev::ttr::kMaxDepth;
using pev::ttr::Ops;

// Removes items of one key and repairs the tree on the way back up. The descent finds the element,
// takes the chosen items off its duplicate chain and, if the slot is emptied, closes it, refills
// it from a subtree or drops the node. Each level returns a Change with the result, the subtree's
// new root and whether its height fell; the parent stores the root in its link and adjusts its
// balance. Only removeKey writes the tree's root, after the whole descent has succeeded.
const char *const kRemoveFunc = "_STtreeNode_RemoveMatched";

// Which items of the key go: the first, the last, all of them, or those the matcher accepts.
enum class Take { kFirst, kLast, kWhole, kMatched };

// Serves a single removal: it borrows the key and the matcher's parameter, which must outlive the
// call.
class Remover : public pev::ttr::Mutator {
public:
    Remover(STtree *p, const void *pKey, Take take, STtreeMatcher fnMatcher, void *pParam)
        : Mutator(p), pKey_(pKey), take_(take), fnMatcher_(fnMatcher), pParam_(pParam) {}

    Change removeBelow(uint32_t n, int32_t depth) {
        // The depth limit stops the recursion if corrupt child links form a cycle.
        if (depth >= kMaxDepth || !nodeInRange(n)) {
            return corrupt(n, depth);
        }
        const int32_t c = count(n);
        if (c == 0) {
            PEV_TTREE_LOG_ERROR(kRemoveFunc, "当前节点为空, 未找到关键字对应的节点!");
            return {fail(ENOENT), n, false};
        }
        const STtreeNode &x = node(n);
        // The node's least and greatest keys decide the direction. With keys 10, 20, 30, a search
        // for 5 goes left and 35 goes right; 30 hits the last slot directly, 20 is found by the
        // search inside the node, and 25 fails there without visiting a child.
        const int32_t cmpMin = compare(pKey_, x.elements[0]);
        if (cmpMin < 0) {
            return x.left != 0 ? descend(n, true, depth) : notFound(n);
        }
        int32_t pos = 0;
        if (cmpMin > 0) {
            const int32_t cmpMax = compare(pKey_, x.elements[c - 1]);
            if (cmpMax > 0) {
                return x.right != 0 ? descend(n, false, depth) : notFound(n);
            }
            pos = cmpMax == 0 ? c - 1 : search(n, pKey_, nullptr);
            if (pos < 0) {
                return notFound(n);
            }
        }
        const int32_t ret = removeItems(n, pos);
        if (ret < 0) {
            return {ret, n, false};
        }
        // A non-zero itemIndex means duplicates remain, so the slot stays and no height changes.
        return node(n).elements[pos].itemIndex != 0 ? Change{0, n, false} : afterEmptied(n, pos, depth);
    }

private:
    Change notFound(uint32_t n) {
        PEV_TTREE_LOG_ERROR(kRemoveFunc, "未找到关键字对应的节点!");
        return {fail(ENOENT), n, false};
    }
    Change corrupt(uint32_t n, int32_t depth) {
        PEV_TTREE_LOG_ERROR(kRemoveFunc, "Corrupt T-Tree node! pNode->index[%u], depth[%d]", n, depth);
        return {fail(EINVAL), n, false};
    }

    // Height bookkeeping after the subtree on one side of n shrank.
    Change shrank(uint32_t n, bool left) {
        STtreeNode &x = node(n);
        // Losing height on the left tips the balance to the right by 1, and the reverse. From 0 it
        // becomes 1 or -1: the other side still sets the height. From -1, a shrinking left side
        // gives 0: the taller side came down, so the whole subtree is lower. From 1 it gives 2,
        // which needs a rotation.
        tilt(x, left ? 1 : -1);
        if (x.balance == 1 || x.balance == -1) {
            return {0, n, false};
        }
        if (x.balance == 0) {
            return {0, n, true};
        }
        bool broken = false;
        const uint32_t root = rebalance(n, &broken);
        // After a rotation the subtree is lower only if its new root is even; a root that still
        // leans has kept the former height.
        return {broken ? fail(EINVAL) : 0, root, node(root).balance == 0};
    }

    Change descend(uint32_t n, bool left, int32_t depth) {
        const Change below = removeBelow(left ? node(n).left : node(n).right, depth + 1);
        if (below.ret < 0) {
            // On failure the child link is left as it was.
            return {below.ret, n, false};
        }
        (left ? node(n).left : node(n).right) = below.root;
        return below.height ? shrank(n, left) : Change{0, n, false};
    }

    // Keeps three things in step: the free items, the node's item count and the map's length.
    // Moving an element between nodes must not come through here, since its items stay in the map.
    void giveBack(uint32_t n, uint32_t itemIdx) {
        giveBackItem(itemIdx);
        subtractItems(node(n), 1);
        --pInfo->length;
    }
    // The element's first item goes; the next one, if any, becomes the first.
    void dropFirst(uint32_t n, STtreeElement &e) {
        const uint32_t first = e.itemIndex;
        const uint32_t next = item(first).nextDup;
        if (next == 0 || !itemInRange(next)) {
            // Index 0 marks the slot as emptied, which removeBelow tests. bucketLength can stay,
            // as the slot is then overwritten or discarded.
            e.itemIndex = 0;
        } else {
            e.itemIndex = next;
            const uint32_t last = item(first).lastDup;
            // The new first item inherits the link to the last duplicate, or 0 when it is now
            // alone. From 5, 9, 12, dropping 5 gives item 9 the value 12; dropping 9 as well gives
            // item 12 the value 0.
            item(next).lastDup = last == next ? 0 : last;
            --e.bucketLength;
        }
        giveBack(n, first);
    }
    // A duplicate goes; its neighbours are linked to each other.
    void dropDuplicate(uint32_t n, STtreeElement &e, uint32_t d) {
        // Must not be called for the first item, whose lastDup names the end of the chain and not
        // a predecessor.
        const uint32_t before = item(d).lastDup;
        const uint32_t after = item(d).nextDup;
        item(before).nextDup = after;
        if (after != 0) {
            item(after).lastDup = before;
        } else {
            // The last duplicate went, so the first item must name the new one. From 5, 9, 12,
            // dropping 12 sets item 5's lastDup to 9; dropping 9 next sets it to 0.
            item(e.itemIndex).lastDup = before == e.itemIndex ? 0 : before;
        }
        --e.bucketLength;
        giveBack(n, d);
    }

    int32_t removeItems(uint32_t n, int32_t pos) {
        STtreeElement &e = node(n).elements[pos];
        if (e.itemIndex == 0 || !itemInRange(e.itemIndex)) {
            PEV_TTREE_LOG_ERROR("_STtreeElement_RemoveMatched", "内部数据混乱, 预期 pElement->itemIndex 应大于0! "
                    "pNode->index[%u], elementSeq[%u], itemIdx[%u]", n, pos, e.itemIndex);
            return fail(ENOENT);
        }
        switch (take_) {
        case Take::kFirst:
            dropFirst(n, e);
            return 0;
        case Take::kLast: {
            const uint32_t last = item(e.itemIndex).lastDup;
            // A lastDup of 0 means the key has a single item, which is first and last at once.
            if (last != 0 && itemInRange(last)) {
                dropDuplicate(n, e, last);
            } else {
                dropFirst(n, e);
            }
            return 0;
        }
        case Take::kWhole:
            for (uint32_t steps = 0; e.itemIndex != 0 && steps < itemLimit(); ++steps) {
                dropFirst(n, e);
            }
            e.itemIndex = 0;
            return 0;
        case Take::kMatched:
            break;
        }
        bool any = false;
        uint32_t cur = e.itemIndex;
        for (uint32_t steps = 0; cur != 0 && itemInRange(cur) && steps < itemLimit(); ++steps) {
            // Read before the matcher's verdict is carried out, because a dropped item no longer
            // belongs to the chain.
            const uint32_t next = item(cur).nextDup;
            if (fnMatcher_(pParam_, &item(cur))) {
                // Compared with the current first item, which changes during the walk: if 5 and 9
                // of the chain 5, 9, 12 both match, dropping 5 makes 9 the first, and it too goes
                // through dropFirst.
                if (cur == e.itemIndex) {
                    dropFirst(n, e);
                } else {
                    dropDuplicate(n, e, cur);
                }
                any = true;
            }
            cur = next;
        }
        if (!any) {
            PEV_TTREE_LOG_ERROR(kRemoveFunc, "在关键字对应的桶中未找到匹配的条目! pNode->index[%u], elementSeq[%u]", n, pos);
            return fail(ENOENT);
        }
        return 0;
    }

    void dropSlot(uint32_t n, int32_t pos) {
        STtreeNode &x = node(n);
        const int32_t c = count(n);
        // With 4 elements and pos 1, the two after the gap move down, slot 3 is cleared and the
        // count becomes 3. For the last slot, zero bytes move.
        memmove(&x.elements[pos], &x.elements[pos + 1], static_cast<size_t>(c - pos - 1) * sizeof(STtreeElement));
        x.elements[c - 1] = STtreeElement{};
        x.elementCount = c - 1;
    }

    // Slot pos of node n no longer holds items (they went, or moved to another node).
    Change afterEmptied(uint32_t n, int32_t pos, int32_t depth) {
        STtreeNode &x = node(n);
        const int32_t c = count(n);
        const bool hasBoth = x.left != 0 && x.right != 0;
        // The node's only element is gone and at most one child remains, so that child, or 0 for a
        // leaf, takes the node's place. Removing the map's last key this way brings root back to
        // 0.
        if (c == 1 && !hasBoth) {
            const uint32_t child = x.left != 0 ? x.left : x.right;
            // Cursor walks follow the thread, so the node must leave it before its index can be
            // handed out again.
            unthread(n);
            giveBackNode(n);
            return {0, child, true};
        }
        if (c - 1 >= kKeepFull || (x.left == 0 && x.right == 0)) {
            dropSlot(n, pos);
            return {0, n, false};
        }
        // An inner node keeps its slots filled from the neighbouring node in key order, the
        // outermost node of a subtree; a node between two children is never left empty.
        const bool fromLeft = x.left != 0 && x.balance <= 0;
        STtreeElement moved{};
        const Change below = takeOuter(fromLeft ? x.left : x.right, fromLeft, &moved, depth + 1);
        if (below.ret < 0) {
            return {below.ret, n, false};
        }
        if (fromLeft) {
            // The borrowed key is below the node's others, so it goes in front. With 20, 30, 40,
            // slot 1 emptied and 15 borrowed, 20 moves up and the node holds 15, 20, 40. The
            // element count does not change.
            memmove(&x.elements[1], &x.elements[0], static_cast<size_t>(pos) * sizeof(STtreeElement));
            x.elements[0] = moved;
            x.left = below.root;
        } else {
            // The mirror case: borrowing 50 for the same gap closes it from above and gives 20,
            // 40, 50.
            memmove(&x.elements[pos], &x.elements[pos + 1], static_cast<size_t>(c - pos - 1) * sizeof(STtreeElement));
            x.elements[c - 1] = moved;
            x.right = below.root;
        }
        addItems(x, itemsOf(moved));
        return below.height ? shrank(n, fromLeft) : Change{0, n, false};
    }

    // Takes the greatest (or least) element of subtree s with its items.
    Change takeOuter(uint32_t s, bool greatest, STtreeElement *pOut, int32_t depth) {
        if (depth >= kMaxDepth || s == 0 || !nodeInRange(s) || count(s) == 0) {
            return corrupt(s, depth);
        }
        STtreeNode &x = node(s);
        const uint32_t next = greatest ? x.right : x.left;
        if (next != 0) {
            const Change below = takeOuter(next, greatest, pOut, depth + 1);
            if (below.ret < 0) {
                return {below.ret, s, false};
            }
            (greatest ? x.right : x.left) = below.root;
            // The greatest element lies down the right links, so it is the right side that shrank,
            // hence the negated flag.
            return below.height ? shrank(s, !greatest) : Change{0, s, false};
        }
        const int32_t pos = greatest ? count(s) - 1 : 0;
        *pOut = x.elements[pos];
        // The element is copied out first, because afterEmptied overwrites its slot. Its items
        // stay allocated and merely change nodes, so the map's length is untouched. This node may
        // in turn refill from its own remaining child.
        subtractItems(x, itemsOf(*pOut));
        return afterEmptied(s, pos, depth);
    }

    const void *pKey_;
    Take take_;
    // Called for Take::kMatched alone; null in the other modes.
    STtreeMatcher fnMatcher_;
    void *pParam_;
};

int32_t removeKey(STtree *pTree, const void *pKey, Take take, STtreeMatcher fnMatcher, void *pParam,
        const char *pFuncName) {
    const int32_t ret = Ops::checkReady(pTree, pKey, pFuncName);
    if (ret < 0) {
        return ret;
    }
    STtreeInfo *pInfo = pTree->pTreeInfo;
    // An empty map is answered here as a missing key, before any descent.
    if (pInfo->root == 0) {
        PEV_TTREE_LOG_ERROR(pFuncName, "T-Tree为空, 未找到关键字对应的节点!");
        return fail(ENOENT);
    }
    Remover remover(pTree, pKey, take, fnMatcher, pParam);
    const Change c = remover.removeBelow(pInfo->root, 0);
    if (c.ret < 0) {
        return c.ret;
    }
    pInfo->root = c.root;
    return 0;
}

}  // namespace

extern "C" {

int32_t STtree_Remove(STtree *pTree, const void *pKey, STtreeMatcher fnMatcher, void *pParam) {
    if (fnMatcher) {
        return removeKey(pTree, pKey, Take::kMatched, fnMatcher, pParam, "STtree_Remove");
    }
    // Without a matcher, pParam is read as a number: 1 takes the first item, 2 the last, and other
    // values, null included, the whole key.
    const intptr_t selector = reinterpret_cast<intptr_t>(pParam);
    const Take take = selector == 1 ? Take::kFirst : (selector == 2 ? Take::kLast : Take::kWhole);
    return removeKey(pTree, pKey, take, nullptr, nullptr, "STtree_Remove");
}

// Same removal as STtree_Remove without a matcher and with pParam 1, but checks made before the
// descent log under this name.
int32_t STtree_RemoveFirstMatched(STtree *pTree, const void *pKey) {
    return removeKey(pTree, pKey, Take::kFirst, nullptr, nullptr, "STtree_RemoveFirstMatched");
}

int32_t STtree_RemoveLastMatched(STtree *pTree, const void *pKey) {
    return removeKey(pTree, pKey, Take::kLast, nullptr, nullptr, "STtree_RemoveLastMatched");
}

int32_t STtree_RemoveWholeKey(STtree *pTree, const void *pKey) {
    return removeKey(pTree, pKey, Take::kWhole, nullptr, nullptr, "STtree_RemoveWholeKey");
}

}  // extern "C"
