// A program forks while its threads log to a small rolling file: no child is harmed (none holds
// the roll's lock, every child can log and roll at once and ends on time), and no log call of the
// parent stalls. A child keeps a copy of a log descriptor only when its fork caught a line inside
// its open or its close; how many did is reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_instance_build.h"
#include "support/log_appenders.hpp"
#include "support/process_helpers.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kLimit = 4096;
constexpr int32_t kBackups = 3;

void logLine(SLogAppender &a, const char *path, const char *who, int n) {
    char line[128];
    const int len = snprintf(line, sizeof(line), "%s line %06d ......................................"
            "......................\n", who, n);
    SLog_FileRollingLoggerImpl(&a, path, &__NUV_slogLevels[SLOG_LEVEL_INFO], line, len);
}

std::atomic<int> _handlerForks{0};

// Forks from a signal handler, most likely in the middle of a line of the interrupted thread:
// that thread cannot finish its line before the fork, so the fork must not wait for it.
void forkFromHandler(int) {
    const int savedErrno = errno;
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    _handlerForks.fetch_add(1);
    errno = savedErrno;
}

struct Child {
    pid_t pid;
    Clock::time_point deadline;
};

}  // namespace

// Four threads log to a 4 KiB file with 3 backups while the main thread forks children one after
// the other, a few alive at a time. Each child first counts the log descriptors it inherited, then
// logs to the same file for a while (rolling it too) and exits. Now and then a signal makes one
// of the logging threads fork from its handler, in the middle of its own line.
TEST(LogFork, NoChildIsHarmedAndNobodyStalls) {
    constexpr int kThreads = 4;
    constexpr int kChildren = 100;
    constexpr int kMaxAlive = 6;
    constexpr auto kChildWork = std::chrono::milliseconds(100);
    // A child ends well within this after its work; one stuck on an inherited lock does not.
    constexpr auto kChildSlack = std::chrono::seconds(5);
    constexpr auto kMaxCall = std::chrono::seconds(1);

    constexpr int kHandlerForkEvery = 5;
    constexpr auto kHandlerForkLimit = std::chrono::seconds(10);

    struct sigaction action{};
    action.sa_handler = forkFromHandler;
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    pev_test::TempDir dir;
    const std::string path = dir.file("fork.log");
    std::atomic<bool> isStopping{false};
    std::atomic<int64_t> slowestCallUs{0};
    // Every fork here falls between allocations of other threads: a child (a sanitizer's hooks in
    // it, say) may allocate, and would wait for ever on an allocator lock held at the fork. So
    // the threads allocate what they need first, and then only log.
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SLogAppender a = pev_test::rollingAppender(kLimit, kBackups);
            const std::string who = "thread " + std::to_string(t);
            running.fetch_add(1);
            for (int n = 0; !isStopping.load(std::memory_order_relaxed); ++n) {
                const auto start = Clock::now();
                logLine(a, path.c_str(), who.c_str(), n);
                if (t == 0) {
                    continue;   // its calls take in the forks of its signal handler
                }
                const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
                int64_t slowest = slowestCallUs.load(std::memory_order_relaxed);
                while (us > slowest && !slowestCallUs.compare_exchange_weak(slowest, us)) {
                }
            }
        });
    }

    while (running.load() < kThreads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int inherited = 0;
    int late = 0;
    int failed = 0;
    std::vector<Child> alive;
    alive.reserve(kMaxAlive);
    int64_t slowestForkUs = 0;
    auto reap = [&](bool isBlocking) {
        for (auto it = alive.begin(); it != alive.end();) {
            int status = 0;
            const pid_t r = waitpid(it->pid, &status, WNOHANG);
            if (r == 0 && Clock::now() > it->deadline) {
                ++late;
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
            } else if (r == 0) {
                ++it;
                continue;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
                ++inherited;
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failed;
            }
            it = alive.erase(it);
        }
        if (isBlocking && !alive.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // Children stuck on an inherited lock each hold the loop up for their whole slack: a few of
    // them settle the outcome.
    constexpr int kEnoughLate = 2;
    for (int c = 0; c < kChildren && late < kEnoughLate; ++c) {
        while (alive.size() >= static_cast<size_t>(kMaxAlive)) {
            reap(true);
        }
        if (c % kHandlerForkEvery == 0) {
            const int before = _handlerForks.load();
            pthread_kill(threads[0].native_handle(), SIGUSR1);
            const auto limit = Clock::now() + kHandlerForkLimit;
            while (_handlerForks.load() == before) {
                if (Clock::now() > limit) {
                    // The logging thread hangs in its handler: nothing could join it.
                    fprintf(stderr, "a fork from a signal handler did not return\n");
                    _exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const auto forkStart = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int found = pev_test::openFdsUnder(dir.path().c_str());
            SLogAppender a = pev_test::rollingAppender(kLimit, kBackups);
            char who[32];
            snprintf(who, sizeof(who), "child %d", c);
            const auto end = Clock::now() + kChildWork;
            for (int n = 0; Clock::now() < end; ++n) {
                logLine(a, path.c_str(), who, n);
                usleep(500);
            }
            // The child's own lines leave nothing open: it starts with no fork under way.
            if (pev_test::openFdsUnder(dir.path().c_str()) > found) {
                _exit(4);
            }
            _exit(found == 0 ? 0 : found > 0 ? 2 : 3);
        }
        ASSERT_GT(pid, 0);
        slowestForkUs = std::max<int64_t>(slowestForkUs,
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - forkStart).count());
        alive.push_back(Child{pid, Clock::now() + kChildWork + kChildSlack});
    }
    while (!alive.empty()) {
        reap(true);
    }
    isStopping = true;
    for (std::thread &th : threads) {
        th.join();
    }
    // What every common logger's children get, and what the fork handler cannot close for certain.
    RecordProperty("childrenWithALogCopy", inherited);
    printf("children that started with a copy of a log descriptor: %d of %d\n", inherited, kChildren);
    EXPECT_EQ(late, 0) << "children that did not end on time";
    EXPECT_EQ(failed, 0) << "children that failed";
    // A line may wait while a fork copies the process (the file work stands still meanwhile), and
    // on a loaded runner under a sanitizer one fork alone can take a good part of a second.
    EXPECT_LT(slowestCallUs.load(), std::chrono::duration_cast<std::chrono::microseconds>(kMaxCall).count() + slowestForkUs)
            << "slowest fork " << slowestForkUs << " us";
    EXPECT_TRUE(access((path + ".1").c_str(), F_OK) == 0) << "the file rolled meanwhile";
}

namespace {

// Set in the child that forkAndGoOn made: the interrupted line goes on there, then the child
// rebuilds the instance.
volatile sig_atomic_t _isForkedChild = 0;
std::atomic<pid_t> _lastChild{0};  // lock-free: a signal handler may store it

void forkAndGoOn(int) {
    const int savedErrno = errno;
    const pid_t pid = fork();
    if (pid == 0) {
        _isForkedChild = 1;
    } else {
        _lastChild = pid;
    }
    errno = savedErrno;
}

}  // namespace

// A thread's own signal handler forks in the middle of its line and returns: in the child the
// line ends as it would have, and the child then rebuilds the instance twice, which must not wait
// for a reader that the fork left behind.
TEST(LogFork, ChildForkedByAHandlerInsideALineRebuildsTwice) {
    constexpr int kChildren = 20;
    pev_test::TempDir dir;
    SLogConfigItem item{};
    snprintf(item.name, sizeof(item.name), "file");
    snprintf(item.logMode, sizeof(item.logMode), "FILE_ROLLING");
    snprintf(item.logFile, sizeof(item.logFile), "%s/${LOG_SYSTEM_NAME}.log", dir.path().c_str());
    const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"file"};
    ASSERT_EQ(SLog_BuildLogInstance(&item, 1, names, 1, "parent", nullptr), 1);
    struct sigaction action{};
    action.sa_handler = forkAndGoOn;
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> lines{0};
    std::thread logger([&] {
        for (int i = 0; !stop.load(); ++i) {
            _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "line[%d]", i);
            if (_isForkedChild) {
                const bool isRebuilt = SLog_RebuildLogInstance2("child") == 1 && SLog_RebuildLogInstance2("child2") == 1;
                _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "child[%d]",
                        static_cast<int>(getpid()));
                _exit(isRebuilt ? 0 : 1);
            }
            lines.fetch_add(1);
        }
    });
    int hung = 0;
    int failed = 0;
    // A child stuck in a rebuild holds the loop up for its whole wait: two settle the outcome.
    for (int n = 0; n < kChildren && hung < 2; ++n) {
        _lastChild = 0;
        const int before = lines.load();
        while (lines.load() < before + 10) {
            std::this_thread::yield();
        }
        pthread_kill(logger.native_handle(), SIGUSR2);
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (_lastChild == 0 && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(_lastChild.load(), 0) << "the handler did not fork";
        int status = 0;
        if (!pev_test::waitChildUntil(_lastChild, Clock::now() + std::chrono::seconds(10), &status)) {
            ++hung;
        } else {
            failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
    }
    stop = true;
    logger.join();
    signal(SIGUSR2, SIG_DFL);
    EXPECT_EQ(hung, 0) << "children stuck in their rebuilds";
    EXPECT_EQ(failed, 0);
    if (hung == 0) {
        const std::string childLines = pev_test::readFile(dir.file("child2.log"));
        EXPECT_EQ(std::count(childLines.begin(), childLines.end(), '\n'), kChildren);
    }
}
