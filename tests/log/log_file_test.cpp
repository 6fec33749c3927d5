#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_impl_file_internal.hpp"
#include "log/nuv_log_instance_build.h"
#include "support/checked_child.hpp"
#include "support/log_appenders.hpp"
#include "support/process_helpers.hpp"
#include "util/file_util.h"

using pev_test::FdCapture;
using pev_test::TempDir;
using pev_test::openFdCount;
using pev_test::readFile;
using pev_test::rollingAppender;

namespace {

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

namespace {

using LoggerFn = int32_t (*)(SLogAppender *, const char *, const SLogLevel *, const char *, int32_t);

// The file a logger writes for the path: the path itself, or today's file for a daily logger.
std::string writtenFile(LoggerFn fn, const std::string &path) {
    if (fn != SLog_FileDailyLoggerImpl) {
        return path;
    }
    char dated[256];
    pev::log::formatDailyFileName(dated, sizeof(dated), path.c_str(), time(nullptr));
    return dated;
}

void logWith(LoggerFn fn, const std::string &path, const std::string &line) {
    SLogAppender a = rollingAppender(0, 0);
    fn(&a, path.c_str(), &__NUV_slogLevels[SLOG_LEVEL_INFO], line.data(), static_cast<int32_t>(line.size()));
}

void putFile(const std::string &path, const std::string &text) {
    SFile_TruncWriteToFile(path.c_str(), text.c_str(), static_cast<int32_t>(text.size()));
}

}  // namespace

// Makes and enters a directory for the test's lifetime, so that a path can be relative.
class WorkingDir {
public:
    explicit WorkingDir(const std::string &dir) : saved_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }
    ~WorkingDir() {
        EXPECT_EQ(chdir(saved_), 0);
        free(saved_);
    }
    WorkingDir(const WorkingDir &) = delete;
    WorkingDir &operator=(const WorkingDir &) = delete;

private:
    char *saved_;
};

// Whatever happened to the file between two lines, the second line is at the path at once, and
// nothing of it reaches the file that left; for absolute and relative paths alike.
TEST(LogFileChanged, SecondLineLandsAtThePath) {
    struct Case {
        const char *what;
        // dir is <top>/a/logs, file the file in it that the logger writes.
        void (*change)(const std::string &dir, const std::string &file);
        const char *atPathBefore;   // what the path holds before the second line
        const char *movedTo;        // where the first line's file went, relative to <top> ("" = gone)
    };
    const Case kCases[] = {
        {"moved", [](const std::string &, const std::string &f) { rename(f.c_str(), (f + ".moved").c_str()); },
         "", "a/logs/NAME.moved"},
        {"deleted", [](const std::string &, const std::string &f) { unlink(f.c_str()); }, "", ""},
        {"replaced by another file", [](const std::string &d, const std::string &f) {
             putFile(d + "/other", "other\n");
             rename((d + "/other").c_str(), f.c_str());
         }, "other\n", ""},
        {"deleted and created anew", [](const std::string &, const std::string &f) {
             unlink(f.c_str());
             putFile(f, "anew\n");
         }, "anew\n", ""},
        {"directory removed and recreated", [](const std::string &d, const std::string &f) {
             unlink(f.c_str());
             rmdir(d.c_str());
             mkdir(d.c_str(), 0775);
         }, "", ""},
        {"directory moved and recreated", [](const std::string &d, const std::string &) {
             rename(d.c_str(), (d + ".moved").c_str());
             mkdir(d.c_str(), 0775);
         }, "", "a/logs.moved/NAME"},
        {"directory above moved and recreated", [](const std::string &d, const std::string &) {
             const std::string above = d.substr(0, d.rfind('/'));
             rename(above.c_str(), (above + ".moved").c_str());
             mkdir(above.c_str(), 0775);
             mkdir(d.c_str(), 0775);
         }, "", "a.moved/logs/NAME"},
        {"truncated in place", [](const std::string &, const std::string &f) { truncate(f.c_str(), 0); }, "",
         "a/logs/NAME"},
        {"permissions changed", [](const std::string &, const std::string &f) { chmod(f.c_str(), 0600); },
         "first\nfirst\n", "a/logs/NAME"},
    };
    for (bool isRelative : {false, true}) {
        for (LoggerFn fn : {SLog_FileRollingLoggerImpl, SLog_FileDailyLoggerImpl}) {
            for (const Case &c : kCases) {
                TempDir top;
                const std::string dir = top.file("a/logs");
                ASSERT_EQ(mkdir(top.file("a").c_str(), 0775), 0);
                ASSERT_EQ(mkdir(dir.c_str(), 0775), 0);
                WorkingDir cwd(top.path());
                const std::string path = isRelative ? "a/logs/app.log" : dir + "/app.log";
                const std::string file = writtenFile(fn, dir + "/app.log");
                const std::string name = file.substr(dir.size() + 1);
                const std::string what = std::string(c.what) + (isRelative ? ", relative path" : "") +
                                         (fn == SLog_FileDailyLoggerImpl ? ", daily" : "");
                // Twice: the second line also takes in what earlier cases' cleaning up left to
                // report, so that only this case's change is news to the third.
                logWith(fn, path, "first\n");
                logWith(fn, path, "first\n");
                ASSERT_EQ(readFile(file), "first\nfirst\n") << what;
                c.change(dir, file);
                logWith(fn, path, "second\n");
                EXPECT_EQ(readFile(file), std::string(c.atPathBefore) + "second\n") << what;
                if (c.movedTo[0] && strstr(c.movedTo, "a/logs/NAME") != c.movedTo) {
                    std::string moved = c.movedTo;
                    moved.replace(moved.find("NAME"), 4, name);
                    EXPECT_EQ(readFile(top.file(moved)), "first\nfirst\n") << what;
                }
                logWith(fn, path, "third\n");
                EXPECT_EQ(readFile(file), std::string(c.atPathBefore) + "second\nthird\n") << what;
            }
        }
    }
}

// A path through a link is looked up for every line: the link may be turned elsewhere.
TEST(LogFileChanged, LinkTurnedElsewhereTakesTheNextLine) {
    TempDir top;
    ASSERT_EQ(mkdir(top.file("one").c_str(), 0775), 0);
    ASSERT_EQ(mkdir(top.file("two").c_str(), 0775), 0);
    ASSERT_EQ(symlink("one", top.file("current").c_str()), 0);
    const std::string path = top.file("current/app.log");
    logWith(SLog_FileRollingLoggerImpl, path, "first\n");
    ASSERT_EQ(symlink("two", top.file("next").c_str()), 0);
    ASSERT_EQ(rename(top.file("next").c_str(), top.file("current").c_str()), 0);
    logWith(SLog_FileRollingLoggerImpl, path, "second\n");
    EXPECT_EQ(readFile(top.file("one/app.log")), "first\n");
    EXPECT_EQ(readFile(top.file("two/app.log")), "second\n");
}

// Another process moves the file: the next line of this one goes to the new file, and so do a
// forked child's.
TEST(LogFileChanged, FileMovedByAnotherProcess) {
    TempDir dir;
    const std::string path = dir.file("shared.log");
    logWith(SLog_FileRollingLoggerImpl, path, "parent 1\n");
    EXPECT_EQ(pev_test::runInChild([&] {
        logWith(SLog_FileRollingLoggerImpl, path, "child 1\n");
        rename(path.c_str(), (path + ".moved").c_str());
        logWith(SLog_FileRollingLoggerImpl, path, "child 2\n");
        return readFile(path) == "child 2\n" ? 0 : 1;
    }), 0);
    logWith(SLog_FileRollingLoggerImpl, path, "parent 2\n");
    EXPECT_EQ(readFile(path + ".moved"), "parent 1\nchild 1\n");
    EXPECT_EQ(readFile(path), "child 2\nparent 2\n");
}

// Another process of this library writes the file too: each counts the other's lines before it
// rolls, so no file passes the limit by more than the line that crossed it, and no line is lost.
TEST(LogFileChanged, SizeLimitCountsAnotherProcesssLines) {
    struct Case {
        const char *what;
        int childLines;     // written by a child while the parent has the file open
        int parentLines;    // written by the parent after that
    };
    const Case kCases[] = {
        {"the child takes the file near the limit", 80, 30},
        {"the child rolls it", 120, 30},
        {"the child writes little", 5, 120},
    };
    constexpr int32_t kLimit = 10000;
    const std::string line = std::string(99, 'x') + "\n";
    for (const Case &c : kCases) {
        TempDir dir;
        const std::string path = dir.file("limit.log");
        auto writeLines = [&](int count) {
            SLogAppender a = rollingAppender(kLimit, 100);
            for (int i = 0; i < count; ++i) {
                writeLine(a, path, line);
            }
            return 0;
        };
        writeLines(1);
        EXPECT_EQ(pev_test::runInChild([&] { return writeLines(c.childLines); }), 0) << c.what;
        writeLines(c.parentLines);
        int64_t total = 0;
        for (int n = 0; n == 0 || exists(path + "." + std::to_string(n)); ++n) {
            const std::string name = n == 0 ? path : path + "." + std::to_string(n);
            const int64_t size = SFile_GetFileLength(name.c_str());
            EXPECT_LE(size, kLimit + 100) << c.what << ": " << name;
            total += std::max<int64_t>(size, 0);
        }
        EXPECT_EQ(total, (1 + c.childLines + c.parentLines) * 100) << c.what;
    }
}

// Two processes writing at once: the same holds, give or take a line of the other's.
TEST(LogFileChanged, SizeLimitHoldsForTwoWritingProcesses) {
    TempDir dir;
    const std::string path = dir.file("limit.log");
    constexpr int32_t kLimit = 10000;
    constexpr int kLines = 400;
    const std::string line = std::string(99, 'x') + "\n";
    auto writeAll = [&] {
        SLogAppender a = rollingAppender(kLimit, 100);
        for (int i = 0; i < kLines; ++i) {
            writeLine(a, path, line);
        }
        return 0;
    };
    SLogAppender first = rollingAppender(kLimit, 100);
    writeLine(first, path, line);
    std::thread child([&] { EXPECT_EQ(pev_test::runInChild(writeAll), 0); });
    writeAll();
    child.join();
    int64_t total = 0;
    for (int n = 0; n == 0 || exists(path + "." + std::to_string(n)); ++n) {
        const std::string name = n == 0 ? path : path + "." + std::to_string(n);
        const int64_t size = SFile_GetFileLength(name.c_str());
        EXPECT_LE(size, kLimit + 2 * 100) << name;
        total += std::max<int64_t>(size, 0);
    }
    EXPECT_EQ(total, (2 * kLines + 1) * 100);
}

// Threads writing one file while it is moved away again and again: every line is whole and in
// one of the files, none lost or written twice.
TEST(LogFileChanged, ThreadsWritingWhileTheFileMovesLoseNoLine) {
    TempDir dir;
    const std::string path = dir.file("busy.log");
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    constexpr int kMoves = 20;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                logWith(SLog_FileRollingLoggerImpl, path, "thread " + std::to_string(t) + " line " +
                        std::to_string(i) + "\n");
            }
            --running;
        });
    }
    int moves = 0;
    while (running.load() > 0 && moves < kMoves) {
        if (rename(path.c_str(), (path + ".moved" + std::to_string(moves)).c_str()) == 0) {
            ++moves;
        }
        std::this_thread::yield();
    }
    for (std::thread &th : threads) {
        th.join();
    }
    std::vector<int> next(kThreads, 0);
    std::vector<int> seen(kThreads, 0);
    std::vector<std::string> files = {path};
    for (int m = 0; m < moves; ++m) {
        files.push_back(path + ".moved" + std::to_string(m));
    }
    for (const std::string &f : files) {
        std::istringstream lines(readFile(f));
        for (std::string line; std::getline(lines, line);) {
            int t = -1;
            int i = -1;
            ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            ++seen[t];
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], kLines) << "thread " << t;
    }
}

// Lines to many files all land, and the process collects no descriptor for any path it wrote.
TEST(LogFileChanged, ManyPathsKeepFewDescriptors) {
    TempDir dir;
    const int fdsBefore = openFdCount();
    constexpr int kPaths = 100;
    for (int round = 0; round < 2; ++round) {
        for (int p = 0; p < kPaths; ++p) {
            logWith(SLog_FileRollingLoggerImpl, dir.file("f" + std::to_string(p) + ".log"),
                    "round " + std::to_string(round) + "\n");
        }
    }
    for (int p = 0; p < kPaths; ++p) {
        EXPECT_EQ(readFile(dir.file("f" + std::to_string(p) + ".log")), "round 0\nround 1\n") << p;
    }
    EXPECT_EQ(openFdCount(), fdsBefore);
}

namespace {

// Descriptors of the process that name something under dir, or that are inotify instances:
// what a log appender would keep between lines.
std::vector<std::string> keptDescriptors(const std::string &dir) {
    std::vector<std::string> kept;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = readlink(entry.path().c_str(), target, sizeof(target) - 1);
        if (n <= 0) {
            continue;
        }
        const std::string t(target, static_cast<size_t>(n));
        if (t.rfind(dir, 0) == 0 || t == "anon_inode:inotify") {
            kept.push_back(entry.path().filename().string() + " -> " + t);
        }
    }
    return kept;
}

std::string joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) {
        text += item + "; ";
    }
    return text;
}

// A log instance of one rolling appender that writes <dir>/<log system name>.log.
void buildFileInstance(const std::string &dir, int32_t maxFileLengthMb = 0) {
    const std::string ini = dir + "/log.ini";
    putFile(ini, "[log]\nlog.root_category = DEBUG, file\n[file]\nlog.mode = FILE_ROLLING\n"
            "log.file = " + dir + "/${LOG_SYSTEM_NAME}.log\nlog.file.max_file_length = " +
            std::to_string(maxFileLengthMb) + "\nlog.file.max_backup_count = 3\n");
    ASSERT_EQ(SLog_InitLogger(ini.c_str(), nullptr, "proc"), 1);
}

// A program logs a line, closes every descriptor it did not open (as a daemon does when it
// starts), opens a data file (and a pipe) of its own and logs again: its records and the data
// in its pipe stay its own, and both lines reach the log.
void closeAllThenWriteOwnFiles(const std::string &dir, bool withPipe) {
    const std::string log = dir + "/app.log";
    logWith(SLog_FileRollingLoggerImpl, log, "line 1\n");
    ASSERT_EQ(close_range(3, ~0U, 0), 0);
    const int data = open((dir + "/data").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(data, 0);
    int fds[2] = {-1, -1};
    if (withPipe) {
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        ASSERT_EQ(write(fds[1], "program data", 12), 12);
    }
    ASSERT_EQ(write(data, "record 1\n", 9), 9);
    logWith(SLog_FileRollingLoggerImpl, log, "line 2\n");
    ASSERT_EQ(write(data, "record 2\n", 9), 9);
    if (withPipe) {
        char buf[32] = {};
        EXPECT_EQ(read(fds[0], buf, sizeof(buf)), 12);
        EXPECT_STREQ(buf, "program data");
        close(fds[0]);
        close(fds[1]);
    }
    close(data);
    EXPECT_EQ(readFile(dir + "/data"), "record 1\nrecord 2\n");
    EXPECT_EQ(readFile(log), "line 1\nline 2\n");
}

}  // namespace

// What a descriptor kept between lines did to a program, one case each; none of it happens when
// every line opens, writes and closes its file. Each case runs in a child of its own, and after
// it no descriptor of the child names the log directory or is an inotify instance.
TEST(LogFileNothingKept, SymptomTable) {
    struct Case {
        const char *what;
        void (*run)(const std::string &dir);
    };
    static const Case kCases[] = {
        {"a program closes every descriptor it did not open, then opens its data file",
         [](const std::string &dir) { closeAllThenWriteOwnFiles(dir, false); }},
        {"a program closes every descriptor it did not open, then opens a data file and a pipe",
         [](const std::string &dir) { closeAllThenWriteOwnFiles(dir, true); }},
        {"another writer appends to the file between lines (a shell's >>)",
         [](const std::string &dir) {
             const std::string log = dir + "/app.log";
             constexpr int32_t kLimit = 1000;
             constexpr int kLines = 200;
             const std::string line = std::string(99, 'l') + "\n";
             const std::string other = std::string(299, 'o') + "\n";
             SLogAppender a = rollingAppender(kLimit, 1000);
             for (int i = 0; i < kLines; ++i) {
                 writeLine(a, log, line);
                 // As a shell's `echo ... >> app.log` does: its own open, write and close.
                 const int shell = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0664);
                 ASSERT_GE(shell, 0);
                 ASSERT_EQ(write(shell, other.data(), other.size()), static_cast<ssize_t>(other.size()));
                 close(shell);
             }
             int64_t total = 0;
             for (int n = 0; n == 0 || exists(log + "." + std::to_string(n)); ++n) {
                 const std::string name = n == 0 ? log : log + "." + std::to_string(n);
                 const int64_t size = SFile_GetFileLength(name.c_str());
                 // At most the limit, then the other writer's chunk, then the line that crossed.
                 EXPECT_LE(size, kLimit + 300 + 100) << name;
                 total += std::max<int64_t>(size, 0);
             }
             EXPECT_EQ(total, kLines * 400);
         }},
        {"a rebuild races a writing thread, then the logs are deleted",
         [](const std::string &dir) {
             buildFileInstance(dir);
             std::atomic<bool> isDone{false};
             std::thread writer([&] {
                 for (int i = 0; i < 3000; ++i) {
                     _SLog_InfoSimpleness("line %d", i);
                 }
                 isDone = true;
             });
             for (int i = 0; !isDone.load(); ++i) {
                 ASSERT_EQ(SLog_RebuildLogInstance2(i % 2 ? "proc" : "other"), 1);
             }
             writer.join();
             unlink((dir + "/proc.log").c_str());
             unlink((dir + "/other.log").c_str());
         }},
        {"a file system is mounted over the log directory",
         [](const std::string &dir) {
             if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                 printf("skipped: no mount namespace here (%s)\n", strerror(errno));
                 return;
             }
             const std::string logs = dir + "/logs";
             ASSERT_EQ(mkdir(logs.c_str(), 0775), 0);
             logWith(SLog_FileRollingLoggerImpl, logs + "/app.log", "before the mount\n");
             ASSERT_EQ(mount("tmpfs", logs.c_str(), "tmpfs", 0, nullptr), 0) << strerror(errno);
             logWith(SLog_FileRollingLoggerImpl, logs + "/app.log", "after the mount\n");
             EXPECT_EQ(readFile(logs + "/app.log"), "after the mount\n");
             ASSERT_EQ(umount(logs.c_str()), 0);
             EXPECT_EQ(readFile(logs + "/app.log"), "before the mount\n");
         }},
        {"a process logs to many files, rolling and daily",
         [](const std::string &dir) {
             for (int i = 0; i < 100; ++i) {
                 logWith(i % 2 ? SLog_FileRollingLoggerImpl : SLog_FileDailyLoggerImpl,
                         dir + "/f" + std::to_string(i % 10) + ".log", "line\n");
             }
         }},
    };
    for (const Case &c : kCases) {
        TempDir dir;
        EXPECT_EQ(pev_test::runCheckedInChild([&] {
            c.run(dir.path());
            EXPECT_EQ(keptDescriptors(dir.path()), std::vector<std::string>{}) << joined(keptDescriptors(dir.path()));
        }), 0) << c.what;
    }
}

// A program's descriptors are the same before its first log line and after many lines from
// many threads, with rolls, thread renames and rebuilds racing them.
TEST(LogFileNothingKept, DescriptorCountUnchangedByLinesThreadsAndRebuilds) {
    TempDir dir;
    EXPECT_EQ(pev_test::runCheckedInChild([&] {
        buildFileInstance(dir.path(), 1);
        const int fdsBefore = openFdCount();
        constexpr int kThreads = 4;
        const std::string filler(2000, 'x');
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 2000; ++i) {
                    if (i % 500 == 0) {
                        EXPECT_EQ(SLog_RebuildThreadInstance2(("t" + std::to_string(t % 2) + "_" +
                                std::to_string(i / 500)).c_str()), 1);
                    }
                    _SLog_InfoSimpleness("thread %d line %d %s", t, i, filler.c_str());
                }
            });
        }
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(SLog_RebuildLogInstance2(i % 2 ? "proc" : "other"), 1);
            _SLog_InfoSimpleness("main line %d %s", i, filler.c_str());
        }
        for (std::thread &th : threads) {
            th.join();
        }
        EXPECT_TRUE(exists(dir.file("t0_3.log.1"))) << "the files rolled meanwhile";
        EXPECT_EQ(openFdCount(), fdsBefore) << joined(keptDescriptors(dir.path()));
    }), 0);
}

// Two processes write one size-rolled file: the rolls never overlap, so every line of both is
// found exactly once, in the file or one of its backups.
TEST(LogFileNothingKept, TwoProcessesRollingOneFileLoseNoLine) {
    TempDir dir;
    const std::string path = dir.file("shared.log");
    constexpr int kLines = 4000;
    constexpr int32_t kLimit = 2000;
    constexpr int32_t kBackups = 400;
    auto writeAll = [&](int process) {
        SLogAppender a = rollingAppender(kLimit, kBackups);
        for (int i = 0; i < kLines; ++i) {
            writeLine(a, path, "process " + std::to_string(process) + " line " + std::to_string(i) + "\n");
        }
        return 0;
    };
    // Both forked from this one thread, so that neither child inherits a lock another thread held.
    fflush(nullptr);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        if (children[p] == 0) {
            _exit(writeAll(p));
        }
        ASSERT_GT(children[p], 0);
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::vector<int>> seen(2, std::vector<int>(kLines, 0));
    int files = 0;
    for (int n = 0; n <= kBackups; ++n) {
        const std::string name = n == 0 ? path : path + "." + std::to_string(n);
        if (!exists(name)) {
            continue;
        }
        ++files;
        std::istringstream lines(readFile(name));
        for (std::string line; std::getline(lines, line);) {
            int p = -1;
            int i = -1;
            ASSERT_EQ(sscanf(line.c_str(), "process %d line %d", &p, &i), 2) << line;
            ASSERT_TRUE(p >= 0 && p < 2 && i >= 0 && i < kLines) << line;
            ++seen[p][i];
        }
    }
    EXPECT_LT(files, kBackups) << "the backups were enough to hold every line";
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(seen[p][i], 1) << "process " << p << " line " << i;
            if (seen[p][i] != 1) {
                return;
            }
        }
    }
}
