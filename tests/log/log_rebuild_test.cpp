// Building and rebuilding the log instance while other threads log: every line is written by
// one whole configuration, old or new, and none is lost.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_async_queue.h"
#include "log/nuv_log_instance_build.h"
#include "log/nuv_log_name.h"
#include "support/process_helpers.hpp"

using pev_test::FdCapture;
using pev_test::TempDir;
using pev_test::readFile;

namespace {

constexpr int kThreads = 4;
// ThreadSanitizer makes every line several times dearer; fewer lines still cross many changes.
#if defined(__SANITIZE_THREAD__)
constexpr int kLineDivisor = 3;
#else
constexpr int kLineDivisor = 1;
#endif
constexpr char kShortName[] = "a";
const std::string kLongName(60, 'b');

// What the main thread does between the loggers' lines.
enum class Change {
    kRebuild,           // SLog_RebuildLogInstance2 with the other system name
    kRebuildTwice,      // two of them back to back, then a short pause
    kBuild,             // SLog_BuildLogInstance with the other system name
};

struct RebuildCase {
    const char *title;
    Change change;
    int appenders;      // file appenders, each with the template ${LOG_SYSTEM_NAME}.<position>.log
    int linesPerThread;
};

const RebuildCase kCases[] = {
    {"rebuilds alternating a short and a long name", Change::kRebuild, 1, 3000 / kLineDivisor},
    {"two rebuilds back to back", Change::kRebuildTwice, 1, 3000 / kLineDivisor},
    {"16 file appenders, rebuilds between lines", Change::kRebuild, 16, 300 / kLineDivisor},
    {"full builds alternating two configurations", Change::kBuild, 2, 3000 / kLineDivisor},
};

class LogRebuild : public ::testing::Test {
protected:
    void TearDown() override {
        const int shmId = shmget(queueKey_, 0, 0);
        if (shmId >= 0) {
            shmctl(shmId, IPC_RMID, nullptr);
        }
        // Later tests of the program log to the console, not into a directory already removed.
        SLogConfigItem item{};
        snprintf(item.name, sizeof(item.name), "console");
        snprintf(item.logMode, sizeof(item.logMode), "CONSOLE");
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"console"};
        SLog_BuildLogInstance(&item, 1, names, 1, nullptr, nullptr);
    }

    // A queue key of this process's own, so that parallel test programs never meet.
    const int32_t queueKey_ = static_cast<int32_t>(0x5D000000u | ((static_cast<uint32_t>(getpid()) & 0xFFFFu) << 4));

    void build(const TempDir &dir, int appenders, const std::string &systemName) {
        std::vector<SLogConfigItem> items(static_cast<size_t>(appenders));
        char names[SLOG_MAX_APPENDER_COUNT][SLOGCFG_SECTION_NAME_SIZE] = {};
        for (int k = 0; k < appenders; ++k) {
            SLogConfigItem &item = items[static_cast<size_t>(k)];
            snprintf(item.name, sizeof(item.name), "file%d", k);
            snprintf(item.logMode, sizeof(item.logMode), "FILE_ROLLING");
            snprintf(item.logFile, sizeof(item.logFile), "%s/${LOG_SYSTEM_NAME}.%d.log", dir.path().c_str(), k);
            snprintf(names[k], sizeof(names[k]), "%s", item.name);
        }
        ASSERT_EQ(SLog_BuildLogInstance(items.data(), appenders, names, appenders, systemName.c_str(), nullptr), 1);
    }
};

std::vector<std::string> listDir(const std::string &path) {
    std::vector<std::string> names;
    DIR *pDir = opendir(path.c_str());
    if (!pDir) {
        return names;
    }
    while (const dirent *pEntry = readdir(pDir)) {
        if (strcmp(pEntry->d_name, ".") != 0 && strcmp(pEntry->d_name, "..") != 0) {
            names.emplace_back(pEntry->d_name);
        }
    }
    closedir(pDir);
    return names;
}

// The name field of a line: the text between '<' and the ".fn> - " that ends it.
std::string nameField(const std::string &line) {
    const size_t open = line.find(") <");
    const size_t close = line.find(".fn> - ");
    if (open == std::string::npos || close == std::string::npos || close < open + 3) {
        return "<unparsed>";
    }
    return line.substr(open + 3, close - open - 3);
}

}  // namespace

// Four threads log while the main thread changes the configuration as long as they do. Each
// line must sit in the files of exactly one configuration (one per appender), carry that
// configuration's system name, and no file other than the configurations' may appear.
TEST_F(LogRebuild, EveryLineWholeInOneConfiguration) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        build(dir, c.appenders, kShortName);
        FdCapture err(2);   // where a line lost to the default appender would go

        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&running, t, &c] {
                for (int i = 0; i < c.linesPerThread; ++i) {
                    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                            "t[%d] i[%d]", t, i);
                }
                running.fetch_sub(1);
            });
        }
        int changes = 0;
        while (running.load() > 0) {
            const std::string &next = ++changes % 2 ? kLongName : std::string(kShortName);
            switch (c.change) {
            case Change::kRebuild:
                EXPECT_EQ(SLog_RebuildLogInstance2(next.c_str()), 1);
                break;
            case Change::kRebuildTwice:
                EXPECT_EQ(SLog_RebuildLogInstance2(kLongName.c_str()), 1);
                EXPECT_EQ(SLog_RebuildLogInstance2(kShortName), 1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                break;
            case Change::kBuild:
                build(dir, c.appenders, next);
                break;
            }
        }
        for (auto &th : threads) {
            th.join();
        }

        // (thread, line) -> the configuration names of its copies, one entry per appender.
        std::map<std::pair<int, int>, std::vector<std::string>> copies;
        std::set<std::string> strayFiles;
        int badNames = 0;
        for (const std::string &file : listDir(dir.path())) {
            std::string config;
            int position = -1;
            for (const std::string &name : {std::string(kShortName), kLongName}) {
                for (int k = 0; k < c.appenders; ++k) {
                    if (file == name + "." + std::to_string(k) + ".log") {
                        config = name;
                        position = k;
                    }
                }
            }
            if (position < 0) {
                strayFiles.insert(file);
                continue;
            }
            std::istringstream in(readFile(dir.file(file)));
            std::string line;
            while (std::getline(in, line)) {
                int t = -1, i = -1;
                if (sscanf(line.c_str() + line.find(" - ") + 3, "t[%d] i[%d]", &t, &i) != 2) {
                    ADD_FAILURE() << "garbled line in " << file << ": " << line;
                    continue;
                }
                if (nameField(line) != config && ++badNames <= 3) {
                    ADD_FAILURE() << "line in " << file << " names " << nameField(line);
                }
                copies[{t, i}].push_back(config + "#" + std::to_string(position));
            }
        }
        EXPECT_TRUE(strayFiles.empty()) << "stray file " << *strayFiles.begin();
        EXPECT_EQ(badNames, 0);

        int lost = 0, split = 0;
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < c.linesPerThread; ++i) {
                const auto it = copies.find({t, i});
                if (it == copies.end() || static_cast<int>(it->second.size()) != c.appenders) {
                    ++lost;
                    continue;
                }
                std::set<std::string> configs, positions;
                for (const std::string &copy : it->second) {
                    configs.insert(copy.substr(0, copy.find('#')));
                    positions.insert(copy.substr(copy.find('#') + 1));
                }
                split += configs.size() != 1 || static_cast<int>(positions.size()) != c.appenders;
            }
        }
        EXPECT_EQ(lost, 0) << "lines not in every appender's file once";
        EXPECT_EQ(split, 0) << "lines split between two configurations";
        EXPECT_GT(changes, 1);
        EXPECT_EQ(err.text().find("t["), std::string::npos) << "a line went to the default appender";
    }
}

// A fork lands while other threads log and rebuild: the child has none of those threads, yet it
// can rebuild the instance and log at once, without waiting for a lock or a reader that only
// existed in the parent.
TEST_F(LogRebuild, ChildForkedAmidLinesAndRebuildsRebuildsAndLogs) {
    constexpr int kChildren = 40;
    TempDir dir;
    build(dir, 1, kShortName);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&stop, t] {
            for (int i = 0; !stop.load(); ++i) {
                _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "t[%d] i[%d]", t,
                        i);
            }
        });
    }
    threads.emplace_back([&stop] {
        for (int n = 0; !stop.load(); ++n) {
            SLog_RebuildLogInstance2(n % 2 ? kLongName.c_str() : kShortName);
        }
    });
    std::vector<pid_t> pids;
    for (int n = 0; n < kChildren; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const pid_t pid = fork();
        if (pid == 0) {
            const int32_t ret = SLog_RebuildLogInstance2("child");
            _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "child[%d]", n);
            _exit(ret == 1 ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }

    // Children finish in milliseconds; one still running after this long waits for good. The
    // parent's threads go on meanwhile: a lock that one of them held at the fork is released in
    // the child only when that thread ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int failed = 0, hung = 0;
    for (pid_t pid : pids) {
        int status = 0;
        if (!pev_test::waitChildUntil(pid, deadline, &status)) {
            ++hung;
        } else {
            failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
    }
    stop.store(true);
    for (auto &th : threads) {
        th.join();
    }
    EXPECT_EQ(hung, 0) << "children stuck in a rebuild";
    EXPECT_EQ(failed, 0);
    std::istringstream in(readFile(dir.file("child.0.log")));
    std::set<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(nameField(line), "child") << line;
        lines.insert(line.substr(line.find(" - ") + 3));
    }
    EXPECT_EQ(static_cast<int>(lines.size()), kChildren - hung - failed);
}

// Threads log through an asynchronous appender while the main thread switches it to its queue
// and back, detaching the queue each time: a line is put into the queue only while the queue is
// attached, and every line ends either in the queue or in the file.
TEST_F(LogRebuild, SwitchingToTheQueueAndBackWhileThreadsLog) {
    constexpr int kLines = 3000 / kLineDivisor;
    constexpr int32_t kQueueSize = 4096;
    // A switch that lands in a line is rare enough that one round may miss it.
    for (int round = 0; round < 3; ++round) {
        TempDir dir;
        const std::string logFile = dir.file("async.log");
        const int32_t key = queueKey_;
        SLogConfigItem item{};
        snprintf(item.name, sizeof(item.name), "async");
        snprintf(item.logMode, sizeof(item.logMode), "ASYNC_FILE");
        // Only the threads' lines: the switches' own lines (DEBUG) stay out of the count.
        snprintf(item.minLevel, sizeof(item.minLevel), "INFO");
        snprintf(item.maxLevel, sizeof(item.maxLevel), "INFO");
        snprintf(item.logFile, sizeof(item.logFile), "%s", logFile.c_str());
        item.asyncQueueSize = kQueueSize;
        item.asyncQueueShmId = key;
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"async"};
        ASSERT_EQ(SLog_BuildLogInstance(&item, 1, names, 1, "async", nullptr), 1);
        ASSERT_EQ(SLog_CreateAsyncLogQueues(), 1);
        const int shmId = shmget(key, 0, 0);
        ASSERT_GE(shmId, 0);
        void *pShm = shmat(shmId, nullptr, SHM_RDONLY);
        ASSERT_NE(pShm, reinterpret_cast<void *>(-1));
        // The queue's write sequence: no writer drains the queue here, so the threads stop before
        // it could fill up.
        const auto *pQueued = reinterpret_cast<const uint64_t *>(static_cast<const char *>(pShm) + 128);
        auto queued = [pQueued] { return __atomic_load_n(pQueued, __ATOMIC_RELAXED); };

        std::atomic<int> running{kThreads};
        std::atomic<int64_t> logged{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines && queued() < kQueueSize / 2; ++i) {
                    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                            "t[%d] i[%d]", t, i);
                    logged.fetch_add(1);
                }
                running.fetch_sub(1);
            });
        }
        int switches = 0;
        while (running.load() > 0) {
            EXPECT_EQ(SLog_EnableAsyncLogAppenders(), 1);
            EXPECT_EQ(SLog_DisableAsyncLogAppenders(), 1);
            ++switches;
        }
        for (auto &th : threads) {
            th.join();
        }

        std::istringstream in(readFile(logFile));
        int64_t written = 0;
        for (std::string line; std::getline(in, line);) {
            written += line.find(" - t[") != std::string::npos;
        }
        EXPECT_EQ(static_cast<int64_t>(queued()) + written, logged.load()) << "queued " << queued();
        EXPECT_GT(switches, 1);
        shmdt(pShm);
        EXPECT_EQ(SLog_ReleaseAsyncLogQueues(), 1);
    }
}

// Builds and rebuilds in quick succession while four threads log, all on two processors: the
// loggers are preempted in their lines again and again, and a builder that waited for them would
// wait a time slice or more per change. Rounds of changes while the threads log alternate with
// rounds while they sleep, so that a loaded runner slows both alike: the changes among the
// loggers cost about the processor share the builder has left, not a multiple of it. Run in a
// child, whose processor set stays its own.
TEST_F(LogRebuild, ThousandsOfRebuildsWhileThreadsLogOnTwoProcessors) {
    constexpr int kRounds = 20;
    constexpr int kChangesPerRound = 100;
    // The loggers take some of the two processors from the builder, which makes its changes up to
    // a few times slower; waiting for preempted readers made them a hundred times slower.
    constexpr double kMaxSlowdown = 20;
    TempDir dir;
    const int result = pev_test::runInChild([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
            return 10;
        }
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        if (sched_setaffinity(0, sizeof(two), &two) != 0) {
            return 10;
        }
        build(dir, 2, kShortName);
        std::mutex mutex;
        std::condition_variable wake;
        bool isLogging = false;
        bool isStopping = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0;; ++i) {
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        wake.wait(lock, [&] { return isLogging || isStopping; });
                        if (isStopping) {
                            return;
                        }
                    }
                    for (int n = 0; n < 20; ++n, ++i) {
                        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                                "t[%d] i[%d]", t, i);
                    }
                }
            });
        }
        auto setLogging = [&](bool value) {
            std::lock_guard<std::mutex> lock(mutex);
            isLogging = value;
            wake.notify_all();
        };
        int failed = 0;
        int n = 0;
        auto changes = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < kChangesPerRound; ++k, ++n) {
                if (n % 4 == 3) {
                    build(dir, 2, n % 8 == 3 ? kLongName : kShortName);
                } else {
                    failed += SLog_RebuildLogInstance2(n % 2 ? kLongName.c_str() : kShortName) != 1;
                }
            }
            return std::chrono::steady_clock::now() - start;
        };
        std::chrono::steady_clock::duration amongLoggers{};
        std::chrono::steady_clock::duration alone{};
        for (int round = 0; round < kRounds; ++round) {
            setLogging(true);
            amongLoggers += changes();
            setLogging(false);
            alone += changes();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            isStopping = true;
            wake.notify_all();
        }
        for (auto &th : threads) {
            th.join();
        }
        const double slowdown = std::chrono::duration<double>(amongLoggers).count()
                / std::chrono::duration<double>(alone).count();
        fprintf(stderr, "%d changes among the loggers took %.1f times as long as alone\n", kRounds * kChangesPerRound,
                slowdown);
        return failed ? 11 : slowdown < kMaxSlowdown ? 0 : 12;
    });
    EXPECT_EQ(result, 0) << "10: no processor set, 11: a rebuild failed, 12: too slow among the loggers";
}

// A thread whose rebuild is refused keeps the paths it had: the rebuild's own error line and the
// thread's next line go to its previous file, and nothing is written to the refused path.
TEST_F(LogRebuild, RefusedThreadRebuildKeepsTheThreadsPaths) {
    TempDir dir;
    build(dir, 1, kShortName);
    const std::string previous = dir.file("worker.0.log");
    const std::string refused = dir.file("missing/dir.0.log");
    FdCapture err(2);
    std::string fileSeen;
    int refusedErrno = 0;
    std::thread([&] {
        ASSERT_EQ(SLog_RebuildThreadInstance2("worker"), 1);
        ASSERT_EQ(SLog_RebuildThreadInstance2("missing/dir"), 0);
        refusedErrno = errno;
        fileSeen = SLog_GetLogFile(SLog_GetLogAppender(0));
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "after the refusal");
    }).join();

    EXPECT_EQ(refusedErrno, EACCES);
    EXPECT_EQ(fileSeen, previous);
    const std::string text = readFile(previous);
    EXPECT_NE(text.find("Test logger file path failure! logFile[" + refused + "]\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" - after the refusal\n"), std::string::npos) << text;
    EXPECT_EQ(err.text().find("open log failed!"), std::string::npos) << err.text();
}
