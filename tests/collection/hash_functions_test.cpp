/*
 * Checks the hash functions in three ways: fixed known values, agreement with a plain byte loop,
 * and agreement with the ignore-case comparator. The byte loop, reference(), is the yardstick for
 * the faster versions, first on ordinary strings and then on keys placed right beside inaccessible
 * pages. A length argument of 0 means different things to different functions, so the cases pick
 * it with care. The locale test changes process-wide state and sets it back to "C" at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "util/charmap.h"

namespace {

// One call and its two results: the hash, and the key length reported through the out parameter.
// len is what the caller passes, which text functions such as SHashFunc_String ignore, so "ab"
// with 99 still reports 2.
struct HashCase {
    const char *name;
    SHashFunc fn;
    const void *key;
    int32_t len;
    uint32_t hash;
    int32_t outLen;
};

const uint8_t kOne[] = {0x01};
// Read at several widths: as int8 it is -1 and hashes to 0xFFFFFFFF, while as uint8 it is 255 and
// hashes to 0xFF.
const uint8_t kMinusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
// Both 32-bit halves are 1, so folding them with XOR gives 0.
const uint64_t kSplit64 = 0x0000000100000001ull;
const uint32_t kWords[4] = {1, 2, 3, 4};
const int16_t kMinusTwo = -2;

// Expected hashes are written as the arithmetic where that is short. For DJBX33A of "a" it is 5381
// * 33 + 97 = 177670, the same for len 0 (read to the NUL) and len 1 (counted). SHashFunc_Char
// differs: there len is an upper bound, so 0 means an empty key.
const HashCase kCases[] = {
    {"String ab", SHashFunc_String, "ab", 99, 97 * 31 + 98, 2},
    {"IgnoreCaseString AB", SHashFunc_IgnoreCaseString, "AB", 0, 97 * 31 + 98, 2},
    {"String empty", SHashFunc_String, "", 8, 0, 0},
    {"DJBX33A a text", SHashFunc_DJBX33A, "a", 0, 177670, 1},
    {"DJBX33A a counted", SHashFunc_DJBX33A, "a", 1, 177670, 1},
    {"DJBX33A empty", SHashFunc_DJBX33A, "", 0, 5381, 0},
    {"IgnoreCaseDJBX33A A", SHashFunc_IgnoreCaseDJBX33A, "A", 0, 177670, 1},
    {"Times33 ab", SHashFunc_Times33, "ab", 0, 97 * 33 + 98, 2},
    {"IgnoreCaseTimes33 aB", SHashFunc_IgnoreCaseTimes33, "aB", 2, 97 * 33 + 98, 2},
    {"Fowler 0x01", SHashFunc_Fowler, kOne, 1, 1, 1},
    {"Binary 0x01", SHashFunc_Binary, kOne, 1, 1, 1},
    {"Binary counted past NUL", SHashFunc_Binary, "\0\0", 2, 0, 2},
    {"HashPJW a", SHashFunc_HashPJW, "a", 0, 113, 1},
    {"HashPJW signed byte", SHashFunc_HashPJW, "\xFF", 0, 15, 1},
    {"ComputeHashval empty", SHashFunc_ComputeHashval, "", 0, 0xFFFFFFFFu, 0},
    {"ComputeHashval a", SHashFunc_ComputeHashval, "a", 0, 609, 1},
    {"Char stops at NUL", SHashFunc_Char, "ab\0cd", 5, 97 * 31 + 98, 2},
    {"Char stops at len", SHashFunc_Char, "abc", 2, 97 * 31 + 98, 2},
    {"Char len 0", SHashFunc_Char, "abc", 0, 0, 0},
    {"IgnoreCaseChar AB", SHashFunc_IgnoreCaseChar, "ABC", 2, 97 * 31 + 98, 2},
    {"Int8 sign-extends", SHashFunc_Int8, kMinusOne, 0, 0xFFFFFFFFu, 1},
    {"Uint8 zero-extends", SHashFunc_Uint8, kMinusOne, 0, 0xFFu, 1},
    {"Int16 sign-extends", SHashFunc_Int16, &kMinusTwo, 0, 0xFFFFFFFEu, 2},
    {"Uint16 zero-extends", SHashFunc_Uint16, &kMinusTwo, 0, 0xFFFEu, 2},
    {"Int32 itself", SHashFunc_Int32, kMinusOne, 0, 0xFFFFFFFFu, 4},
    {"Uint32 itself", SHashFunc_Uint32, kWords, 0, 1, 4},
    {"Int64 folds halves", SHashFunc_Int64, &kSplit64, 0, 0, 8},
    {"Int128 words", SHashFunc_Int128, kWords, 0, ((1 * 37 + 2) * 37 + 3) * 37 + 4, 16},
    {"Uint128 words", SHashFunc_Uint128, kWords, 0, ((1 * 37 + 2) * 37 + 3) * 37 + 4, 16},
};

TEST(HashFunctions, KnownValues) {
    for (const auto &c : kCases) {
        // The value -7 is no possible length, so a function that forgets to write outLen is
        // noticed.
        int32_t outLen = -7;
        EXPECT_EQ(c.fn(c.key, c.len, &outLen), c.hash) << c.name;
        EXPECT_EQ(outLen, c.outLen) << c.name;
    }
    const uint64_t v = 0xFFFFFFFF00000001ull;
    int32_t outLen = 0;
    // The upper half 0xFFFFFFFF XOR the lower half 1 gives 0xFFFFFFFE.
    EXPECT_EQ(SHashFunc_Uint64(&v, 0, &outLen), 0xFFFFFFFEu);
    EXPECT_EQ(outLen, 8);
}

// Byte-by-byte references, written straight from the rules, against the unrolled loops.
uint32_t reference(const std::string &s, uint32_t h, uint32_t mul, bool xorStep, bool fold) {
    // Iterating as unsigned char keeps bytes above 0x7F positive, both in the sum and as an index
    // into _charmap.
    for (unsigned char c : s) {
        const uint32_t b = fold ? _charmap[c] : c;
        // The XOR form multiplies before mixing in the byte, and swapping the two steps would give
        // another hash. In the additive form with 31, "ab" becomes 97 * 31 + 98 = 3105. Overflow
        // wraps modulo 2^32, as it does for any uint32_t.
        h = xorStep ? (h * mul) ^ b : h * mul + b;
    }
    return h;
}

TEST(HashFunctions, CountedLoopsMatchTheByteRuleAtEveryTailLength) {
    std::string s;
    // Lengths 1 to 41 cover a run of consecutive remainders, so leftover bytes after an unrolled
    // block are exercised at many counts.
    for (int len = 1; len <= 41; ++len) {
        // Bytes range from 65 to 254: high values are included, but never a NUL, which would end
        // the text early for SHashFunc_String below.
        s.push_back(static_cast<char>(0x41 + (len * 37) % 190));
        const int32_t n = static_cast<int32_t>(s.size());
        EXPECT_EQ(SHashFunc_DJBX33A(s.data(), n, nullptr), reference(s, 5381, 33, false, false)) << len;
        EXPECT_EQ(SHashFunc_IgnoreCaseDJBX33A(s.data(), n, nullptr), reference(s, 5381, 33, false, true)) << len;
        EXPECT_EQ(SHashFunc_Times33(s.data(), n, nullptr), reference(s, 0, 33, false, false)) << len;
        EXPECT_EQ(SHashFunc_Fowler(s.data(), n, nullptr), reference(s, 0, 16777619, true, false)) << len;
        EXPECT_EQ(SHashFunc_Binary(s.data(), n, nullptr), SHashFunc_Fowler(s.data(), n, nullptr)) << len;
        // SHashFunc_String takes no count, so it reads from c_str() up to the NUL.
        EXPECT_EQ(SHashFunc_String(s.c_str(), 0, nullptr), reference(s, 0, 31, false, false)) << len;
    }
}

// Keys the ignore-case comparator finds equal must hash equal, for every byte and whatever
// locale the program runs under: the hash and the comparator fold through the same table.
TEST(HashFunctions, IgnoreCaseHashesAgreeWithTheComparator) {
    const SHashFunc fns[] = {SHashFunc_IgnoreCaseTimes33, SHashFunc_IgnoreCaseDJBX33A,
            SHashFunc_IgnoreCaseString, SHashFunc_IgnoreCaseChar};
    for (const char *locale : {"C", "C.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1"}) {
        // A locale that is not installed makes setlocale fail and leaves the current one active,
        // so the loop still runs, just without a new setting.
        setlocale(LC_ALL, locale);
        // Starts at 1 because a zero byte would end the text.
        for (int c = 1; c < 256; ++c) {
            for (int d = 1; d < 256; ++d) {
                const char a[3] = {'x', static_cast<char>(c), '\0'};
                const char b[3] = {'x', static_cast<char>(d), '\0'};
                // Only pairs that compare equal bind the hashes; unequal keys are free to collide.
                if (SComparator_IgnoreCaseString(a, b, 2) != 0) {
                    continue;
                }
                for (SHashFunc fn : fns) {
                    int32_t la = 0;
                    int32_t lb = 0;
                    ASSERT_EQ(fn(a, 2, &la), fn(b, 2, &lb)) << locale << " " << c << " " << d;
                    ASSERT_EQ(la, lb);
                }
            }
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    setlocale(LC_ALL, "C");
    // The table folds 0xC1 with 0xE1 but keeps 0xC0 and 0xE0 apart, and the hash has to follow it
    // in both directions.
    EXPECT_EQ(SHashFunc_IgnoreCaseString("\xC1", 0, nullptr), SHashFunc_IgnoreCaseString("\xE1", 0, nullptr));
    EXPECT_NE(SHashFunc_IgnoreCaseString("\xC0", 0, nullptr), SHashFunc_IgnoreCaseString("\xE0", 0, nullptr));
}

TEST(HashFunctions, NullKeyGivesLengthZero) {
    const SHashFunc fns[] = {SHashFunc_HashPJW, SHashFunc_ComputeHashval, SHashFunc_Times33, SHashFunc_DJBX33A,
            SHashFunc_Fowler, SHashFunc_String, SHashFunc_Char, SHashFunc_Binary};
    for (SHashFunc fn : fns) {
        int32_t outLen = -7;
        // The length 8 must not be believed when there is no key. The hash itself is left
        // unchecked; only the reported length is part of the rule.
        fn(nullptr, 8, &outLen);
        EXPECT_EQ(outLen, 0);
    }
}

// Keys of every length 0..300, at every offset from a 16-byte boundary, laid against an
// inaccessible page on either side: the block reads must neither fault nor let the bytes
// around a key (or after its NUL) into its hash, and every length rule must stop where the
// byte loop does.
class HashAtPageEdges : public ::testing::Test {
protected:
    void SetUp() override {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Four pages are mapped and the outer two are then closed to access, leaving two usable
        // pages between guards. Reading one byte too far on either side faults at once.
        void *p = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base_ = static_cast<char *>(p);
        ASSERT_EQ(mprotect(base_, page_, PROT_NONE), 0);
        ASSERT_EQ(mprotect(base_ + 3 * page_, page_, PROT_NONE), 0);
    }
    void TearDown() override {
        if (base_) {
            munmap(base_, 4 * page_);
        }
    }
    // The two usable pages filled with bytes that are never NUL, the key written at pAt.
    char *place(char *pAt, const std::string &key, bool terminated) {
        // Refilling on each call wipes the previous key, so stray bytes read around the new one
        // are always 0xA5 and change the hash.
        memset(base_ + page_, 0xA5, 2 * page_);
        memcpy(pAt, key.data(), key.size());
        if (terminated) {
            pAt[key.size()] = '\0';
        }
        return pAt;
    }
    char *firstByte() const { return base_ + page_; }
    // One past the last usable byte; a key that ends here touches the guard page.
    char *pastLast() const { return base_ + 3 * page_; }

    size_t page_ = 0;
    char *base_ = nullptr;
};

TEST_F(HashAtPageEdges, EveryLengthAndOffsetMatchesTheByteRule) {
    std::string key;
    // key grows by one byte at the end of each round, so its size equals len throughout.
    for (size_t len = 0; len <= 300; ++len) {
        for (size_t offset = 0; offset < 16; ++offset) {
            const auto n = static_cast<int32_t>(len);
            // A text: at the start of the first page, and ending (NUL included) at the last byte.
            for (char *pAt : {firstByte() + offset, pastLast() - len - 1 - offset}) {
                const char *pText = place(pAt, key, true);
                int32_t outLen = -1;
                ASSERT_EQ(SHashFunc_String(pText, 0, &outLen), reference(key, 0, 31, false, false)) << len << " " << offset;
                ASSERT_EQ(outLen, n);
                ASSERT_EQ(SHashFunc_DJBX33A(pText, 0, nullptr), reference(key, 5381, 33, false, false)) << len;
                // A length of -1 selects the same read-to-NUL rule as 0.
                ASSERT_EQ(SHashFunc_Times33(pText, -1, nullptr), reference(key, 0, 33, false, false)) << len;
                // Bounded texts: the bound cuts a long text, a short text stops at its NUL.
                const int32_t bound = n / 2 + 1;
                // With len 10 the bound is 6 and cuts the text; with len 0 the bound is 1 and the
                // NUL stops it first. The expected hash therefore covers the shorter of the two.
                ASSERT_EQ(SHashFunc_Char(pText, bound, &outLen),
                        reference(key.substr(0, std::min(len, static_cast<size_t>(bound))), 0, 31, false, false)) << len;
                ASSERT_EQ(outLen, std::min(n, bound));
            }
            // Counted keys: no terminator, the last byte against the inaccessible page, and a NUL
            // inside that is just a byte.
            if (len > 0) {
                // Length 0 is left out because these two functions would take it as a text, and
                // the counted key has no NUL to stop at.
                std::string counted = key;
                counted[len / 3] = '\0';
                // No byte is reserved for a terminator here, so at offset 0 the last key byte is
                // the last usable one.
                for (char *pAt : {firstByte() + offset, pastLast() - len - offset}) {
                    const char *pKey = place(pAt, counted, false);
                    int32_t outLen = -1;
                    ASSERT_EQ(SHashFunc_DJBX33A(pKey, n, &outLen), reference(counted, 5381, 33, false, false)) << len;
                    ASSERT_EQ(outLen, n);
                    ASSERT_EQ(SHashFunc_Times33(pKey, n, nullptr), reference(counted, 0, 33, false, false)) << len;
                }
            }
        }
        // Bytes above 0x7F count as unsigned.
        key.push_back(static_cast<char>(1 + (len * 89) % 255));
    }
}

}  // namespace
