/*
 * Runs the string helpers and the character map over constant tables and short lists of direct
 * calls, and compares exact results, not just signs. A table test walks its rows in one loop and,
 * for most checks, streams the row's text into the failure message, so a broken row can be found.
 * Buffers are local to each test, so the tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/charmap.h"
#include "util/string_helpers.h"

namespace {

constexpr uint32_t kAll = UINT32_MAX;

struct CaseCmpCase {
    const char *a;
    const char *b;
    uint32_t n;
    // The difference of the first unequal bytes, folded to lower case and read as unsigned: "abc"
    // against "ab" gives 'c' - 0, and 0xFF against 'a' gives 255 - 97 = 158, which signed chars
    // would turn negative.
    int32_t result;
};

const CaseCmpCase kCaseCmpCases[] = {
    {"ABC", "abd", 2, 0}, {"ABC", "abd", 3, -1}, {"abc", "ABC", kAll, 0}, {"abc", "ab", kAll, 'c'},
    {"ab", "abc", kAll, -'c'}, {"x", "y", 0, 0}, {"", "", kAll, 0},
    // Only 0xC1-0xDA fold: 0xC0 and 0xDB stay themselves.
    {"\xC1", "\xE1", kAll, 0}, {"\xDA", "\xFA", kAll, 0}, {"\xC0", "\xE0", kAll, 0xC0 - 0xE0},
    {"\xDB", "\xFB", kAll, 0xDB - 0xFB}, {"\xFF", "a", kAll, 0xFF - 'a'},
};

TEST(StrncasecmpTest, Table) {
    for (const auto &c : kCaseCmpCases) {
        EXPECT_EQ(SStr_Strncasecmp(c.a, c.b, c.n), c.result) << c.a << " / " << c.b << " n " << c.n;
    }
    EXPECT_EQ(SStr_Strncasecmp(nullptr, "a", 1), -1);
    EXPECT_EQ(SStr_Strncasecmp("a", nullptr, 1), -1);
}

TEST(CharmapTest, FoldsOnlyAsciiLettersAndC1ToDa) {
    for (int c = 0; c < 256; ++c) {
        const bool folds = (c >= 'A' && c <= 'Z') || (c >= 0xC1 && c <= 0xDA);
        EXPECT_EQ(_charmap[c], folds ? c + 0x20 : c) << c;
    }
}

struct ChCmpCase {
    const char *a;
    const char *b;
    // Ends a string just as NUL does, and -1 equals no byte, so then NUL alone ends it. A string
    // that ends first gives a plain -1 or 1, not a byte difference, as "a.b" against "ab" with '.'
    // shows.
    int32_t endChar;
    int32_t result;
};

const ChCmpCase kChCmpCases[] = {
    {"abc", "abc", '.', 0}, {"a.b", "a.b", '.', 0}, {"a.b", "ab", '.', -1}, {"ab", "a.b", '.', 1},
    {"a", "ab", '.', -1}, {"ab", "a", '.', 1}, {"ab", "ac", '.', 'b' - 'c'}, {"a", "ab", -1, -1},
    {"a\xF0", "a\x10", -1, 0xF0 - 0x10},
};

TEST(StrchcmpTest, Table) {
    for (const auto &c : kChCmpCases) {
        EXPECT_EQ(SStr_Strchcmp(c.a, c.b, c.endChar), c.result) << c.a << " / " << c.b;
    }
    EXPECT_EQ(SStr_Strchcmp(nullptr, "a", 0), -1);
}

struct StartCase {
    const char *text;
    const char *prefix;
    // When set, it must be matched right after the prefix and is skipped in the rest: "key=value"
    // leaves offset 4 with "=" and 3 with null.
    const char *follow;
    // -1 compares the whole prefix; other values cap the compared length. With 2, "kex" matches
    // "key" on "ke" alone, but "KEY=1" fails with follow "=", since the character after "KE" is Y.
    int32_t maxLen;
    int32_t exact;
    int32_t ignoreCase;
    int32_t restOffset;     // where *pRest points on success
};

const StartCase kStartCases[] = {
    {"key=value", "key", "=", -1, 1, 1, 4},
    {"key=value", "key", nullptr, -1, 1, 1, 3},
    {"ke", "key", nullptr, -1, 0, 0, 0},
    {"keyX", "key", "=", -1, 0, 0, 0},
    {"KEY=1", "key", "=", -1, 0, 1, 4},
    {"KEY=1", "key", "=", 2, 0, 0, 0},
    {"key", "key", "=", -1, 0, 0, 0},              // a NUL never is a follow character
    {"kex", "key", nullptr, 2, 1, 1, 2},
    {"abc", "", nullptr, -1, 1, 1, 0},
    {"abc", "abd", nullptr, 0, 1, 1, 0},
    {"=x", nullptr, "=", -1, 1, 1, 1},
    {"x", nullptr, nullptr, -1, 0, 0, 0},
    {"\xC1x", "\xE1", nullptr, -1, 0, 1, 1},
    {"ab;", "AB", ";", -1, 0, 1, 3},
    {"AB:", "ab", ":", -1, 0, 1, 3},
};

TEST(StartWithTest, Table) {
    for (const auto &c : kStartCases) {
        char *pRest = nullptr;
        EXPECT_EQ(SStr_IsStartWith(c.text, c.prefix, c.follow, c.maxLen), c.exact) << c.text;
        EXPECT_EQ(SStr_IsIgnoreCaseStartWith(c.text, c.prefix, c.follow, c.maxLen), c.ignoreCase) << c.text;
        EXPECT_EQ(SStr_IsIgnoreCaseStartWith2(c.text, c.prefix, c.follow, c.maxLen, &pRest), c.ignoreCase);
        if (c.ignoreCase) {
            EXPECT_EQ(pRest, c.text + c.restOffset) << c.text;
        }
        // The call before may have set the pointer. Without this reset, a row that matches only
        // when case is ignored would still hold that address and fail the nullptr check below.
        pRest = nullptr;
        EXPECT_EQ(SStr_IsStartWith2(c.text, c.prefix, c.follow, c.maxLen, &pRest), c.exact);
        EXPECT_EQ(pRest, c.exact ? c.text + c.restOffset : nullptr) << c.text;
    }
    EXPECT_EQ(SStr_IsStartWith(nullptr, "a", nullptr, -1), 0);
}

TEST(EndsWithTest, ExactAndFolded) {
    EXPECT_EQ(SStr_IsEndsWith("file.conf", ".conf"), 1);
    EXPECT_EQ(SStr_IsEndsWith("file.CONF", ".conf"), 0);
    EXPECT_EQ(SStr_IsIgnoreCaseEndsWith("file.CONF", ".conf"), 1);
    EXPECT_EQ(SStr_IsEndsWith("f", ".conf"), 0);
    EXPECT_EQ(SStr_IsEndsWith("abc", ""), 1);
    EXPECT_EQ(SStr_IsEndsWith(nullptr, "a"), 0);
    EXPECT_EQ(SStr_IsEndsWith("a", nullptr), 0);
}

TEST(TotalCharsTest, CountsEveryListing) {
    EXPECT_EQ(SStr_TotalChars("a,b;c,d", ",;"), 3);
    // A character listed twice is counted twice: three a's against the list "aa" make 6.
    EXPECT_EQ(SStr_TotalChars("aaa", "aa"), 6);
    EXPECT_EQ(SStr_TotalChars("\xFF\xFF", "\xFF"), 2);
    EXPECT_EQ(SStr_TotalChars("", ","), 0);
    EXPECT_EQ(SStr_TotalChars(nullptr, ","), 0);
    EXPECT_EQ(SStr_TotalChars("abc", ""), 0);
}

struct ReplaceCase {
    const char *src;
    const char *pattern;
    const char *replacement;
    // -1 replaces all matches, 0 none, and a number above the matches present does no harm.
    int32_t maxCount;
    const char *result;
};

// Inserted text is not searched again, so "aaa" with a to aa ends at six a's. An empty replacement
// deletes the match, while a null one, like a null or empty pattern, leaves the text as it was.
const ReplaceCase kReplaceCases[] = {
    {"a-b-c", "-", "--", -1, "a--b--c"}, {"a-b-c", "-", "--", 1, "a--b-c"}, {"a-b-c", "-", "", -1, "abc"},
    {"a--b--c", "--", "-", -1, "a-b-c"}, {"aaa", "a", "aa", -1, "aaaaaa"}, {"abc", "x", "y", -1, "abc"},
    {"abc", "", "y", -1, "abc"}, {"abc", nullptr, "y", -1, "abc"}, {"abc", "b", nullptr, -1, "abc"},
    {"abc", "b", "x", 0, "abc"}, {"${A}${A}", "${A}", "value", 5, "valuevalue"}, {"", "a", "b", -1, ""},
};

TEST(ReplaceTest, TableInPlaceAndCopied) {
    for (const auto &c : kReplaceCases) {
        // The call is given no buffer size, so the result of a new row must fit in 64 bytes with
        // its NUL.
        char inPlace[64];
        strcpy(inPlace, c.src);
        EXPECT_EQ(SStr_ReplaceAppointed(inPlace, inPlace, c.pattern, c.replacement, c.maxCount), inPlace);
        EXPECT_STREQ(inPlace, c.result) << c.src;
        char copied[64];
        memset(copied, 'z', sizeof(copied));
        EXPECT_EQ(SStr_ReplaceAppointed(copied, c.src, c.pattern, c.replacement, c.maxCount), copied);
        EXPECT_STREQ(copied, c.result) << c.src;
    }
    char buf[16];
    EXPECT_STREQ(SStr_Replace(buf, "x.y.z", ".", "/"), "x/y/z");
    EXPECT_EQ(SStr_Replace(nullptr, "x", "x", "y"), nullptr);
    strcpy(buf, "keep");
    EXPECT_STREQ(SStr_Replace(buf, nullptr, "x", "y"), "");
}

TEST(WrappedStringTest, GetAndBuild) {
    char buf[64];
    EXPECT_STREQ(SStr_GetWrappedString(buf, "x'abc'y", "'", "'"), "abc");
    EXPECT_STREQ(SStr_GetWrappedString(buf, "${HOME}/x", "${", "}"), "HOME");
    EXPECT_STREQ(SStr_GetWrappedString(buf, "<>", "<", ">"), "");
    strcpy(buf, "old");
    // Failure returns null and also empties the buffer, so the old text is gone.
    EXPECT_EQ(SStr_GetWrappedString(buf, "abc", "<", ">"), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SStr_GetWrappedString(buf, "a>b<c", "<", ">"), nullptr);
    EXPECT_EQ(SStr_GetWrappedString(buf, "abc", "", ">"), nullptr);
    EXPECT_EQ(SStr_GetWrappedString(nullptr, "abc", "a", "c"), nullptr);

    EXPECT_STREQ(SStr_BuildWrappedString(buf, "abc", -1, "[", "]"), "[abc]");
    EXPECT_STREQ(SStr_BuildWrappedString(buf, "abc", 2, "[", "]"), "[ab]");
    EXPECT_STREQ(SStr_BuildWrappedString(buf, "abc", 9, "", ""), "abc");
    EXPECT_STREQ(SStr_BuildWrappedString(buf, "abc", 0, "[", "]"), "");
    EXPECT_STREQ(SStr_BuildWrappedString(buf, "abc", -1, nullptr, "]"), "");
    EXPECT_STREQ(SStr_BuildWrappedString(buf, "", -1, "[", "]"), "");
    EXPECT_EQ(SStr_BuildWrappedString(nullptr, "abc", -1, "[", "]"), nullptr);
}

struct VersCase {
    const char *a;
    const char *b;
    // The position, counted from 1, of the first number that differs, negative when a is the
    // smaller: "1.2.3" against "1.2.10" differs at the third, and 3 < 10 gives -3. A ninth number
    // is ignored.
    int32_t result;
};

// Numbers are compared by value, and an empty part counts as 0, so "1..2" equals "1.0.2".
// 4294967296 is 2^32, which would wrap to 0 in 32 bits and wrongly equal "0".
const VersCase kVersCases[] = {
    {"1.2.3", "1.2.10", -3}, {"1.2.10", "1.2.3", 3}, {"R2", "1.9", 1}, {"", nullptr, 0}, {nullptr, nullptr, 0},
    {"", "1", -1}, {"1", nullptr, 1}, {"1.0", "1-0", 0}, {"1.0", "1_0", 0}, {"Ver 1.2", "1.2", 0},
    {"1.2rc1", "1.2", 0}, {"1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.9", -8}, {"1.2.3.4.5.6.7.8.9", "1.2.3.4.5.6.7.8.1", 0},
    {"abc", "def", 0}, {"2", "10", -1}, {"1..2", "1.0.2", 0}, {"4294967296", "0", 1},
};

TEST(StrverscmpTest, Table) {
    for (const auto &c : kVersCases) {
        EXPECT_EQ(SStr_Strverscmp(c.a, c.b), c.result) << (c.a ? c.a : "NULL") << " / " << (c.b ? c.b : "NULL");
    }
}

struct IntVersionCase {
    const char *text;
    // 1000000000 plus the first four numbers times 10000000, 100000, 1000 and 10, each capped at
    // 99. "0.15.12" gives 1500000 + 12000 on top of the base; "150.1" counts as 99.1; a fifth
    // number is dropped. The largest result, 1999999990, still fits an int32_t.
    int32_t value;
};

const IntVersionCase kIntVersionCases[] = {
    {nullptr, 1000000000}, {"", 1000000000}, {"   ", 1000000000}, {"abc", 1000000000},
    {"0.15.12", 1001512000}, {"1.2.3.4.5", 1010203040}, {"150.1", 1990100000}, {"v1.2", 1010200000},
    {"99.99.99.99", 1999999990}, {"1-2_3", 1010203000},
};

TEST(GetIntVersionTest, Table) {
    for (const auto &c : kIntVersionCases) {
        EXPECT_EQ(SStr_GetIntVersion(c.text), c.value) << (c.text ? c.text : "NULL");
    }
}

}  // namespace
