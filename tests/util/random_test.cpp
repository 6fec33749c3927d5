// The random functions' bounds and spread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "util/nuv_random.h"

namespace {

TEST(Random, HappenedBounds) {
    SRandom_InitSeed();
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(__SRandom_Happened(0), 0);
        EXPECT_EQ(__SRandom_Happened(-0.5), 0);
        EXPECT_EQ(__SRandom_Happened(1), 1);
        EXPECT_EQ(__SRandom_Happened(3), 1);
        EXPECT_EQ(__SRandom_Happened(1e-300), 0);
    }
    int hits = 0;
    for (int i = 0; i < 100000; ++i) {
        hits += __SRandom_Happened(0.25);
    }
    EXPECT_NEAR(hits, 25000, 1000);
}

TEST(Random, SmallBoundsAreEven) {
    srandom(12345);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(__SRandom_Random(1), 0);
        EXPECT_EQ(__SRandom_Random(0), 0);
        EXPECT_EQ(__SRandom_Random(-7), 0);
    }
    std::map<int64_t, int> counts;
    constexpr int kDraws = 60000;
    for (int i = 0; i < kDraws; ++i) {
        const int64_t v = __SRandom_Random(6);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 6);
        ++counts[v];
    }
    ASSERT_EQ(counts.size(), 6U);
    for (const auto &[value, count] : counts) {
        EXPECT_NEAR(count, kDraws / 6, 500) << value;
    }
    // The largest bound of one draw.
    const int64_t big = (1LL << 31) - 1;
    for (int i = 0; i < 1000; ++i) {
        const int64_t v = __SRandom_Random(big);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, big);
    }
}

// Above one draw's range the top partial block must come up as often as any other value.
TEST(Random, LargeBoundsReachTheTopBlock) {
    srandom(777);
    const int64_t n = (1LL << 40) + 5;
    int top = 0;
    int low = 0;
    for (int i = 0; i < 200000; ++i) {
        const int64_t v = __SRandom_Random(n);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, n);
        top += v >= (1LL << 40);
        low += v < (1LL << 39);
    }
    // 5 values out of 2^40: essentially never, but never a bias that puts weight on them.
    EXPECT_LE(top, 2);
    EXPECT_NEAR(low, 100000, 2000);

    // A bound whose partial block is large: its share of draws matches its share of values.
    const int64_t m = (1LL << 31) * 2 + (1LL << 30);
    int inPartial = 0;
    for (int i = 0; i < 100000; ++i) {
        inPartial += __SRandom_Random(m) >= (1LL << 32);
    }
    EXPECT_NEAR(inPartial, 20000, 1000);
}

}  // namespace
