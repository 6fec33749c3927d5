/*
 * Exercises a C hash table whose entries sit in three parallel areas (nodes, keys, records)
 * addressed by indexes from 1 to the table size. The tests go through its public calls, then check
 * return codes, captured log text and, where needed, the raw nodes and header. Negative results
 * are negated Linux errno values, while a positive 2 means that a walk has reached its end. Static
 * tables run on areas given by the caller and refuse inserts once past their threshold, whereas
 * dynamic tables grow and must be released. Several tests overwrite links, lengths or sizes in the
 * header directly, so those writes have to come after a successful init and before the call under
 * test.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "collection/hash_table.h"
#include "collection/hash_table_internal.hpp"
#include "collection_test_util.hpp"
#include "resident_memory.hpp"

namespace {

using pevtest::LogCapture;
using pevtest::orderOf;
using pevtest::StaticTable;

// Copies exactly len bytes, so a text key is stored without its terminator. That is why tests
// reading a key back pass an explicit length instead of treating it as a C string.
void *copyText(void *pDst, const void *pSrc, int32_t len) {
    return memcpy(pDst, pSrc, static_cast<size_t>(len));
}

// Has to run after init and before the first insert: entries placed under one hash function cannot
// be found under another.
void useTextKeys(SHashTable *pHtab) {
    SHash_SetHashFunction(pHtab, SHashFunc_String, SComparator_String, copyText, SPrinter_String);
}

std::string keyOf(int i) {
    return "key-" + std::to_string(i);
}

// Sizing: capacity plus a quarter plus 100, truncated to hundreds, then the next prime.
struct SizeCase { uint32_t capacity; uint32_t tableSize; uint32_t fullTableSize; };
// Worked example: 1500 + 375 + 100 = 1975, truncated to 1900, and the next prime is 1901. The
// third column is 85% of the table size, rounded down: 1901 * 0.85 = 1615.85 gives 1615.
// Capacities 24 and 25 still give 101 because 130 and 131 both truncate to 100.
const SizeCase kSizes[] = {
    {0, 101, 85}, {24, 101, 85}, {25, 101, 85}, {100, 211, 179}, {1024, 1301, 1105}, {1500, 1901, 1615},
    {2602, 3301, 2805},
    {8100, 10211, 8679},  // 10201 = 101 * 101 must not pass as prime
};

TEST(HashTableSizing, CapacityGivesPrimeTableSize) {
    for (const auto &c : kSizes) {
        EXPECT_EQ(pev::htab::tableSizeFor(c.capacity), c.tableSize) << c.capacity;
        StaticTable t;
        ASSERT_EQ(t.init(c.capacity, 4, 0), 0) << c.capacity;
        EXPECT_EQ(t.info().tableSize, c.tableSize);
        EXPECT_EQ(t.info().fullTableSize, c.fullTableSize);
    }
}

// A result of 0 means that no table size fits. For 3435973000 the sum is 3435973000 + 858993250 +
// 100 = 4294966350, truncated to 4294966300, so the prime must lie just above that. The upper
// bound is one below the 32-bit maximum because a table needs tableSize + 1 slots, and that count
// must fit as well.
TEST(HashTableSizing, StopsBeforeIndexesOverflow) {
    EXPECT_EQ(pev::htab::tableSizeFor(4294967279u), 0u);
    EXPECT_EQ(pev::htab::tableSizeFor(4294967295u), 0u);
    const uint32_t largest = pev::htab::tableSizeFor(3435973000u);
    EXPECT_GT(largest, 4294966300u);
    EXPECT_LE(largest, 0xFFFFFFFEu);
}

// The child-process-table shape and its boundaries.
struct InitCase {
    const char *name;
    uint32_t capacity;
    uint32_t maxTableSize;
    int32_t maxDataSize;
    int64_t nodeAreaSize;
    int64_t keyAreaSize;
    bool withData;
    int64_t dataAreaSize;
    int32_t result;
    const char *message;
};
// Capacity 1500 gives table size 1901, and one extra slot is needed because index 0 is never a
// valid entry, hence 1902. The smallest areas follow from it: 1902 * 40 = 76080 bytes of nodes,
// 1902 * 4 = 7608 of keys and 1902 * 16 = 30432 of records. The failing rows with a short area
// miss their bound by exactly one byte, or by one slot for the maximum table size.
const InitCase kInitCases[] = {
    {"process table", 1500, 1936, 0, 77440, 7744, false, 0, 0, nullptr},
    {"exact areas", 1500, 1902, 16, 76080, 7608, true, 30432, 0, nullptr},
    {"max table size equal", 1500, 1901, 0, 77440, 7744, false, 0, -22,
        "给定的哈希表最大长度太小, 大小为<1500>的哈希表的实际最大大小至少为<1902>! maxTableSize[1901]"},
    {"node area short", 1500, 1936, 0, 76079, 7744, false, 0, -22,
        "给定的哈希表空间太小, 大小为<1500>的哈希表至少需要大小为<76080>字节的表空间! maxTableSize[1936]"},
    {"key area short", 1500, 1936, 0, 77440, 7607, false, 0, -22, "给定的哈希表KEY空间太小! keyAreaSize[7607 : 7608]"},
    {"data area short", 1500, 1936, 16, 77440, 7744, true, 30431, -22,
        "给定的哈希表DATA空间太小! dataAreaSize[30431 : 30432]"},
    {"data area without size", 1500, 1936, 0, 77440, 7744, true, 30432, -22,
        "参数错误, 数据的最大长度值无效! maxDataSize[0]"},
    {"capacity beyond 32-bit indexes", 4294967295u, 4294967295u, 0, 77440, 7744, false, 0, -22,
        "参数错误, 哈希表容量过大! capacity[4294967295]"},
};

TEST(HashTableInit, ErrorTable) {
    // The buffers are larger than the sizes claimed in the cases, so a row that claims too little
    // tests the size check itself and not the real allocation.
    std::vector<char> nodes(80000);
    std::vector<char> keys(8000);
    std::vector<char> data(40000);
    for (const auto &c : kInitCases) {
        LogCapture log;
        SHashTable htab{};
        // A zeroed handle and header for each case keep one row's successful init from making the
        // next row look already initialised.
        SHashTableInfo header{};
        EXPECT_EQ(SHash_InitAndAttach(&htab, &header, c.capacity, c.maxTableSize, 4, c.maxDataSize,
                nodes.data(), c.nodeAreaSize, keys.data(), c.keyAreaSize,
                c.withData ? data.data() : nullptr, c.dataAreaSize), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(header.tableSize, 1901u) << c.name;
            EXPECT_EQ(SHash_IsInitialized(&htab), 1);
        } else {
            EXPECT_TRUE(log.has("SHash_InitAndAttach", c.message)) << c.name << "\n" << log.all();
            EXPECT_EQ(header.tableSize, 0u) << c.name << ": a refused header stays uninitialised";
            EXPECT_EQ(SHash_IsInitialized(&htab), 0);
        }
    }
}

// The refused second init must leave the first table in place, which the successful release
// afterwards shows. Release also resets the handle, so releasing again is an invalid argument and
// not a double free.
TEST(HashTableInit, DynamicInitRefusesAnInitialisedHandle) {
    SHashTable htab{};
    ASSERT_EQ(SHash_DynamicInit(&htab, 10, 8, 8), 0);
    LogCapture log;
    EXPECT_EQ(SHash_DynamicInit(&htab, 10, 8, 8), -17);
    EXPECT_TRUE(log.has("SHash_DynamicInit", "参数错误, 哈希表已初始化过, 不能再对其进行动态初始化!"));
    EXPECT_EQ(SHash_Release(&htab), 0);
    EXPECT_EQ(SHash_IsInitialized(&htab), 0);
    EXPECT_EQ(SHash_Release(&htab), -22);
}

TEST(HashTableInsert, StaticTableRefusesBeyondItsThreshold) {
    StaticTable t;
    ASSERT_EQ(t.init(0, 8, 0), 0);
    // The threshold is tested before an insert with "length greater than fullTableSize". With 85
    // as the limit, the 86th insert still sees length 85 and passes; the 87th sees 86 and is
    // refused.
    for (uint64_t k = 1; k <= 86; ++k) {
        ASSERT_EQ(SHash_Insert(&t.htab, &k, nullptr, 0), 0) << k;
    }
    LogCapture log;
    uint64_t k = 87;
    EXPECT_EQ(SHash_Insert(&t.htab, &k, nullptr, 0), -28);
    EXPECT_TRUE(log.has("_SHash_DoInsert", "静态哈希表已满! 使用率超过85%, 定义时需为容量定义至少预留 20% ~ 30% 的冗余! "
            "currentLength[86], tableSize[101], fullTableSize[85]")) << log.all();
    k = 1;
    EXPECT_EQ(SHash_Insert(&t.htab, &k, nullptr, 0), -28) << "fullness is checked before presence";
    EXPECT_EQ(SHash_Set(&t.htab, &k, nullptr, 0), 0) << "a set of a present key needs no room";
    EXPECT_EQ(SHash_GetLength(&t.htab), 86u);
}

// Separates three outcomes: an empty key is -61, a key longer than the maximum is -22 on insert,
// and the same long key is plainly not found (-2) on lookup, since it can never have been stored.
TEST(HashTableInsert, InvalidKeys) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 0), 0);
    useTextKeys(&t.htab);
    LogCapture log;
    EXPECT_EQ(SHash_Insert(&t.htab, "", nullptr, 0), -61);
    EXPECT_EQ(SHash_Insert(&t.htab, "abcde", nullptr, 0), -22);
    EXPECT_TRUE(log.has("_SHash_DoInsert", "关键字长度过大! keyLen[5], maxKeySize[4]"));
    EXPECT_EQ(SHash_Find(&t.htab, "abcde", nullptr, nullptr), -2);
    EXPECT_EQ(SHash_Insert(&t.htab, nullptr, nullptr, 0), -22);
    EXPECT_EQ(SHash_Insert(nullptr, "a", nullptr, 0), -22);

    // A caller's key length below 1 would store or match an entry that looks never used.
    for (int32_t keyLen : {0, -1}) {
        EXPECT_EQ(SHash_InsertWithHash(&t.htab, "a", keyLen, 0, nullptr, 0), -61);
        EXPECT_EQ(SHash_FindByHash(&t.htab, "a", keyLen, 0, nullptr, nullptr), -61);
        EXPECT_EQ(SHash_RemoveByHash(&t.htab, "a", keyLen, 0), -61);
        EXPECT_EQ(SHash_IsContainsHash(&t.htab, "a", keyLen, 0), 0);
    }
    EXPECT_EQ(SHash_GetLength(&t.htab), 0u);
    EXPECT_EQ(SHash_IsEmpty(&t.htab), 1);
}

// Keys of equal length and hash reach the key comparison: under the byte comparator a change of
// any byte of a key of any length up to 20 tells the keys apart; under the text comparator the
// bytes behind a NUL do not count, as with strncmp.
TEST(HashTableLookup, KeysOfEqualHashAreToldApartByTheirBytes) {
    for (bool isText : {false, true}) {
        StaticTable t;
        ASSERT_EQ(t.init(100, 24, 0), 0);
        if (isText) {
            SHash_SetHashFunction(&t.htab, nullptr, SComparator_String, nullptr, nullptr);
        }
        for (int32_t len = 1; len <= 20; ++len) {
            std::string key;
            for (int32_t i = 0; i < len; ++i) {
                key.push_back(static_cast<char>('a' + (i * 7 + len) % 26));
            }
            ASSERT_EQ(SHash_Clear(&t.htab), 0);
            ASSERT_EQ(SHash_InsertWithHash(&t.htab, key.data(), len, 7, nullptr, 0), 0);
            // The copy puts equal bytes at another address, so a match has to come from the
            // content and not from pointer identity.
            EXPECT_EQ(SHash_IsContainsHash(&t.htab, std::string(key).data(), len, 7), 1) << len;
            for (int32_t at = 0; at < len; ++at) {
                std::string other = key;
                // Flipping the lowest bit of a lowercase letter never yields a NUL, so the text
                // comparator also sees the difference at each position.
                other[static_cast<size_t>(at)] ^= 1;
                EXPECT_EQ(SHash_IsContainsHash(&t.htab, other.data(), len, 7), 0) << isText << " " << len << "/" << at;
            }
        }
        // The two arrays differ just at index 3, behind the NUL at index 2. The byte comparator
        // must report a miss, while the text comparator stops at the NUL and reports a match.
        const char stored[] = {'a', 'b', '\0', 'x', 'y', 'z', '1', '2', '3'};
        const char probe[] = {'a', 'b', '\0', 'q', 'y', 'z', '1', '2', '3'};
        ASSERT_EQ(SHash_Clear(&t.htab), 0);
        ASSERT_EQ(SHash_InsertWithHash(&t.htab, stored, sizeof(stored), 9, nullptr, 0), 0);
        EXPECT_EQ(SHash_IsContainsHash(&t.htab, probe, sizeof(probe), 9), isText ? 1 : 0);
    }
}

// A record slot is 8 bytes here. Shorter records get a NUL after their last byte and leave the
// rest of the slot untouched, while a record of exactly 8 bytes has no room for one.
TEST(HashTableRecords, LengthRuleAndTerminator) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 8), 0);
    const uint32_t key = 7;
    ASSERT_EQ(SHash_Insert(&t.htab, &key, "XXXXXXXX", 8), 0);
    SHashNode *pNode = nullptr;
    ASSERT_EQ(SHash_Get(&t.htab, &key, &pNode), 0);
    char *pSlot = static_cast<char *>(SHash_GetNodeValue(&t.htab, pNode));
    ASSERT_NE(pSlot, nullptr);
    // Marks the first byte of the neighbouring slot, so that a terminator written one byte too far
    // would show up.
    char *pNextSlot = pSlot + 8;
    *pNextSlot = 'Z';

    EXPECT_EQ(SHash_Update(&t.htab, &key, "abc", 3), 0);
    // The trailing X bytes come from the first insert: an update writes three bytes plus the
    // terminator and does not clear the slot.
    EXPECT_EQ(memcmp(pSlot, "abc\0XXXX", 8), 0);
    EXPECT_EQ(SHash_Update(&t.htab, &key, "ABCDEFGH", 8), 0);
    EXPECT_EQ(memcmp(pSlot, "ABCDEFGH", 8), 0);
    EXPECT_EQ(*pNextSlot, 'Z') << "a full-size record gets no terminator";

    void *pData = nullptr;
    int32_t dataLen = 0;
    ASSERT_EQ(SHash_Find(&t.htab, &key, &pData, &dataLen), 0);
    EXPECT_EQ(pData, pSlot);
    EXPECT_EQ(dataLen, 8);

    LogCapture log;
    const uint32_t other = 8;
    // The two lengths lie just outside the accepted range 0 to 8. None of the refused calls may
    // create the second key, which the length of 1 below confirms.
    for (int32_t bad : {-1, 9}) {
        EXPECT_EQ(SHash_Insert(&t.htab, &other, "abc", bad), -33);
        EXPECT_EQ(SHash_Update(&t.htab, &key, "abc", bad), -33);
        EXPECT_EQ(SHash_Set(&t.htab, &other, "abc", bad), -33);
    }
    EXPECT_TRUE(log.has("_SHash_DoInsert", "数据长度不合法! dataLen[9], maxDataSize[8]"));
    EXPECT_TRUE(log.has("_SHash_DoSet", "数据长度不合法! dataLen[-1], maxDataSize[8]"));
    EXPECT_EQ(SHash_IsContainsKey(&t.htab, &other), 0);
    EXPECT_EQ(SHash_GetLength(&t.htab), 1u);

    // The length passed along with a null record is ignored: 5 is given, yet 0 is stored.
    EXPECT_EQ(SHash_Update(&t.htab, &key, nullptr, 5), 0);
    ASSERT_EQ(SHash_Find(&t.htab, &key, &pData, &dataLen), 0);
    EXPECT_EQ(dataLen, 0) << "an update without data clears the record length";
}

// With a maximum record size of 0 the table has no record area. An insert that brings a record
// still succeeds and drops it, so the same calling code works with both kinds of table.
TEST(HashTableRecords, SetWithoutRecordArea) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 0), 0);
    const uint32_t key = 7;
    ASSERT_EQ(SHash_Insert(&t.htab, &key, "abc", 3), 0);
    // Both outputs start with values that the lookup must overwrite, so a call that left them
    // untouched would fail the checks.
    void *pData = &t;
    int32_t dataLen = 99;
    EXPECT_EQ(SHash_Find(&t.htab, &key, &pData, &dataLen), 0);
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(dataLen, 0);
}

// Follows one key through its states: absent, created by a set, updated with and without a flag,
// then removed. Update and remove on an absent key are logged errors, while lookups miss silently
// because a miss is an ordinary answer.
TEST(HashTableRecords, UpdateSetRemoveAndFlags) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 8), 0);
    LogCapture log;
    const uint32_t key = 3;
    EXPECT_EQ(SHash_Update(&t.htab, &key, "a", 1), -2);
    EXPECT_TRUE(log.has("_SHash_DoSet", "未找到关键字对应的节点!"));
    EXPECT_EQ(SHash_Remove(&t.htab, &key), -2);
    EXPECT_TRUE(log.has("_SHash_DoRemove", "未找到关键字对应的节点! idx[0]"));
    log.clear();
    EXPECT_EQ(SHash_Find(&t.htab, &key, nullptr, nullptr), -2);
    EXPECT_EQ(SHash_IsContainsKey(&t.htab, &key), 0);
    EXPECT_EQ(log.count(), 0u) << "a lookup miss is not logged";

    SHashNode *pNode = nullptr;
    // Set creates the entry when the key is absent and hands back its node. The pointer remains
    // usable below because a static table never moves its nodes.
    ASSERT_EQ(SHash_SetWithFlag(&t.htab, &key, "a", 1, 5, &pNode), 0);
    EXPECT_EQ(pNode->flag, 5);
    EXPECT_EQ(pNode->customFlag, 0);
    pNode->customFlag = 3;
    EXPECT_EQ(SHash_UpdateWithFlag(&t.htab, &key, "b", 1, 9), 0);
    EXPECT_EQ(pNode->flag, 9);
    EXPECT_EQ(SHash_Set(&t.htab, &key, "c", 1), 0);
    EXPECT_EQ(pNode->flag, 9) << "plain forms leave the flag";
    EXPECT_EQ(pNode->customFlag, 3) << "updates leave customFlag";
    EXPECT_EQ(SHash_GetLength(&t.htab), 1u);

    const uint32_t second = 4;
    ASSERT_EQ(SHash_InsertWithFlag(&t.htab, &second, nullptr, 0, 2), 0);
    // Insert, unlike set, refuses a key that is already present and returns -17.
    EXPECT_EQ(SHash_Insert(&t.htab, &second, nullptr, 0), -17);
    EXPECT_EQ(SHash_Remove(&t.htab, &key), 0);
    EXPECT_EQ(SHash_IsContainsKey(&t.htab, &key), 0);
    EXPECT_EQ(SHash_IsContainsKey(&t.htab, &second), 1);
    EXPECT_EQ(SHash_GetLength(&t.htab), 1u);
}

// Two keys forced onto one home slot through the hashed forms.
class HashCollision : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(t.init(0, 8, 8), 0);
        ts = t.info().tableSize;
        home = kHash % ts + 1;
    }
    uint32_t hashOf(int n) const { return kHash + static_cast<uint32_t>(n) * ts; }
    // Stores the key's own 8 bytes as its record and passes the hash explicitly, which bypasses
    // the table's hash function.
    int32_t put(uint64_t key, int n) { return SHash_InsertWithHash(&t.htab, &key, 8, hashOf(n), &key, 8); }
    // Returns 0 when the key is absent, which cannot be mistaken for a position because valid node
    // indexes start at 1.
    uint32_t where(uint64_t key, int n) {
        SHashNode *pNode = nullptr;
        return SHash_GetByHash(&t.htab, &key, 8, hashOf(n), &pNode) == 0 ? pNode->index : 0;
    }
    // Predicts the first slot tried after a taken one. The step lies between 1 and ts - 2, and the
    // probe moves downwards and wraps into 1..ts, never reaching 0. For size 101, home 6 and hash
    // 106 the step is 106 % 99 + 1 = 8, so the slot is 6 - 8 + 101 = 99.
    uint32_t probeFrom(uint32_t at, int n) const {
        const uint32_t step = hashOf(n) % (ts - 2) + 1;
        return step < at ? at - step : at - step + ts;
    }
    SHashNode &node(uint32_t idx) { return t.htab.pNodeArea[idx]; }

    static constexpr uint32_t kHash = 5;
    StaticTable t;
    uint32_t ts = 0;
    uint32_t home = 0;
};

TEST_F(HashCollision, SecondKeyIsChainedAndSurvivesRemovalOfTheFirst) {
    ASSERT_EQ(put(1, 0), 0);
    ASSERT_EQ(put(2, 1), 0);
    EXPECT_EQ(where(1, 0), home);
    const uint32_t placed = where(2, 1);
    EXPECT_EQ(placed, probeFrom(home, 1));
    // The home node holds the head of the chain for keys that hash to it but are stored elsewhere.
    EXPECT_EQ(node(home).chainHead, placed);

    const uint64_t first = 1;
    ASSERT_EQ(SHash_RemoveByHash(&t.htab, &first, 8, hashOf(0)), 0);
    EXPECT_EQ(node(home).keyLen, -1);
    EXPECT_EQ(node(home).chainHead, placed) << "a removed home keeps its chain";
    EXPECT_EQ(where(2, 1), placed);
    // The home node is free at this point, but the chain must still be searched before it is
    // reused. Otherwise the same key would end up in the table twice.
    EXPECT_EQ(put(2, 1), -17);

    ASSERT_EQ(put(3, 2), 0);
    EXPECT_EQ(where(3, 2), home) << "a third key with that home reuses the removed home node";
    EXPECT_EQ(where(2, 1), placed);
}

// Colliding keys are linked in at the head of the chain, so the removals below cover unlinking
// from the middle, the front and the end in turn. The front case has to rewrite the home node's
// chainHead, the others a neighbour's chainNext.
TEST_F(HashCollision, ChainUnlinksFromFrontMiddleAndEnd) {
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(put(static_cast<uint64_t>(n + 1), n), 0);
    }
    // Chain order is newest first: 5 4 3 2 behind home (1).
    const uint64_t middle = 3;
    ASSERT_EQ(SHash_RemoveByHash(&t.htab, &middle, 8, hashOf(2)), 0);
    const uint64_t front = 5;
    ASSERT_EQ(SHash_RemoveByHash(&t.htab, &front, 8, hashOf(4)), 0);
    const uint64_t end = 2;
    ASSERT_EQ(SHash_RemoveByHash(&t.htab, &end, 8, hashOf(1)), 0);
    EXPECT_NE(where(1, 0), 0u);
    EXPECT_NE(where(4, 3), 0u);
    EXPECT_EQ(where(3, 2), 0u);
    // After the removals key 4 alone is left in the chain, so the home points straight at it and
    // its own chainNext is 0.
    EXPECT_EQ(node(home).chainHead, where(4, 3));
    EXPECT_EQ(node(where(4, 3)).chainNext, 0u);
    EXPECT_EQ(SHash_GetLength(&t.htab), 2u);
}

// The order of entries is kept by a doubly linked list through the nodes, separate from the
// collision chains. Starting from a, c, d, the inserts place e after d, f after a, and g at the
// end because a null anchor means append.
TEST(HashTableOrder, IterationAndInsertAfter) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 8, 0), 0);
    useTextKeys(&t.htab);
    SHashNode *pNode = nullptr;
    EXPECT_EQ(SHash_Iterate(&t.htab, &pNode, nullptr, nullptr), 2);
    EXPECT_EQ(SHash_GetFirstNode(&t.htab, &pNode, nullptr, nullptr), 2);
    EXPECT_EQ(SHash_GetLastNode(&t.htab, &pNode, nullptr, nullptr), 2);

    for (const char *k : {"a", "b", "c", "d"}) {
        ASSERT_EQ(SHash_Insert(&t.htab, k, nullptr, 0), 0);
    }
    ASSERT_EQ(SHash_Remove(&t.htab, "b"), 0);
    EXPECT_EQ(orderOf(&t.htab), (std::vector<std::string>{"a", "c", "d"}));

    SHashNode *pLast = nullptr;
    void *pKey = nullptr;
    ASSERT_EQ(SHash_GetLastNode(&t.htab, &pLast, &pKey, nullptr), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(pKey), 1), "d");
    SHashNode *pNew = nullptr;
    ASSERT_EQ(SHash_InsertAfter(&t.htab, pLast, "e", nullptr, 0, &pNew), 0);
    // Inserting after the last entry must also move the header's last index, or later appends
    // would attach to the wrong node.
    EXPECT_EQ(t.info().last, pNew->index);

    SHashNode *pFirst = nullptr;
    ASSERT_EQ(SHash_GetFirstNode(&t.htab, &pFirst, &pKey, nullptr), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(pKey), 1), "a");
    ASSERT_EQ(SHash_InsertAfterWithFlag(&t.htab, pFirst, "f", nullptr, 0, 4, &pNew), 0);
    EXPECT_EQ(pNew->flag, 4);
    ASSERT_EQ(SHash_InsertAfter(&t.htab, nullptr, "g", nullptr, 0, nullptr), 0);
    EXPECT_EQ(orderOf(&t.htab), (std::vector<std::string>{"a", "f", "c", "d", "e", "g"}));
    // Removing the first and then the last entry covers the two cases in which the header's head
    // and last must move to a neighbour.
    ASSERT_EQ(SHash_Remove(&t.htab, "a"), 0);
    ASSERT_EQ(SHash_Remove(&t.htab, "g"), 0);
    EXPECT_EQ(orderOf(&t.htab), (std::vector<std::string>{"f", "c", "d", "e"}));

    LogCapture log;
    // A node on the stack has a plausible key length but lies outside the table's node area, so an
    // anchor cannot be accepted on its contents alone.
    SHashNode foreign{};
    foreign.keyLen = 1;
    EXPECT_EQ(SHash_InsertAfter(&t.htab, &foreign, "h", nullptr, 0, nullptr), -22);
    // The index of a removed node stays readable, which lets the test name the slot of the removed
    // "a". Its key length of -1 is what disqualifies it as an anchor.
    SHashNode *pRemoved = &t.htab.pNodeArea[pFirst->index];
    EXPECT_EQ(SHash_InsertAfter(&t.htab, pRemoved, "h", nullptr, 0, nullptr), -22) << "anchor no longer in use";
    EXPECT_EQ(SHash_IsContainsKey(&t.htab, "h"), 0);
}

// Valid indexes run from 1 to tableSize inclusive, so 0 and tableSize + 1 are the nearest refused
// values. An index within range whose node is free gives -2 instead of -22.
TEST(HashTableOrder, NodeAccessAndCorruptLinks) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 4), 0);
    const uint32_t k1 = 1;
    const uint32_t k2 = 2;
    ASSERT_EQ(SHash_Insert(&t.htab, &k1, "one", 3), 0);
    ASSERT_EQ(SHash_Insert(&t.htab, &k2, "two", 3), 0);
    const uint32_t ts = t.info().tableSize;

    LogCapture log;
    SHashNode *pNode = nullptr;
    EXPECT_EQ(SHash_GetByIndex(&t.htab, 0, &pNode), -22);
    EXPECT_TRUE(log.has("SHash_GetByIndex", "无效的参数, 下标越界! index[0], htab tableSize[" + std::to_string(ts) + "]"));
    EXPECT_EQ(SHash_GetByIndex(&t.htab, ts + 1, &pNode), -22);
    ASSERT_EQ(SHash_Get(&t.htab, &k1, &pNode), 0);
    const uint32_t idx1 = pNode->index;
    EXPECT_EQ(*static_cast<uint32_t *>(SHash_GetNodeKey(&t.htab, pNode)), k1);
    EXPECT_STREQ(static_cast<char *>(SHash_GetNodeValue(&t.htab, pNode)), "one");
    ASSERT_EQ(SHash_Remove(&t.htab, &k1), 0);
    EXPECT_EQ(SHash_GetByIndex(&t.htab, idx1, &pNode), -2);

    log.clear();
    EXPECT_EQ(SHash_GetNodeKey(&t.htab, nullptr), nullptr);
    EXPECT_TRUE(log.has("SHash_GetNodeKey", "参数错误! 无效的哈希节点, 节点指针为空或节点无有效数据. pNode [IS-NULL]"));
    EXPECT_EQ(SHash_GetNodeValue(&t.htab, &t.htab.pNodeArea[idx1]), nullptr);
    EXPECT_TRUE(log.has("SHash_GetNodeValue", "参数错误! 无效的哈希节点, 节点指针为空或节点无有效数据. pNode [NOT-NULL]"));
    // The zeroed handle is non-null but not initialised. The log text tells this case from a null
    // handle by the marker at its end.
    SHashTable blank{};
    EXPECT_EQ(SHash_GetNodeKey(&blank, pNode), nullptr);
    EXPECT_TRUE(log.has("SHash_GetNodeKey", "参数错误! 哈希表指针为空, 或未正确初始化. pHtab[NOT-NULL]"));
    EXPECT_EQ(SHash_GetNodeKey(nullptr, pNode), nullptr);
    EXPECT_TRUE(log.has("SHash_GetNodeKey", "参数错误! 哈希表指针为空, 或未正确初始化. pHtab[IS-NULL]"));

    // A link beyond the table (a corrupt shared segment) stops the walk instead of reading past it.
    ASSERT_EQ(SHash_GetFirstNode(&t.htab, &pNode, nullptr, nullptr), 0);
    pNode->next = ts + 7;
    EXPECT_EQ(SHash_Iterate(&t.htab, &pNode, nullptr, nullptr), -22);
    EXPECT_TRUE(log.has("SHash_Iterate", "无效的哈希节点下标! index[" + std::to_string(ts + 7) + "], pHtabInfo->head["
            + std::to_string(t.info().head) + "], tableSize[" + std::to_string(ts) + "]"));
    // An index within range that leads to a free node is logged, but it ends the walk with 2 and
    // not with an error. The write also relies on the failed call above having left the cursor on
    // the same node.
    pNode->next = idx1;  // the removed node
    EXPECT_EQ(SHash_Iterate(&t.htab, &pNode, nullptr, nullptr), 2);
    EXPECT_TRUE(log.has("SHash_Iterate", "哈希节点无效, 需检查哈希表或参数是否出现混乱! idx[" + std::to_string(idx1)
            + "], node.index[" + std::to_string(idx1) + "], node.keyLen[-1]"));
    t.htab.pHtabInfo->last = ts + 1;
    EXPECT_EQ(SHash_GetLastNode(&t.htab, &pNode, nullptr, nullptr), -22);
    EXPECT_TRUE(log.has("SHash_GetLastNode", "无效的哈希表末尾节点下标! pHtabInfo->last[" + std::to_string(ts + 1)
            + "], tableSize[" + std::to_string(ts) + "]"));
}

// Resetting the custom flag touches all five entries but not their ordinary flags, which keep the
// values 1 to 5 given at insert.
TEST(HashTableOrder, ForeachAndCustomFlags) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 0), 0);
    for (uint32_t k = 1; k <= 5; ++k) {
        ASSERT_EQ(SHash_InsertWithFlag(&t.htab, &k, nullptr, 0, static_cast<int32_t>(k)), 0);
    }
    ASSERT_EQ(SHash_ResetAllCustomFlag(&t.htab, 7), 0);
    std::vector<uint32_t> seen;
    // The callback has no captures so that it converts to a plain function pointer, and its state
    // travels through pParam. A non-zero return stops the walk and becomes the result of the whole
    // call, so just three of the five keys are seen.
    auto collect = [](void *pKey, void *pData, void *pParam) -> int32_t {
        EXPECT_EQ(pData, nullptr);
        auto *pSeen = static_cast<std::vector<uint32_t> *>(pParam);
        pSeen->push_back(*static_cast<uint32_t *>(pKey));
        return pSeen->size() == 3 ? -5 : 0;
    };
    EXPECT_EQ(SHash_Foreach(&t.htab, collect, &seen), -5);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    for (uint32_t k = 1; k <= 5; ++k) {
        SHashNode *pNode = nullptr;
        ASSERT_EQ(SHash_Get(&t.htab, &k, &pNode), 0);
        EXPECT_EQ(pNode->customFlag, 7);
        EXPECT_EQ(pNode->flag, static_cast<int32_t>(k));
    }
    ASSERT_EQ(SHash_Clear(&t.htab), 0);
    EXPECT_EQ(SHash_IsEmpty(&t.htab), 1);
    SHashNode *pNode = nullptr;
    EXPECT_EQ(SHash_Iterate(&t.htab, &pNode, nullptr, nullptr), 2);
    const uint32_t k = 1;
    EXPECT_EQ(SHash_IsContainsKey(&t.htab, &k), 0);
}

TEST(HashTableAttach, ErrorTable) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 0), 0);
    SHashTable dyn{};
    ASSERT_EQ(SHash_DynamicInit(&dyn, 10, 4, 0), 0);
    SHashTableInfo blank{};
    // Works on a copy of the header, so the inconsistent threshold does not disturb the valid
    // table used by the other cases.
    SHashTableInfo skewed = t.info();
    skewed.fullTableSize = skewed.tableSize;

    struct AttachCase { const char *name; SHashTableInfo *pInfo; bool handleInUse; int32_t result; const char *message; };
    // The row with a handle in use passes a valid header, so -17 can come from nothing but the
    // state of the handle.
    const AttachCase cases[] = {
        {"uninitialised header", &blank, false, -22, "参数错误, 目标哈希表尚未初始化! tableSize[0]"},
        {"dynamic header", dyn.pHtabInfo, false, -22, "目标哈希表是动态分配的, 不支持对其进行Attach操作!"},
        {"handle in use", t.htab.pHtabInfo, true, -17, "参数错误, 哈希表已初始化过, 在将其释放以前不能移作他用!"},
        {"inconsistent header", &skewed, false, -22, nullptr},
        {"good", t.htab.pHtabInfo, false, 0, nullptr},
    };
    for (const auto &c : cases) {
        LogCapture log;
        SHashTable other{};
        if (c.handleInUse) {
            ASSERT_EQ(SHash_DynamicInit(&other, 1, 4, 0), 0);
        }
        EXPECT_EQ(SHash_Attach(&other, c.pInfo, t.nodes.data(), t.keys.data(), nullptr), c.result) << c.name;
        if (c.message) {
            EXPECT_TRUE(log.has("SHash_Attach", c.message)) << c.name << "\n" << log.all();
        }
        // The handle in this case still owns its dynamic table after the refused attach, so it has
        // to be released here.
        if (c.handleInUse) {
            SHash_Release(&other);
        }
    }
    SHash_Release(&dyn);
}

// A shared segment another process corrupted: links out of range are refused before anything
// is written through them, and a stored record length never reaches past its slot.
struct CorruptLinkCase { const char *name; uint32_t key; bool isNext; uint32_t offset; };
// The offsets are added to the table size, which is 101 for capacity 10. An offset of 1 gives 102,
// the first index past the last valid node, and 3000 gives an index far beyond the area.
const CorruptLinkCase kCorruptLinks[] = {
    {"first entry's next", 1, true, 9},
    {"middle entry's prev", 2, false, 50},
    {"middle entry's next", 2, true, 1},
    {"last entry's prev", 3, false, 3000},
};

TEST(HashTableCorruptSegment, RemoveRefusesLinksOutOfRange) {
    for (const auto &c : kCorruptLinks) {
        StaticTable t;
        ASSERT_EQ(t.init(10, 4, 8), 0);
        for (uint32_t k = 1; k <= 3; ++k) {
            ASSERT_EQ(SHash_Insert(&t.htab, &k, "rec", 3), 0);
        }
        SHashNode *pNode = nullptr;
        ASSERT_EQ(SHash_Get(&t.htab, &c.key, &pNode), 0);
        (c.isNext ? pNode->next : pNode->prev) = t.info().tableSize + c.offset;
        // Snapshots the nodes and the header after the link is damaged, so the byte comparisons
        // below prove that the refused removal changed nothing. This requires both neighbours to
        // be checked before the first write, as a half-done unlink would break the list further.
        const std::vector<SHashNode> before = t.nodes;
        const SHashTableInfo infoBefore = t.info();

        LogCapture log;
        EXPECT_EQ(SHash_Remove(&t.htab, &c.key), -22) << c.name;
        EXPECT_EQ(memcmp(before.data(), t.nodes.data(), before.size() * sizeof(SHashNode)), 0) << c.name;
        EXPECT_EQ(memcmp(&infoBefore, &t.info(), sizeof(infoBefore)), 0) << c.name;
        EXPECT_NE(log.all().find("无效的哈希节点下标!"), std::string::npos) << c.name;
    }
}

TEST(HashTableCorruptSegment, InsertRefusesALastLinkOutOfRange) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 8), 0);
    const uint32_t k1 = 1;
    const uint32_t k2 = 2;
    ASSERT_EQ(SHash_Insert(&t.htab, &k1, "rec", 3), 0);
    // Appending writes the new index into the node named by last, here 106 in a table of 101, so
    // the link has to be checked before that write.
    t.htab.pHtabInfo->last = t.info().tableSize + 5;
    EXPECT_EQ(SHash_Insert(&t.htab, &k2, "rec", 3), -22);
    EXPECT_EQ(SHash_GetLength(&t.htab), 1u);
}

// Another process shrank the shared header's table size after this handle attached: the probe
// for a free node has no step to take and the insert is refused instead of dividing by zero.
TEST(HashTableCorruptSegment, InsertIntoAShrunkenTableIsRefused) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 8), 0);
    // With a table size of 2 the step formula would compute hash % 0. Marking nodes 1 and 2 as in
    // use means the key finds its home taken whichever way it hashes, so a probe is needed. The
    // threshold is still 85 and the length 0, so the -28 does not come from the fullness check.
    t.htab.pHtabInfo->tableSize = 2;
    t.nodes[1].keyLen = 4;
    t.nodes[2].keyLen = 4;
    const uint32_t k = 1;
    EXPECT_EQ(SHash_Insert(&t.htab, &k, "rec", 3), -28);
}

TEST(HashTableCorruptSegment, AttachChecksTheRecordArea) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 8), 0);
    // Needs one slot more than the table size: (101 + 1) * 8 = 816 bytes. A header claiming 815 is
    // refused and one claiming 816 is accepted.
    const int64_t need = (static_cast<int64_t>(t.info().tableSize) + 1) * 8;
    for (int64_t dataAreaSize : {need - 1, need}) {
        SHashTableInfo header = t.info();
        header.dataAreaSize = dataAreaSize;
        SHashTable other{};
        EXPECT_EQ(SHash_Attach(&other, &header, t.nodes.data(), t.keys.data(), t.data.data()),
                dataAreaSize < need ? -22 : 0) << dataAreaSize;
    }
}

TEST(HashTableCorruptSegment, StoredLengthIsClampedToTheSlot) {
    StaticTable t;
    ASSERT_EQ(t.init(10, 4, 8), 0);
    const uint32_t k = 1;
    ASSERT_EQ(SHash_Insert(&t.htab, &k, "rec", 3), 0);
    SHashNode *pNode = nullptr;
    ASSERT_EQ(SHash_Get(&t.htab, &k, &pNode), 0);
    // Lengths above the 8-byte slot come back as 8 and negative ones as 0. The lookup itself still
    // succeeds.
    struct { int32_t stored; int32_t handedOut; } cases[] = {{8, 8}, {9, 8}, {1 << 30, 8}, {-4, 0}};
    for (const auto &c : cases) {
        pNode->dataLen = c.stored;
        void *pData = nullptr;
        int32_t dataLen = -1;
        EXPECT_EQ(SHash_Find(&t.htab, &k, &pData, &dataLen), 0);
        EXPECT_EQ(dataLen, c.handedOut) << c.stored;
    }
}

// Growth asks for twice the current table size as its new capacity: 2 * 1301 = 2602, which the
// sizing rule turns into 3301. It happens on the 1107th insert, the first one to see a length
// (1106) above the threshold of 1105.
TEST(HashTableGrowth, DoublesKeepingOrderRecordsAndFlags) {
    SHashTable htab{};
    ASSERT_EQ(SHash_DynamicInit(&htab, 1024, 16, 16), 0);
    useTextKeys(&htab);
    EXPECT_EQ(htab.pHtabInfo->tableSize, 1301u);
    std::vector<std::string> expected;
    for (int i = 0; i < 1106; ++i) {
        const std::string k = keyOf(i);
        ASSERT_EQ(SHash_InsertWithFlag(&htab, k.c_str(), k.c_str(), static_cast<int32_t>(k.size()), i), 0);
        expected.push_back(k);
    }
    EXPECT_EQ(htab.pHtabInfo->tableSize, 1301u);
    // Sets the custom flags just before the insert that grows the table, so the checks below show
    // that they are carried over along with the ordinary flags.
    ASSERT_EQ(SHash_ResetAllCustomFlag(&htab, 7), 0);
    ASSERT_EQ(SHash_Insert(&htab, "last", "x", 1), 0);
    expected.emplace_back("last");
    EXPECT_EQ(htab.pHtabInfo->tableSize, 3301u);
    EXPECT_EQ(htab.pHtabInfo->isDynamic, 1);
    EXPECT_EQ(SHash_GetLength(&htab), 1107u);
    EXPECT_EQ(orderOf(&htab), expected);
    for (int i = 0; i < 1106; ++i) {
        const std::string k = keyOf(i);
        SHashNode *pNode = nullptr;
        ASSERT_EQ(SHash_Get(&htab, k.c_str(), &pNode), 0) << k;
        EXPECT_EQ(pNode->flag, i);
        EXPECT_EQ(pNode->customFlag, 7);
        EXPECT_EQ(std::string(static_cast<char *>(SHash_GetNodeValue(&htab, pNode)), static_cast<size_t>(pNode->dataLen)), k);
    }
    EXPECT_EQ(SHash_Release(&htab), 0);
}

// The 87th entry triggers growth from 101 to 307 slots (2 * 101 = 202, plus 50 and 100, truncated
// to 300). The anchor pointer refers to the old node area, so its entry has to be located again in
// the new one. After this call pAnchor must not be used.
TEST(HashTableGrowth, InsertAfterFindsItsAnchorInTheGrownTable) {
    SHashTable htab{};
    ASSERT_EQ(SHash_DynamicInit(&htab, 0, 16, 0), 0);
    useTextKeys(&htab);
    std::vector<std::string> expected;
    for (int i = 0; i < 86; ++i) {
        ASSERT_EQ(SHash_Insert(&htab, keyOf(i).c_str(), nullptr, 0), 0);
        expected.push_back(keyOf(i));
    }
    SHashNode *pAnchor = nullptr;
    ASSERT_EQ(SHash_Get(&htab, keyOf(10).c_str(), &pAnchor), 0);
    SHashNode *pNew = nullptr;
    ASSERT_EQ(SHash_InsertAfter(&htab, pAnchor, "new", nullptr, 0, &pNew), 0);
    EXPECT_EQ(htab.pHtabInfo->tableSize, 307u);
    // The anchor "key-10" is at position 10 of the zero-based list, so the new key belongs at
    // position 11, right before "key-11".
    expected.insert(expected.begin() + 11, "new");
    EXPECT_EQ(orderOf(&htab), expected);
    EXPECT_EQ(std::string(static_cast<char *>(SHash_GetNodeKey(&htab, pNew)), 3), "new");
    SHashNode *pNext = pNew;
    void *pKey = nullptr;
    ASSERT_EQ(SHash_Iterate(&htab, &pNext, &pKey, nullptr), 0);
    EXPECT_EQ(std::string(static_cast<char *>(pKey), 6), keyOf(11));
    SHash_Release(&htab);
}

// Text keys and records of every entry, looked up one by one.
void expectEntries(SHashTable *pHtab, const std::vector<std::string> &keys, const char *pRecordPrefix) {
    for (const std::string &k : keys) {
        void *pData = nullptr;
        int32_t dataLen = 0;
        ASSERT_EQ(SHash_Find(pHtab, k.c_str(), &pData, &dataLen), 0) << k;
        EXPECT_STREQ(static_cast<char *>(pData), (pRecordPrefix + k).c_str());
    }
}

// Small tables live on the heap, large ones in mappings of whole huge pages: growth from one to
// the other carries every entry, its record and its place in the order.
TEST(HashTableGrowth, FromHeapAreasIntoMappedOnes) {
    SHashTable htab{};
    ASSERT_EQ(SHash_DynamicInit(&htab, 0, 256, 1024), 0);
    useTextKeys(&htab);
    std::vector<std::string> keys;
    // By the sizing rule the table passes through 101, 307, 809, 2111 and 5303 slots and then
    // grows once more, because 5000 entries exceed 85% of 5303. Entries are thus moved several
    // times, not just once.
    for (int i = 0; i < 5000; ++i) {
        keys.push_back(keyOf(i));
        const std::string record = "r-" + keys.back();
        ASSERT_EQ(SHash_Insert(&htab, keys.back().c_str(), record.c_str(), static_cast<int32_t>(record.size())), 0);
    }
    EXPECT_GT(htab.pHtabInfo->tableSize, 5000u);
    EXPECT_EQ(orderOf(&htab), keys);
    expectEntries(&htab, keys, "r-");
    EXPECT_EQ(SHash_Release(&htab), 0);
}

// A released large table's memory goes back to the system at once: a process that built its
// tables once must not carry them. The next table of the same size starts empty: every node is
// free, records read as what the new table stored.
TEST(HashTableRelease, LargeTableMemoryGoesBackAndTheNextTableStartsEmpty) {
    constexpr uint32_t kCapacity = 4321;
    SHashTable first{};
    // Capacity 4321 gives 4321 + 1080 + 100 = 5501 slots with a threshold of 4675. The 3000
    // inserts therefore never cause growth, and the areas stay where they were first mapped.
    ASSERT_EQ(SHash_DynamicInit(&first, kCapacity, 200, 900), 0);
    useTextKeys(&first);
    std::vector<std::string> oldKeys;
    const std::string longRecord(800, 'o');
    for (int i = 0; i < 3000; ++i) {
        oldKeys.push_back("old-" + std::to_string(i));
        ASSERT_EQ(SHash_InsertWithFlag(&first, oldKeys.back().c_str(), longRecord.c_str(), 800, 9), 0);
    }
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // mincore accepts only page-aligned addresses, so the node area's address is rounded down. It
    // has to be computed before the release, while the handle still points at the area.
    void *pOldPage = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(first.pNodeArea) / page * page);
    const uint32_t tableSize = first.pHtabInfo->tableSize;
    unsigned char isResident = 0;
    ASSERT_EQ(mincore(pOldPage, page, &isResident), 0) << "the table's first page is mapped while it lives";
    ASSERT_EQ(SHash_Release(&first), 0);
    // Clears errno so that the ENOMEM below must come from this mincore call, which reports an
    // unmapped range that way. The probe also has to run before the second table is built, as a
    // new mapping could take the same address.
    errno = 0;
    EXPECT_EQ(mincore(pOldPage, page, &isResident), -1) << "the released table's first page is still mapped";
    EXPECT_EQ(errno, ENOMEM);

    SHashTable second{};
    ASSERT_EQ(SHash_DynamicInit(&second, kCapacity, 200, 900), 0);
    useTextKeys(&second);
    ASSERT_EQ(second.pHtabInfo->tableSize, tableSize);
    EXPECT_EQ(SHash_GetLength(&second), 0u);
    // Visits each slot directly, because an empty list and a length of 0 would not reveal nodes
    // still filled from the first table.
    for (uint32_t idx = 1; idx <= tableSize; ++idx) {
        SHashNode *pNode = nullptr;
        ASSERT_EQ(SHash_GetByIndex(&second, idx, &pNode), -ENOENT) << idx;
    }
    for (const std::string &k : oldKeys) {
        ASSERT_EQ(SHash_IsContainsKey(&second, k.c_str()), 0) << k;
    }
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) {
        keys.push_back(keyOf(i));
        const std::string record = "n-" + keys.back();
        ASSERT_EQ(SHash_Insert(&second, keys.back().c_str(), record.c_str(), static_cast<int32_t>(record.size())), 0);
    }
    EXPECT_EQ(orderOf(&second), keys);
    expectEntries(&second, keys, "n-");
    SHashNode *pNode = nullptr;
    ASSERT_EQ(SHash_Get(&second, keys[0].c_str(), &pNode), 0);
    // The first table stored its entries with flag 9, so a leftover flag would be visible here.
    EXPECT_EQ(pNode->flag, 0);
    EXPECT_EQ(SHash_Release(&second), 0);
}

// A large table just built holds no resident page: a load that builds the configuration table
// and at once replaces it by one sized for its file must not fault the first one in.
TEST(HashTableRelease, LargeEmptyTableIsNotResident) {
    SHashTable htab{};
    ASSERT_EQ(SHash_DynamicInit(&htab, 20000, 256, 1024), 0);
    // A reference to the live header, used for the area sizes before the release. Nothing is
    // inserted or looked up first, since touching the areas could bring pages in.
    const SHashTableInfo &info = *htab.pHtabInfo;
    EXPECT_EQ(pevtest::residentBytes(htab.pNodeArea, info.nodeAreaSize), 0);
    EXPECT_EQ(pevtest::residentBytes(htab.pKeyArea, info.keyAreaSize), 0);
    EXPECT_EQ(pevtest::residentBytes(htab.pDataArea, info.dataAreaSize), 0);
    EXPECT_EQ(SHash_Release(&htab), 0);
}

// Threads building and releasing large tables at once never get the same memory: each finds
// exactly its own entries every time.
TEST(HashTableReuse, ThreadsNeverShareReleasedMemory) {
    constexpr int kThreads = 4;
    // Sized before the threads start and indexed by thread number, so the threads write to
    // separate elements and need no lock. The totals are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 6; ++round) {
                SHashTable htab{};
                if (SHash_DynamicInit(&htab, 2000, 128, 512) != 0) {
                    ++failures[t];
                    return;
                }
                useTextKeys(&htab);
                // Thread and round are part of each key and record, so an entry from another
                // table, or from an earlier round, cannot pass for one of this table's own.
                const std::string prefix = std::to_string(t) + "-" + std::to_string(round) + "-";
                for (int i = 0; i < 1500; ++i) {
                    const std::string k = prefix + std::to_string(i);
                    // The stored length includes the NUL, which lets the record be compared as a C
                    // string below. A failed call adds 1 to the thread's count.
                    failures[t] += SHash_Insert(&htab, k.c_str(), k.c_str(), static_cast<int32_t>(k.size() + 1)) != 0;
                }
                for (int i = 0; i < 1500; ++i) {
                    const std::string k = prefix + std::to_string(i);
                    void *pData = nullptr;
                    // The order of the two conditions matters: pData is still null when the lookup
                    // fails, and the short circuit keeps it from being read.
                    failures[t] += SHash_Find(&htab, k.c_str(), &pData, nullptr) != 0 || k != static_cast<char *>(pData);
                }
                failures[t] += SHash_GetLength(&htab) != 1500u;
                SHash_Release(&htab);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
    }
}

// Growth that would need node indexes beyond 32 bits reports the table full instead of wrapping.
TEST(HashTableGrowth, RefusesToGrowPastIndexRange) {
    SHashTable htab{};
    ASSERT_EQ(SHash_DynamicInit(&htab, 0, 8, 0), 0);
    uint64_t k = 1;
    ASSERT_EQ(SHash_Insert(&htab, &k, nullptr, 0), 0);
    // Keeps the real header, because the faked sizes no longer describe the allocated areas. It
    // has to be restored before the lookup and the release at the end.
    SHashTableInfo saved = *htab.pHtabInfo;
    // Doubling 3000000000 exceeds 32 bits, so the request is capped at 4294967279, for which the
    // sizing function returns 0. A threshold of 0 makes the single stored entry enough to trigger
    // growth on the next insert.
    htab.pHtabInfo->tableSize = 3000000000u;
    htab.pHtabInfo->fullTableSize = 0;
    LogCapture log;
    k = 2;
    EXPECT_EQ(SHash_Insert(&htab, &k, nullptr, 0), -28);
    EXPECT_TRUE(log.has("_SHash_ExpandDynamicTable", "重新初始化动态哈希表失败! ret[-28], initSize[4294967279]"))
            << log.all();
    EXPECT_TRUE(log.has("_SHash_DoInsert", "扩充动态哈希表的容量失败! currentLength[1], tableSize[3000000000], fullTableSize[0]"));
    // A dynamic table's header lives inside the handle itself, so after a failed growth the
    // pointer must refer to this handle's own member and not to a temporary copy.
    EXPECT_EQ(htab.pHtabInfo, &htab.htabInfo) << "the kept handle is put back";
    *htab.pHtabInfo = saved;
    k = 1;
    EXPECT_EQ(SHash_IsContainsKey(&htab, &k), 1);
    EXPECT_EQ(SHash_Release(&htab), 0);
}

}  // namespace
