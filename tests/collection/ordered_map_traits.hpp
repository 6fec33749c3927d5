// One face for the three ordered maps, so a single typed suite drives them all: lifecycle over
// heap or caller (shared) memory, every keyed operation, both walks, and a full structural check
// of the map's own invariants read straight from its areas.
#ifndef PEV_TESTS_COLLECTION_ORDERED_MAP_TRAITS_HPP
#define PEV_TESTS_COLLECTION_ORDERED_MAP_TRAITS_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collection/nuv_rbtree_map.h"
#include "collection/nuv_skip_list.h"
#include "collection/nuv_ttree_map.h"

namespace pevtest {

using Entry = std::pair<std::string, std::string>;  // key bytes, data bytes
using DataPredicate = std::function<bool(const std::string &)>;

// The data bytes of an entry; a length beyond the field (a corrupt segment) reads as none.
inline std::string dataText(const void *pData, int32_t dataLen, int32_t dataSize) {
    // The sign is tested before the cast, because -1 turned into size_t would ask for an enormous
    // string. With a dataSize of 12, lengths 0 to 12 are kept and 13 gives an empty string.
    return dataLen >= 0 && dataLen <= dataSize ? std::string(static_cast<const char *>(pData), static_cast<size_t>(dataLen))
                                               : std::string();
}

// The areas of a map built in caller memory, laid out one after the other in one block.
struct AreaSizes {
    // All sizes are in bytes. The header sits at the base, the nodes at base + header, and the
    // records at base + header + nodes.
    int64_t header;
    int64_t nodes;
    int64_t records;
    int64_t total() const { return header + nodes + records; }
};

// Adapter for the red-black tree. It keeps no state of its own: each call works on the handle it
// is given and passes the map's result code through unchanged, so the suite can compare codes such
// as -2 for an absent key directly.
struct RbtreeTraits {
    using Handle = SRbtree;
    // An equal key is refused before a full map is noticed.
    static constexpr bool kFullHidesEqualKey = false;

    static int32_t dynamicInit(Handle *h, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        return SRbtree_DynamicInit(h, capacity, keySize, dataSize);
    }
    static AreaSizes areaSizes(uint32_t capacity, int32_t keySize, int32_t dataSize) {
        // Slot 0 is the nil leaf, so one slot more than the capacity is needed in both areas.
        // Capacity 500 with 8-byte keys and 12-byte data gives 501 nodes and 501 * 20 = 10020
        // record bytes. Widening before the addition keeps the largest uint32_t from wrapping to
        // 0.
        const int64_t slots = static_cast<int64_t>(capacity) + 1;
        return {static_cast<int64_t>(sizeof(SRbtreeInfo)), slots * static_cast<int64_t>(sizeof(SRbtreeNode)),
                slots * (keySize + dataSize)};
    }
    // base holds AreaSizes::total() zero-filled bytes.
    static int32_t initShared(Handle *h, char *base, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        const AreaSizes s = areaSizes(capacity, keySize, dataSize);
        // The header is used in place, so base must be aligned for SRbtreeInfo.
        return SRbtree_InitAndAttach(h, reinterpret_cast<SRbtreeInfo *>(base), capacity, keySize, dataSize,
                base + s.header, s.nodes, base + s.header + s.nodes, s.records);
    }
    static int32_t attach(Handle *h, char *base, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        // The offsets are computed again from the arguments, so capacity, keySize and dataSize
        // must equal those given to initShared; other values would point the handle at the wrong
        // bytes.
        const AreaSizes s = areaSizes(capacity, keySize, dataSize);
        return SRbtree_Attach(h, reinterpret_cast<SRbtreeInfo *>(base), base + s.header, base + s.header + s.nodes);
    }
    static int32_t release(Handle *h) { return SRbtree_Release(h); }
    static int32_t clear(Handle *h) { return SRbtree_Clear(h); }
    static void setUnique(Handle *h, bool unique) { SRbtree_SetUnique(h, unique ? 1 : 0); }
    static void setComparator(Handle *h, SComparator fn) { SRbtree_SetCompareFunction(h, fn, nullptr, nullptr); }
    static uint32_t length(const Handle *h) { return SRbtree_GetLength(h); }

    static int32_t insert(Handle *h, const std::string &k, const std::string &d) {
        return SRbtree_Insert(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    // Takes the length exactly as given, so a test can pass values that no std::string has, such
    // as -1.
    static int32_t insertRaw(Handle *h, const void *k, const void *d, int32_t len) {
        return SRbtree_Insert(h, k, d, len);
    }
    // 0 with the key's first entry's data, or the failure.
    static int32_t find(Handle *h, const std::string &k, std::string *pData) {
        SRbtreeIterator it{};
        const int32_t ret = SRbtree_Find(h, k.data(), &it);
        // The iterator's pointers are read only after success; on failure they may still be null,
        // and *pData keeps whatever it held before.
        if (ret == 0) {
            *pData = dataText(it.pData, it.pNode->dataLen, h->pTreeInfo->dataSize);
        }
        return ret;
    }
    static int32_t updateFirst(Handle *h, const std::string &k, const std::string &d) {
        return SRbtree_UpdateFirstMatched(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t updateLast(Handle *h, const std::string &k, const std::string &d) {
        return SRbtree_UpdateLastMatched(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    // Equal keys stay in insertion order. If a, b and c were inserted under one key, removeFirst
    // takes a, removeLast takes c, and removeWhole takes all three.
    static int32_t removeFirst(Handle *h, const std::string &k) { return SRbtree_RemoveFirstMatched(h, k.data()); }
    static int32_t removeLast(Handle *h, const std::string &k) { return SRbtree_RemoveLastMatched(h, k.data()); }
    static int32_t removeWhole(Handle *h, const std::string &k) { return SRbtree_RemoveWholeKey(h, k.data()); }

    // The callback receives a node, which has no pointer to its data, so the handle travels along
    // to locate the record. Both pointers are borrowed and need to live only for the one update or
    // remove call.
    struct MatchParam {
        Handle *h;
        const DataPredicate *pred;
    };
    static int32_t match(void *p, const SRbtreeNode *pNode) {
        const auto *m = static_cast<const MatchParam *>(p);
        const SRbtreeInfo &info = *m->h->pTreeInfo;
        // A node and its record share one index, and the data follows the key inside the record.
        // With a recordSize of 20 and a keySize of 8, the data of node 3 starts at byte 3 * 20 + 8
        // = 68. The cast makes the multiplication run in size_t.
        const char *pData = m->h->pKeyArea + static_cast<size_t>(pNode->index) * info.recordSize + info.keySize;
        return (*m->pred)(dataText(pData, pNode->dataLen, info.dataSize)) ? 1 : 0;
    }
    static int32_t updateMatched(Handle *h, const std::string &k, const std::string &d, const DataPredicate &pred) {
        // The parameter block can live on the stack because the matching is finished when
        // SRbtree_Update returns.
        MatchParam p{h, &pred};
        return SRbtree_Update(h, k.data(), d.data(), static_cast<int32_t>(d.size()), match, &p);
    }
    static int32_t removeMatched(Handle *h, const std::string &k, const DataPredicate &pred) {
        MatchParam p{h, &pred};
        return SRbtree_Remove(h, k.data(), match, &p);
    }

    static std::vector<Entry> walk(Handle *h, bool reverse) {
        std::vector<Entry> out;
        // A zeroed iterator means the walk has not started: the first call then yields the first
        // entry, or the last one in reverse.
        SRbtreeIterator it{};
        const int32_t keySize = h->pTreeInfo->keySize;
        // The size test ends the walk when damaged links form a cycle. It lets one entry too many
        // through, so with a tableSize of 500 the result stops at 501 entries and still differs
        // from any valid content.
        while ((reverse ? SRbtree_IterateReverse(h, &it) : SRbtree_Iterate(h, &it)) == 0
                && out.size() <= h->pTreeInfo->tableSize) {
            out.emplace_back(std::string(static_cast<const char *>(it.pKey), static_cast<size_t>(keySize)),
                    dataText(it.pData, it.pNode->dataLen, h->pTreeInfo->dataSize));
        }
        return out;
    }

    // Colours, black height, parent links, key order, duplicate chains and free-list accounting.
    static void checkInvariants(Handle *h) {
        const SRbtreeInfo &info = *h->pTreeInfo;
        const SRbtreeNode *n = h->pNodeArea;
        // maxNodeNumber includes the nil slot, so usable indexes run from 1 to capacity.
        const uint32_t capacity = info.maxNodeNumber - 1;
        auto key = [&](uint32_t i) { return h->pKeyArea + static_cast<size_t>(i) * info.recordSize; };
        const SRbtreeNode nil{};
        // Node 0 stands in for each missing child, so anything written there would show up under
        // unrelated nodes. Its zero colour also reads as black, which the red-child checks below
        // rely on.
        ASSERT_EQ(memcmp(&n[0], &nil, sizeof(SRbtreeNode)), 0) << "the nil leaf was written";
        // Collects tree nodes, duplicates and free nodes together, so a node that sits in two
        // places at once fails on its second insertion.
        std::set<uint32_t> seen;
        uint32_t entries = 0;
        // Returns the number of black nodes on the way down, counting the nil leaf as 1. A black
        // root with two red leaf children gets 1 from each side and returns 2. Only EXPECT_ macros
        // fit in here, because ASSERT_ returns void and the lambda returns int.
        std::function<int(uint32_t, uint32_t)> blackHeight = [&](uint32_t i, uint32_t parent) -> int {
            if (i == 0) {
                return 1;
            }
            EXPECT_LE(i, capacity);
            EXPECT_TRUE(seen.insert(i).second) << "node " << i << " reached twice";
            const SRbtreeNode &x = n[i];
            EXPECT_EQ(x.index, i);
            EXPECT_EQ(x.parent, parent) << "node " << i;
            if (x.color == 1) {
                EXPECT_NE(n[x.left].color, 1u) << "red node " << i << " has a red child";
                EXPECT_NE(n[x.right].color, 1u) << "red node " << i << " has a red child";
            }
            // The comparison is strict because equal keys belong in a duplicate chain and not in a
            // child. It uses the map's own comparator, so the check also holds for an installed
            // order.
            if (x.left) {
                EXPECT_LT(h->fnComparator(key(x.left), key(i), info.keySize), 0);
            }
            if (x.right) {
                EXPECT_GT(h->fnComparator(key(x.right), key(i), info.keySize), 0);
            }
            // The duplicate chain.
            ++entries;
            // The head's lastDup points at the tail of the chain, while each duplicate's lastDup
            // points at its predecessor. For head 4 with duplicates 7 and 9, nextDup runs 4, 7, 9,
            // and lastDup is 9 in node 4, 4 in node 7 and 7 in node 9. A head without duplicates
            // has lastDup 0.
            uint32_t prev = i;
            uint32_t count = 0;
            for (uint32_t d = x.nextDup; d != 0 && count <= capacity; d = n[d].nextDup, ++count) {
                EXPECT_TRUE(seen.insert(d).second) << "duplicate " << d << " reached twice";
                EXPECT_EQ(n[d].lastDup, prev);
                // Only the head is part of the tree, so a duplicate must carry no tree links and
                // no colour. The OR is zero only if all four fields are.
                EXPECT_EQ(n[d].left | n[d].right | n[d].parent | n[d].color, 0u) << "duplicate " << d;
                EXPECT_EQ(memcmp(key(d), key(i), static_cast<size_t>(info.keySize)), 0);
                prev = d;
                ++entries;
            }
            EXPECT_EQ(x.dupCount, count) << "node " << i;
            EXPECT_EQ(x.lastDup, count ? prev : 0u) << "node " << i;
            const int l = blackHeight(x.left, i);
            const int r = blackHeight(x.right, i);
            EXPECT_EQ(l, r) << "black heights differ under node " << i;
            return l + (x.color == 1 ? 0 : 1);
        };
        if (info.root) {
            EXPECT_EQ(n[info.root].color, 0u) << "red root";
        }
        // Passing 0 as the parent also checks that the root has none. An empty tree returns at
        // once and leaves entries at 0.
        blackHeight(info.root, 0);
        EXPECT_EQ(entries, info.length);
        uint32_t free = 0;
        for (uint32_t f = info.freeHead; f != 0 && free <= capacity; f = n[f].nextFree, ++free) {
            EXPECT_TRUE(seen.insert(f).second) << "free node " << f << " also in use";
        }
        // lastAllocatedNode counts the nodes ever taken from the untouched part of the area, and
        // each of them must now be in use or on the free list. After five inserts and two
        // removals, 3 + 2 has to equal 5.
        EXPECT_EQ(info.length + free, info.lastAllocatedNode) << "nodes lost";
    }
};

// Adapter for the skip list. An entry owns one record and one node per level of its tower, and its
// iterator and match callback hand over the data length directly.
struct SkipListTraits {
    using Handle = SSkipList;
    // With unique keys and a full list, inserting an equal key therefore reports -17 and not -28.
    static constexpr bool kFullHidesEqualKey = false;
    // Used by both ways of building a list, so heap and shared lists get the same level limit.
    // Attaching takes no level from the caller.
    static constexpr int32_t kMaxLevel = 12;

    static int32_t dynamicInit(Handle *h, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        return SSkipList_DynamicInit(h, capacity, kMaxLevel, keySize, dataSize);
    }
    // Two nodes per entry, as the heap form reserves.
    static AreaSizes areaSizes(uint32_t capacity, int32_t keySize, int32_t dataSize) {
        // Nodes are doubled but records are not, because all nodes of a tower share one record.
        // Capacity 500 gives 1002 nodes and 501 records.
        const int64_t slots = static_cast<int64_t>(capacity) + 1;
        return {static_cast<int64_t>(sizeof(SSkipListInfo)), slots * 2 * static_cast<int64_t>(sizeof(SSkipListNode)),
                slots * (keySize + dataSize)};
    }
    static int32_t initShared(Handle *h, char *base, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        const AreaSizes s = areaSizes(capacity, keySize, dataSize);
        return SSkipList_InitAndAttach(h, reinterpret_cast<SSkipListInfo *>(base), capacity, kMaxLevel, keySize,
                dataSize, base + s.header, s.nodes, base + s.header + s.nodes, s.records);
    }
    static int32_t attach(Handle *h, char *base, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        const AreaSizes s = areaSizes(capacity, keySize, dataSize);
        return SSkipList_Attach(h, reinterpret_cast<SSkipListInfo *>(base), base + s.header, base + s.header + s.nodes);
    }
    static int32_t release(Handle *h) { return SSkipList_Release(h); }
    static int32_t clear(Handle *h) { return SSkipList_Clear(h); }
    static void setUnique(Handle *h, bool unique) { SSkipList_SetUnique(h, unique ? 1 : 0); }
    static void setComparator(Handle *h, SComparator fn) { SSkipList_SetCompareFunction(h, fn, nullptr, nullptr); }
    static uint32_t length(const Handle *h) { return SSkipList_GetLength(h); }

    static int32_t insert(Handle *h, const std::string &k, const std::string &d) {
        return SSkipList_Insert(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t insertRaw(Handle *h, const void *k, const void *d, int32_t len) {
        return SSkipList_Insert(h, k, d, len);
    }
    static int32_t find(Handle *h, const std::string &k, std::string *pData) {
        SSkipListIterator it{};
        const int32_t ret = SSkipList_Find(h, k.data(), &it);
        if (ret == 0) {
            pData->assign(static_cast<const char *>(it.pData), static_cast<size_t>(it.dataLen));
        }
        return ret;
    }
    static int32_t updateFirst(Handle *h, const std::string &k, const std::string &d) {
        return SSkipList_UpdateFirstMatched(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t updateLast(Handle *h, const std::string &k, const std::string &d) {
        return SSkipList_UpdateLastMatched(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t removeFirst(Handle *h, const std::string &k) { return SSkipList_RemoveFirstMatched(h, k.data()); }
    static int32_t removeLast(Handle *h, const std::string &k) { return SSkipList_RemoveLastMatched(h, k.data()); }
    static int32_t removeWhole(Handle *h, const std::string &k) { return SSkipList_RemoveWholeKey(h, k.data()); }

    // The list passes the data bytes themselves, so the predicate alone is enough as context and
    // no handle is needed.
    static int32_t match(void *p, const void *pData, uint32_t dataLen) {
        return (*static_cast<const DataPredicate *>(p))(std::string(static_cast<const char *>(pData), dataLen)) ? 1 : 0;
    }
    static int32_t updateMatched(Handle *h, const std::string &k, const std::string &d, const DataPredicate &pred) {
        // The cast only satisfies the void * parameter; match turns it back into a pointer to
        // const and changes nothing.
        return SSkipList_Update(h, k.data(), d.data(), static_cast<int32_t>(d.size()), match,
                const_cast<DataPredicate *>(&pred));
    }
    static int32_t removeMatched(Handle *h, const std::string &k, const DataPredicate &pred) {
        return SSkipList_Remove(h, k.data(), match, const_cast<DataPredicate *>(&pred));
    }

    static std::vector<Entry> walk(Handle *h, bool reverse) {
        std::vector<Entry> out;
        SSkipListIterator it{};
        const int32_t keySize = h->pListInfo->keySize;
        // Each entry owns at least one node, so maxNodeNumber is a sufficient ceiling for the
        // entries, and it ends the loop if the links form a cycle.
        while ((reverse ? SSkipList_IterateReverse(h, &it) : SSkipList_Iterate(h, &it)) == 0
                && out.size() <= h->pListInfo->maxNodeNumber) {
            out.emplace_back(std::string(static_cast<const char *>(it.pKey), static_cast<size_t>(keySize)),
                    std::string(static_cast<const char *>(it.pData), static_cast<size_t>(it.dataLen)));
        }
        return out;
    }

    // Level links both ways, ascending keys per level, towers, duplicate chains, and the
    // accounting of both free lists.
    static void checkInvariants(Handle *h) {
        const SSkipListInfo &info = *h->pListInfo;
        const SSkipListNode *n = h->pNodeArea;
        // The record is found through keyIndex and not through the node's own index, since upper
        // tower nodes and their base node refer to the same record.
        auto key = [&](uint32_t i) { return h->pKeyArea + static_cast<size_t>(n[i].keyIndex) * info.recordSize; };
        // Both sets first gather what the levels and chains use and then what the free lists hold,
        // so their final sizes can be compared with the allocation counters.
        std::set<uint32_t> nodesUsed;
        std::set<uint32_t> recordsUsed;
        std::set<uint32_t> below;  // the nodes of the level under the one being checked
        uint32_t entries = 0;
        for (int32_t level = 0; level < info.maxLevel; ++level) {
            std::set<uint32_t> here;
            uint32_t prev = 0;
            uint32_t count = 0;
            // prev trails one node behind, which lets the back link, the key order and finally the
            // level's last pointer be checked in one pass. The count stops a cycle.
            for (uint32_t i = info.levelHeads[level].first; i != 0 && count <= info.maxNodeNumber;
                    prev = i, i = n[i].next, ++count) {
                EXPECT_EQ(n[i].prev, prev) << "level " << level << " node " << i;
                EXPECT_TRUE(nodesUsed.insert(i).second) << "node " << i << " linked twice";
                here.insert(i);
                if (prev) {
                    EXPECT_LT(h->fnComparator(key(prev), key(i), info.keySize), 0) << "level " << level;
                }
                // Level 0 holds each distinct key once, so entries, records and duplicates are
                // counted only here. Counting them on upper levels too would report the shared
                // records as used twice.
                if (level == 0) {
                    EXPECT_EQ(n[i].down, 0u);
                    EXPECT_TRUE(recordsUsed.insert(n[i].keyIndex).second);
                    ++entries;
                    uint32_t before = i;
                    uint32_t dups = 0;
                    // Unlike an upper tower node, a duplicate has a record of its own. It hangs
                    // off the base node alone and is linked on no level.
                    for (uint32_t d = n[i].nextDup; d != 0 && dups <= info.maxNodeNumber; d = n[d].nextDup, ++dups) {
                        EXPECT_EQ(n[d].lastDup, before) << "duplicate " << d;
                        EXPECT_EQ(n[d].prev | n[d].next | n[d].up | n[d].down, 0u) << "duplicate " << d;
                        EXPECT_TRUE(nodesUsed.insert(d).second);
                        EXPECT_TRUE(recordsUsed.insert(n[d].keyIndex).second);
                        EXPECT_EQ(memcmp(key(d), key(i), static_cast<size_t>(info.keySize)), 0);
                        before = d;
                        ++entries;
                    }
                    EXPECT_EQ(n[i].lastDup, dups ? before : 0u) << "node " << i;
                } else {
                    // An upper node must stand on a node of the level just scanned, and that node
                    // must point back up to it and share its record.
                    EXPECT_TRUE(below.count(n[i].down)) << "level " << level << " node " << i << " stands on nothing";
                    EXPECT_EQ(n[n[i].down].up, i);
                    EXPECT_EQ(n[n[i].down].keyIndex, n[i].keyIndex);
                }
            }
            EXPECT_EQ(info.levelHeads[level].last, prev) << "level " << level;
            // The same link seen from below: a node whose up leads to something not linked on this
            // level is missed by the check above, which starts from linked upper nodes. On level 0
            // the set is empty and nothing happens.
            for (uint32_t i : below) {
                if (n[i].up) {
                    EXPECT_TRUE(here.count(n[i].up)) << "tower above " << i << " is not linked on level " << level;
                }
            }
            below = std::move(here);
        }
        EXPECT_EQ(entries, info.length);
        uint32_t freeNodes = 0;
        for (uint32_t f = info.freeHead; f != 0 && freeNodes <= info.maxNodeNumber; f = n[f].nextFree, ++freeNodes) {
            EXPECT_TRUE(nodesUsed.insert(f).second) << "free node " << f << " also in use";
        }
        // Towers of 1, 2 and 1 nodes plus one duplicate use 5 nodes; with two more on the free
        // list, lastAllocatedNode must be 7. A node that is in neither place makes the set too
        // small.
        EXPECT_EQ(nodesUsed.size(), info.lastAllocatedNode) << "nodes lost";
        uint32_t freeRecords = 0;
        uint32_t r = info.freeKeyHead;
        // A free record has no node, so the list runs through the record bytes: the first four
        // hold the record's own index and the next four the index of the following free record.
        // memcpy is used because a record need not be aligned for uint32_t.
        while (r != 0 && freeRecords <= info.maxKeyNumber) {
            EXPECT_TRUE(recordsUsed.insert(r).second) << "free record " << r << " also in use";
            const char *rec = h->pKeyArea + static_cast<size_t>(r) * info.recordSize;
            uint32_t self = 0;
            memcpy(&self, rec, 4);
            EXPECT_EQ(self, r);
            memcpy(&r, rec + 4, 4);
            ++freeRecords;
        }
        EXPECT_EQ(recordsUsed.size(), info.lastAllocatedKey) << "records lost";
    }
};

// Adapter for the T-tree, whose nodes each hold an array of elements in key order. An element
// names an item record, and further entries with the same key are chained from that item. When the
// map is full, even an equal key in unique mode gives -28.
struct TtreeTraits {
    using Handle = STtree;
    // The item is taken before the key is looked up.
    static constexpr bool kFullHidesEqualKey = true;

    static int32_t dynamicInit(Handle *h, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        return STtree_DynamicInit(h, capacity, keySize, dataSize);
    }
    static AreaSizes areaSizes(uint32_t capacity, int32_t keySize, int32_t dataSize) {
        // The division comes first and drops the remainder: capacity 500 gives 4 * 2 + 4 = 12
        // nodes, and a capacity below 123 gives 4.
        const int64_t nodes = capacity / 123 * 2 + 4;
        // With 8-byte keys and 12-byte data a record takes 44 bytes, so capacity 500 needs 501 *
        // 44 = 22044 bytes. The cast keeps the addition and the product in 64 bits.
        return {static_cast<int64_t>(sizeof(STtreeInfo)), nodes * static_cast<int64_t>(sizeof(STtreeNode)),
                (static_cast<int64_t>(capacity) + 1) * (24 + keySize + dataSize)};
    }
    static int32_t initShared(Handle *h, char *base, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        const AreaSizes s = areaSizes(capacity, keySize, dataSize);
        return STtree_InitAndAttach(h, reinterpret_cast<STtreeInfo *>(base), capacity, keySize, dataSize,
                base + s.header, s.nodes, base + s.header + s.nodes, s.records);
    }
    static int32_t attach(Handle *h, char *base, uint32_t capacity, int32_t keySize, int32_t dataSize) {
        const AreaSizes s = areaSizes(capacity, keySize, dataSize);
        return STtree_Attach(h, reinterpret_cast<STtreeInfo *>(base), base + s.header, base + s.header + s.nodes);
    }
    static int32_t release(Handle *h) { return STtree_Release(h); }
    static int32_t clear(Handle *h) { return STtree_Clear(h); }
    static void setUnique(Handle *h, bool unique) { STtree_SetUnique(h, unique ? 1 : 0); }
    static void setComparator(Handle *h, SComparator fn) { STtree_SetCompareFunction(h, fn, nullptr, nullptr); }
    static uint32_t length(const Handle *h) { return STtree_GetLength(h); }

    static const char *dataOf(const Handle *h, const STtreeItem *pItem) {
        // An item is laid out as header, key, data. The key size is known only at run time, so the
        // offset is computed from the map's header.
        return reinterpret_cast<const char *>(pItem) + sizeof(STtreeItem) + h->pTreeInfo->keySize;
    }
    static int32_t insert(Handle *h, const std::string &k, const std::string &d) {
        return STtree_Insert(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t insertRaw(Handle *h, const void *k, const void *d, int32_t len) {
        return STtree_Insert(h, k, d, len);
    }
    static int32_t find(Handle *h, const std::string &k, std::string *pData) {
        STtreeIterator it{};
        const int32_t ret = STtree_Find(h, k.data(), &it);
        // pItem may be read only after a hit, and dataText still checks the stored length against
        // the field.
        if (ret == 0) {
            *pData = dataText(it.pData, it.pItem->dataLen, h->pTreeInfo->dataSize);
        }
        return ret;
    }
    static int32_t updateFirst(Handle *h, const std::string &k, const std::string &d) {
        return STtree_UpdateFirstMatched(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t updateLast(Handle *h, const std::string &k, const std::string &d) {
        return STtree_UpdateLastMatched(h, k.data(), d.data(), static_cast<int32_t>(d.size()));
    }
    static int32_t removeFirst(Handle *h, const std::string &k) { return STtree_RemoveFirstMatched(h, k.data()); }
    static int32_t removeLast(Handle *h, const std::string &k) { return STtree_RemoveLastMatched(h, k.data()); }
    static int32_t removeWhole(Handle *h, const std::string &k) { return STtree_RemoveWholeKey(h, k.data()); }

    // The callback gets an item without its key size, so the handle is needed to find where the
    // data begins.
    struct MatchParam {
        Handle *h;
        const DataPredicate *pred;
    };
    static int32_t match(void *p, const STtreeItem *pItem) {
        const auto *m = static_cast<const MatchParam *>(p);
        return (*m->pred)(dataText(dataOf(m->h, pItem), pItem->dataLen, m->h->pTreeInfo->dataSize)) ? 1 : 0;
    }
    static int32_t updateMatched(Handle *h, const std::string &k, const std::string &d, const DataPredicate &pred) {
        MatchParam p{h, &pred};
        return STtree_Update(h, k.data(), d.data(), static_cast<int32_t>(d.size()), match, &p);
    }
    static int32_t removeMatched(Handle *h, const std::string &k, const DataPredicate &pred) {
        MatchParam p{h, &pred};
        return STtree_Remove(h, k.data(), match, &p);
    }

    static std::vector<Entry> walk(Handle *h, bool reverse) {
        std::vector<Entry> out;
        STtreeIterator it{};
        const int32_t keySize = h->pTreeInfo->keySize;
        // As in the other walks, the limit allows one entry beyond tableSize and then stops, so a
        // cycle ends as a visible mismatch.
        while ((reverse ? STtree_IterateReverse(h, &it) : STtree_Iterate(h, &it)) == 0
                && out.size() <= h->pTreeInfo->tableSize) {
            out.emplace_back(std::string(static_cast<const char *>(it.pKey), static_cast<size_t>(keySize)),
                    dataText(it.pData, it.pItem->dataLen, h->pTreeInfo->dataSize));
        }
        return out;
    }

    // AVL balance, ascending elements across the tree, the node thread in key order, item
    // counts and duplicate chains, and the accounting of both free lists.
    static void checkInvariants(Handle *h) {
        const STtreeInfo &info = *h->pTreeInfo;
        const STtreeNode *n = h->pNodeArea;
        auto item = [&](uint32_t i) {
            return reinterpret_cast<const STtreeItem *>(h->pItemArea + static_cast<size_t>(i) * info.recordSize);
        };
        auto key = [&](uint32_t i) { return reinterpret_cast<const char *>(item(i)) + sizeof(STtreeItem); };
        // Filled by the tree traversal with node indexes in key order, and compared later with the
        // linked thread of nodes.
        std::vector<uint32_t> inOrder;
        std::set<uint32_t> itemsUsed;
        uint32_t entries = 0;
        // Returns the AVL height, 0 for no node and 1 for a leaf. A node with only a right leaf
        // has l = 0 and r = 1, so its stored balance must be 1 and its height is 2.
        std::function<int(uint32_t)> height = [&](uint32_t i) -> int {
            if (i == 0) {
                return 0;
            }
            EXPECT_LE(i, info.maxNodeNumber);
            if (inOrder.size() > info.maxNodeNumber) {
                ADD_FAILURE() << "node cycle";
                return 0;
            }
            const int l = height(n[i].left);
            // Recording the node between the two recursive calls is what makes the sequence
            // in-order; before or after both it would not match the thread.
            inOrder.push_back(i);
            const int r = height(n[i].right);
            EXPECT_EQ(n[i].balance, r - l) << "node " << i;
            EXPECT_LE(std::abs(r - l), 1) << "node " << i;
            EXPECT_GE(n[i].elementCount, 1) << "node " << i << " in the tree without elements";
            // Counts entries, not elements: one element with two duplicates and one without give 3
            // + 1 = 4, while elementCount is 2.
            int32_t itemCount = 0;
            for (int32_t p = 0; p < n[i].elementCount; ++p) {
                const STtreeElement &e = n[i].elements[p];
                uint32_t before = e.itemIndex;
                EXPECT_TRUE(itemsUsed.insert(before).second) << "item " << before << " used twice";
                uint32_t dups = 0;
                for (uint32_t d = item(before)->nextDup; d != 0 && dups <= info.tableSize; d = item(d)->nextDup, ++dups) {
                    EXPECT_EQ(item(d)->lastDup, before) << "duplicate " << d;
                    EXPECT_TRUE(itemsUsed.insert(d).second) << "item " << d << " used twice";
                    EXPECT_EQ(memcmp(key(d), key(e.itemIndex), static_cast<size_t>(info.keySize)), 0);
                    before = d;
                }
                // bucketLength leaves out the head item, so a key held once has length 0. The
                // head's lastDup names the tail of the chain, or 0 when there is none.
                EXPECT_EQ(dups, e.bucketLength) << "node " << i << " element " << p;
                EXPECT_EQ(item(e.itemIndex)->lastDup, dups ? before : 0u) << "node " << i << " element " << p;
                itemCount += 1 + static_cast<int32_t>(dups);
            }
            EXPECT_EQ(n[i].itemCount, itemCount) << "node " << i;
            entries += static_cast<uint32_t>(itemCount);
            return 1 + std::max(l, r);
        };
        height(info.root);
        EXPECT_EQ(entries, info.length);
        // The thread follows the in-order sequence, and keys ascend along it.
        std::vector<uint32_t> threaded;
        uint32_t prev = 0;
        // Kept across nodes, so the last key of one node is also compared with the first key of
        // the next. For nodes holding 3, 5 and 7, 9 this checks 5 against 7 as well. It is null
        // only before the very first key.
        const char *lastKey = nullptr;
        for (uint32_t i = info.firstNode; i != 0 && threaded.size() <= info.maxNodeNumber; prev = i, i = n[i].nextNode) {
            threaded.push_back(i);
            EXPECT_EQ(n[i].prevNode, prev) << "node " << i;
            for (int32_t p = 0; p < n[i].elementCount; ++p) {
                const char *k = key(n[i].elements[p].itemIndex);
                if (lastKey) {
                    EXPECT_LT(h->fnComparator(lastKey, k, info.keySize), 0) << "node " << i << " element " << p;
                }
                lastKey = k;
            }
        }
        EXPECT_EQ(info.lastNode, prev);
        // Equal sequences show that the thread and the tree hold the same nodes in the same order,
        // so a node unlinked from one but left in the other is caught.
        EXPECT_EQ(threaded, inOrder);
        std::set<uint32_t> nodesUsed(inOrder.begin(), inOrder.end());
        uint32_t steps = 0;
        for (uint32_t f = info.freeHead; f != 0 && steps <= info.maxNodeNumber; f = n[f].nextFree, ++steps) {
            EXPECT_TRUE(nodesUsed.insert(f).second) << "free node " << f << " also in use";
        }
        // Tree nodes and free nodes together must make up every node handed out so far; a smaller
        // set means that one was dropped without being freed.
        EXPECT_EQ(nodesUsed.size(), info.lastAllocatedNode) << "nodes lost";
        // The counter is shared with the node list above and has to start again, or the item loop
        // could stop early.
        steps = 0;
        for (uint32_t f = info.freeItemHead; f != 0 && steps <= info.tableSize; f = item(f)->nextFree, ++steps) {
            EXPECT_TRUE(itemsUsed.insert(f).second) << "free item " << f << " also in use";
        }
        // The same balance for items, where heads, duplicates and free items add up to
        // lastAllocatedItem.
        EXPECT_EQ(itemsUsed.size(), info.lastAllocatedItem) << "items lost";
    }
};

}  // namespace pevtest

#endif  // PEV_TESTS_COLLECTION_ORDERED_MAP_TRAITS_HPP
