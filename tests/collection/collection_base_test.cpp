/*
 * Pins down the callbacks and size helpers that a collection is built from: rounding, copying,
 * printing and comparing. Three of the tests walk a table of inputs with exact expected results,
 * while the others spell out their cases one by one. Copiers and printers are called through the
 * shared SCopier and SPrinter signatures, so a length is passed even where the function has to
 * ignore it. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "collection/collection_base.h"
#include "collection/comparators.hpp"

namespace {

struct RoundCase { uint32_t n; uint32_t powered; uint32_t count; };
// powered is the smallest power of two not below n, with 0 raised to 1 and the result capped at
// 2147483648; count is the exponent needed to reach n. For 5 they are 8 and 3. Above the cap they
// part ways: 2147483649 keeps the capped size but has count 32.
const RoundCase kRoundCases[] = {
    {0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 4, 2}, {4, 4, 2}, {5, 8, 3}, {1000, 1024, 10},
    {2147483648u, 2147483648u, 31}, {2147483649u, 2147483648u, 32}, {4294967295u, 2147483648u, 32},
};

TEST(CollectionBase, RoundsToPowersOfTwo) {
    for (const auto &c : kRoundCases) {
        EXPECT_EQ(SCollectionBase_GetPoweredSize(c.n), c.powered) << c.n;
        EXPECT_EQ(SCollectionBase_GetPowerCount(c.n), c.count) << c.n;
    }
}

TEST(CollectionBase, CopiersCopyTheirWidthOnly) {
    struct CopierCase { SCopier fn; size_t width; };
    const CopierCase cases[] = {
        {SCopier_Int8, 1}, {SCopier_Uint8, 1}, {SCopier_Int16, 2}, {SCopier_Uint16, 2},
        {SCopier_Int32, 4}, {SCopier_Uint32, 4}, {SCopier_Int64, 8}, {SCopier_Uint64, 8},
        {SCopier_Int128, 16}, {SCopier_Uint128, 16},
    };
    // The values 1 to 20 never equal the 0xEE fill, and 20 bytes leave a guard byte at index 16
    // for the widest copiers.
    uint8_t src[20];
    for (size_t i = 0; i < sizeof(src); ++i) {
        src[i] = static_cast<uint8_t>(i + 1);
    }
    for (const auto &c : cases) {
        uint8_t dst[20];
        memset(dst, 0xEE, sizeof(dst));
        // A length of 999 exceeds both buffers, so the width must come from the function and not
        // from the argument.
        EXPECT_EQ(c.fn(dst, src, 999), dst);
        EXPECT_EQ(memcmp(dst, src, c.width), 0) << c.width;
        EXPECT_EQ(dst[c.width], 0xEE) << c.width;
    }
}

TEST(CollectionBase, IntegerPrinters) {
    char buf[64];
    const int8_t i8 = -128;
    const uint8_t u8 = 255;
    const int16_t i16 = -300;
    const uint16_t u16 = 65535;
    const int32_t i32 = -5;
    const uint32_t u32 = 4294967295u;
    const int64_t i64 = INT64_MIN;
    const uint64_t u64 = UINT64_MAX;
    struct PrintCase { SPrinter fn; const void *key; const char *text; };
    const PrintCase cases[] = {
        {SPrinter_Int8, &i8, "-128"}, {SPrinter_Uint8, &u8, "255"},
        {SPrinter_Int16, &i16, "-300"}, {SPrinter_Uint16, &u16, "65535"},
        {SPrinter_Int32, &i32, "-5"}, {SPrinter_Uint32, &u32, "4294967295"},
        {SPrinter_Int64, &i64, "-9223372036854775808"}, {SPrinter_Uint64, &u64, "18446744073709551615"},
        {SPrinter_Int32, nullptr, ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.fn(buf, sizeof(buf), c.key, 0), c.text);
    }
    // Bounded by the buffer.
    EXPECT_STREQ(SPrinter_Uint32(buf, 4, &u32, 0), "429");
}

TEST(CollectionBase, WidePrintersShowBothHalvesWithoutLeadingZeros) {
    char buf[64];
    // The element at index 0 is printed first, whatever the byte order of the machine.
    const uint64_t halves[2] = {0x1, 0xAB};
    EXPECT_STREQ(SPrinter_Uint128(buf, sizeof(buf), halves, 16), "0x1AB");
    const uint64_t big[2] = {0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull};
    EXPECT_STREQ(SPrinter_Int128(buf, sizeof(buf), big, 16), "0xFFFFFFFFFFFFFFFF123456789ABCDEF");
}

TEST(CollectionBase, TextAndBinaryPrinters) {
    char buf[16];
    const char *key = "abcdef";
    // This compares pointers: the string printer hands back the key itself and does not go through
    // buf.
    EXPECT_EQ(SPrinter_String(buf, sizeof(buf), key, 0), key);
    EXPECT_STREQ(SPrinter_Char(buf, 4, key, 6), "abc");
    EXPECT_STREQ(SPrinter_Char(buf, sizeof(buf), key, 2), "ab");
    EXPECT_STREQ(SPrinter_Char(buf, sizeof(buf), "a\0bc", 4), "a");
    EXPECT_STREQ(SPrinter_Char(buf, sizeof(buf), nullptr, 4), "");
    EXPECT_STREQ(SPrinter_Char(buf, 0, key, 6), "");

    const uint8_t bytes[4] = {0x01, 0xAB, 0xFF, 0x00};
    // Five bytes hold two hex pairs and the NUL. A size of 2 has no room for a whole pair plus the
    // NUL, so nothing is printed.
    EXPECT_STREQ(SPrinter_Binary(buf, 5, bytes, 4), "01AB");
    EXPECT_STREQ(SPrinter_Binary(buf, sizeof(buf), bytes, 4), "01ABFF00");
    EXPECT_STREQ(SPrinter_Binary(buf, 2, bytes, 4), "");
    EXPECT_STREQ(SPrinter_Binary(buf, sizeof(buf), bytes, -1), "");
}

TEST(CollectionBase, Comparators) {
    const int32_t a = -5;
    const int32_t b = 3;
    EXPECT_EQ(SComparator_Int32(&a, &b, 0), -1);
    EXPECT_EQ(SComparator_Int32(&b, &a, 0), 1);
    EXPECT_EQ(SComparator_Int32(&a, &a, 0), 0);

    EXPECT_LT(SComparator_Binary("\x01\x02", "\x01\x03", 2), 0);
    EXPECT_EQ(SComparator_Binary("\x01\x02", "\x01\x03", 1), 0);
    // The bound stops before the differing third character; -1 below compares up to the NUL.
    EXPECT_EQ(SComparator_String("abc", "abd", 2), 0);
    EXPECT_LT(SComparator_String("abc", "abd", 3), 0);
    EXPECT_LT(SComparator_String("abc", "abd", -1), 0);

    EXPECT_EQ(SComparator_IgnoreCaseString("ABC", "abd", 2), 0);
    EXPECT_EQ(SComparator_IgnoreCaseString("ABC", "abd", 3), -1);
    EXPECT_EQ(SComparator_IgnoreCaseString("\xC1", "\xE1", 1), 0);
    EXPECT_NE(SComparator_IgnoreCaseString("\xC0", "\xE0", 1), 0);
    EXPECT_EQ(SComparator_IgnoreCaseString("Ab", "aB", -1), 0);
    EXPECT_EQ(SComparator_IgnoreCaseString(nullptr, "a", 1), -1);
}

}  // namespace
