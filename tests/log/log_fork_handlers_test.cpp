// A program whose own fork handlers were registered before the kit's, and log: the kit's fork
// handling runs around them, so it must neither hold their lines back nor be held up by them.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "log/nuv_log.h"
#include "log/nuv_log_instance_build.h"
#include "support/process_helpers.hpp"

namespace {

std::atomic<bool> _isLoggingInHandlers{false};

void logFrom(const char *pWhere) {
    if (_isLoggingInHandlers.load()) {
        _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "%s[%d]", pWhere,
                static_cast<int>(getpid()));
    }
}

// Before every static initialiser of the program, the kit's among them (it is linked in).
__attribute__((constructor(101))) void registerOwnHandlers() {
    pthread_atfork([] { logFrom("prepare"); }, [] { logFrom("parent"); }, [] { logFrom("child"); });
}

}  // namespace

// The handlers log around a fork while another thread logs too. The fork returns, the child logs
// from its handler and then on its own, and every line is in the file.
TEST(LogForkHandlers, HandlersRegisteredBeforeTheKitsMayLog) {
    // In a child of its own, so that the handlers log only around the forks of this scenario,
    // and a fork that never returns fails the test instead of holding it up.
    auto scenario = [] {
        pev_test::TempDir dir;
        SLogConfigItem item{};
        snprintf(item.name, sizeof(item.name), "file");
        snprintf(item.logMode, sizeof(item.logMode), "FILE_ROLLING");
        item.maxFileLength = 4096;
        item.maxBackupCount = 100;
        snprintf(item.logFile, sizeof(item.logFile), "%s/handlers.log", dir.path().c_str());
        const char names[1][SLOGCFG_SECTION_NAME_SIZE] = {"file"};
        if (SLog_BuildLogInstance(&item, 1, names, 1, "handlers", nullptr) != 1) {
            return 10;
        }
        std::atomic<bool> stop{false};
        std::thread other([&stop] {
            while (!stop.load()) {
                _SLog_LogImpl("t.c", 4, 1, "fn", SLOG_MASK_NONE, &__NUV_slogLevels[SLOG_LEVEL_INFO], "other");
            }
        });
        _isLoggingInHandlers = true;
        const pid_t pid = fork();
        if (pid == 0) {
            logFrom("own");
            _exit(0);
        }
        _isLoggingInHandlers = false;
        int status = -1;
        const bool isDone = pid > 0 && pev_test::waitChildUntil(pid, std::chrono::steady_clock::now()
                + std::chrono::seconds(10), &status);
        stop = true;
        other.join();
        if (!isDone || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return 11;
        }
        std::string all;
        for (int n = 100; n >= 1; --n) {
            all += pev_test::readFile(dir.file("handlers.log." + std::to_string(n)));
        }
        all += pev_test::readFile(dir.file("handlers.log"));
        const std::string parentPid = std::to_string(getpid());
        const std::string childPid = std::to_string(pid);
        for (const std::string &expected : {"prepare[" + parentPid + "]", "parent[" + parentPid + "]",
                 "child[" + childPid + "]", "own[" + childPid + "]"}) {
            if (all.find(" - " + expected + "\n") == std::string::npos) {
                fprintf(stderr, "missing line %s\n", expected.c_str());
                return 12;
            }
        }
        return 0;
    };
    const int result = pev_test::runInChildFor(scenario, std::chrono::seconds(30));
    EXPECT_EQ(result, 0) << "-2: the fork never returned, 10: no instance, 11: the child hung or failed, 12: a line "
            "is missing";
}
