// A child forked beside logging threads is never harmed by the log: it does not crash on what
// those threads' lines left behind, and every descriptor the program holds stays open on its own
// file, even one opened as the log opens its files (write-only, appending, closed on exec) on the
// log file itself, on a backup of it or on any other file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_instance_build.h"
#include "support/process_helpers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pev_test::TempDir;

constexpr int kLoggingThreads = 4;
constexpr int kForksWhileLogging = 60;
constexpr int kChildren = 20;
constexpr auto kScenarioLimit = std::chrono::seconds(120);
constexpr int kOpenAtSyscall = 257;     // x86-64 openat

void logInfo(const char *pText, int n) {
    _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "%s %06d", pText, n);
}

void buildInstance(const char *pMode, const std::string &logFile, int32_t maxFileLength = 0) {
    SLogConfigItem item{};
    snprintf(item.name, sizeof(item.name), "file");
    snprintf(item.logMode, sizeof(item.logMode), "%s", pMode);
    snprintf(item.logFile, sizeof(item.logFile), "%s", logFile.c_str());
    item.maxFileLength = maxFileLength;
    item.maxBackupCount = 2;
    const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"file"};
    SLog_BuildLogInstance(&item, 1, names, 1, "fork", nullptr);
}

// Threads that log until stopped, on stacks of the test's own that it unmaps once they ended:
// anything a child would still read of a line's stack is then gone for certain.
class LoggingThreads {
public:
    using Body = std::function<void(int thread, int line)>;

    LoggingThreads(int count, Body body) : body_(std::move(body)) {
        for (int t = 0; t < count; ++t) {
            Thread &th = threads_.emplace_back();
            th.pOwner = this;
            th.index = t;
        }
        for (Thread &th : threads_) {
            th.pStack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstack(&attr, th.pStack, kStackSize);
            pthread_create(&th.id, &attr, run, &th);
            pthread_attr_destroy(&attr);
        }
        while (started_.load() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~LoggingThreads() { stop(); }

    void stop() {
        isStopping_ = true;
        for (Thread &th : threads_) {
            if (th.pStack) {
                pthread_join(th.id, nullptr);
                munmap(th.pStack, kStackSize);
                th.pStack = nullptr;
            }
        }
    }

private:
    static constexpr size_t kStackSize = 1 << 20;

    struct Thread {
        LoggingThreads *pOwner;
        int index;
        pthread_t id;
        void *pStack;
    };

    static void *run(void *pArg) {
        auto &th = *static_cast<Thread *>(pArg);
        th.pOwner->started_.fetch_add(1);
        for (int n = 0; !th.pOwner->isStopping_.load(std::memory_order_relaxed); ++n) {
            th.pOwner->body_(th.index, n);
        }
        return nullptr;
    }

    Body body_;
    std::vector<Thread> threads_;
    std::atomic<int> started_{0};
    std::atomic<bool> isStopping_{false};
};

// Children that exit at once, forked while other threads log: some of them catch a line in the
// middle of its open or its close.
void forkWhileLogging() {
    for (int i = 0; i < kForksWhileLogging; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
    }
}

// A descriptor of the program's own and the file it was opened on.
struct OwnFd {
    int fd;
    std::string path;
    dev_t dev;
    ino_t ino;
    bool isWritten;     // a FIFO without a reader is only looked at
};

// Opens count descriptors on the path as the log opens its files.
void openLookalikes(std::vector<OwnFd> &fds, const std::string &path, int count, int flags = O_CREAT) {
    for (int i = 0; i < count; ++i) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | flags, 0600);
        struct stat st{};
        if (fd < 0 || fstat(fd, &st) != 0) {
            ADD_FAILURE() << "cannot open " << path;
            return;
        }
        fds.push_back(OwnFd{fd, path, st.st_dev, st.st_ino, S_ISREG(st.st_mode)});
    }
}

std::string childLine(int child, int fd) {
    return "child " + std::to_string(child) + " fd " + std::to_string(fd) + "\n";
}

// Forks the children one after the other. Each finds every descriptor of the program on the file
// it was opened on, writes a line to each regular file through it and exits 0; the children that
// did otherwise (or died) are counted. The lines then must all be in their files.
int harmedChildren(const std::vector<OwnFd> &fds) {
    int harmed = 0;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (const OwnFd &own : fds) {
                struct stat st{};
                if (fstat(own.fd, &st) != 0 || st.st_dev != own.dev || st.st_ino != own.ino) {
                    _exit(3);
                }
                const std::string line = childLine(c, own.fd);
                if (own.isWritten && write(own.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                    _exit(4);
                }
            }
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || !pev_test::waitChildUntil(pid, Clock::now() + std::chrono::seconds(30), &status)
                || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++harmed;
        }
    }
    for (const OwnFd &own : fds) {
        const std::string text = own.isWritten ? pev_test::readFile(own.path) : std::string();
        for (int c = 0; own.isWritten && c < kChildren; ++c) {
            if (text.find(childLine(c, own.fd)) == std::string::npos) {
                ADD_FAILURE() << "a line of child " << c << " is not in " << own.path << " (fd " << own.fd << ")";
                return harmed + 1;
            }
        }
    }
    return harmed;
}

// Each scenario runs in a process of its own: what a fork leaves in the log's bookkeeping then
// starts from nothing.
void expectNoChildHarmed(const std::function<int()> &scenario) {
    const int result = pev_test::runInChildFor(scenario, kScenarioLimit);
    EXPECT_EQ(result, 0) << "children harmed (-1: the scenario died, -2: it hung)";
}

}  // namespace

// Threads whose lines were cut short by forks end, and their memory goes: the daily appender's
// dated name lived on a line's stack, a thread's own paths in a record freed with the thread. The
// program then holds descriptors that look like the log's at the numbers those lines used.
TEST(LogForkChild, NoChildReadsWhatEndedThreadsLeft) {
    struct Case {
        const char *pName;
        std::function<void(const TempDir &)> setUp;
        LoggingThreads::Body body;
    };
    static const TempDir *pDir = nullptr;
    const Case kCases[] = {
        {"daily appender", [](const TempDir &) {},
         [](int, int n) {
             static SLogAppender appender{};
             char line[64];
             const int len = snprintf(line, sizeof(line), "daily line %06d\n", n);
             SLog_FileDailyLoggerImpl(&appender, pDir->file("daily.log").c_str(),
                     &__NUV_slogLevels[SLOG_LEVEL_INFO], line, len);
         }},
        {"thread paths", [](const TempDir &dir) { buildInstance("FILE", dir.file("${LOG_SYSTEM_NAME}.log")); },
         [](int t, int n) {
             if (n == 0) {
                 SLog_RebuildThreadInstance2(("thread" + std::to_string(t)).c_str());
             }
             logInfo("thread line", n);
         }},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.pName);
        expectNoChildHarmed([&c] {
            TempDir dir;
            pDir = &dir;
            c.setUp(dir);
            {
                LoggingThreads threads(kLoggingThreads, c.body);
                forkWhileLogging();
            }
            std::vector<OwnFd> fds;
            openLookalikes(fds, dir.file("other.dat"), 32);
            return harmedChildren(fds);
        });
    }
}

// The program's own descriptors on the log file, on a backup of it and on another file, opened
// after forks that caught lines in their opens and closes; then again while a line waits inside
// its open (of a FIFO without a reader, which the program holds open too).
TEST(LogForkChild, ProgramsOwnDescriptorsStayInEveryChild) {
    expectNoChildHarmed([] {
        TempDir dir;
        const std::string log = dir.file("app.log");
        buildInstance("FILE_ROLLING", log, 4096);
        {
            LoggingThreads threads(kLoggingThreads, [](int, int n) { logInfo("rolling line", n); });
            forkWhileLogging();
        }
        std::vector<OwnFd> fds;
        for (int round = 0; round < 8; ++round) {
            openLookalikes(fds, log, 1);
            openLookalikes(fds, log + ".1", 1, 0);
            openLookalikes(fds, dir.file("other.dat"), 1);
        }
        return harmedChildren(fds);
    });
    expectNoChildHarmed([] {
        TempDir dir;
        const std::string fifo = dir.file("pipe.log");
        mkfifo(fifo.c_str(), 0600);
        // A writer of the program needs a reader while it opens; the log's line then finds none.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::vector<OwnFd> fds;
        openLookalikes(fds, fifo, 1, O_NONBLOCK);
        dup3(fds[0].fd, 100, O_CLOEXEC);
        close(fds[0].fd);
        fds[0].fd = 100;
        close(reader);
        openLookalikes(fds, dir.file("other.dat"), 4);
        buildInstance("FILE", fifo);
        std::atomic<pid_t> tid{0};
        std::thread blocked([&tid] {
            tid = gettid();
            logInfo("blocked line", 0);
        });
        const auto limit = Clock::now() + std::chrono::seconds(20);
        int syscall = -1;
        while (Clock::now() < limit && syscall != kOpenAtSyscall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
            in >> syscall;
        }
        const int harmed = syscall == kOpenAtSyscall ? harmedChildren(fds) : 100;
        const int freeing = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        blocked.join();
        close(freeing);
        return harmed;
    });
}
