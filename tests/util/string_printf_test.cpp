/*
 * Checks the formatter in two ways: against the C library over generated formats where both should
 * agree, and against fixed strings where the kit has rules of its own. Most cases go through one
 * helper that measures first and then fills a buffer of just that size, so they also test the
 * returned length and the terminator. The last tests call the formatter directly to look at short
 * buffers and the va_list form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "util/string_printf.h"

namespace {

template <typename... Args>
std::string kit(const char *fmt, Args... args) {
    const int32_t n = SStr_Snprintf(nullptr, 0, fmt, args...);
    // One byte more than the measured length, filled with 0x7f so that the terminator check below
    // cannot pass on a byte the formatter left alone.
    std::string out(static_cast<size_t>(n) + 1, '\x7f');
    EXPECT_EQ(SStr_Snprintf(out.data(), out.size(), fmt, args...), n) << fmt;
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0') << fmt;
    out.resize(static_cast<size_t>(n));
    return out;
}

template <typename... Args>
std::string libc(const char *fmt, Args... args) {
    // Must hold the longest text compared: 1e300 in fixed notation has 301 digits before the
    // point. A longer one would be cut here but not by the kit, and show up as a false mismatch.
    char buf[512];
    snprintf(buf, sizeof(buf), fmt, args...);
    return buf;
}

// Every combination of the flags, widths and precisions on which both are meant to agree.
std::vector<std::string> specsFor(const char *conversion, bool withPrecision, bool withWidthAndPrecision) {
    // The brackets put plain text on both sides, so padding at either end and the return to
    // ordinary text are compared too. The # flag is left out because the kit ignores it: %#x of
    // 255 gives ff, where C gives 0xff.
    std::vector<std::string> specs;
    for (const char *flags : {"", "-", "+", " ", "+-", " -", "+ "}) {
        for (const char *width : {"", "1", "5", "12", "25"}) {
            for (const char *precision : {"", ".0", ".1", ".3", ".15", ".24"}) {
                // With the last argument false, a spec has a width or a precision but not both,
                // which leaves 10 specs for each flag string in place of 30.
                if ((*precision && !withPrecision) || (*precision && *width && !withWidthAndPrecision)) {
                    continue;
                }
                specs.push_back(std::string("[%") + flags + width + precision + conversion + "]");
            }
        }
    }
    return specs;
}

TEST(SnprintfDifferentialTest, SignedIntegers) {
    const int ints[] = {0, 1, -1, 7, -42, 123456, INT32_MAX, INT32_MIN};
    const long long longs[] = {0, 5, -5, INT64_MAX, INT64_MIN, 1LL << 40};
    for (const char *conv : {"d", "i"}) {
        for (const auto &spec : specsFor(conv, true, true)) {
            for (int v : ints) {
                // A precision of 0 prints the digit of a zero by design.
                if (v == 0 && spec.find(".0") != std::string::npos) {
                    continue;
                }
                EXPECT_EQ(kit(spec.c_str(), v), libc(spec.c_str(), v)) << spec << " " << v;
            }
        }
        for (const auto &spec : specsFor((std::string("ll") + conv).c_str(), true, true)) {
            for (long long v : longs) {
                if (v == 0 && spec.find(".0") != std::string::npos) {
                    continue;
                }
                EXPECT_EQ(kit(spec.c_str(), v), libc(spec.c_str(), v)) << spec << " " << v;
            }
        }
    }
}

TEST(SnprintfDifferentialTest, UnsignedIntegers) {
    // No zero here: at precision 0 C prints nothing for it, while the kit prints its digit.
    const unsigned ints[] = {1, 8, 255, 4096, 0xDEADBEEF, UINT32_MAX};
    const unsigned long long longs[] = {1, 0777, 1ULL << 60, 1ULL << 63, UINT64_MAX, 0x123456789ABCDEFULL};
    for (const char *conv : {"u", "o", "x", "X"}) {
        for (const auto &spec : specsFor(conv, true, true)) {
            for (unsigned v : ints) {
                EXPECT_EQ(kit(spec.c_str(), v), libc(spec.c_str(), v)) << spec << " " << v;
            }
        }
        // The values are unsigned long long but the modifier is a single l, so the comparison
        // relies on a platform where long has 64 bits.
        for (const auto &spec : specsFor((std::string("l") + conv).c_str(), true, true)) {
            for (unsigned long long v : longs) {
                EXPECT_EQ(kit(spec.c_str(), v), libc(spec.c_str(), v)) << spec << " " << v;
            }
        }
    }
}

TEST(SnprintfDifferentialTest, Strings) {
    // A precision limits padding and text together, so width and precision are compared apart.
    for (const auto &spec : specsFor("s", true, false)) {
        for (const char *s : {"", "a", "hello", "a string longer than twelve"}) {
            EXPECT_EQ(kit(spec.c_str(), s), libc(spec.c_str(), s)) << spec << " " << s;
        }
    }
}

TEST(SnprintfDifferentialTest, FixedNotationOnExactValues) {
    // Ties among these values round the same way half up and half to even: 1234.75 at one decimal
    // is 1234.8 by both. 0.25 would not do, as C gives 0.2 and the kit 0.3.
    const double values[] = {0.0, 1.5, -2.375, 1234.75, 0.375, 1e15, 123456789.0, 9007199254740992.0, 1e300, -0x1p70};
    for (const char *spec : {"%f", "%.0f", "%.1f", "%.3f", "%12.2f", "%-12.2f|", "%+f", "% f", "%012.3f"}) {
        for (double v : values) {
            EXPECT_EQ(kit(spec, v), libc(spec, v)) << spec << " " << v;
        }
    }
    EXPECT_EQ(kit("%Lf", 0x1p100L), libc("%Lf", 0x1p100L));
    EXPECT_EQ(kit("%.2Lf", -12345.75L), libc("%.2Lf", -12345.75L));
}

struct DesignCase {
    const char *expected;
    std::string actual;
};

// Where the kit's print differs from the C library by design.
TEST(SnprintfTest, ByDesign) {
    int stored = -1;
    // With '!' the width is also an upper limit: %!3d keeps the first three characters of 12345,
    // so the number printed may be wrong in size. For %!3f, 9.96 rounds to 10.0, which needs four
    // places, and the result is " 10" with no dangling point. z is not taken as a size modifier,
    // so %zu prints a bare u and a size_t needs another form, such as %lu.
    const DesignCase cases[] = {
        {"-0042", kit("%05d", -42)},
        {"42   |", kit("%-5d|", 42)},
        {"+0", kit("%+d", 0)},
        {"0", kit("%.0d", 0)},
        {"ffffffff", kit("%x", -1)},
        {"ffffffffffffffff", kit("%lx", -1LL)},
        {"ff", kit("%#x", 255)},
        {"17", kit("%#o", 15)},
        {"70000", kit("%hd", 70000)},
        {"000005", kit("%08.3d", 5)},
        {"-42  ", kit("%-05d", -42)},
        {"123", kit("%!3d", 12345)},
        {"-12", kit("%!3d", -12345)},
        {"  7", kit("%!3d", 7)},
        {"3.1416", kit("%!6f", 3.14159)},
        {"  3.14", kit("%!6.2f", 3.14159)},
        {"1234", kit("%!4f", 123456.7)},
        {" 10", kit("%!3f", 9.96)},
        {"-1.0", kit("%!4f", -0.96)},
        {"0.3", kit("%.1f", 0.25)},
        {"1.0", kit("%.1f", 0.96)},
        {"0.1000000000000000", kit("%.20f", 0.1)},
        {"-0001.50", kit("%08.2f", -1.5)},
        {"1234.500000", kit("%e", 1234.5)},
        {"1234.500000", kit("%G", 1234.5)},
        {"0.000000", kit("%f", -0.0)},
        {"(NULL)", kit("%s", static_cast<const char *>(nullptr))},
        {"   ", kit("%5.3s", "ab")},
        {"abc", kit("%5.3s", "abcdef")},
        {"ab ", kit("%-5.3s", "ab")},
        {"a", kit("%.1s", "ab")},
        {"   ab", kit("%5s", "ab")},
        {"abcde", kit("%!5s", "abcdefgh")},
        {"   ab", kit("%!5s", "ab")},
        {"u", kit("%zu", 5)},
        {"x", kit("%5c", 'x')},
        {"ab", kit("a%wXb")},
        {"a", kit("a%w")},
        {"a", kit("a%")},
        {"%", kit("%%")},
        {"7b", kit("%p", reinterpret_cast<void *>(0x7b))},
        {"    7", kit("%*d", 5, 7)},
        {"7", kit("%*d", -5, 7)},
        {"hello", kit("%.*s", -1, "hello")},
        {"abc!", kit("abc%n!", &stored)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    // Written while the table was being built; %n counts only the text before it, here "abc".
    EXPECT_EQ(stored, 3);
}

// Octal of 64-bit values needs 22 digits; values of 2^60 and more used to lose their top digits.
TEST(SnprintfTest, FullOctalOfLargeValues) {
    EXPECT_EQ(kit("%llo", 1ULL << 60), "100000000000000000000");
    EXPECT_EQ(kit("%llo", UINT64_MAX), "1777777777777777777777");
    EXPECT_EQ(kit("%llo", 1ULL << 63), "1000000000000000000000");
}

bool onlyDigitSet(const std::string &s) {
    // The hex letters are allowed, but "inf" and "nan" both contain an n and so fail.
    return s.find_first_not_of("0123456789abcdef.-+ ") == std::string::npos;
}

TEST(SnprintfTest, NonFiniteAndHugeValuesStayInsideTheDigitSet) {
    // 2^63 and 2^64 lie just past the signed and unsigned 64-bit ranges, where a plain cast of the
    // value to an integer would be undefined.
    const long double values[] = {NAN, -NAN, INFINITY, -INFINITY, 0x1p63L, 0x1p64L, 1e19L,
        std::numeric_limits<double>::max(), std::numeric_limits<long double>::max(),
        std::numeric_limits<long double>::denorm_min()};
    for (long double v : values) {
        for (const char *spec : {"%Lf", "%.16Lf", "%!8Lf", "%30.2Lf", "%-+Lf"}) {
            const std::string s = kit(spec, v);
            EXPECT_TRUE(onlyDigitSet(s)) << spec << " -> " << s;
            // The largest double has 309 digits; with a sign, a point and 16 decimals that makes
            // 327. Where long double is wider, its maximum has thousands of digits, so this bound
            // holds only if such values are limited first.
            EXPECT_LE(s.size(), 330u);
        }
    }
    EXPECT_EQ(kit("%.0Lf", 0x1p64L), "18446744073709551616");
    EXPECT_EQ(kit("%.0f", 1e19), "10000000000000000000");
    EXPECT_EQ(kit("%.0f", 0x1p63), "9223372036854775808");
    EXPECT_EQ(kit("%.1f", NAN), "0.0");
    EXPECT_EQ(kit("%.1f", -INFINITY), "-0.0");
    EXPECT_EQ(kit("%!4f", 1e300), "1000");
}

TEST(SnprintfTest, SizesAndReturnValues) {
    EXPECT_EQ(SStr_Snprintf(nullptr, 0, "%d", 123456), 6);
    char buf[8];
    memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(SStr_Snprintf(buf, 0, "%d", 123456), 6);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(SStr_Snprintf(buf, 1, "%d", 123456), 6);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'z');
    EXPECT_EQ(SStr_Snprintf(buf, 5, "%d", 123456), 6);
    EXPECT_STREQ(buf, "1234");
    EXPECT_EQ(SStr_Snprintf(buf, 6, "%d", 12345), 5);
    EXPECT_STREQ(buf, "12345");
    EXPECT_EQ(SStr_Snprintf(buf, 7, "%s%s", "abcd", "efgh"), 8);
    EXPECT_STREQ(buf, "abcdef");
    // The largest size given is 7 of the 8 bytes, so the last one shows a write past the end.
    EXPECT_EQ(buf[7], 'z');
    int64_t beyond = 0;
    // Both the result and the %lln count go on past the cut: 20 characters are counted though only
    // three and the NUL are stored.
    EXPECT_EQ(SStr_Snprintf(buf, 4, "%20s%lln", "x", &beyond), 20);
    EXPECT_EQ(beyond, 20);
    EXPECT_EQ(SStr_Snprintf(buf, 4, "%1000000000d", 1), 1000000000);
    EXPECT_STREQ(buf, "   ");
}

TEST(SnprintfTest, VaListForm) {
    auto call = [](char *buf, size_t size, const char *fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int32_t n = SStr_VSnprintf(buf, size, fmt, args);
        va_end(args);
        return n;
    };
    char buf[32];
    EXPECT_EQ(call(buf, sizeof(buf), "%s=%lld", "k", -9LL), 4);
    EXPECT_STREQ(buf, "k=-9");
}

}  // namespace
