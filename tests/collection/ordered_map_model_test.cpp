// The three ordered maps driven by one typed suite: random operations checked step by step
// against std::multimap (which keeps equal keys in insertion order, as the maps do), with the
// map's structural invariants checked after every operation; capacity and reuse; and a map
// built through one mapping of a shared segment and used through another.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ordered_map_traits.hpp"

namespace {

using pevtest::DataPredicate;
using pevtest::Entry;

constexpr int32_t kKeySize = 8;
constexpr int32_t kDataSize = 12;

// Big-endian, so the maps' byte order is the numeric order.
std::string keyOf(uint64_t v) {
    std::string k(kKeySize, '\0');
    for (int i = kKeySize - 1; i >= 0; --i, v >>= 8) {
        k[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    }
    return k;
}

template <typename T>
class OrderedMap : public ::testing::Test {};

using MapTypes = ::testing::Types<pevtest::RbtreeTraits, pevtest::SkipListTraits, pevtest::TtreeTraits>;
TYPED_TEST_SUITE(OrderedMap, MapTypes);

using Model = std::multimap<std::string, std::string>;

std::vector<Entry> modelWalk(const Model &m, bool reverse) {
    std::vector<Entry> out(m.begin(), m.end());
    if (reverse) {
        // Reverse by key, and within a key from the newest entry back: a plain reversal.
        std::reverse(out.begin(), out.end());
    }
    return out;
}

template <typename Traits>
void expectSameWalks(typename Traits::Handle *h, const Model &model) {
    ASSERT_EQ(Traits::walk(h, false), modelWalk(model, false));
    ASSERT_EQ(Traits::walk(h, true), modelWalk(model, true));
}

// One random run; every operation flavour, unique or with duplicates.
template <typename Traits>
void runModel(uint32_t seed, bool unique, uint32_t capacity, int steps, int keySpace, int checkEvery = 1) {
    typename Traits::Handle h{};
    ASSERT_EQ(Traits::dynamicInit(&h, capacity, kKeySize, kDataSize), 0);
    Traits::setUnique(&h, unique);
    Model model;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int step = 0; step < steps; ++step) {
        const std::string k = keyOf(static_cast<uint64_t>(pick(keySpace)) * 1000003u);
        const std::string d(static_cast<size_t>(pick(kDataSize + 1)), static_cast<char>('a' + pick(4)));
        const char wanted = static_cast<char>('a' + pick(4));
        const DataPredicate pred = [wanted](const std::string &data) { return !data.empty() && data[0] == wanted; };
        const auto [lo, hi] = model.equal_range(k);
        const bool present = lo != hi;
        const int op = pick(12);
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0: case 1: case 2: case 3: {
            const bool full = model.size() >= capacity;
            const int32_t expected = unique && present && !(full && Traits::kFullHidesEqualKey) ? -17 : (full ? -28 : 0);
            ASSERT_EQ(Traits::insert(&h, k, d), expected);
            if (expected == 0) {
                model.emplace_hint(hi, k, d);
            }
            break;
        }
        case 4: {
            std::string got;
            ASSERT_EQ(Traits::find(&h, k, &got), present ? 0 : -2);
            if (present) {
                ASSERT_EQ(got, lo->second);
            }
            break;
        }
        case 5:
            ASSERT_EQ(Traits::updateFirst(&h, k, d), present ? 0 : -2);
            if (present) {
                lo->second = d;
            }
            break;
        case 6:
            ASSERT_EQ(Traits::updateLast(&h, k, d), present ? 0 : -2);
            if (present) {
                std::prev(hi)->second = d;
            }
            break;
        case 7: {
            bool any = false;
            for (auto it = lo; it != hi; ++it) {
                any = any || pred(it->second);
            }
            ASSERT_EQ(Traits::updateMatched(&h, k, d, pred), any ? 0 : -2);
            for (auto it = lo; it != hi; ++it) {
                if (pred(it->second)) {
                    it->second = d;
                }
            }
            break;
        }
        case 8:
            ASSERT_EQ(Traits::removeFirst(&h, k), present ? 0 : -2);
            if (present) {
                model.erase(lo);
            }
            break;
        case 9:
            ASSERT_EQ(Traits::removeLast(&h, k), present ? 0 : -2);
            if (present) {
                model.erase(std::prev(hi));
            }
            break;
        case 10:
            ASSERT_EQ(Traits::removeWhole(&h, k), present ? 0 : -2);
            model.erase(lo, hi);
            break;
        default: {
            bool any = false;
            for (auto it = lo; it != hi;) {
                if (pred(it->second)) {
                    it = model.erase(it);
                    any = true;
                } else {
                    ++it;
                }
            }
            ASSERT_EQ(Traits::removeMatched(&h, k, pred), any ? 0 : -2);
            break;
        }
        }
        ASSERT_EQ(Traits::length(&h), model.size());
        if (step % checkEvery == 0) {
            ASSERT_NO_FATAL_FAILURE(Traits::checkInvariants(&h));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        if (step % (50 * checkEvery) == 0) {
            ASSERT_NO_FATAL_FAILURE(expectSameWalks<Traits>(&h, model));
        }
    }
    expectSameWalks<Traits>(&h, model);
    EXPECT_EQ(Traits::release(&h), 0);
}

TYPED_TEST(OrderedMap, RandomOperationsWithDuplicatesMatchTheModel) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        ASSERT_NO_FATAL_FAILURE(runModel<TypeParam>(seed, false, 300, 3000, 60));
    }
}

TYPED_TEST(OrderedMap, RandomOperationsOnUniqueKeysMatchTheModel) {
    for (uint32_t seed : {11u, 12u}) {
        ASSERT_NO_FATAL_FAILURE(runModel<TypeParam>(seed, true, 200, 3000, 400));
    }
}

// Enough entries for many T-tree nodes and tall skip-list towers: rotations, refills and
// evictions between nodes all happen, checked every few hundred operations.
TYPED_TEST(OrderedMap, LargeMapStaysOrderedThroughChurn) {
    for (uint32_t seed : {21u, 22u}) {
        ASSERT_NO_FATAL_FAILURE(runModel<TypeParam>(seed, seed % 2 == 0, 3000, 15000, 3500, 300));
    }
}

// Filled to capacity with distinct keys in random order, for many seeds: every insert succeeds,
// the next one finds the map full, and freed entries are taken again.
TYPED_TEST(OrderedMap, FillsToCapacityAndReusesFreedEntries) {
    constexpr uint32_t kCapacity = 600;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        srandom(seed);
        typename TypeParam::Handle h{};
        ASSERT_EQ(TypeParam::dynamicInit(&h, kCapacity, kKeySize, kDataSize), 0);
        std::vector<uint64_t> keys(kCapacity);
        for (uint32_t i = 0; i < kCapacity; ++i) {
            keys[i] = i * 7ull + 3;
        }
        std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
        for (uint64_t v : keys) {
            ASSERT_EQ(TypeParam::insert(&h, keyOf(v), "d"), 0) << v;
        }
        ASSERT_EQ(TypeParam::insert(&h, keyOf(1), "x"), -28);
        ASSERT_EQ(TypeParam::length(&h), kCapacity);
        for (size_t i = 0; i < kCapacity; i += 3) {
            ASSERT_EQ(TypeParam::removeFirst(&h, keyOf(keys[i])), 0);
        }
        for (size_t i = 0; i < kCapacity; i += 3) {
            ASSERT_EQ(TypeParam::insert(&h, keyOf(keys[i] + 1), "again"), 0);
        }
        ASSERT_EQ(TypeParam::insert(&h, keyOf(2), "x"), -28);
        ASSERT_NO_FATAL_FAILURE(TypeParam::checkInvariants(&h));
        const auto walked = TypeParam::walk(&h, false);
        ASSERT_EQ(walked.size(), kCapacity);
        for (size_t i = 1; i < walked.size(); ++i) {
            ASSERT_LT(walked[i - 1].first, walked[i].first);
        }
        EXPECT_EQ(TypeParam::release(&h), 0);
    }
}

// Eight-byte keys spread over the whole range, every byte value in every position, inserted in
// random order into a map of many T-tree nodes and skip-list towers: every key is found (the
// first and last keys of each node among them), its neighbouring values are not, and the walk
// is in byte order, high bytes above 0x7F after low ones.
TYPED_TEST(OrderedMap, FindsEveryKeyOfTheWholeRangeAndNothingBetween) {
    constexpr uint32_t kCount = 3000;
    srandom(3);
    std::vector<uint64_t> values{0, 2, 0x7FFFFFFFFFFFFFFEull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFEull};
    for (uint64_t i = 1; values.size() < kCount; ++i) {
        values.push_back((i * 0x9E3779B97F4A7C15ull) & ~1ull);  // even: v - 1 and v + 1 stay absent
    }
    std::shuffle(values.begin(), values.end(), std::mt19937(3));
    typename TypeParam::Handle h{};
    ASSERT_EQ(TypeParam::dynamicInit(&h, kCount + 1, kKeySize, kDataSize), 0);
    TypeParam::setUnique(&h, true);
    Model model;
    for (uint64_t v : values) {
        const std::string d = std::to_string(v % 100000);
        ASSERT_EQ(TypeParam::insert(&h, keyOf(v), d), 0) << v;
        model.emplace(keyOf(v), d);
    }
    ASSERT_EQ(TypeParam::insert(&h, keyOf(values[7]), "again"), -17);
    for (uint64_t v : values) {
        std::string got;
        ASSERT_EQ(TypeParam::find(&h, keyOf(v), &got), 0) << v;
        ASSERT_EQ(got, std::to_string(v % 100000));
        ASSERT_EQ(TypeParam::find(&h, keyOf(v + 1), &got), -2) << v;
        if (v != 0) {
            ASSERT_EQ(TypeParam::find(&h, keyOf(v - 1), &got), -2) << v;
        }
    }
    ASSERT_NO_FATAL_FAILURE(TypeParam::checkInvariants(&h));
    ASSERT_NO_FATAL_FAILURE(expectSameWalks<TypeParam>(&h, model));
    EXPECT_EQ(TypeParam::release(&h), 0);
}

int32_t descendingBytes(const void *pLhs, const void *pRhs, int32_t len) {
    return -memcmp(pLhs, pRhs, static_cast<size_t>(len));
}

// A comparator the caller installs decides the order of eight-byte keys too, duplicates included.
TYPED_TEST(OrderedMap, InstalledComparatorOrdersEightByteKeys) {
    typename TypeParam::Handle h{};
    ASSERT_EQ(TypeParam::dynamicInit(&h, 400, kKeySize, kDataSize), 0);
    TypeParam::setUnique(&h, false);
    TypeParam::setComparator(&h, descendingBytes);
    std::vector<Entry> expected;
    for (uint64_t i = 0; i < 300; ++i) {
        const uint64_t v = (i % 150) * 0x0101010101010101ull;
        ASSERT_EQ(TypeParam::insert(&h, keyOf(v), std::to_string(i)), 0);
    }
    for (uint64_t k = 150; k-- > 0;) {
        expected.emplace_back(keyOf(k * 0x0101010101010101ull), std::to_string(k));
        expected.emplace_back(keyOf(k * 0x0101010101010101ull), std::to_string(k + 150));
    }
    EXPECT_EQ(TypeParam::walk(&h, false), expected);
    std::string got;
    ASSERT_EQ(TypeParam::find(&h, keyOf(149 * 0x0101010101010101ull), &got), 0);
    EXPECT_EQ(got, "149");
    EXPECT_EQ(TypeParam::find(&h, keyOf(1), &got), -2);
    EXPECT_EQ(TypeParam::release(&h), 0);
}

// Bad data lengths are refused before anything changes; the key bytes are never read beyond keySize.
TYPED_TEST(OrderedMap, RefusesDataLengthsOutsideTheRecord) {
    typename TypeParam::Handle h{};
    ASSERT_EQ(TypeParam::dynamicInit(&h, 10, kKeySize, kDataSize), 0);
    const std::string k = keyOf(5);
    const char data[kDataSize + 8] = {};
    for (int32_t len : {-1, kDataSize + 1, INT32_MIN}) {
        EXPECT_EQ(TypeParam::insertRaw(&h, k.data(), data, len), -22) << len;
    }
    EXPECT_EQ(TypeParam::length(&h), 0u);
    ASSERT_EQ(TypeParam::insertRaw(&h, k.data(), data, kDataSize), 0);
    ASSERT_EQ(TypeParam::insertRaw(&h, keyOf(6).data(), data, 0), 0);
    EXPECT_EQ(TypeParam::updateFirst(&h, k, std::string(kDataSize + 1, 'z')), -22);
    std::string got;
    ASSERT_EQ(TypeParam::find(&h, k, &got), 0);
    EXPECT_EQ(got, std::string(kDataSize, '\0'));
    EXPECT_EQ(TypeParam::release(&h), 0);
}

// One segment mapped twice, as two processes would see it at different addresses.
TYPED_TEST(OrderedMap, BuiltThroughOneMappingUsedThroughAnother) {
    constexpr uint32_t kCapacity = 500;
    const pevtest::AreaSizes sizes = TypeParam::areaSizes(kCapacity, kKeySize, kDataSize);
    const size_t bytes = static_cast<size_t>(sizes.total());
    const int fd = memfd_create("pev-omap-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    char *a = static_cast<char *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    char *b = static_cast<char *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(a, MAP_FAILED);
    ASSERT_NE(b, MAP_FAILED);
    ASSERT_NE(a, b);

    typename TypeParam::Handle builder{};
    ASSERT_EQ(TypeParam::initShared(&builder, a, kCapacity, kKeySize, kDataSize), 0);
    TypeParam::setUnique(&builder, false);
    Model model;
    for (uint64_t i = 0; i < 400; ++i) {
        const std::string k = keyOf(i % 150 * 11);
        const std::string d = "v" + std::to_string(i);
        ASSERT_EQ(TypeParam::insert(&builder, k, d), 0);
        model.emplace(k, d);
    }
    for (uint64_t i = 0; i < 150; i += 4) {
        ASSERT_EQ(TypeParam::removeFirst(&builder, keyOf(i * 11)), 0);
        model.erase(model.find(keyOf(i * 11)));
    }

    typename TypeParam::Handle reader{};
    ASSERT_EQ(TypeParam::attach(&reader, b, kCapacity, kKeySize, kDataSize), 0);
    ASSERT_NO_FATAL_FAILURE(expectSameWalks<TypeParam>(&reader, model));
    ASSERT_NO_FATAL_FAILURE(TypeParam::checkInvariants(&reader));

    // A change through either mapping is seen through the other.
    ASSERT_EQ(TypeParam::insert(&reader, keyOf(5), "from-b"), 0);
    model.emplace(keyOf(5), "from-b");
    ASSERT_NO_FATAL_FAILURE(expectSameWalks<TypeParam>(&builder, model));

    // Attaching twice, or to a heap map, is refused.
    typename TypeParam::Handle again = reader;
    EXPECT_EQ(TypeParam::attach(&again, b, kCapacity, kKeySize, kDataSize), -17);

    // Releasing a static map empties it for every handle bound to it.
    EXPECT_EQ(TypeParam::release(&builder), 0);
    EXPECT_EQ(TypeParam::length(&reader), 0u);
    EXPECT_TRUE(TypeParam::walk(&reader, false).empty());
    munmap(a, bytes);
    munmap(b, bytes);
}

// A segment that another process scribbled over: links and counters point anywhere. Attaching
// either refuses the header or gives a map whose operations stay inside the areas and end.
TYPED_TEST(OrderedMap, CorruptSegmentNeverLeadsOutsideTheAreas) {
    constexpr uint32_t kCapacity = 300;
    const pevtest::AreaSizes sizes = TypeParam::areaSizes(kCapacity, kKeySize, kDataSize);
    std::vector<char> clean(static_cast<size_t>(sizes.total()));
    {
        typename TypeParam::Handle builder{};
        ASSERT_EQ(TypeParam::initShared(&builder, clean.data(), kCapacity, kKeySize, kDataSize), 0);
        TypeParam::setUnique(&builder, false);
        for (uint64_t i = 0; i < 280; ++i) {
            ASSERT_EQ(TypeParam::insert(&builder, keyOf(i % 200 * 13), "v"), 0);
        }
        for (uint64_t i = 0; i < 200; i += 5) {
            ASSERT_EQ(TypeParam::removeFirst(&builder, keyOf(i * 13)), 0);
        }
    }
    std::mt19937 rng(5);
    int attached = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<char> seg = clean;
        // Scribble over the header's counters (past its sizes) now and then, over the areas always.
        const int flips = 1 + static_cast<int>(rng() % 24);
        for (int f = 0; f < flips; ++f) {
            const bool header = rng() % 8 == 0;
            const size_t at = header ? static_cast<size_t>(sizes.header / 2 + rng() % (sizes.header / 2))
                    : static_cast<size_t>(sizes.header + rng() % (sizes.nodes + sizes.records));
            seg[at] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        }
        typename TypeParam::Handle h{};
        if (TypeParam::attach(&h, seg.data(), kCapacity, kKeySize, kDataSize) != 0) {
            continue;
        }
        ++attached;
        for (int op = 0; op < 40; ++op) {
            const std::string k = keyOf(rng() % 220 * 13);
            std::string data;
            switch (rng() % 6) {
            case 0: TypeParam::insert(&h, k, "w"); break;
            case 1: TypeParam::find(&h, k, &data); break;
            case 2: TypeParam::removeFirst(&h, k); break;
            case 3: TypeParam::removeWhole(&h, k); break;
            case 4: TypeParam::updateLast(&h, k, "u"); break;
            default: TypeParam::walk(&h, rng() % 2 == 0); break;
            }
        }
    }
    EXPECT_GT(attached, 50);
}

}  // namespace
