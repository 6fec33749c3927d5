/*
 * Checks conversions from text to numbers and back, the validators, and the parsers for integers
 * with a unit and for booleans. Most tests walk a table of texts with their expected results. A
 * failed conversion must leave the caller's variable alone, so variables are preset with a marker
 * value that has to survive. The 64-bit conversion is also compared with a reference built on
 * strtoll, over texts from a generator with a fixed seed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "util/string_convert.h"

namespace {

// The negated Linux values of EBADF, for malformed text, and ERANGE, for a number that does not
// fit.
constexpr int32_t kBad = -9;
constexpr int32_t kRange = -34;
// The unit parser returns only the number, with no separate status, so it signals failure by this
// value, the smallest 32-bit integer, although its results have 64 bits.
constexpr int64_t kUnittedFailure = -2147483648LL;

struct IntCase {
    const char *text;
    int32_t result;
    int64_t value;
};

// Leading zeros and blanks are skipped, so "007" is 7 and not octal. A sign ends the skipping, and
// base 0 then applies: "-010" is -8 and "-08" is malformed. The 64-bit range is judged before the
// trailing text and the 32-bit range after it, which is why "2147483648x" is malformed but
// "99999999999999999999x" is out of range.
const IntCase kStrtoiCases[] = {
    {"", 0, 0}, {"   ", 0, 0}, {"0", 0, 0}, {"000", 0, 0}, {"007", 0, 7}, {"0 7", 0, 7}, {"0 07", 0, 7},
    {"0x1F", 0, 31}, {"  0x1f  ", 0, 31}, {"0X1F", kBad, 0}, {"X1F", kBad, 0}, {"0x", kBad, 0},
    {"-010", 0, -8}, {"-0x10", 0, -16}, {"+12", 0, 12}, {"12 ", 0, 12}, {"12\t\n", 0, 12},
    {"12a", kBad, 0}, {"1 2", kBad, 0}, {"abc", kBad, 0}, {"-", kBad, 0}, {"0.5", kBad, 0},
    {"2147483647", 0, 2147483647}, {"2147483648", kRange, 0}, {"-2147483648", 0, -2147483648LL},
    {"-2147483649", kRange, 0}, {"12345678901234567890", kRange, 0}, {"2147483648x", kBad, 0},
    {"99999999999999999999x", kRange, 0}, {"-08", kBad, 0}, {"0x1g", kBad, 0}, {"- 1", kBad, 0}, {"00000000000000000000000000042", 0, 42},
};

TEST(StrtoiTest, Table) {
    for (const auto &c : kStrtoiCases) {
        int32_t v = 12345;
        EXPECT_EQ(SStr_Strtoi(c.text, &v), c.result) << c.text;
        // On failure the marker 12345 must still be there.
        EXPECT_EQ(v, c.result == 0 ? c.value : 12345) << c.text;
    }
}

const IntCase kStrtollCases[] = {
    {"9223372036854775807", 0, INT64_MAX}, {"-9223372036854775808", 0, INT64_MIN},
    {"9223372036854775808", kRange, 0}, {"-9223372036854775809", kRange, 0},
    {"0x7fffffffffffffff", 0, INT64_MAX}, {"2147483648", 0, 2147483648LL}, {"0 0x10 ", 0, 16}, {"08", 0, 8},
};

TEST(StrtollTest, Table) {
    for (const auto &c : kStrtollCases) {
        int64_t v = 7;
        // The same rows serve for long, which therefore has to be 64 bits wide.
        long l = 7;
        EXPECT_EQ(SStr_Strtoll(c.text, &v), c.result) << c.text;
        EXPECT_EQ(SStr_Strtol(c.text, &l), c.result) << c.text;
        EXPECT_EQ(v, c.result == 0 ? c.value : 7) << c.text;
        EXPECT_EQ(l, c.result == 0 ? c.value : 7) << c.text;
    }
}

// A range error left in errno by an earlier call must not fail the exact extremes.
TEST(StrtollTest, StaleRangeErrorDoesNotFailExtremes) {
    for (const char *text : {"9223372036854775807", "-9223372036854775808"}) {
        int64_t v = 0;
        long l = 0;
        errno = ERANGE;
        EXPECT_EQ(SStr_Strtoll(text, &v), 0) << text;
        // Set again, because the call before may have changed errno.
        errno = ERANGE;
        EXPECT_EQ(SStr_Strtol(text, &l), 0) << text;
        EXPECT_EQ(v, l);
    }
}

// The conversion as the C library does it: leading zeros and blanks skipped (the zero of "0x" and
// "0." kept), then strtoll with base 0 and only blanks after the number.
int32_t referenceStrtoll(const char *text, int64_t *pOut) {
    const char *p = text;
    const char *pLastSkipped = nullptr;
    while (*p == '0' || *p == ' ' || (*p >= '\t' && *p <= '\r')) {
        pLastSkipped = p++;
    }
    // For "0x1F" the loop has eaten the 0 and stopped at x; stepping back restores the prefix. In
    // "0 x1" the last skipped character is a blank, so nothing is restored and the text is
    // malformed.
    if ((*p == 'x' || *p == '.') && pLastSkipped && *pLastSkipped == '0') {
        --p;
    }
    // Empty text, or nothing but zeros and blanks, counts as a successful 0.
    if (!*p) {
        *pOut = 0;
        return 0;
    }
    // strtoll does not reset errno on success, so an old ERANGE would look like a new one.
    errno = 0;
    char *pEnd = nullptr;
    const long long v = strtoll(p, &pEnd, 0);
    // Tested before the trailing characters, so an overflowing number followed by rubbish is a
    // range error.
    if (errno == ERANGE) {
        return kRange;
    }
    while (*pEnd == ' ' || (*pEnd >= '\t' && *pEnd <= '\r')) {
        ++pEnd;
    }
    // Also catches text without digits: for "abc" strtoll leaves pEnd at the start, which is not
    // the terminator.
    if (*pEnd) {
        return kBad;
    }
    *pOut = v;
    return 0;
}

TEST(StrtollTest, AgreesWithTheCLibraryOnGeneratedTexts) {
    const char alphabet[] = "0123456789abcdefxX+- \t.8";
    uint32_t seed = 12345;
    // A linear congruential generator; its upper bits are used because the low ones repeat after
    // short periods. The fixed seed makes a failing text come up again in the next run.
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    for (int round = 0; round < 200000; ++round) {
        char text[28];
        // At most 25 characters, which leaves room for the terminator in text.
        const uint32_t len = next() % 26;
        for (uint32_t i = 0; i < len; ++i) {
            text[i] = alphabet[next() % (sizeof(alphabet) - 1)];
        }
        text[len] = '\0';
        // Both start at the same value, so the comparison below also shows that a failure left
        // kitValue untouched.
        int64_t kitValue = 1;
        int64_t refValue = 1;
        const int32_t kitResult = SStr_Strtoll(text, &kitValue);
        ASSERT_EQ(kitResult, referenceStrtoll(text, &refValue)) << "[" << text << "]";
        ASSERT_EQ(kitValue, refValue) << "[" << text << "]";
        int32_t narrow = 1;
        const int32_t narrowResult = SStr_Strtoi(text, &narrow);
        // The 32-bit version may differ from the 64-bit one only here, where a valid number does
        // not fit into 32 bits.
        if (kitResult == 0 && (kitValue < INT32_MIN || kitValue > INT32_MAX)) {
            ASSERT_EQ(narrowResult, kRange) << "[" << text << "]";
        } else {
            ASSERT_EQ(narrowResult, kitResult) << "[" << text << "]";
        }
    }
}

TEST(StrtoiTest, NullArgumentsAreRefused) {
    int32_t v = 0;
    EXPECT_EQ(SStr_Strtoi(nullptr, &v), -EINVAL);
    EXPECT_EQ(SStr_Strtoi("1", nullptr), -EINVAL);
    EXPECT_EQ(SStr_Strtod(nullptr, nullptr), -EINVAL);
}

struct FloatCase {
    const char *text;
    int32_t result;
    double value;
};

const FloatCase kStrtodCases[] = {
    {"", 0, 0.0}, {"1.5", 0, 1.5}, {"  -2.25  ", 0, -2.25}, {"1e3", 0, 1000.0}, {"0x10", 0, 16.0},
    {"007.5", 0, 7.5}, {"1.5x", kBad, 0}, {"abc", kBad, 0}, {"1e999", kRange, 0}, {"-1e999", kRange, 0},
    {"inf", 0, INFINITY},
};

TEST(StrtodTest, Table) {
    for (const auto &c : kStrtodCases) {
        double d = 3.0;
        long double ld = 3.0L;
        EXPECT_EQ(SStr_Strtod(c.text, &d), c.result) << c.text;
        EXPECT_EQ(SStr_Strtold(c.text, &ld), c.text == std::string("1e999") || c.text == std::string("-1e999")
                ? 0 : c.result) << c.text;   // long double reaches beyond 1e999
        // The range rows apply to double: 1e999 is beyond its maximum of about 1.8e308.
        EXPECT_EQ(d, c.result == 0 ? c.value : 3.0) << c.text;
    }
}

TEST(StrtofTest, BadTextSetsEbadfOnlyForFloat) {
    float f = 0;
    double d = 0;
    errno = 0;
    EXPECT_EQ(SStr_Strtof("1.5x", &f), kBad);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(SStr_Strtod("1.5x", &d), kBad);
    EXPECT_EQ(errno, 0);
    // The largest float is about 3.4e38, so 1e39 does not fit although a double could hold it.
    EXPECT_EQ(SStr_Strtof("1e39", &f), kRange);
    errno = ERANGE;
    EXPECT_EQ(SStr_Strtof("2.5", &f), 0);
    // 2.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(f, 2.5f);
}

TEST(NumberToTextTest, Formats) {
    char buf[64];
    // Written as a subtraction because 2147483648 does not fit an int; the minus sign is not part
    // of the literal.
    EXPECT_STREQ(SStr_ItoStr(buf, -2147483647 - 1), "-2147483648");
    EXPECT_STREQ(SStr_LtoStr(buf, LONG_MAX), "9223372036854775807");
    EXPECT_STREQ(SStr_LltoStr(buf, INT64_MIN), "-9223372036854775808");
    EXPECT_STREQ(SStr_XtoStr(buf, -1), "ffffffff");
    EXPECT_STREQ(SStr_XtoStr(buf, 0xABC), "abc");
    // 0.125 is exactly halfway between two results. Both lines expect the larger neighbour, 0.13
    // and -0.12, where printf with its default rounding would give 0.12 and -0.12.
    EXPECT_STREQ(SStr_LdtoStr(buf, 2, 0.125L), "0.13");
    EXPECT_STREQ(SStr_LdtoStr(buf, 2, -0.125L), "-0.12");
    // The result has just the four characters asked for; a length of -1 gives an empty text.
    EXPECT_STREQ(SStr_FixedLdtoStr(buf, 4, 3, 12.5L), "12.5");
    EXPECT_STREQ(SStr_FixedLdtoStr(buf, -1, 3, 12.5L), "");
}

struct ValidatorCase {
    const char *text;
    int32_t decimal, hex, integer, integerUnit, numeric, numericUnit;
};

// A validator's yes does not mean that SStr_Strtoi converts the text: "- 12" passes here, while "-
// 1" is malformed there. Blanks after a sign are accepted for decimals but not before 0x. B is a
// hex digit, so "0x1B" needs no unit, and "0x1 B" is refused even where units are allowed.
const ValidatorCase kValidatorCases[] = {
    {"12", 1, 0, 1, 1, 1, 1},          {" -12 ", 1, 0, 1, 1, 1, 1},      {"- 12", 1, 0, 1, 1, 1, 1},
    {"0x1F", 0, 1, 1, 1, 1, 1},        {"- 0x1F", 0, 0, 0, 0, 0, 0},     {"0x 1F", 0, 1, 1, 1, 1, 1},
    {"0X1F", 0, 0, 0, 0, 0, 0},        {"12 K", 0, 0, 0, 1, 0, 1},       {"12k", 0, 0, 0, 1, 0, 1},
    {"12KB", 0, 0, 0, 0, 0, 0},        {"1.5", 0, 0, 0, 0, 1, 1},        {"1.2.3", 0, 0, 0, 0, 0, 0},
    {".5", 0, 0, 0, 0, 1, 1},          {".", 0, 0, 0, 0, 0, 0},          {"1.5 G ", 0, 0, 0, 0, 0, 1},
    {"0x1B", 0, 1, 1, 1, 1, 1},        {"0x1 B", 0, 0, 0, 0, 0, 0},      {"0x1 K", 0, 0, 0, 1, 0, 1},
    {"", 0, 0, 0, 0, 0, 0},            {"  ", 0, 0, 0, 0, 0, 0},         {"+", 0, 0, 0, 0, 0, 0},
    {"1 2", 0, 0, 0, 0, 0, 0},         {"12 X", 0, 0, 0, 0, 0, 0},       {"0x", 0, 0, 0, 0, 0, 0},
};

TEST(ValidatorTest, Table) {
    for (const auto &c : kValidatorCases) {
        EXPECT_EQ(SStr_IsDecimalInteger(c.text), c.decimal) << c.text;
        EXPECT_EQ(SStr_IsHexInteger(c.text), c.hex) << c.text;
        EXPECT_EQ(SStr_IsInteger(c.text, 0), c.integer) << c.text;
        EXPECT_EQ(SStr_IsInteger(c.text, 1), c.integerUnit) << c.text;
        EXPECT_EQ(SStr_IsNumeric(c.text, 0), c.numeric) << c.text;
        EXPECT_EQ(SStr_IsNumeric(c.text, 1), c.numericUnit) << c.text;
    }
    EXPECT_EQ(SStr_IsDecimalInteger(nullptr), 0);
    EXPECT_EQ(SStr_IsNumeric(nullptr, 1), 0);
}

struct UnittedCase {
    const char *text;
    int64_t value;
};

// The table below keeps only the pointer from c_str(), so this string must be defined before it
// and live as long.
const std::string k70Digits(70, '1');

// K, m and g multiply by powers of 1024, w by 10000 and B by 1. In "0x1B" the B is read as a
// digit, giving 27. 8589934592G is 2^33 * 2^30 = 2^63, one more than INT64_MAX, and fails; one G
// less still fits.
const UnittedCase kUnittedCases[] = {
    {"4K", 4096}, {"2 m", 2097152}, {"3w", 30000}, {"5g", 5368709120LL}, {"7B", 7}, {"0x1B", 27},
    {"0x1K", 1024}, {"0x1b", 27}, {"  12  ", 12}, {"1", 1}, {"9", 9}, {"K", kUnittedFailure},
    {"1KB", kUnittedFailure}, {"abc", kUnittedFailure}, {"  ", 0}, {"", 0}, {"-2K", -2048},
    {k70Digits.c_str(), kUnittedFailure},
    {"9223372036854775807", INT64_MAX}, {"9223372036854775807B", INT64_MAX},
    // Products beyond the 64-bit range fail instead of wrapping around.
    {"9007199254740992K", kUnittedFailure}, {"8589934592G", kUnittedFailure}, {"-8589934593G", kUnittedFailure},
    {"8589934591G", 8589934591LL * 1073741824LL},
};

TEST(ParseUnittedIntegerTest, Table) {
    for (const auto &c : kUnittedCases) {
        EXPECT_EQ(SStr_ParseUnittedInteger(c.text), c.value) << c.text;
    }
    EXPECT_EQ(SStr_ParseUnittedInteger2(nullptr, 77), 77);
    // The default stands in for null or blank text only. Malformed text, as in the next line,
    // still gives the failure value.
    EXPECT_EQ(SStr_ParseUnittedInteger2(" \t", -5), -5);
    EXPECT_EQ(SStr_ParseUnittedInteger2("x", -5), kUnittedFailure);
}

struct BooleanCase {
    const char *text;
    int32_t value;
};

// Case and surrounding blanks do not matter, but only these words count: Y is accepted, T and "on"
// are not. Blank text is 0 here, and the caller's default in SStr_ParseBoolean2.
const BooleanCase kBooleanCases[] = {
    {"Y", 1}, {"y", 1}, {"1", 1}, {"N", 0}, {"n", 0}, {"0", 0}, {"  YES ", 1}, {"True", 1}, {"FALSE", 0},
    {"no", 0}, {"T", -9}, {"2", -9}, {"yess", -9}, {"on", -9}, {"", 0}, {"   ", 0},
};

TEST(ParseBooleanTest, Table) {
    for (const auto &c : kBooleanCases) {
        EXPECT_EQ(SStr_ParseBoolean(c.text), c.value) << c.text;
    }
    EXPECT_EQ(SStr_ParseBoolean2(nullptr, 7), 7);
    EXPECT_EQ(SStr_ParseBoolean2("  ", 7), 7);
    EXPECT_EQ(SStr_ParseBoolean2("x", 7), -9);
}

}  // namespace
