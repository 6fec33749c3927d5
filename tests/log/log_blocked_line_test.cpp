// One thread's line blocks in its file (a FIFO nobody reads yet, as a log on a pipe to a stalled
// collector would): a fork, a rebuild, a rename of the thread and the other threads' lines all
// go on meanwhile, and the blocked line arrives whole once its reader comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_instance_build.h"
#include "log/nuv_log_name.h"
#include "support/process_helpers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pev_test::TempDir;

// Far beyond what any of these steps takes when it waits for nobody, on a loaded runner under a
// sanitizer too; a step that waits for the blocked line takes until the test lets it go.
constexpr auto kMaxStep = std::chrono::milliseconds(500);
// How long the test lets a waiting step wait before it opens the FIFO to free everything.
constexpr auto kRescueAfter = std::chrono::seconds(3);
constexpr int kOpenAtSyscall = 257;     // x86-64 openat

const std::string kBlockedText = "blocked " + std::string(3000, 'x') + " end";

// The system call the thread is in now, -1 when it is in none (or that cannot be read).
int currentSyscall(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    int number = -1;
    in >> number;
    return number;
}

std::string nameField(const std::string &line) {
    const size_t open = line.find(") <");
    const size_t close = line.find(".fn> - ");
    return open == std::string::npos || close == std::string::npos || close < open + 3
            ? "<unparsed>" : line.substr(open + 3, close - open - 3);
}

void logInfo(const char *pFmt, int a, int b) {
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], pFmt, a, b);
}

// The instance: ERROR lines go to a FIFO only, INFO lines to a plain file only.
class BlockedLine : public ::testing::Test {
protected:
    void SetUp() override { build(""); }

    // With a named template, a third appender takes INFO lines to a file of that template too.
    void build(const std::string &namedTemplate) {
        ASSERT_TRUE(access(fifo_.c_str(), F_OK) == 0 || mkfifo(fifo_.c_str(), 0600) == 0);
        SLogConfigItem items[3]{};
        snprintf(items[0].name, sizeof(items[0].name), "pipe");
        snprintf(items[0].logMode, sizeof(items[0].logMode), "FILE");
        snprintf(items[0].minLevel, sizeof(items[0].minLevel), "ERROR");
        snprintf(items[0].maxLevel, sizeof(items[0].maxLevel), "ERROR");
        snprintf(items[0].logFile, sizeof(items[0].logFile), "%s", fifo_.c_str());
        snprintf(items[1].name, sizeof(items[1].name), "lines");
        snprintf(items[1].logMode, sizeof(items[1].logMode), "FILE_ROLLING");
        snprintf(items[1].minLevel, sizeof(items[1].minLevel), "INFO");
        snprintf(items[1].maxLevel, sizeof(items[1].maxLevel), "INFO");
        snprintf(items[1].logFile, sizeof(items[1].logFile), "%s", lines_.c_str());
        items[2] = items[1];
        snprintf(items[2].name, sizeof(items[2].name), "named");
        snprintf(items[2].logFile, sizeof(items[2].logFile), "%s", namedTemplate.c_str());
        const char names[3][SLOGCFG_SECTION_NAME_SIZE] = {"pipe", "lines", "named"};
        const int32_t count = namedTemplate.empty() ? 2 : 3;
        ASSERT_EQ(SLog_BuildLogInstance(items, count, names, count, "first", nullptr), 1);
    }

    void TearDown() override {
        freeBlockedLine();
        if (blocked_.joinable()) {
            blocked_.join();
        }
        SLogConfigItem item{};
        snprintf(item.name, sizeof(item.name), "console");
        snprintf(item.logMode, sizeof(item.logMode), "CONSOLE");
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"console"};
        SLog_BuildLogInstance(&item, 1, names, 1, nullptr, nullptr);
    }

    // Starts a thread whose ERROR line waits in the FIFO's open, and returns once it does.
    void blockALine() {
        blockIn([] {
            _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_ERROR], "%s",
                    kBlockedText.c_str());
        });
    }

    // Starts a thread running the step, and returns once the step's ERROR line waits in the
    // FIFO's open.
    void blockIn(const std::function<void()> &step) {
        std::atomic<pid_t> tid{0};
        blocked_ = std::thread([&tid, step] {
            tid = gettid();
            step();
        });
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while ((tid.load() == 0 || currentSyscall(tid.load()) != kOpenAtSyscall) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(currentSyscall(tid.load()), kOpenAtSyscall) << "the line never reached the FIFO's open";
    }

    // Opens the FIFO for reading (once): the blocked line's open returns and it writes.
    void freeBlockedLine() {
        if (readFd_ < 0) {
            readFd_ = open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);
        }
    }

    // Everything the blocked line wrote, read to the end once its writer closed the FIFO.
    std::string readBlockedLine() {
        freeBlockedLine();
        blocked_.join();
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(readFd_, buf, sizeof(buf))) > 0;) {
            text.append(buf, static_cast<size_t>(n));
        }
        close(readFd_);
        return text;
    }

    // Runs the steps together, each in a thread of its own, and returns how long each took. When
    // a step still runs after kRescueAfter, it waits for the blocked line: the FIFO is opened so
    // that it can finish.
    std::vector<std::chrono::milliseconds> timed(const std::vector<std::function<void()>> &steps) {
        const auto start = Clock::now();
        std::vector<std::atomic<int64_t>> tookMs(steps.size());
        std::atomic<size_t> done{0};
        std::vector<std::thread> runners;
        for (size_t i = 0; i < steps.size(); ++i) {
            tookMs[i] = -1;
            runners.emplace_back([&, i] {
                steps[i]();
                tookMs[i] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                done.fetch_add(1);
            });
        }
        while (done.load() < steps.size() && Clock::now() - start < kRescueAfter) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (done.load() < steps.size()) {
            freeBlockedLine();
        }
        std::vector<std::chrono::milliseconds> took;
        for (size_t i = 0; i < steps.size(); ++i) {
            runners[i].join();
            took.emplace_back(tookMs[i].load());
        }
        return took;
    }

    static void expectWhole(const std::string &text) {
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text.size() << " bytes";
        EXPECT_NE(text.find(" - " + kBlockedText + "\n"), std::string::npos) << text.substr(0, 200);
    }

    TempDir dir_;
    const std::string fifo_ = dir_.file("collector.fifo");
    const std::string lines_ = dir_.file("lines.log");
    std::thread blocked_;
    int readFd_ = -1;
};

}  // namespace

// Four threads log INFO lines to a file while another thread's ERROR line waits for the FIFO's
// reader. A fork returns at once, and the four go on logging, during the fork and after it.
TEST_F(BlockedLine, ForkWaitsForNoLineAndOtherThreadsGoOn) {
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> lines[kThreads] = {};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([&, t] {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                logInfo("t[%d] i[%d]", t, i);
                lines[t].fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    blockALine();

    const auto forkTook = timed({[] {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }})[0];
    const bool isStillBlocked = readFd_ < 0;
    int before[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        before[t] = lines[t].load();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int slowest = INT32_MAX;
    for (int t = 0; t < kThreads; ++t) {
        slowest = std::min(slowest, lines[t].load() - before[t]);
    }
    const std::string blockedText = readBlockedLine();
    stop = true;
    for (std::thread &th : loggers) {
        th.join();
    }

    EXPECT_LT(forkTook, kMaxStep) << "fork() waited for the blocked line";
    EXPECT_TRUE(isStillBlocked);
    EXPECT_GT(slowest, 0) << "a thread wrote no line in 100 ms while the line was blocked";
    expectWhole(blockedText);
}

// With the line blocked, two rebuilds that rename the system and, during the second, another
// thread naming itself each return at once, and later lines carry the new names.
TEST_F(BlockedLine, RebuildsAndThreadNamingWaitForNoLine) {
    blockALine();
    const auto firstTook = timed({[] { EXPECT_EQ(SLog_RebuildLogInstance2("second"), 1); }})[0];
    const auto took = timed({
        [] { EXPECT_EQ(SLog_RebuildLogInstance2("third"), 1); },
        [] {
            SLog_SetThreadLogName("worker");
            logInfo("named[%d] n[%d]", 1, 0);
        },
    });
    const auto secondTook = took[0];
    const auto namingTook = took[1];
    logInfo("after[%d] n[%d]", 2, 0);
    const bool isStillBlocked = readFd_ < 0;
    const std::string blockedText = readBlockedLine();

    EXPECT_LT(firstTook, kMaxStep) << "a rebuild waited for the blocked line";
    EXPECT_LT(secondTook, kMaxStep) << "a rebuild waited for the blocked line";
    EXPECT_LT(namingTook, kMaxStep) << "naming a thread waited for the blocked line";
    EXPECT_TRUE(isStillBlocked);
    expectWhole(blockedText);
    EXPECT_NE(nameField(blockedText), "<unparsed>");

    std::istringstream in(pev_test::readFile(lines_));
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        names.push_back(nameField(line));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"worker", "third"}));
}

// A rebuild whose new path is refused writes its error line to the FIFO: the line waits for the
// reader, but not with the instance mutex held, so renaming the system and another thread's
// rebuild go on meanwhile.
TEST_F(BlockedLine, FailingRebuildsErrorLineHoldsUpNoRename) {
    build(dir_.file("${LOG_SYSTEM_NAME}.log"));
    blockIn([] { EXPECT_EQ(SLog_RebuildLogInstance2("missing/dir"), 0); });
    const auto took = timed({
        [] { SLog_SetLogSystemName("renamed"); },
        [] { EXPECT_EQ(SLog_RebuildThreadInstance2("worker"), 1); },
    });
    const bool isStillBlocked = readFd_ < 0;
    const std::string blockedText = readBlockedLine();

    EXPECT_LT(took[0], kMaxStep) << "renaming waited for the failing rebuild's line";
    EXPECT_LT(took[1], kMaxStep) << "a thread's rebuild waited for the failing rebuild's line";
    EXPECT_TRUE(isStillBlocked);
    EXPECT_NE(blockedText.find("Test logger file path failure! logFile[" + dir_.file("missing/dir.log") + "]\n"),
            std::string::npos) << blockedText;
}
