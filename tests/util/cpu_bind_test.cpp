// CPU-set texts and binding the calling thread, read back from the kernel.
#include <sched.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../concurrent/sync_fixture.hpp"
#include "allowed_cpus.hpp"
#include "util/nuv_cpu_bind.h"

namespace {

// The result is the count of numbers read or -22, and after a refusal the set must read back as
// empty, even if good numbers came before the bad one as in "1, a".
struct ParseCase {
    const char *text;
    int32_t result;
    std::vector<uint16_t> cpus;
};
// Commas, blanks, tabs and line breaks separate fields, and empty fields are skipped. Order and
// duplicates are kept, so "1024 1 1" stays three entries. Leading zeros do not mean octal, while
// 0x10 is read as 16.
const ParseCase kParseCases[] = {
    {"1, 3 5", 3, {1, 3, 5}},
    {"1,3,5", 3, {1, 3, 5}},
    {",,2,,", 1, {2}},
    {"", 0, {}},
    {" \t ", 0, {}},
    {"  7  ", 1, {7}},
    {"1024 1 1", 3, {1024, 1, 1}},
    {"007, 0x10", 2, {7, 16}},
    {"0", -22, {}},
    {"1025", -22, {}},
    {"2-4", -22, {}},
    {"1, a", -22, {}},
    {"-3", -22, {}},
    {"99999999999", -22, {}},
    // Quotes have no meaning in a CPU list: a quoted or half-quoted number is a bad field.
    {"1, \"2", -22, {}},
    {"'3', 4", -22, {}},
    {"1\t2\n3", 3, {1, 2, 3}},
};

TEST(CpuSetParse, Table) {
    for (const auto &c : kParseCases) {
        SCpuSet set;
        // Old contents must not show through: the parser has to clear the set even when it refuses
        // the text.
        memset(&set, 0xFF, sizeof(set));
        EXPECT_EQ(SCpu_ParseCpusetValue(c.text, &set), c.result) << c.text;
        const std::vector<uint16_t> got(set.cpuNo, set.cpuNo + SCpu_GetCpusetCount(&set));
        EXPECT_EQ(got, c.cpus) << c.text;
    }
}

TEST(CpuSetParse, MessagesNameTheBadField) {
    LogCapture capture;
    SCpuSet set;
    EXPECT_EQ(SCpu_ParseCpusetValue("1, 2, 2-4", &set), -22);
    // "2-4" is no number, so it is reported as 0; a number out of range, such as 1025 below, is
    // reported as it stands.
    EXPECT_EQ(LogCapture::count("ERROR", "Invalid CPU No! index[2], cpuNo[0], range[1-1024], pCfgValue['1, 2, 2-4']"), 1);
    EXPECT_EQ(SCpu_ParseCpusetValue("5 1025", &set), -22);
    EXPECT_EQ(LogCapture::count("ERROR", "Invalid CPU No! index[1], cpuNo[1025], range[1-1024]"), 1);
    EXPECT_EQ(SCpu_ParseCpusetValue(nullptr, &set), -22);
    EXPECT_EQ(SCpu_ParseCpusetValue("1", nullptr), -22);
}

// Gives "1,2,3" for 3, with no comma at the end.
std::string numbers(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += std::to_string(i) + (i < n ? "," : "");
    }
    return text;
}

TEST(CpuSetParse, AtMostThirtyTwoFields) {
    LogCapture capture;
    SCpuSet set;
    EXPECT_EQ(SCpu_ParseCpusetValue(numbers(32).c_str(), &set), 32);
    EXPECT_EQ(SCpu_GetCpusetCount(&set), 32);
    // The 33 numbers take 89 characters, well below the 255 that are read, so it is the field
    // count that causes the refusal.
    EXPECT_EQ(SCpu_ParseCpusetValue(numbers(33).c_str(), &set), -22);
    EXPECT_EQ(LogCapture::count("ERROR", "Invalid cpuset string, too many field! count[33], maxCount[32]"), 1);
    // Only the first 255 characters count: a long tail of blanks hides what follows.
    const std::string hidden = "3" + std::string(300, ' ') + "x";
    // The "x" is character 302 and is never seen; otherwise the result would be -22 and not 1.
    EXPECT_EQ(SCpu_ParseCpusetValue(hidden.c_str(), &set), 1);
}

struct FormatCase {
    std::vector<uint16_t> cpus;
    int32_t bufSize;
    // Counts only the numbers written whole. With 6 bytes "1, 2," fits and the result is 2; with 4
    // bytes "1024" is cut to "102" and counts as none.
    int32_t result;
    const char *text;
};
const FormatCase kFormatCases[] = {
    {{1, 3, 5}, 64, 3, "1, 3, 5"},
    {{1, 2, 3}, 6, 2, "1, 2,"},
    {{1, 2, 3}, 8, 3, "1, 2, 3"},
    {{1, 2, 3}, 7, 2, "1, 2, "},
    {{1024}, 4, 0, "102"},
    {{}, 8, 0, ""},
};

TEST(CpuSetFormat, Table) {
    for (const auto &c : kFormatCases) {
        // Zeroed first, because the entries behind the copied numbers must be 0 to end the list.
        SCpuSet set{};
        std::copy(c.cpus.begin(), c.cpus.end(), set.cpuNo);
        std::vector<char> buf(static_cast<size_t>(c.bufSize), 'z');
        EXPECT_EQ(SCpu_FormatCpuset(&set, buf.data(), c.bufSize), c.result) << c.text;
        EXPECT_STREQ(buf.data(), c.text);
    }
    char buf[8] = "zzz";
    SCpuSet set{};
    EXPECT_EQ(SCpu_FormatCpuset(nullptr, buf, sizeof(buf)), -22);
    // A missing set still leaves a valid, empty text in the buffer.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SCpu_FormatCpuset(&set, nullptr, 8), -22);
    EXPECT_EQ(SCpu_FormatCpuset(&set, buf, 0), -22);
}

TEST(CpuBind, BindsTheCallingThreadAndReadsBack) {
    const std::vector<int> before = allowedCpus();
    ASSERT_FALSE(before.empty());
    // One-based numbers: the kernel's CPU k is number k + 1.
    const int target = before.back();
    // The text form returns 0 on success, while SCpu_SetCpuAffinity below returns the number of
    // CPUs bound.
    EXPECT_EQ(SCpu_SetCpuAffinityByStr(std::to_string(target + 1).c_str()), 0);
    EXPECT_EQ(allowedCpus(), std::vector<int>{target});

    // Also shows that a bound thread can be widened again: it goes from one CPU to two of those it
    // had at the start.
    if (before.size() >= 2) {
        SCpuSet set{};
        set.cpuNo[0] = static_cast<uint16_t>(before[0] + 1);
        set.cpuNo[1] = static_cast<uint16_t>(before[1] + 1);
        EXPECT_EQ(SCpu_SetCpuAffinity(&set), 2);
        EXPECT_EQ(allowedCpus(), (std::vector<int>{before[0], before[1]}));
    }
}

TEST(CpuBind, EmptyBadAndRefusedSets) {
    LogCapture capture;
    const std::vector<int> before = allowedCpus();
    SCpuSet empty{};
    // An empty set means "leave the thread as it is" and is no error, unlike a null set.
    EXPECT_EQ(SCpu_SetCpuAffinity(&empty), 0);
    EXPECT_EQ(SCpu_SetCpuAffinityByStr(""), 0);
    EXPECT_EQ(SCpu_SetCpuAffinity(nullptr), -22);
    EXPECT_EQ(SCpu_SetCpuAffinityByStr("0"), -22);
    EXPECT_EQ(LogCapture::count("ERROR", "Parse CPUSET string failure! ret[-22], pCpuSetStr['0']"), 1);
    EXPECT_EQ(allowedCpus(), before);

    // A CPU the machine does not have is refused by the kernel; the thread keeps its set.
    if (before.back() < 1023) {
        EXPECT_EQ(SCpu_SetCpuAffinityByStr("1024"), -1);
        EXPECT_EQ(LogCapture::count("ERROR", "sched_setaffinity() error!"), 1);
        EXPECT_EQ(LogCapture::count("ERROR", "Set CPU affinity failure! ret[-1], pCpuSetStr['1024']"), 1);
        // The thread's set is compared again, since a failed call must not leave it partly
        // changed.
        EXPECT_EQ(allowedCpus(), before);
    }
}

}  // namespace
