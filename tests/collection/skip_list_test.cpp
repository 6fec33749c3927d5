// The skip-list map's own contract: level limits, a list of one level, duplicates kept by
// default, the promotion that keeps the head's key bytes, towers cut short so a small node area
// still holds every record, a full node area giving everything back, printing and clearing, and
// matchers never shown a length from a corrupt segment that reaches past the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collection/nuv_skip_list.h"
#include "collection_test_util.hpp"
#include "ordered_map_traits.hpp"

namespace {

using Traits = pevtest::SkipListTraits;

// A list over caller areas whose sizes each test chooses.
struct Areas {
    // The attached list works inside these two vectors and the header, so they must not be resized
    // or moved while it is in use. The destructor body releases the list before the members are
    // destroyed.
    std::vector<SSkipListNode> nodes;
    std::vector<char> records;
    SSkipListInfo header{};
    SSkipList list{};

    // Returns the attach result unchecked, so tests can expect refusals too. A recordCount below
    // capacity + 1, such as the default 0, is raised to that: capacity 8 gives 9 records of 12
    // bytes, 108 in all.
    int32_t init(uint32_t capacity, int32_t maxLevel, size_t nodeCount, size_t recordCount = 0) {
        constexpr int32_t keySize = 4;
        constexpr int32_t dataSize = 8;
        nodes.assign(nodeCount, SSkipListNode{});
        records.assign(std::max<size_t>(recordCount, capacity + 1) * static_cast<size_t>(keySize + dataSize), 0);
        return SSkipList_InitAndAttach(&list, &header, capacity, maxLevel, keySize, dataSize, nodes.data(),
                static_cast<int64_t>(nodes.size() * sizeof(SSkipListNode)), records.data(),
                static_cast<int64_t>(records.size()));
    }
    ~Areas() {
        // A list whose init was refused may never have been attached, so release depends on the
        // handle's state.
        if (SSkipList_IsInitialized(&list)) {
            SSkipList_Release(&list);
        }
    }
};

// A key may fill all 4 bytes and then has no terminator, so the scan must stop at 4.
std::string keyText(const void *pKey) {
    return std::string(static_cast<const char *>(pKey), strnlen(static_cast<const char *>(pKey), 4));
}

// Starts from a zeroed iterator and renders each entry as "key/data", using the stored length
// because data has no terminator. Any nonzero result ends the loop, so an error looks like the end
// of the list and shows up as missing entries.
std::vector<std::string> walk(SSkipList *pList, bool reverse) {
    std::vector<std::string> out;
    SSkipListIterator it{};
    while ((reverse ? SSkipList_IterateReverse(pList, &it) : SSkipList_Iterate(pList, &it)) == 0) {
        out.push_back(keyText(it.pKey) + "/" + std::string(static_cast<const char *>(it.pData),
                static_cast<size_t>(it.dataLen)));
    }
    return out;
}

// Pads the key with zeros to the full 4 bytes, so "a" here equals the literal "a\0\0" that tests
// pass directly, whose terminator is the fourth byte. The data is stored without its terminator.
int32_t put(SSkipList *pList, const char *key, const char *data) {
    char k[4] = {};
    memcpy(k, key, strnlen(key, sizeof(k)));
    return SSkipList_Insert(pList, k, data, static_cast<int32_t>(strlen(data)));
}

TEST(SkipList, LevelOutsideOneToThirtyTwoIsRefusedBeforeAnythingIsTouched) {
    for (int32_t level : {0, 33, -1}) {
        Areas a;
        a.list.pListInfo = &a.header;          // marks the handle, which a refusal must not clear
        // An arbitrary mark: a refused init must leave it as it is.
        a.header.keySize = 77;
        pevtest::LogCapture log;
        EXPECT_EQ(a.init(8, level, 9), -22) << level;
        EXPECT_TRUE(log.has("SSkipList_InitAndAttach", "给定的skip-list层数<" + std::to_string(level)
                + ">必须在区间(0,32]内")) << log.all();
        EXPECT_EQ(a.list.pListInfo, &a.header);
        EXPECT_EQ(a.header.keySize, 77);
        // The faked handle must be cleared before the destructor runs, or it could be taken for an
        // attached list and released.
        a.list = SSkipList{};
        SSkipList heap{};
        EXPECT_EQ(SSkipList_DynamicInit(&heap, 8, level, 4, 8), -22);
    }
    // Both ends of the range are accepted with the same 9 nodes, so a higher level does not raise
    // the smallest node area.
    for (int32_t level : {1, 32}) {
        Areas a;
        EXPECT_EQ(a.init(8, level, 9), 0) << level;
    }
}

TEST(SkipList, OneLevelIsASortedDoublyLinkedList) {
    Areas a;
    ASSERT_EQ(a.init(8, 1, 9), 0);
    // Inserted out of order, so the sorted walks below come from the list and not from the
    // insertion order.
    for (const char *k : {"c", "a", "b"}) {
        ASSERT_EQ(put(&a.list, k, "d"), 0);
    }
    EXPECT_EQ(walk(&a.list, false), (std::vector<std::string>{"a/d", "b/d", "c/d"}));
    EXPECT_EQ(walk(&a.list, true), (std::vector<std::string>{"c/d", "b/d", "a/d"}));
    // With one level each entry takes exactly one node, so three inserts end at node 3.
    EXPECT_EQ(a.header.lastAllocatedNode, 3u);
    Traits::checkInvariants(&a.list);
}

TEST(SkipList, KeepsDuplicatesUntilMadeUnique) {
    SSkipList list{};
    ASSERT_EQ(SSkipList_DynamicInit(&list, 8, 4, 4, 8), 0);
    ASSERT_EQ(put(&list, "a", "1"), 0);
    ASSERT_EQ(put(&list, "a", "2"), 0);
    ASSERT_EQ(put(&list, "b", "3"), 0);
    EXPECT_EQ(SSkipList_GetLength(&list), 3u);
    EXPECT_EQ(walk(&list, false), (std::vector<std::string>{"a/1", "a/2", "b/3"}));
    // Going backwards reverses the duplicates as well: "a/2" comes before "a/1".
    EXPECT_EQ(walk(&list, true), (std::vector<std::string>{"b/3", "a/2", "a/1"}));
    SSkipList_SetUnique(&list, 1);
    EXPECT_EQ(put(&list, "a", "4"), -17);
    EXPECT_EQ(SSkipList_Release(&list), 0);
}

// The first entry goes: the duplicate's data moves into the head, whose own key bytes stay.
TEST(SkipList, PromotionKeepsTheHeadKeyBytes) {
    SSkipList list{};
    ASSERT_EQ(SSkipList_DynamicInit(&list, 8, 4, 4, 8), 0);
    // A comparator that sees only the first byte makes "ax" and "ay" equal keys.
    SSkipList_SetCompareFunction(&list, [](const void *l, const void *r, int32_t) {
        return static_cast<int32_t>(*static_cast<const char *>(l)) - *static_cast<const char *>(r);
    }, nullptr, nullptr);
    ASSERT_EQ(put(&list, "ax", "1"), 0);
    ASSERT_EQ(put(&list, "ay", "2"), 0);
    // Under this comparator the key matches both entries. "ax" came first, so its data "1" goes,
    // and the surviving "2" is then found under the bytes "ax".
    ASSERT_EQ(SSkipList_RemoveFirstMatched(&list, "a\0\0"), 0);
    EXPECT_EQ(walk(&list, false), (std::vector<std::string>{"ax/2"}));
    EXPECT_EQ(SSkipList_Release(&list), 0);
}

// A node area of one node per record: every tower is cut to one level, and the list still
// takes as many entries as it has records.
TEST(SkipList, NodeAreaOfOneNodePerRecordStillHoldsEveryRecord) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        // Fixes the sequence random() hands out, so a run can be repeated from the seed named in
        // the failure message.
        srandom(seed);
        Areas a;
        ASSERT_EQ(a.init(200, 16, 201), 0);
        for (uint32_t i = 0; i < 200; ++i) {
            // Multiplying by an odd constant modulo 2^32 and swapping bytes both map distinct
            // inputs to distinct outputs, so the 200 keys are scattered yet never repeat.
            const uint32_t k = __builtin_bswap32(i * 2654435761u);
            ASSERT_EQ(SSkipList_Insert(&a.list, &k, "d", 1), 0) << "seed " << seed << " entry " << i;
        }
        Traits::checkInvariants(&a.list);
    }
}

TEST(SkipList, FullNodeAreaGivesBackWhatTheInsertTook) {
    Areas a;
    // Three records but two nodes: the third key finds its record and no node.
    ASSERT_EQ(a.init(2, 4, 3, 4), 0);
    // One entry of each area is not usable: 3 nodes give 2, and 4 records give 3.
    ASSERT_EQ(a.header.maxNodeNumber, 2u);
    ASSERT_EQ(a.header.maxKeyNumber, 3u);
    ASSERT_EQ(put(&a.list, "a", "1"), 0);
    ASSERT_EQ(put(&a.list, "b", "1"), 0);
    pevtest::LogCapture log;
    EXPECT_EQ(put(&a.list, "c", "2"), -28);
    EXPECT_TRUE(log.has("_SSkipList_AllocateNode",
            "skip-list的索引区已满! initSize[2], maxNodeNumber[2], lastAllocatedNode[2]")) << log.all();
    EXPECT_TRUE(log.has("_SSkipList_InsertInList", "没有可供分配的索引节点")) << log.all();
    EXPECT_EQ(SSkipList_GetLength(&a.list), 2u);
    // Records 1 and 2 are in use, so the free list starts at 3 again only if the failed insert
    // returned its record.
    EXPECT_EQ(a.header.freeKeyHead, 3u) << "the record went back";
    // Drops the messages of the first failure, so the next check can only match the duplicate's
    // insert.
    log.clear();
    // A duplicate needs a node too, and fails on a different path from a new key, hence the other
    // function name in the log.
    EXPECT_EQ(put(&a.list, "a", "2"), -28);
    EXPECT_TRUE(log.has("_SSkipList_InsertInBucket", "没有可供分配的索引节点")) << log.all();
    Traits::checkInvariants(&a.list);
}

TEST(SkipList, PrintCountsFromOneAndAlwaysSummarises) {
    Areas a;
    ASSERT_EQ(a.init(8, 4, 18), 0);
    char buf[512] = {};
    FILE *f = fmemopen(buf, sizeof(buf), "w");
    ASSERT_EQ(SSkipList_Print(&a.list, f), 0);
    // Closing flushes the stream into buf, so the text may only be read after this.
    fclose(f);
    EXPECT_STREQ(buf, ">>> [totalNumber: 0], [currentLength: 0] \n");
    for (const char *k : {"a", "b", "c"}) {
        ASSERT_EQ(put(&a.list, k, "v"), 0);
    }
    f = fmemopen(buf, sizeof(buf), "w");
    ASSERT_EQ(SSkipList_Print(&a.list, f), 0);
    fclose(f);
    const std::string text(buf);
    EXPECT_NE(text.find(" [     1] - "), std::string::npos) << text;
    EXPECT_NE(text.find(" [     3] - "), std::string::npos) << text;
    EXPECT_NE(text.find("key[c], value[v]"), std::string::npos) << text;
    EXPECT_NE(text.find(">>> [totalNumber: 3], [currentLength: 3] \n"), std::string::npos) << text;
}

TEST(SkipList, ClearStartsIndexesOverFromOne) {
    Areas a;
    // With one level, node indexes simply follow insertion order, which makes the index check
    // below predictable.
    ASSERT_EQ(a.init(8, 1, 18), 0);
    for (const char *k : {"b", "a"}) {
        ASSERT_EQ(put(&a.list, k, "v"), 0);
    }
    ASSERT_EQ(SSkipList_Clear(&a.list), 0);
    EXPECT_TRUE(SSkipList_IsEmpty(&a.list));
    ASSERT_EQ(put(&a.list, "z", "w"), 0);
    ASSERT_EQ(put(&a.list, "y", "w"), 0);
    SSkipListIterator it{};
    ASSERT_EQ(SSkipList_GetHead(&a.list, &it), 0);
    EXPECT_EQ(keyText(it.pKey), "y");
    // "z" took index 1 and "y" index 2, though "y" sorts first. Had numbering carried on after "b"
    // and "a", this would be 4.
    EXPECT_EQ(it.pNode->index, 2u);
    EXPECT_EQ(walk(&a.list, false), (std::vector<std::string>{"y/w", "z/w"}));
}

TEST(SkipList, UniqueListTakesANullMatcherButAListWithDuplicatesDoesNot) {
    SSkipList list{};
    ASSERT_EQ(SSkipList_DynamicInit(&list, 8, 4, 4, 8), 0);
    ASSERT_EQ(put(&list, "a", "1"), 0);
    // Only one "a" is stored, yet the null matcher is refused: the list's mode decides, not
    // whether duplicates are present.
    EXPECT_EQ(SSkipList_Remove(&list, "a\0\0", nullptr, nullptr), -22);
    EXPECT_EQ(SSkipList_Update(&list, "a\0\0", "2", 1, nullptr, nullptr), -22);
    SSkipList_SetUnique(&list, 1);
    EXPECT_EQ(SSkipList_Update(&list, "a\0\0", "2", 1, nullptr, nullptr), 0);
    EXPECT_EQ(walk(&list, false), (std::vector<std::string>{"a/2"}));
    EXPECT_EQ(SSkipList_Remove(&list, "a\0\0", nullptr, nullptr), 0);
    EXPECT_TRUE(SSkipList_IsEmpty(&list));
    EXPECT_EQ(SSkipList_Release(&list), 0);
}

// A stored length another process overwrote reaches the matcher bounded, as it reaches a walk.
TEST(SkipList, MatcherSeesACorruptStoredLengthAsNone) {
    Areas a;
    ASSERT_EQ(a.init(8, 4, 2 * 9), 0);
    ASSERT_EQ(put(&a.list, "a", "12"), 0);
    ASSERT_EQ(put(&a.list, "a", "34"), 0);
    SSkipListIterator it{};
    // The iterator exposes the node itself, so the loop can overwrite its stored length. Which of
    // the two duplicates it is does not matter, as both hold 2 bytes.
    ASSERT_EQ(SSkipList_Find(&a.list, "a\0\0", &it), 0);
    struct Case {
        int32_t stored;
        uint32_t shown;
    };
    // The data size is 8, so 8 is the largest length passed through unchanged, while 9, a negative
    // and a huge value all show as 0.
    for (const Case c : {Case{-1, 0}, Case{9, 0}, Case{INT32_MAX, 0}, Case{8, 8}}) {
        SCOPED_TRACE(c.stored);
        it.pNode->dataLen = c.stored;
        std::vector<uint32_t> seen;
        // Captures nothing, so it converts to a plain function pointer, and the vector arrives
        // through pParam. Returning 0 rejects each entry, so the matcher is shown both duplicates
        // and both calls end in -2 with the list unchanged for the next case.
        auto record = [](void *pParam, const void *, uint32_t dataLen) {
            static_cast<std::vector<uint32_t> *>(pParam)->push_back(dataLen);
            return 0;
        };
        EXPECT_EQ(SSkipList_Update(&a.list, "a\0\0", "x", 1, record, &seen), -2);
        EXPECT_EQ(SSkipList_Remove(&a.list, "a\0\0", record, &seen), -2);
        std::sort(seen.begin(), seen.end());
        // Two calls each show two entries: the altered one and the intact one of length 2. Both
        // vectors are sorted because the visiting order is not under test.
        std::vector<uint32_t> expected{c.shown, c.shown, 2, 2};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
