// Random operations on the table checked step by step against a model: a std::unordered_map
// for the contents and a list for the insertion order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "collection/hash_table.h"
#include "collection_test_util.hpp"

namespace {

// Copies exactly len bytes and adds no terminator, so readers of a record must go by its stored
// length.
void *copyText(void *pDst, const void *pSrc, int32_t len) {
    return memcpy(pDst, pSrc, static_cast<size_t>(len));
}

// Keys run up to "k2999", five characters, and records up to kMaxData bytes, so no operation is
// refused for its size.
constexpr int32_t kMaxKey = 12;
constexpr int32_t kMaxData = 16;

// Keeps contents and order in two containers tied together by a list iterator in each map entry.
// std::list iterators survive insertions and the removal of other elements, which is what makes
// storing them valid.
class Model {
public:
    explicit Model(SHashTable *pHtab) : htab_(pHtab) {}

    bool has(const std::string &k) const { return values_.count(k) != 0; }
    size_t size() const { return values_.size(); }
    const std::list<std::string> &order() const { return order_; }

    // The key must be absent, since a second insert would leave a stale element in order_. A null
    // pAfter appends; otherwise the new key goes directly behind the anchor: with order a, b and
    // anchor a, inserting c gives a, c, b.
    void insert(const std::string &k, const std::string &v, const std::string *pAfter) {
        auto pos = order_.end();
        if (pAfter) {
            pos = std::next(values_.at(*pAfter).where);
        }
        values_[k] = Entry{v, order_.insert(pos, k)};
    }
    // Overwriting a value leaves the key's place in the order unchanged, and the table is held to
    // the same rule.
    void assign(const std::string &k, const std::string &v) { values_.at(k).value = v; }
    void erase(const std::string &k) {
        // The list element goes first, because its iterator is lost once the map entry is erased.
        order_.erase(values_.at(k).where);
        values_.erase(k);
    }
    const std::string &value(const std::string &k) const { return values_.at(k).value; }

    // The whole table against the model: every entry found with its record, the order equal.
    void verify() const {
        // Comparing the lengths and the full order as well as looking up the model's keys also
        // exposes entries that the table should not have.
        ASSERT_EQ(SHash_GetLength(htab_), values_.size());
        const std::vector<std::string> actual = pevtest::orderOf(htab_);
        ASSERT_EQ(actual, std::vector<std::string>(order_.begin(), order_.end()));
        for (const auto &[k, e] : values_) {
            void *pData = nullptr;
            int32_t dataLen = -1;
            ASSERT_EQ(SHash_Find(htab_, k.c_str(), &pData, &dataLen), 0) << k;
            ASSERT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(dataLen)), e.value) << k;
        }
    }

private:
    struct Entry {
        std::string value;
        std::list<std::string>::iterator where;
    };
    SHashTable *htab_;
    std::unordered_map<std::string, Entry> values_;
    std::list<std::string> order_;
};

// Runs `steps` random operations over `keySpace` keys and counts the growths seen.
void runModel(SHashTable *pHtab, uint32_t seed, int steps, int keySpace, int insertBias, int *pGrowths) {
    // The functions are set before the first insertion, since entries placed under one hash cannot
    // be relied on to be found under another.
    SHash_SetHashFunction(pHtab, SHashFunc_String, SComparator_String, copyText, SPrinter_String);
    Model model(pHtab);
    // A fixed seed repeats the same sequence, so a failing step can be reproduced.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // The count goes out through a pointer because gtest's ASSERT macros need a function that
    // returns void.
    int &growths = *pGrowths;
    growths = 0;
    for (int step = 0; step < steps; ++step) {
        const std::string k = "k" + std::to_string(pick(keySpace));
        // Lengths run from 0 to 16 inclusive, so both empty and full-size records occur.
        const std::string v = std::string(static_cast<size_t>(pick(kMaxData + 1)), static_cast<char>('a' + pick(26)));
        const bool present = model.has(k);
        const SHashTableInfo &info = *pHtab->pHtabInfo;
        // The comparison is strict: with a threshold of 100, the insertion at length 100 succeeds
        // and makes 101, and the next new key is refused.
        const bool full = !info.isDynamic && model.size() > info.fullTableSize;
        // Copied as a number, because the operation below may change the size behind the
        // reference.
        const uint32_t sizeBefore = info.tableSize;
        // With a bias of 6 the range is 0 to 13. Values 7 to 13 are plain inserts, half of the
        // steps, against two values for removal. A 5 drawn while the model is empty also ends up
        // as a plain insert.
        const int op = pick(8 + insertBias);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " key " + k);
        if (op == 0) {
            // Set can overwrite a present key even in a full table; only a new key gets -28.
            ASSERT_EQ(SHash_Set(pHtab, k.c_str(), v.data(), static_cast<int32_t>(v.size())), present ? 0 : (full ? -28 : 0));
            if (present) {
                model.assign(k, v);
            } else if (!full) {
                model.insert(k, v, nullptr);
            }
        } else if (op == 1) {
            ASSERT_EQ(SHash_Update(pHtab, k.c_str(), v.data(), static_cast<int32_t>(v.size())), present ? 0 : -2);
            if (present) {
                model.assign(k, v);
            }
        } else if (op == 2 || op == 3) {
            ASSERT_EQ(SHash_Remove(pHtab, k.c_str()), present ? 0 : -2);
            if (present) {
                model.erase(k);
            }
        } else if (op == 4) {
            void *pData = nullptr;
            int32_t dataLen = 0;
            ASSERT_EQ(SHash_Find(pHtab, k.c_str(), &pData, &dataLen), present ? 0 : -2);
            if (present) {
                ASSERT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(dataLen)), model.value(k));
            }
        } else if (op == 5 && model.size() > 0) {
            // Insert after a random present entry.
            auto it = model.order().begin();
            std::advance(it, pick(static_cast<int>(model.size())));
            const std::string anchor = *it;
            SHashNode *pAnchor = nullptr;
            ASSERT_EQ(SHash_Get(pHtab, anchor.c_str(), &pAnchor), 0);
            SHashNode *pNew = nullptr;
            // Fullness is tested before duplication, so a present key in a full table gives -28
            // rather than -17. Plain insert below follows the same order.
            ASSERT_EQ(SHash_InsertAfter(pHtab, pAnchor, k.c_str(), v.data(), static_cast<int32_t>(v.size()), &pNew),
                    full ? -28 : (present ? -17 : 0));
            if (!full && !present) {
                model.insert(k, v, &anchor);
                ASSERT_EQ(std::string(static_cast<char *>(SHash_GetNodeKey(pHtab, pNew)), static_cast<size_t>(pNew->keyLen)), k);
            }
        } else if (op == 6) {
            ASSERT_NO_FATAL_FAILURE(model.verify());
        } else {
            ASSERT_EQ(SHash_Insert(pHtab, k.c_str(), v.data(), static_cast<int32_t>(v.size())),
                    full ? -28 : (present ? -17 : 0));
            if (!full && !present) {
                model.insert(k, v, nullptr);
            }
        }
        // Read again through pHtab so that the check does not depend on the info reference taken
        // before the operation. A growth moves entries around, hence the full comparison right
        // after it.
        if (pHtab->pHtabInfo->tableSize != sizeBefore) {
            ++growths;
            EXPECT_TRUE(pHtab->pHtabInfo->isDynamic);
            ASSERT_NO_FATAL_FAILURE(model.verify());
        }
    }
    model.verify();
}

TEST(HashTableModel, StaticTableUpToItsLimit) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        pevtest::StaticTable t;
        ASSERT_EQ(t.init(200, kMaxKey, kMaxData), 0);
        // Inserts outweigh removals and the key space exceeds the threshold: the table spends
        // most of the run full.
        int growths = -1;
        ASSERT_NO_FATAL_FAILURE(runModel(&t.htab, seed, 20000, 400, 6, &growths));
        EXPECT_EQ(growths, 0);
        // The run may end on a few removals, so the final length gets a margin of 30 below the
        // threshold.
        EXPECT_GE(SHash_GetLength(&t.htab), t.info().fullTableSize - 30) << seed;
    }
}

TEST(HashTableModel, DynamicTableThroughThreeGrowths) {
    for (uint32_t seed : {7u, 8u}) {
        SHashTable htab{};
        ASSERT_EQ(SHash_DynamicInit(&htab, 0, kMaxKey, kMaxData), 0);
        int growths = 0;
        // New keys can enter through 9 of the 14 operation values and leave through 2, so about
        // 9/11 of the 3000 keys, roughly 2450, are present in the long run. That is enough to
        // force repeated growth from capacity 0.
        ASSERT_NO_FATAL_FAILURE(runModel(&htab, seed, 20000, 3000, 6, &growths));
        EXPECT_GE(growths, 3) << seed;
        EXPECT_GE(htab.pHtabInfo->tableSize, 2111u);
        // No areas were passed in, so the table's memory is its own and is given back here.
        SHash_Release(&htab);
    }
}

}  // namespace
