/*
 * Checks the date and time text helpers against tables of inputs with the expected 1 or 0, then by
 * one parse-and-format round trip and a size comparison. Failure messages in the table tests print
 * the input, so a bad row can be found.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstring>

#include "util/time_text.h"

namespace {

struct DateCase {
    const char *text;
    const char *fmt;
    int32_t valid;
};

// The text check is not a calendar check: 20210230 passes, though month 13 fails. Blanks around
// the digits are accepted, but blank text is not.
const DateCase kDateCases[] = {
    {"20210230", "%Y%m%d", 1}, {"2021011", "%Y%m%d", 0}, {"  20210101 ", "%Y%m%d", 1}, {"20211301", "%Y%m%d", 0},
    {"210101", "%y%m%d", 1}, {"235959", "%H%M%S", 1}, {"246000", "%H%M%S", 0},
    {"20210101123000", "%Y%m%d%H%M%S", 1}, {"2021010112300", "%Y%m%d%H%M%S", 0},
    {"2021-01-01", "%Y-%m-%d", 1}, {"2021/01/01", "%Y-%m-%d", 0}, {"", "%Y%m%d", 0}, {"   ", "%Y%m%d", 0},
};

TEST(IsValidDateTest, Table) {
    for (const auto &c : kDateCases) {
        EXPECT_EQ(STime_IsValidDate(c.text, c.fmt), c.valid) << c.text << " " << c.fmt;
    }
    EXPECT_EQ(STime_IsValidDate(nullptr, "%Y%m%d"), 0);
}

struct IntDateCase {
    int32_t date;
    int32_t valid;
};

// Here the calendar counts: 20210230 fails, and 21000229 fails where 20000229 passes, as 2100 is
// no leap year.
const IntDateCase kIntDateCases[] = {
    {20210230, 0}, {19000101, 0}, {19010101, 1}, {22001231, 1}, {22010101, 0}, {20000229, 1}, {21000229, 0},
    {20240229, 1}, {20230229, 0}, {20230431, 0}, {20230430, 1}, {20231300, 0}, {20230100, 0}, {-20230101, 0},
};

TEST(IsValidIntDateTest, Table) {
    for (const auto &c : kIntDateCases) {
        EXPECT_EQ(STime_IsValidIntDate(c.date), c.valid) << c.date;
    }
}

TEST(TimeTextTest, FormatParseAndTimevalSize) {
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    EXPECT_EQ(STime_ParseTime(&tm, "2021-03-04 05:06:07", "%Y-%m-%d %H:%M:%S"), &tm);
    char buf[32];
    EXPECT_STREQ(STime_FormatTime(buf, &tm, "%Y%m%d-%H%M%S"), "20210304-050607");
    // This would come to 37 characters, more than buf holds, and an empty string is expected
    // instead.
    EXPECT_STREQ(STime_FormatTime(buf, &tm, "%Y-%m-%d %H:%M:%S and far more text"), "");
    EXPECT_EQ(__STime_GetTimevalStructSize(), static_cast<int32_t>(sizeof(struct timeval)));
}

}  // namespace
