// The T-tree map's own contract: node sizing, where elements go when nodes fill and empty, the
// shape a double rotation leaves, duplicates and the selector of a matcher-less removal, the stop
// index, a full node area, and items whose size leaves them unaligned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "collection/nuv_ttree_map.h"
#include "collection_test_util.hpp"
#include "ordered_map_traits.hpp"

namespace {

// Keys are big-endian 32-bit numbers, so byte order is numeric order.
struct Key {
    unsigned char b[4];
    explicit Key(uint32_t v) : b{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)} {}
};

uint32_t valueOf(const void *pKey) {
    const auto *b = static_cast<const unsigned char *>(pKey);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

class Ttree : public ::testing::Test {
protected:
    void init(uint32_t capacity, bool unique = true) {
        ASSERT_EQ(STtree_DynamicInit(&tree_, capacity, 4, 8), 0);
        STtree_SetUnique(&tree_, unique ? 1 : 0);
    }
    void TearDown() override {
        if (STtree_IsInitialized(&tree_)) {
            STtree_Release(&tree_);
        }
    }
    int32_t insert(uint32_t v, const char *data = nullptr) {
        const Key k(v);
        return STtree_Insert(&tree_, k.b, data, data ? static_cast<int32_t>(strlen(data)) : 0);
    }
    void insertRange(uint32_t from, uint32_t to) {
        for (uint32_t v = from; v <= to; ++v) {
            ASSERT_EQ(insert(v), 0) << v;
        }
    }
    const STtreeNode &node(uint32_t idx) const { return tree_.pNodeArea[idx]; }
    const STtreeInfo &info() const { return *tree_.pTreeInfo; }
    std::vector<uint32_t> keysOf(uint32_t nodeIdx) const {
        std::vector<uint32_t> keys;
        const STtreeNode &n = node(nodeIdx);
        for (int32_t i = 0; i < n.elementCount; ++i) {
            keys.push_back(valueOf(tree_.pItemArea + static_cast<size_t>(n.elements[i].itemIndex) * info().recordSize
                    + sizeof(STtreeItem)));
        }
        return keys;
    }
    std::vector<uint32_t> walk() {
        std::vector<uint32_t> keys;
        STtreeIterator it{};
        while (STtree_Iterate(&tree_, &it) == 0) {
            keys.push_back(valueOf(it.pKey));
        }
        return keys;
    }
    void checkInvariants() { pevtest::TtreeTraits::checkInvariants(&tree_); }

    STtree tree_{};
};

TEST_F(Ttree, NodeAreaIsSizedFromTheCapacity) {
    struct Case { uint32_t capacity; uint32_t maxNodeNumber; };
    for (const Case c : {Case{1000, 19}, Case{122, 3}, Case{123, 5}}) {
        STtree t{};
        ASSERT_EQ(STtree_DynamicInit(&t, c.capacity, 4, 0), 0);
        EXPECT_EQ(t.pTreeInfo->maxNodeNumber, c.maxNodeNumber) << c.capacity;
        EXPECT_EQ(t.pTreeInfo->tableSize, c.capacity + 1);
        EXPECT_EQ(t.pTreeInfo->recordSize, 28);
        EXPECT_EQ(STtree_Release(&t), 0);
    }
}

TEST_F(Ttree, AscendingKeysFillTheRootThenHangARightNode) {
    init(1000);
    insertRange(1, 125);
    EXPECT_EQ(node(info().root).elementCount, 125);
    EXPECT_EQ(info().lastNode, info().root);
    ASSERT_EQ(insert(126), 0);
    const uint32_t right = node(info().root).right;
    ASSERT_NE(right, 0u);
    EXPECT_EQ(keysOf(right), (std::vector<uint32_t>{126}));
    EXPECT_EQ(info().lastNode, right);
    EXPECT_EQ(node(right).prevNode, info().root);
    checkInvariants();
}

TEST_F(Ttree, KeyBetweenTheExtremesOfAFullNodePushesTheSmallestLeft) {
    init(1000);
    for (uint32_t v = 0; v < 125; ++v) {
        ASSERT_EQ(insert(v * 10), 0);
    }
    ASSERT_EQ(insert(55), 0);
    const STtreeNode &root = node(info().root);
    EXPECT_EQ(root.elementCount, 125);
    ASSERT_NE(root.left, 0u);
    EXPECT_EQ(keysOf(root.left), (std::vector<uint32_t>{0}));
    EXPECT_EQ(keysOf(info().root).front(), 10u);
    EXPECT_EQ(info().firstNode, root.left);
    checkInvariants();
}

// 1000..1124 fill the root, 0..124 its new left child, and 500 lands in a leaf that a double
// rotation lifts between the two full nodes. Removing 500 must then succeed and keep the order.
TEST_F(Ttree, LiftedNodeBetweenTwoFullNodesCanLoseItsKey) {
    init(1000);
    insertRange(1000, 1124);
    insertRange(0, 124);
    ASSERT_EQ(insert(500), 0);
    checkInvariants();
    const STtreeNode &root = node(info().root);
    EXPECT_NE(root.left, 0u);
    EXPECT_NE(root.right, 0u);
    {
        pevtest::LogCapture log;
        const Key k(500);
        ASSERT_EQ(STtree_RemoveFirstMatched(&tree_, k.b), 0) << log.all();
        EXPECT_EQ(log.count(), 0u) << log.all();
    }
    checkInvariants();
    std::vector<uint32_t> expected;
    for (uint32_t v = 0; v <= 124; ++v) {
        expected.push_back(v);
    }
    for (uint32_t v = 1000; v <= 1124; ++v) {
        expected.push_back(v);
    }
    EXPECT_EQ(walk(), expected);
    // Every other key still goes, one by one, with the tree whole after each.
    for (uint32_t v : expected) {
        const Key k(v);
        ASSERT_EQ(STtree_RemoveWholeKey(&tree_, k.b), 0) << v;
        ASSERT_NO_FATAL_FAILURE(checkInvariants());
    }
    EXPECT_TRUE(STtree_IsEmpty(&tree_));
    EXPECT_EQ(info().root, 0u);
    EXPECT_EQ(info().firstNode, 0u);
}

TEST_F(Ttree, RemovalRefillsAnInnerNodeFromItsNeighbour) {
    init(1000);
    insertRange(1, 250);  // root full, a right child full, room to spare
    insertRange(251, 260);
    checkInvariants();
    const uint32_t root = info().root;
    ASSERT_NE(node(root).left | node(root).right, 0u);
    const std::vector<uint32_t> before = keysOf(root);
    for (int i = 0; i < 3; ++i) {
        const Key k(before[static_cast<size_t>(60 + i)]);
        ASSERT_EQ(STtree_RemoveFirstMatched(&tree_, k.b), 0);
    }
    // A node with a child never drops below 123 elements: it pulls its neighbour's key in, here
    // the greatest key of the node before it, since its left subtree is not lower than the right.
    EXPECT_EQ(node(info().root).elementCount, 123);
    EXPECT_EQ(keysOf(info().root).front(), 125u);
    checkInvariants();
}

TEST_F(Ttree, DuplicatesAndTheSelectorOfAMatcherlessRemoval) {
    init(10, false);
    for (const char *d : {"x", "y", "z"}) {
        ASSERT_EQ(insert(7, d), 0);
    }
    STtreeIterator it{};
    const Key k(7);
    ASSERT_EQ(STtree_Find(&tree_, k.b, &it), 0);
    EXPECT_EQ(it.pElement->bucketLength, 2u);
    ASSERT_EQ(STtree_RemoveFirstMatched(&tree_, k.b), 0);
    ASSERT_EQ(STtree_Find(&tree_, k.b, &it), 0);
    EXPECT_EQ(it.pElement->bucketLength, 1u);
    EXPECT_EQ(std::string(static_cast<const char *>(it.pData), static_cast<size_t>(it.pItem->dataLen)), "y");
    ASSERT_EQ(STtree_Remove(&tree_, k.b, nullptr, reinterpret_cast<void *>(2)), 0);
    ASSERT_EQ(STtree_Find(&tree_, k.b, &it), 0);
    EXPECT_EQ(it.pElement->bucketLength, 0u);
    EXPECT_EQ(std::string(static_cast<const char *>(it.pData), 1), "y");
    EXPECT_EQ(STtree_Remove(&tree_, k.b, nullptr, nullptr), 0);
    pevtest::LogCapture log;
    EXPECT_EQ(STtree_RemoveFirstMatched(&tree_, k.b), -2);
    EXPECT_TRUE(log.has("STtree_RemoveFirstMatched", "T-Tree为空, 未找到关键字对应的节点!")) << log.all();
    checkInvariants();
}

TEST_F(Ttree, StopIndexOnADuplicateStopsWithTheCursorOnIt) {
    init(10, false);
    ASSERT_EQ(insert(1, "a"), 0);
    ASSERT_EQ(insert(2, "b"), 0);
    ASSERT_EQ(insert(2, "c"), 0);
    ASSERT_EQ(insert(3, "d"), 0);
    STtreeIterator probe{};
    const Key k(2);
    ASSERT_EQ(STtree_Find(&tree_, k.b, &probe), 0);
    STtreeIterator it{};
    it.stopIndex = probe.pItem->nextDup;
    std::vector<int32_t> results;
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        results.push_back(STtree_Iterate(&tree_, &it));
        seen += static_cast<const char *>(it.pData)[0];
    }
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 34, 0}));
    EXPECT_EQ(seen, "abcd");
    EXPECT_EQ(STtree_Iterate(&tree_, &it), 2);
    EXPECT_EQ(seen.back(), 'd');
}

// With every node taken, an insertion that needs one more fails and moves nothing.
TEST_F(Ttree, FullNodeAreaLeavesEveryElementWhereItWas) {
    std::vector<STtreeNode> nodes(4);  // three usable nodes
    std::vector<char> items(static_cast<size_t>(1001) * 32);
    STtreeInfo header{};
    ASSERT_EQ(STtree_InitAndAttach(&tree_, &header, 1000, 4, 4, nodes.data(),
            static_cast<int64_t>(nodes.size() * sizeof(STtreeNode)), items.data(), static_cast<int64_t>(items.size())),
            -22);
    nodes.resize(20);
    ASSERT_EQ(STtree_InitAndAttach(&tree_, &header, 1000, 4, 4, nodes.data(),
            static_cast<int64_t>(nodes.size() * sizeof(STtreeNode)), items.data(), static_cast<int64_t>(items.size())),
            0);
    header.maxNodeNumber = 3;  // as if the area held only three nodes
    insertRange(1000, 1124);
    insertRange(2000, 2124);
    insertRange(0, 124);
    ASSERT_EQ(info().lastAllocatedNode, 3u);
    const std::vector<uint32_t> before = walk();
    std::vector<std::vector<uint32_t>> shapes;
    for (uint32_t n = 1; n <= 3; ++n) {
        shapes.push_back(keysOf(n));
    }
    pevtest::LogCapture log;
    EXPECT_EQ(insert(1500), -28);
    EXPECT_TRUE(log.has("_STtree_AllocateNode", "T-Tree的节点区已满! tableSize[1001], maxNodeNumber[3], "
            "lastAllocatedNode[3]")) << log.all();
    EXPECT_TRUE(log.has("_STtreeNode_AddNewLeftNode", "申请T-Tree节点失败!")
            || log.has("_STtreeNode_AddNewRightNode", "申请T-Tree节点失败!")) << log.all();
    EXPECT_EQ(walk(), before);
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(keysOf(n), shapes[n - 1]) << n;
    }
    EXPECT_EQ(info().length, 375u);
    EXPECT_EQ(info().freeItemHead, 376u) << "the item taken went back";
    header.maxNodeNumber = 19;
    checkInvariants();
    EXPECT_EQ(STtree_Release(&tree_), 0);  // before the areas go
}

TEST_F(Ttree, PrintListsNodesElementsAndDuplicates) {
    init(10, false);
    ASSERT_EQ(insert(0x61000000, "x"), 0);  // key "a"
    ASSERT_EQ(insert(0x61000000, "y"), 0);
    ASSERT_EQ(insert(0x62000000, "z"), 0);
    char buf[1024] = {};
    FILE *f = fmemopen(buf, sizeof(buf), "w");
    ASSERT_EQ(STtree_Print(&tree_, f), 0);
    fclose(f);
    EXPECT_STREQ(buf, " [     1] - nodeIdx[     1], elementSeq[       0], key[a], value[x], bucketLength[1]\n"
            "            -----------------> elementSeq[       1], key[a], value[y]\n"
            " [     1] - nodeIdx[     1], elementSeq[       2], key[b], value[z], bucketLength[0]\n"
            ">>> [totalNodeNumber: 1], [totalElementNumber: 3], [currentLength: 3] \n");
}

// Filled to capacity and drained again and again, in ascending, descending, random and mixed
// order: double rotations lift sparse leaves between fuller nodes, removals refill inner nodes,
// and still every insertion up to the capacity finds a node and the tree stays whole.
TEST_F(Ttree, FillAndDrainCyclesKeepTheTreeWhole) {
    constexpr uint32_t kCapacity = 2000;
    for (int pattern = 0; pattern < 4; ++pattern) {
        SCOPED_TRACE("pattern " + std::to_string(pattern));
        TearDown();
        tree_ = STtree{};
        init(kCapacity);
        std::mt19937 rng(static_cast<uint32_t>(pattern) + 1);
        std::set<uint32_t> stored;
        uint32_t next = 0;
        for (int round = 0; round < 12; ++round) {
            while (stored.size() < kCapacity) {
                const uint32_t v = pattern == 0 ? next++ : pattern == 1 ? 1000000 - next++
                        : pattern == 2 ? rng() % 1000000 : (rng() % 2 ? next++ : rng() % 1000000);
                if (stored.insert(v).second) {
                    ASSERT_EQ(insert(v), 0) << "round " << round << " length " << stored.size();
                }
            }
            std::vector<uint32_t> drop(stored.begin(), stored.end());
            std::shuffle(drop.begin(), drop.end(), rng);
            drop.resize(drop.size() * (pattern == 3 ? 9 : 6) / 10);
            if (pattern == 0) {
                std::sort(drop.begin(), drop.end());
            }
            for (uint32_t v : drop) {
                const Key k(v);
                ASSERT_EQ(STtree_RemoveWholeKey(&tree_, k.b), 0) << v;
                stored.erase(v);
            }
            ASSERT_NO_FATAL_FAILURE(checkInvariants());
            ASSERT_EQ(walk(), std::vector<uint32_t>(stored.begin(), stored.end()));
        }
    }
}

// Key and data sizes are the caller's: with keySize + dataSize not a multiple of four every other
// item starts off a four-byte boundary, and the map must still reach its links there. Callers
// read an item through the iterator with memcpy for the same reason.
TEST(TtreeOddItemSize, UnalignedItemsKeepDuplicatesInOrderThroughUpdateAndRemoval) {
    STtree tree{};
    ASSERT_EQ(STtree_DynamicInit(&tree, 300, 5, 2), 0);
    ASSERT_NE(tree.pTreeInfo->recordSize % 4, 0);
    STtree_SetUnique(&tree, 0);
    auto key = [](uint32_t v) {
        std::string k(5, '\0');
        k[3] = static_cast<char>(v >> 8);
        k[4] = static_cast<char>(v);
        return k;
    };
    // Enough keys for several nodes, each with a duplicate.
    for (uint32_t v = 0; v < 140; ++v) {
        for (const char *d : {"a", "bc"}) {
            ASSERT_EQ(STtree_Insert(&tree, key(v).data(), d, static_cast<int32_t>(strlen(d))), 0) << v;
        }
    }
    ASSERT_EQ(STtree_UpdateLastMatched(&tree, key(9).data(), "zz", 2), 0);
    ASSERT_EQ(STtree_RemoveFirstMatched(&tree, key(10).data()), 0);
    ASSERT_EQ(STtree_RemoveWholeKey(&tree, key(11).data()), 0);
    auto lastByte = [](void *, const STtreeItem *pItem) {
        int32_t dataLen = 0;
        memcpy(&dataLen, reinterpret_cast<const char *>(pItem) + offsetof(STtreeItem, dataLen), sizeof(dataLen));
        return dataLen == 1 ? 1 : 0;
    };
    ASSERT_EQ(STtree_Remove(&tree, key(12).data(), lastByte, nullptr), 0);
    std::vector<std::string> seen;
    STtreeIterator it{};
    while (STtree_Iterate(&tree, &it) == 0) {
        const auto *pKey = static_cast<const unsigned char *>(it.pKey);
        const uint32_t v = static_cast<uint32_t>(pKey[3]) << 8 | pKey[4];
        if (v >= 8 && v <= 13) {
            int32_t dataLen = 0;
            memcpy(&dataLen, reinterpret_cast<const char *>(it.pItem) + offsetof(STtreeItem, dataLen), sizeof(dataLen));
            seen.push_back(std::to_string(v) + "/" + std::string(static_cast<const char *>(it.pData),
                    static_cast<size_t>(dataLen)));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"8/a", "8/bc", "9/a", "9/zz", "10/bc", "12/bc", "13/a", "13/bc"}));
    EXPECT_EQ(STtree_GetLength(&tree), 280u - 4u);
    EXPECT_EQ(STtree_Release(&tree), 0);
}

}  // namespace
