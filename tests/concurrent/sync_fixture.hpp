// Shared pieces of the synchronisation tests: a capture of log lines, records in anonymous
// shared memory that a forked child can reach, and the skip for kernels without priority
// inheritance.
#ifndef PEV_TESTS_CONCURRENT_SYNC_FIXTURE_HPP
#define PEV_TESTS_CONCURRENT_SYNC_FIXTURE_HPP

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "log/nuv_log.h"

// Collects every line the log call hands to the default appender, whatever the module mask.
class LogCapture {
public:
    LogCapture() {
        SLogAppender *pAppender = SLog_GetDefaultLogAppender();
        saved_ = pAppender->fnLogger;
        pAppender->fnLogger = &LogCapture::collect;
        SLog_SetLogMask(0);
        clear();
    }
    ~LogCapture() {
        SLog_GetDefaultLogAppender()->fnLogger = saved_;
        SLog_ResetLogMask();
    }
    static void clear() {
        std::lock_guard<std::mutex> guard(lock());
        lines().clear();
    }
    static std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> guard(lock());
        return lines();
    }
    // Lines of the given level name that contain the text.
    static int count(const char *pLevel, const std::string &text) {
        int n = 0;
        for (const auto &line : snapshot()) {
            n += line.find(std::string(" ") + pLevel + " ") != std::string::npos && line.find(text) != std::string::npos;
        }
        return n;
    }

private:
    static int32_t collect(SLogAppender *, const char *, const SLogLevel *, const char *pMsg, int32_t len) {
        std::lock_guard<std::mutex> guard(lock());
        lines().emplace_back(pMsg, static_cast<size_t>(len));
        return 0;
    }
    static std::mutex &lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines() {
        static std::vector<std::string> v;
        return v;
    }
    F_SLOG_LOGGER_T saved_ = nullptr;
};

// One record of type T in memory that survives fork as the same pages in both processes.
template <typename T>
class SharedRecord {
public:
    SharedRecord() {
        void *p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        p_ = static_cast<T *>(p);
    }
    ~SharedRecord() {
        munmap(p_, sizeof(T));
    }
    T *get() const {
        return p_;
    }

private:
    T *p_ = nullptr;
};

// Runs fn in a child process and returns its exit status (-1 when it did not exit normally).
template <typename Fn>
int runInChild(Fn fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Some kernels (or sandboxes) refuse priority-inheriting futexes; the initialisation then fails
// with ENOTSUP and there is nothing of this module left to test.
#define SKIP_WITHOUT_PRIORITY_INHERITANCE(initResult)                                           \
    do {                                                                                        \
        if ((initResult) == ENOTSUP) {                                                          \
            GTEST_SKIP() << "the kernel refuses priority-inheriting mutexes (ENOTSUP); skipped"; \
        }                                                                                       \
    } while (0)

#endif  // PEV_TESTS_CONCURRENT_SYNC_FIXTURE_HPP
