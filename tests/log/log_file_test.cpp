#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_time.hpp"
#include "support/process_helpers.hpp"
#include "util/file_util.h"

using pev_test::FdCapture;
using pev_test::TempDir;
using pev_test::readFile;

namespace {

SLogAppender rollingAppender(int32_t maxFileLength, int32_t maxBackupCount) {
    SLogAppender a;
    memset(&a, 0, sizeof(a));
    a.pLogMode = &__NUV_slogModes[SLOG_MODE_FILE_ROLLING];
    a.fnLogger = SLog_FileRollingLoggerImpl;
    a.kind = SLOG_KIND_FILE;
    a.maxFileLength = maxFileLength;
    a.maxBackupCount = maxBackupCount;
    return a;
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

void writeLine(SLogAppender &a, const std::string &path, const std::string &line) {
    SLog_FileRollingLoggerImpl(&a, path.c_str(), &__NUV_slogLevels[SLOG_LEVEL_INFO], line.data(),
            static_cast<int32_t>(line.size()));
}

}  // namespace

// (limit, backup count, backups present before) -> which files hold which content after one roll.
TEST(LogFileRolling, RollTable) {
    struct Case {
        int32_t backupCount;
        std::vector<int> existing;          // backup numbers present before the roll
        std::vector<std::string> expected;  // content of backups 1..n after the roll ("" = absent)
    };
    const Case kCases[] = {
        {3, {1, 2, 3}, {"crossing", "old1", "old2"}},
        {3, {1, 3}, {"crossing", "old1", ""}},  // the oldest goes; the missing backup 2 is skipped
        {3, {}, {"crossing", "", ""}},
        {0, {1}, {"crossing", ""}},
        {1, {1}, {"crossing", ""}},
        {-5, {1}, {"crossing", ""}},
        {2, {1, 2}, {"crossing", "old1", ""}},
    };
    for (const auto &c : kCases) {
        TempDir dir;
        const std::string live = dir.file("app.log");
        for (int n : c.existing) {
            SFile_TruncWriteToFile((live + "." + std::to_string(n)).c_str(), ("old" + std::to_string(n)).c_str(),
                    4);
        }
        SLogAppender a = rollingAppender(8, c.backupCount);
        writeLine(a, live, "12345678");  // exactly the limit: no roll
        EXPECT_TRUE(exists(live));
        EXPECT_EQ(readFile(live), "12345678");
        writeLine(a, live, "crossing");
        EXPECT_FALSE(exists(live)) << "the live file moved to backup 1";
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const std::string backup = live + "." + std::to_string(i + 1);
            if (c.expected[i].empty()) {
                EXPECT_FALSE(exists(backup)) << backup;
            } else if (i == 0) {
                EXPECT_EQ(readFile(backup), "12345678crossing");
            } else {
                EXPECT_EQ(readFile(backup), c.expected[i]) << backup;
            }
        }
        writeLine(a, live, "next");
        EXPECT_EQ(readFile(live), "next") << "the next line starts a fresh file";
    }
}

TEST(LogFileRolling, ZeroLimitNeverRolls) {
    TempDir dir;
    const std::string live = dir.file("grow.log");
    SLogAppender a = rollingAppender(0, 3);
    for (int i = 0; i < 100; ++i) {
        writeLine(a, live, "0123456789");
    }
    EXPECT_EQ(SFile_GetFileLength(live.c_str()), 1000);
    EXPECT_FALSE(exists(live + ".1"));
}

TEST(LogFileRolling, MissingDirectoryReportsAndDrops) {
    SLogAppender a = rollingAppender(0, 0);
    FdCapture err(2);
    writeLine(a, "/nonexistent-dir-pev/x.log", "dropped line\n");
    EXPECT_NE(err.text().find("[ERROR] open log failed! logFile[/nonexistent-dir-pev/x.log], error[2], "
                              "logMsg[dropped line\n]"),
            std::string::npos)
            << err.text();
}

// A path whose backup names would be cut to 255 characters must not be written at all:
// the cut names would collide with the live file, and the roll would delete the live log.
TEST(LogFileRolling, PathWithoutRoomForBackupNamesIsRefused) {
    TempDir dir;
    std::string live = dir.file("");
    live.append(254 - live.size(), 'L');  // 254 + ".3" leaves no room for the NUL
    SLogAppender a = rollingAppender(4, 3);
    FdCapture err(2);
    writeLine(a, live, "0123456789");
    writeLine(a, live, "0123456789");
    EXPECT_FALSE(exists(live));
    EXPECT_NE(err.text().find("log file path too long"), std::string::npos) << err.text();

    // The longest name that still fits rolls normally.
    std::string fits = dir.file("");
    fits.append(253 - fits.size(), 'F');  // 253 + ".3" = 255 characters
    SLogAppender b = rollingAppender(4, 3);
    writeLine(b, fits, "0123456789");
    EXPECT_TRUE(exists(fits + ".1"));
}

TEST(LogFileDaily, NamesOnBothSidesOfTheDayChange) {
    char name[256];
    pev::log::formatDailyFileName(name, sizeof(name), "/var/log/app.log", 1709135999);  // 15:59:59 UTC
    EXPECT_STREQ(name, "/var/log/app.log.20240228");
    pev::log::formatDailyFileName(name, sizeof(name), "/var/log/app.log", 1709136000);  // 16:00:00 UTC
    EXPECT_STREQ(name, "/var/log/app.log.20240229");
    pev::log::formatDailyFileName(name, sizeof(name), "a", 0);
    EXPECT_STREQ(name, "a.19700101");
}

TEST(LogFileDaily, WritesToTodaysFile) {
    TempDir dir;
    const std::string base = dir.file("daily.log");
    SLogAppender a = rollingAppender(1, 1);
    const std::string line = "daily line\n";
    for (int i = 0; i < 3; ++i) {
        SLog_FileDailyLoggerImpl(&a, base.c_str(), &__NUV_slogLevels[SLOG_LEVEL_INFO], line.data(),
                static_cast<int32_t>(line.size()));
    }
    char today[256];
    pev::log::formatDailyFileName(today, sizeof(today), base.c_str(), time(nullptr));
    EXPECT_EQ(readFile(today), line + line + line) << "never rolls by size";
    EXPECT_FALSE(exists(base));
}

TEST(LogFilePath, TestFilePath) {
    TempDir dir;
    EXPECT_EQ(SLog_TestFilePath(dir.file("app.log").c_str()), 1);
    FdCapture err(2);
    EXPECT_EQ(SLog_TestFilePath("/nonexistent-dir-pev/app.log"), 0);
    EXPECT_NE(err.text().find("[ERROR] Test logger file path failure, Is the path writeable? "
                              "logFile[/nonexistent-dir-pev/app.log]"),
            std::string::npos);
}

TEST(LogFileMode, FilesAreCreatedWithMode0664) {
    TempDir dir;
    const std::string live = dir.file("mode.log");
    mode_t old = umask(0);
    SLogAppender a = rollingAppender(0, 0);
    writeLine(a, live, "x");
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(live.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}
