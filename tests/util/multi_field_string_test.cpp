/*
 * Checks the splitting of delimited text into fields: the caller passes a writable buffer and an
 * array of char pointers, and gets back the number of fields. Table cases go through split(),
 * which works on a copy of each text, while the other tests keep their own char arrays to look at
 * the buffer or the cursor afterwards. The cursor carries the unread rest of the text from one
 * call to the next and becomes NULL once the text is used up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/nuv_log.h"
#include "util/multi_field_string.h"

namespace {

using Fields = std::vector<std::string>;

struct SplitCase {
    const char *text;
    const char *delims;
    int32_t maxCount;
    Fields fields;
};

// A NULL or empty delimiter set splits at commas. Two commas in a row enclose an empty field, but
// a run of blanks counts as one delimiter: "a,,b" gives three fields, "a   b" split at blanks
// gives two. A malformed quoted field ends the split and keeps what came before it, so "x,'abc"
// still yields "x".
const SplitCase kSplitCases[] = {
    {"a, b ,c", nullptr, 8, {"a", "b", "c"}},
    {"a,,b", "", 8, {"a", "", "b"}},
    {"a,", nullptr, 8, {"a", ""}},
    {",", nullptr, 8, {"", ""}},
    {"a   b", " ", 8, {"a", "b"}},
    {"  a  ", " ", 8, {"a"}},
    {"1, 2;3", ",; \t", 8, {"1", "2", "3"}},
    {"'x,y' , z", nullptr, 8, {"x,y", "z"}},
    {"\"x,y\" , z", nullptr, 8, {"x,y", "z"}},
    {"'a\\'b'", nullptr, 8, {"a'b"}},
    {"'a\\\\b\\c'", nullptr, 8, {"a\\bc"}},
    {"'a\"b'", nullptr, 8, {"a\"b"}},
    {"' padded '", nullptr, 8, {"padded"}},
    {"a,b,c", nullptr, 2, {"a", "b"}},
    {"a,b", nullptr, 1, {"a"}},
    {"", nullptr, 8, {}},
    {"   ", nullptr, 8, {}},
    {"x,'abc", nullptr, 8, {"x"}},
    {"'abc", nullptr, 8, {}},
    {"'ab'c,d", nullptr, 8, {}},
    {"'abc\\", nullptr, 8, {}},
    {"a'b,c", nullptr, 8, {"a'b", "c"}},
    {"'x y' 'z'", " ", 8, {"x y", "z"}},
    {"a  'x y'  b", " ", 8, {"a", "x y", "b"}},
    {"1.2-3_4", ".-_", 8, {"1", "2", "3", "4"}},
    {"a\t\tb\n", "\t", 8, {"a", "b"}},
    {"''", nullptr, 8, {}},
    {"'',''", nullptr, 8, {"", ""}},
};

Fields split(const SplitCase &c) {
    std::string text = c.text;
    // One slot more than the splitter may fill. It starts as null and must still be null
    // afterwards; with maxCount 2 that is slots[2].
    std::vector<char *> slots(static_cast<size_t>(c.maxCount) + 1, nullptr);
    const int32_t n = SStr_ParseMFStringToArray(slots.data(), c.maxCount, text.data(), c.delims);
    EXPECT_GE(n, 0);
    EXPECT_EQ(slots[static_cast<size_t>(c.maxCount)], nullptr) << "wrote beyond maxCount";
    // EXPECT_GE does not leave the function, so a negative count is raised to 0 here to keep the
    // iterator range valid. The characters are copied into strings because the local text ends
    // with this call.
    return Fields(slots.begin(), slots.begin() + std::max(n, 0));
}

TEST(MultiFieldStringTest, Table) {
    for (const auto &c : kSplitCases) {
        EXPECT_EQ(split(c), c.fields) << "[" << c.text << "] delims [" << (c.delims ? c.delims : "NULL") << "]";
    }
}

TEST(MultiFieldStringTest, AllBlankTextPointsAtAnEmptyField) {
    char text[] = "   ";
    char *fields[4] = {};
    // The count is 0, yet the first slot must point at an empty string rather than stay null.
    EXPECT_EQ(SStr_ParseMFStringToArray(fields, 4, text, nullptr), 0);
    ASSERT_NE(fields[0], nullptr);
    EXPECT_STREQ(fields[0], "");
}

TEST(MultiFieldStringTest, NothingToSplit) {
    char text[] = "a,b";
    char *fields[2] = {};
    EXPECT_EQ(SStr_ParseMFStringToArray(fields, 2, nullptr, nullptr), 0);
    EXPECT_EQ(SStr_ParseMFStringToArray(fields, 0, text, nullptr), 0);
    EXPECT_EQ(SStr_ParseMFStringToArray(fields, -1, text, nullptr), 0);
    // With no room for a field the buffer must not be touched: no comma has been replaced by a
    // terminator.
    EXPECT_STREQ(text, "a,b");
    EXPECT_EQ(SStr_ParseMFStringToArray2(fields, 2, nullptr, nullptr, 0), 0);
    // Unlike the call above, the cursor's address is valid here and the cursor itself is null.
    char *cursor = nullptr;
    EXPECT_EQ(SStr_ParseMFStringToArray2(fields, 2, &cursor, nullptr, 0), 0);
}

TEST(MultiFieldStringTest, CursorResumesAfterMaxCount) {
    char text[] = "a,b,c";
    char *cursor = text;
    char *fields[2] = {};
    ASSERT_EQ(SStr_ParseMFStringToArray2(fields, 2, &cursor, nullptr, 0), 2);
    EXPECT_STREQ(fields[0], "a");
    EXPECT_STREQ(fields[1], "b");
    ASSERT_NE(cursor, nullptr);
    // The cursor stands behind the second comma, so the next call begins with "c" and reuses
    // fields[0].
    EXPECT_STREQ(cursor, "c");
    ASSERT_EQ(SStr_ParseMFStringToArray2(fields, 2, &cursor, nullptr, 0), 1);
    EXPECT_STREQ(fields[0], "c");
    EXPECT_EQ(cursor, nullptr);
}

// A caller loops until the cursor is NULL; an empty rest must end that loop.
TEST(MultiFieldStringTest, CursorEndsOnEmptyRest) {
    char text[] = "a,";
    char *cursor = text;
    char *fields[1] = {};
    ASSERT_EQ(SStr_ParseMFStringToArray2(fields, 1, &cursor, nullptr, 0), 1);
    // The comma was consumed but an empty rest remains, so the cursor is not yet NULL. The next
    // call finds no field and clears it.
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(SStr_ParseMFStringToArray2(fields, 1, &cursor, nullptr, 0), 0);
    EXPECT_EQ(cursor, nullptr);
}

TEST(MultiFieldStringTest, ReserveSpaceKeepsBlanks) {
    char text[] = "' padded ', b ";
    char *cursor = text;
    char *fields[4] = {};
    // The last argument 1 turns trimming off, inside quotes and outside; the quotes themselves are
    // still removed. The table trims the same quoted text to "padded".
    ASSERT_EQ(SStr_ParseMFStringToArray2(fields, 4, &cursor, nullptr, 1), 2);
    EXPECT_STREQ(fields[0], " padded ");
    EXPECT_STREQ(fields[1], " b ");
}

TEST(MultiFieldStringTest, ThroughEndStopsTheRecord) {
    char text[] = "a,b#c,d";
    char *fields[8] = {};
    EXPECT_EQ(SStr_ParseMFStringToArrayThroughEnd(fields, 8, text, nullptr, "#"), 2);
    EXPECT_STREQ(fields[0], "a");
    EXPECT_STREQ(fields[1], "b");

    // The first # lies inside quotes and is plain data; the second one ends the record. The cursor
    // is then NULL although "c,d" follows.
    char text2[] = "a,'b#x' #c,d";
    char *cursor = text2;
    EXPECT_EQ(SStr_ParseMFStringToArrayThroughEnd2(fields, 8, &cursor, nullptr, "#", 0), 2);
    EXPECT_STREQ(fields[1], "b#x");
    EXPECT_EQ(cursor, nullptr);

    char text3[] = "a,b";
    EXPECT_EQ(SStr_ParseMFStringToArrayThroughEnd(fields, 8, text3, nullptr, nullptr), 2);
}

TEST(MultiFieldStringTest, FormatErrorIsLoggedAndCursorKeptAtTheField) {
    SLog_SetLogMask(0);
    // The only quote after the opening one is escaped, so the field never closes.
    char text[] = "x, 'ab\\'c";
    char *cursor = text;
    char *fields[4] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(SStr_ParseMFStringToArray2(fields, 4, &cursor, nullptr, 0), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(fields[0], "x");
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor, " 'ab\\'c") << "the failing field is left as written";
    EXPECT_NE(log.find("Incorrect MFS record format, unclosed boundary char '''! record[ 'ab\\'c]"), std::string::npos)
            << log;
    EXPECT_NE(log.find("_SStr_GetMFStringFeild"), std::string::npos) << log;

    // Here the quote does close, but a letter follows instead of a delimiter; this is reported
    // with the same message.
    char text2[] = "\"a\"b";
    testing::internal::CaptureStderr();
    EXPECT_EQ(SStr_ParseMFStringToArrayThroughEnd(fields, 4, text2, nullptr, "#"), 0);
    const std::string log2 = testing::internal::GetCapturedStderr();
    EXPECT_NE(log2.find("unclosed boundary char '\"'! record[\"a\"b]"), std::string::npos) << log2;
    EXPECT_NE(log2.find("_SStr_GetMFStringFeildThroughEnd"), std::string::npos) << log2;
}

}  // namespace
