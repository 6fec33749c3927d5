// The asynchronous writer shares its file with this library's synchronous logger (in the writer's
// own process, and in any producer not attached to the queue) and with other writers: whoever
// rolls it, the writer follows the path to the live file, and its own rolls take the same lock
// and re-check as the synchronous one. A forked child keeps none of the writer's descriptors.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_async_log_appender.h"
#include "log/nuv_async_log_writer.h"
#include "log/nuv_log_async_queue.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_instance_build.h"
#include "support/process_helpers.hpp"

namespace {

using pev_test::readFile;

constexpr int32_t kQueueSize = 1024;
// The most a writer puts into the file with one gathering write.
constexpr int32_t kBatchLines = 256;

std::string backupName(const std::string &path, int n) {
    return n == 0 ? path : path + "." + std::to_string(n);
}

// Writers, producers and synchronous loggers of one rolling file, each writer with a queue of
// its own; the writers' own lines go to a diagnostics file. The queues are made at once, the
// writers started by the process that runs them.
class SharedFile {
public:
    SharedFile(int writers, int32_t limit, int32_t backups)
        : path_(dir_.file("shared.log")), limit_(limit), backups_(backups) {
        keyBase_ = static_cast<int32_t>(0x5C000000u | ((static_cast<uint32_t>(getpid()) & 0xFFFFu) << 4));
        std::vector<SLogConfigItem> items(static_cast<size_t>(writers) + 1);
        for (int w = 0; w < writers; ++w) {
            SLogConfigItem &item = items[static_cast<size_t>(w)];
            snprintf(item.name, sizeof(item.name), "async%d", w);
            strcpy(item.logMode, "ASYNC_FILE");
            snprintf(item.logFile, sizeof(item.logFile), "%s", path_.c_str());
            item.maxFileLength = limit;
            item.maxBackupCount = backups;
            item.asyncQueueSize = kQueueSize;
            item.asyncQueueShmId = keyBase_ + w;
        }
        SLogConfigItem &diag = items.back();
        strcpy(diag.name, "diag");
        strcpy(diag.logMode, "FILE");
        snprintf(diag.logFile, sizeof(diag.logFile), "%s", dir_.file("diag.log").c_str());
        for (SLogConfigItem &item : items) {
            strcpy(item.minLevel, "TRACE");
            strcpy(item.maxLevel, "FATAL");
        }
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"diag"};
        EXPECT_EQ(SLog_BuildLogInstance(items.data(), static_cast<int32_t>(items.size()), names, 1, "roll", nullptr),
                1);
        EXPECT_EQ(SLog_CreateAsyncLogQueues(), 1);
        SAsyncLogWriter_SetInternalAborted(0);
        SAsyncLogWriter_SetNormalTerminatedFlagRef(&stop_);
        writers_.resize(static_cast<size_t>(writers));
    }

    ~SharedFile() {
        stopWriters();
        SLog_ReleaseAsyncLogQueues();
        for (int w = 0; w < static_cast<int>(writers_.size()); ++w) {
            const int shmId = shmget(keyBase_ + w, 0, 0);
            if (shmId >= 0) {
                shmctl(shmId, IPC_RMID, nullptr);
            }
        }
        SAsyncLogWriter_SetNormalTerminatedFlagRef(nullptr);
    }

    SharedFile(const SharedFile &) = delete;
    SharedFile &operator=(const SharedFile &) = delete;

    // A file appender record of writer w's configuration (not attached to anything).
    SLogAppender record(int w) const {
        SLogAppender a{};
        a.pLogMode = SLog_GetLogMode("ASYNC_FILE");
        a.fnLogger = SLog_FileRollingLoggerImpl;
        a.isAsync = 1;
        a.kind = SLOG_KIND_FILE;
        a.maxFileLength = limit_;
        a.maxBackupCount = backups_;
        a.asyncQueueShmId = keyBase_ + w;
        snprintf(a.logFile, sizeof(a.logFile), "%s", path_.c_str());
        return a;
    }

    // Puts lines text(0..count-1) through writer w's queue, or writes them synchronously when w
    // is -1, with a short pause after each.
    template <typename Text>
    void log(int w, int count, Text text) {
        SRingBuf queue{};
        SLogAppender a = record(w < 0 ? 0 : w);
        a.pQueueAccessor = &queue;
        if (w >= 0) {
            ASSERT_EQ(SLog_EnableAsyncLogAppender(&a), 1);
        }
        for (int n = 0; n < count; ++n) {
            const std::string line = text(n);
            a.fnLogger(&a, a.logFile, &__NUV_slogLevels[SLOG_LEVEL_INFO], line.data(), static_cast<int32_t>(line.size()));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (w >= 0) {
            SLog_DisableAsyncLogAppender(&a);
        }
    }

    // Runs writer w on a thread of this process until stopWriters().
    void startWriter(int w) {
        Writer &wr = writers_[static_cast<size_t>(w)];
        wr.record = record(w);
        wr.record.pQueueAccessor = &wr.queue;
        wr.thread = std::thread([&wr] { wr.result = SAsyncLogWriter_ThreadMain(&wr.record); });
    }

    // Lets the writers write what their queues hold, then ends them.
    void stopWriters() {
        __atomic_store_n(&stop_, 1, __ATOMIC_RELEASE);
        for (Writer &wr : writers_) {
            if (wr.thread.joinable()) {
                wr.thread.join();
                EXPECT_EQ(wr.result, 0);
            }
        }
    }

    // The lines of the file and of every backup up to the configured count.
    std::vector<std::vector<std::string>> files() const {
        std::vector<std::vector<std::string>> all;
        for (int n = 0; n <= backups_; ++n) {
            std::vector<std::string> lines;
            std::istringstream in(readFile(backupName(path_, n)));
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            all.push_back(lines);
        }
        return all;
    }

    const std::string &path() const { return path_; }
    const std::string &dir() const { return dir_.path(); }

private:
    struct Writer {
        SRingBuf queue{};
        SLogAppender record{};
        std::thread thread;
        int32_t result = -2;
    };

    pev_test::TempDir dir_;
    std::string path_;
    int32_t limit_;
    int32_t backups_;
    int32_t keyBase_ = 0;
    volatile int32_t stop_ = 0;
    std::vector<Writer> writers_;
};

int countOf(const std::vector<std::string> &lines, const std::string &line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

// The writer's process rolls the file about ten times through its synchronous logger, then a
// producer logs: the newest lines are in the live file, not in a backup or a removed file.
TEST(AsyncLogRoll, NewestLinesFollowARollByTheSynchronousLogger) {
    constexpr int kNewest = 10;
    SharedFile shared(1, 20000, 3);
    shared.startWriter(0);
    shared.log(-1, 2000, [](int n) { return "sync " + std::to_string(n) + std::string(90, '.') + "\n"; });
    shared.log(0, kNewest, [](int n) { return "newest " + std::to_string(n) + "\n"; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto live = [&] { return shared.files()[0]; };
    while (countOf(live(), "newest " + std::to_string(kNewest - 1)) == 0
            && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    shared.stopWriters();
    const auto files = shared.files();
    EXPECT_FALSE(files[3].empty()) << "the file rolled past its backups";
    for (int n = 0; n < kNewest; ++n) {
        EXPECT_EQ(countOf(files[0], "newest " + std::to_string(n)), 1) << n;
    }
}

// Two processes that each run a writer and put lines through its queue, and two that log the
// same file synchronously: no file passes the limit by more than one write of each writer, and
// every line is found once.
TEST(AsyncLogRoll, TwoWriterAndTwoLoggerProcessesKeepTheLimit) {
    constexpr int32_t kLimit = 20000;
    constexpr int kLines = 3000;
    constexpr int kLineBytes = 40;
    SharedFile shared(2, kLimit, 200);
    auto text = [](const char *who) {
        return [who](int n) {
            char line[kLineBytes + 1];
            snprintf(line, sizeof(line), "%s %06d .............................\n", who, n);
            return std::string(line);
        };
    };
    const char *const kWho[] = {"w0", "w1", "s0", "s1"};
    // Forked before any thread of this process runs.
    ASSERT_EQ(pev_test::runInChildren(4, [&](int c) {
        if (c < 2) {
            shared.startWriter(c);
            shared.log(c, kLines, text(kWho[c]));
            shared.stopWriters();
        } else {
            shared.log(-1, kLines, text(kWho[c]));
        }
        return ::testing::Test::HasFailure() ? 1 : 0;
    }), 0);
    const auto files = shared.files();
    std::map<std::string, int> seen;
    int used = 0;
    for (size_t n = 0; n < files.size(); ++n) {
        int64_t bytes = 0;
        for (const std::string &line : files[n]) {
            bytes += static_cast<int64_t>(line.size()) + 1;
            ++seen[line];
        }
        used += !files[n].empty();
        // Between the write that crossed the limit and the roll's rename, each of the other writers
        // can still put one write into the file (a batch or a line): two batches and two lines.
        EXPECT_LE(bytes, kLimit + (2 * kBatchLines + 2) * kLineBytes) << backupName(shared.path(), static_cast<int>(n));
    }
    EXPECT_GT(used, 10) << "the file rolled often";
    EXPECT_TRUE(files.back().empty()) << "no backup was removed";
    int lost = 0;
    for (const char *who : kWho) {
        for (int n = 0; n < kLines; ++n) {
            const std::string line = text(who)(n);
            lost += seen[line.substr(0, line.size() - 1)] != 1;
        }
    }
    EXPECT_EQ(lost, 0);
}

// The writer keeps its file open between batches: a child forked meanwhile has no such thread,
// and none of its descriptors.
TEST(AsyncLogRoll, ForkedChildKeepsNoWriterDescriptor) {
    SharedFile shared(1, 0, 1);
    shared.startWriter(0);
    shared.log(0, 1, [](int) { return std::string("first\n"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shared.files()[0].empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(shared.files()[0], std::vector<std::string>{"first"});
    ASSERT_GE(pev_test::openFdsUnder(shared.dir().c_str()), 1) << "the writer holds its file";
    for (int i = 0; i < 3; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(pev_test::openFdsUnder(shared.dir().c_str()) == 0 ? 0 : 2);
        }
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
