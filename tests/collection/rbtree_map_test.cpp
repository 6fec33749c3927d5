// The red-black-tree map's own contract: duplicates and their walk order, the cursor's stop
// index and neighbour on a miss, capacity and reuse, lifecycle refusals and their log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collection/nuv_rbtree_map.h"
#include "collection_test_util.hpp"

namespace {

// Drives the SRbtree functions through GoogleTest and compares return codes, walked entries, node
// indexes and captured log lines with fixed values. The fixture gives its tests a fresh tree for
// 16 entries of 12-byte records, and its helpers turn short texts into padded keys and read
// entries back through a cursor. Tests that need other sizes, or areas owned by the caller, build
// their own trees from zeroed structs. A test that stores equal keys first switches uniqueness
// off, and a log capture has to be in scope before the call whose message it checks.
constexpr int32_t kKeySize = 4;
constexpr int32_t kDataSize = 8;

// A tree on the heap whose keys are short texts padded with NULs.
class Tree : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SRbtree_DynamicInit(&tree_, 16, kKeySize, kDataSize), 0); }
    void TearDown() override { SRbtree_Release(&tree_); }

    // Pads or cuts the text to exactly four bytes: "a" becomes 'a' and three NULs, while "abcd"
    // fills the key and leaves no terminator. The padding matters because the tree is handed a
    // bare pointer and a fixed key size.
    static std::string key(const char *text) {
        std::string k(kKeySize, '\0');
        memcpy(k.data(), text, strnlen(text, kKeySize));
        return k;
    }
    // Without data the tree gets a null pointer with length 0, which text() later shows as a key
    // with no slash.
    int32_t insert(const char *k, const char *data = nullptr) {
        return SRbtree_Insert(&tree_, key(k).data(), data, data ? static_cast<int32_t>(strlen(data)) : 0);
    }
    // Renders an entry as "key/data", or "key" alone when dataLen is 0. The key is read up to its
    // NUL, so this suits keys of at most three characters; the data is bounded by dataLen and
    // needs no terminator.
    static std::string text(const SRbtreeIterator &it) {
        std::string s(static_cast<const char *>(it.pKey));
        if (it.pNode->dataLen > 0) {
            s += "/" + std::string(static_cast<const char *>(it.pData), static_cast<size_t>(it.pNode->dataLen));
        }
        return s;
    }
    // A zeroed cursor starts at the first entry going forward and at the last going in reverse.
    // Any nonzero result ends the loop, so an error shows up only as a shorter list.
    std::vector<std::string> walk(bool reverse) {
        std::vector<std::string> out;
        SRbtreeIterator it{};
        while ((reverse ? SRbtree_IterateReverse(&tree_, &it) : SRbtree_Iterate(&tree_, &it)) == 0) {
            out.push_back(text(it));
        }
        return out;
    }

    SRbtree tree_{};
};

TEST_F(Tree, RefusesAnEqualKeyByDefaultWithoutALogLine) {
    pevtest::LogCapture log;
    ASSERT_EQ(insert("a", "x"), 0);
    EXPECT_EQ(insert("a", "y"), -17);
    // The length stays at 1, so the refused insert added nothing beside the first entry.
    EXPECT_EQ(SRbtree_GetLength(&tree_), 1u);
    EXPECT_EQ(log.count(), 0u) << log.all();
}

TEST_F(Tree, DuplicatesWalkInInsertionOrderBothWays) {
    SRbtree_SetUnique(&tree_, 0);
    for (const char *d : {"x", "y", "z"}) {
        ASSERT_EQ(insert("a", d), 0);
    }
    ASSERT_EQ(insert("b"), 0);
    EXPECT_EQ(walk(false), (std::vector<std::string>{"a/x", "a/y", "a/z", "b"}));
    // The reverse walk is the exact mirror of the forward one, duplicates included, so the entry
    // inserted last under "a" comes first.
    EXPECT_EQ(walk(true), (std::vector<std::string>{"b", "a/z", "a/y", "a/x"}));

    SRbtreeIterator it{};
    ASSERT_EQ(SRbtree_Find(&tree_, key("a").data(), &it), 0);
    // Copied before the removal, because the cursor's node is read again afterwards for
    // comparison.
    const uint32_t headIdx = it.pNode->index;
    EXPECT_EQ(SRbtree_HasDupEntry(&tree_, &it), 1);
    // The first entry goes: the key's tree node keeps its index and now holds the second entry.
    ASSERT_EQ(SRbtree_RemoveFirstMatched(&tree_, key("a").data()), 0);
    EXPECT_EQ(it.pNode->index, headIdx);
    // The cursor was not passed to the removal, so its old pointers now show "y": the second
    // entry's content has moved into the record they point at.
    EXPECT_EQ(text(it), "a/y");
    ASSERT_EQ(SRbtree_RemoveLastMatched(&tree_, key("a").data()), 0);
    EXPECT_EQ(walk(false), (std::vector<std::string>{"a/y", "b"}));
    // A new search puts the cursor on the one entry left under "a", so there is no duplicate to
    // step to.
    ASSERT_EQ(SRbtree_Find(&tree_, key("a").data(), &it), 0);
    EXPECT_EQ(SRbtree_HasDupEntry(&tree_, &it), 0);
    EXPECT_EQ(SRbtree_NextDupEntry(&tree_, &it), -61);
}

// A matcher that accepts only the middle duplicate keeps the entries on both sides of it.
int32_t acceptY(void *pTree, const SRbtreeNode *pNode) {
    const SRbtree *t = static_cast<const SRbtree *>(pTree);
    // Records lie back to back in node index order, key first and data after it. With 12-byte
    // records the data of node 2 starts at 2 * 12 + 4 = 28.
    const char *pData = t->pKeyArea + static_cast<size_t>(pNode->index) * t->pTreeInfo->recordSize + kKeySize;
    return pNode->dataLen == 1 && pData[0] == 'y';
}
// Ignores both arguments, so callers may pass a null context with it.
int32_t acceptNone(void *, const SRbtreeNode *) {
    return 0;
}

TEST_F(Tree, MatcherRemovalKeepsTheChainAroundWhatItTakes) {
    SRbtree_SetUnique(&tree_, 0);
    for (const char *d : {"x", "y", "z", "w"}) {
        ASSERT_EQ(insert("a", d), 0);
    }
    ASSERT_EQ(SRbtree_Remove(&tree_, key("a").data(), acceptY, &tree_), 0);
    EXPECT_EQ(walk(false), (std::vector<std::string>{"a/x", "a/z", "a/w"}));
    // Checking both directions exposes a link that was mended for one direction only.
    EXPECT_EQ(walk(true), (std::vector<std::string>{"a/w", "a/z", "a/x"}));
    {
        pevtest::LogCapture log;
        // The key exists but no entry is accepted. The code is the same -2 as for an absent key,
        // so only the log text tells the two cases apart.
        EXPECT_EQ(SRbtree_Remove(&tree_, key("a").data(), acceptNone, nullptr), -2);
        EXPECT_TRUE(log.has("SRbtree_Remove", "未找到与指定条件匹配的节点!")) << log.all();
        EXPECT_EQ(SRbtree_Update(&tree_, key("a").data(), "q", 1, acceptNone, nullptr), -2);
        EXPECT_TRUE(log.has("SRbtree_Update", "在关键字对应的桶中未找到匹配的条目!")) << log.all();
        EXPECT_EQ(SRbtree_RemoveFirstMatched(&tree_, key("zz").data()), -2);
        EXPECT_TRUE(log.has("SRbtree_RemoveFirstMatched", "未找到关键字对应的节点!")) << log.all();
    }
    EXPECT_EQ(SRbtree_GetLength(&tree_), 3u);
    // A NULL matcher takes the whole key.
    ASSERT_EQ(SRbtree_Remove(&tree_, key("a").data(), nullptr, nullptr), 0);
    EXPECT_TRUE(SRbtree_IsEmpty(&tree_));
}

TEST_F(Tree, FindOfAMissingKeyLeavesTheNearestSmallerKeyInTheCursor) {
    for (const char *k : {"b", "d", "f", "h"}) {
        ASSERT_EQ(insert(k), 0);
    }
    struct Case { const char *probe; const char *below; };
    // The probes fall between stored keys, above all of them ("i" gives "h") and below all of them
    // ("a" has no smaller key, hence the null).
    const Case cases[] = {{"e", "d"}, {"c", "b"}, {"i", "h"}, {"a", nullptr}, {"g", "f"}};
    for (const Case &c : cases) {
        SRbtreeIterator it{};
        // A cursor left on another entry must not read as the neighbour of a miss.
        ASSERT_EQ(SRbtree_GetLast(&tree_, &it), 0);
        ASSERT_EQ(SRbtree_Find(&tree_, key(c.probe).data(), &it), -2) << c.probe;
        if (!c.below) {
            EXPECT_EQ(it.pNode, nullptr) << c.probe;
        } else {
            ASSERT_NE(it.pNode, nullptr) << c.probe;
            // The key is read straight from the key area by node index, with a stride of 12 bytes,
            // and not through the cursor's own key pointer.
            EXPECT_STREQ(tree_.pKeyArea + it.pNode->index * (kKeySize + kDataSize), c.below) << c.probe;
        }
    }
}

TEST_F(Tree, StopIndexEndsAForwardStepBeforeTheKeyIsShown) {
    SRbtree_SetUnique(&tree_, 0);
    for (const char *k : {"a", "b", "b", "c"}) {
        ASSERT_EQ(insert(k), 0);
    }
    SRbtreeIterator probe{};
    ASSERT_EQ(SRbtree_Find(&tree_, key("c").data(), &probe), 0);
    SRbtreeIterator it{};
    it.stopIndex = probe.pNode->index;
    std::vector<int32_t> results;
    std::vector<std::string> keys;
    // The key pointer is recorded after failing calls too. The calls give "a", "b", the second
    // "b", then 34 at the node of "c" and 2 after that, so the last two add "b" again.
    for (int i = 0; i < 5; ++i) {
        results.push_back(SRbtree_Iterate(&tree_, &it));
        keys.emplace_back(static_cast<const char *>(it.pKey));
    }
    // Duplicate steps never stop; at the stop the key pointer still shows the entry before.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 34, 2}));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "b", "b", "b"}));
}

TEST_F(Tree, WalksOfAnEmptyTreeAndPastTheEndGiveTwo) {
    SRbtreeIterator it{};
    EXPECT_EQ(SRbtree_Iterate(&tree_, &it), 2);
    EXPECT_EQ(SRbtree_IterateReverse(&tree_, &it), 2);
    char buf[256] = {};
    FILE *f = fmemopen(buf, sizeof(buf), "w");
    EXPECT_EQ(SRbtree_Print(&tree_, f), 0);
    // Closing the stream flushes it into the buffer, so this has to come before the comparison.
    fclose(f);
    EXPECT_STREQ(buf, "");

    ASSERT_EQ(insert("a"), 0);
    // The cursor that has already reported the end twice on the empty tree still starts at the new
    // entry.
    ASSERT_EQ(SRbtree_Iterate(&tree_, &it), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SRbtree_Iterate(&tree_, &it), 2);
    }
    // Once past the end, turning round does not step back onto "a".
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SRbtree_IterateReverse(&tree_, &it), 2);
    }
}

TEST_F(Tree, PrintShowsKeysAndDataAsBoundedText) {
    SRbtree_SetUnique(&tree_, 0);
    ASSERT_EQ(insert("abcd", "12345678"), 0);  // both fields full: no NUL inside
    ASSERT_EQ(insert("b", "x"), 0);
    char buf[512] = {};
    FILE *f = fmemopen(buf, sizeof(buf), "w");
    ASSERT_EQ(SRbtree_Print(&tree_, f), 0);
    fclose(f);
    // Rows count from 0 but node indexes from 1. The key stops after "abcd" although the data
    // bytes follow it directly in the record.
    EXPECT_STREQ(buf, " [     0] - nodeIdx[     1], key[abcd], value[12345678]\n"
            " [     1] - nodeIdx[     2], key[b], value[x]\n"
            ">>> [totalNumber: 2], [currentLength: 2] \n");
}

TEST(RbtreeCapacity, FullTreeLogsAndReusesTheNodeFreedLast) {
    SRbtree tree{};
    constexpr uint32_t kCapacity = 5;
    // A capacity of 5 gives a table of 6 nodes with last index 5, as the log line expected below
    // shows.
    ASSERT_EQ(SRbtree_DynamicInit(&tree, kCapacity, 4, 0), 0);
    for (uint32_t i = 0; i < kCapacity; ++i) {
        ASSERT_EQ(SRbtree_Insert(&tree, &i, nullptr, 0), 0);
    }
    pevtest::LogCapture log;
    const uint32_t extra = 99;
    EXPECT_EQ(SRbtree_Insert(&tree, &extra, nullptr, 0), -28);
    EXPECT_TRUE(log.has("_SRbtree_AllocateNode",
            "RB-Tree的节点区已满! tableSize[6], maxNodeNumber[6], lastAllocatedNode[5]")) << log.all();
    const uint32_t gone = 2;
    SRbtreeIterator it{};
    ASSERT_EQ(SRbtree_Find(&tree, &gone, &it), 0);
    // Saved now because the same cursor is reused for the search after the reinsertion.
    const uint32_t freedIdx = it.pNode->index;
    ASSERT_EQ(SRbtree_RemoveFirstMatched(&tree, &gone), 0);
    ASSERT_EQ(SRbtree_Insert(&tree, &extra, nullptr, 0), 0);
    ASSERT_EQ(SRbtree_Find(&tree, &extra, &it), 0);
    EXPECT_EQ(it.pNode->index, freedIdx);
    EXPECT_EQ(SRbtree_Release(&tree), 0);
}

TEST(RbtreeLifecycle, RefusalsAndTheirLogLines) {
    pevtest::LogCapture log;
    SRbtree dynamicTree{};
    ASSERT_EQ(SRbtree_DynamicInit(&dynamicTree, 4, 4, 0), 0);
    EXPECT_EQ(SRbtree_DynamicInit(&dynamicTree, 4, 4, 0), -17);
    EXPECT_TRUE(log.has("SRbtree_DynamicInit", "参数错误, RB-Tree已初始化过, 不能再对其进行动态初始化!"));

    SRbtree other{};
    EXPECT_EQ(SRbtree_Attach(&other, dynamicTree.pTreeInfo, dynamicTree.pNodeArea, dynamicTree.pKeyArea), -22);
    EXPECT_TRUE(log.has("SRbtree_Attach", "目标RB-Tree是动态分配的, 不支持对其进行Attach操作!"));
    SRbtreeInfo blank{};
    // Sized for a tree of capacity 7: 8 nodes, and 8 records of 4 key bytes plus 4 data bytes,
    // which makes 64 bytes.
    std::vector<SRbtreeNode> nodes(8);
    std::vector<char> records(64);
    EXPECT_EQ(SRbtree_Attach(&other, &blank, nodes.data(), records.data()), -22);
    EXPECT_TRUE(log.has("SRbtree_Attach", "参数错误, 目标RB-Tree尚未初始化! tableSize[0]"));

    SRbtreeInfo header{};
    SRbtree builder{};
    // One byte short of the 8 * 40 = 320 bytes needed for the nodes.
    EXPECT_EQ(SRbtree_InitAndAttach(&builder, &header, 7, 4, 4, nodes.data(), 8 * 40 - 1, records.data(), 64), -22);
    EXPECT_TRUE(log.has("SRbtree_InitAndAttach",
            "给定的RB-Tree节点空间太小, 大小为<7>的RB-Tree至少需要大小为<320>字节的节点空间!")) << log.all();
    // The node area now fits exactly, so the refusal comes from the key area, which is one byte
    // short of 64.
    EXPECT_EQ(SRbtree_InitAndAttach(&builder, &header, 7, 4, 4, nodes.data(), 8 * 40, records.data(), 63), -22);
    EXPECT_TRUE(log.has("SRbtree_InitAndAttach",
            "给定的RB-Tree键值空间太小! initSize[7], keyAreaSize[63], expectKeyAreaSize[64]")) << log.all();
    // A refused header stays uninitialised, so nobody can attach to areas that were too small.
    EXPECT_EQ(header.tableSize, 0u);
    ASSERT_EQ(SRbtree_InitAndAttach(&builder, &header, 7, 4, 4, nodes.data(), 8 * 40, records.data(), 64), 0);
    EXPECT_EQ(SRbtree_Attach(&builder, &header, nodes.data(), records.data()), -17);
    EXPECT_TRUE(log.has("SRbtree_Attach", "参数错误, RB-Tree已初始化过, 在将其释放以前不能移作他用!"));

    // A header whose sizes disagree is refused rather than trusted.
    SRbtreeInfo forged = header;
    // A key of 4 and data of 4 need a record size of 8, so 4 contradicts the other fields.
    forged.recordSize = 4;
    EXPECT_EQ(SRbtree_Attach(&other, &forged, nodes.data(), records.data()), -22);
    // Starts again from the good header, so the root is the only wrong field: index 9 lies outside
    // the 8 nodes.
    forged = header;
    forged.root = 9;
    EXPECT_EQ(SRbtree_Attach(&other, &forged, nodes.data(), records.data()), -22);

    EXPECT_EQ(SRbtree_Release(&builder), 0);
    // A second release is refused, since the first left the tree uninitialised.
    EXPECT_EQ(SRbtree_Release(&builder), -22);
    EXPECT_EQ(SRbtree_Release(&dynamicTree), 0);
    // A null tree reads as uninitialised, empty and of length 0.
    EXPECT_EQ(SRbtree_IsInitialized(nullptr), 0);
    EXPECT_EQ(SRbtree_IsEmpty(nullptr), 1);
    EXPECT_EQ(SRbtree_GetLength(nullptr), 0u);
}

// Links in a segment another process wrote may point anywhere: operations stay inside the areas
// and end instead of looping.
TEST(RbtreeCorruptSegment, CyclesAndWildLinksEndTheWalk) {
    std::vector<SRbtreeNode> nodes(9);
    std::vector<char> records(9 * 4);
    SRbtreeInfo header{};
    SRbtree tree{};
    ASSERT_EQ(SRbtree_InitAndAttach(&tree, &header, 8, 4, 0, nodes.data(), 9 * 40, records.data(), 9 * 4), 0);
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(SRbtree_Insert(&tree, &i, nullptr, 0), 0);
    }
    nodes[header.root].left = header.root;             // a cycle
    nodes[header.root].right = 0xFFFFFF;               // out of range
    SRbtreeIterator it{};
    int steps = 0;
    // The limit of 100 turns an endless walk over the six keys into a failed check instead of a
    // hang.
    while (SRbtree_Iterate(&tree, &it) == 0 && steps < 100) {
        ++steps;
    }
    EXPECT_LT(steps, 100);
    const uint32_t probe = 3;
    // With damaged links either success or a negative code is acceptable; what counts is that the
    // call returns.
    EXPECT_LE(SRbtree_Find(&tree, &probe, &it), 0);
    EXPECT_LE(SRbtree_Insert(&tree, &probe, nullptr, 0), 0);
    char buf[4096];
    FILE *f = fmemopen(buf, sizeof(buf), "w");
    EXPECT_EQ(SRbtree_Print(&tree, f), 0);
    fclose(f);
}

}  // namespace
