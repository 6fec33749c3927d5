// Forking and tracking children, exit statuses, signals, the daemon step and thread names.
// Every case runs in a process of its own, so changed handlers and masks die with it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../concurrent/sync_fixture.hpp"
#include "util/nuv_daemon.h"
#include "util/nuv_process_manage.h"
#include "util/nuv_sig_process.h"

namespace {

// Waits up to 2 s for the SIGCHLD handler to empty the table.
bool waitUntilNoChildren() {
    for (int i = 0; i < 200 && SProc_HasSubProcess(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !SProc_HasSubProcess();
}

struct ExitCase {
    const char *name;
    int exitCode;       // -1000: killed by SIGKILL instead
    int32_t exited;
    int32_t code;
};
const ExitCase kExitCases[] = {
    {"exit 0", 0, 1, 0},
    {"exit 3", 3, 1, 3},
    {"exit 255", 255, 1, -1},
    {"exit -1", -1, 1, -1},
    {"SIGKILL", -1000, 0, SIGKILL},
};

TEST(ProcFork, ExitStatusesOfChildren) {
    for (const auto &c : kExitCases) {
        const int32_t pid = SProc_Fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.exitCode == -1000) {
                pause();
            }
            _exit(c.exitCode);
        }
        EXPECT_EQ(SProc_HasSubProcess(), 1) << c.name;
        if (c.exitCode == -1000) {
            EXPECT_EQ(SProc_Kill(pid), 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        int32_t code = 12345;
        EXPECT_EQ(SProc_GetExitStatus(nullptr, status, &code), c.exited) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        SProc_RemoveSubProcess(pid);
        EXPECT_EQ(SProc_HasSubProcess(), 0) << c.name;
    }
    EXPECT_EQ(SProc_GetExitStatus(nullptr, 0, nullptr), 1);
}

// A child that ends at once is reaped by the handler only after it entered the table.
TEST(ProcFork, ImmediateExitIsReapedAndRemoved) {
    SSig_Signal(SIGCHLD, SProc_DefaultSigChild);
    for (int i = 0; i < 20; ++i) {
        const int32_t pid = SProc_Fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _exit(0);
        }
    }
    EXPECT_TRUE(waitUntilNoChildren());
    // Removing a child that is already gone is no error.
    SProc_RemoveSubProcess(1);
}

TEST(ProcFork, ChildGetsFreshTableHandlersAndUmask) {
    const int32_t sibling = SProc_Fork();
    ASSERT_GE(sibling, 0);
    if (sibling == 0) {
        pause();
        _exit(0);
    }
    const int32_t pid = SProc_Fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct sigaction action {};
        sigaction(SIGTERM, nullptr, &action);
        const bool abortHandler = action.sa_handler == SProc_DefaultSigAbort;
        sigaction(SIGCHLD, nullptr, &action);
        const bool childHandler = action.sa_handler == SProc_DefaultSigChild;
        sigaction(SIGINT, nullptr, &action);
        const bool intIgnored = action.sa_handler == SIG_IGN;
        const mode_t mask = umask(0);
        _exit(SProc_HasSubProcess() == 0 && abortHandler && childHandler && intIgnored && mask == 006 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SProc_Abort(sibling);
    waitpid(sibling, &status, 0);
}

// SIGTERM to a forked child passes it on to the child's own children, then ends it with 0.
TEST(ProcSignals, TermPropagatesToGrandchildren) {
    // The grandchild is re-parented to this process when its parent ends, so it can be reaped here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int32_t pid = SProc_Fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int32_t grandchild = SProc_Fork();
        if (grandchild == 0) {
            close(pipeFds[0]);
            pause();
            _exit(0);
        }
        if (write(pipeFds[1], &grandchild, sizeof(grandchild)) != sizeof(grandchild)) {
            _exit(2);
        }
        for (;;) {
            pause();
        }
    }
    close(pipeFds[1]);
    int32_t grandchild = 0;
    ASSERT_EQ(read(pipeFds[0], &grandchild, sizeof(grandchild)), static_cast<ssize_t>(sizeof(grandchild)));
    close(pipeFds[0]);

    SProc_KillSubProcesses(SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    int32_t code = -1;
    EXPECT_EQ(SProc_GetExitStatus(nullptr, status, &code), 1);
    EXPECT_EQ(code, 0);
    // The grandchild got SIGTERM too and ended through the same handler. Once re-parented here
    // it may already have been reaped by the kit's SIGCHLD handler; then it is simply gone.
    const pid_t reaped = waitpid(grandchild, &status, 0);
    if (reaped == -1) {
        EXPECT_EQ(errno, ECHILD);
        EXPECT_EQ(kill(grandchild, 0), -1);
    } else {
        ASSERT_EQ(reaped, grandchild);
        EXPECT_EQ(SProc_GetExitStatus(nullptr, status, &code), 1);
        EXPECT_EQ(code, 0);
    }
}

TEST(ProcSignals, KillWithoutChildrenDoesNothingAndLogWalksInOrder) {
    LogCapture capture;
    SProc_KillSubProcesses(SIGTERM);
    SProc_LogSubProcesses();
    EXPECT_EQ(LogCapture::count("DEBUG", "PrintSubProcesses"), 0);

    int32_t pids[2];
    for (int32_t &pid : pids) {
        pid = SProc_Fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            pause();
            _exit(0);
        }
    }
    SProc_LogSubProcesses();
    EXPECT_EQ(LogCapture::count("DEBUG", "PrintSubProcesses  --  subProcess[1]: " + std::to_string(pids[0])), 1);
    EXPECT_EQ(LogCapture::count("DEBUG", "PrintSubProcesses  --  subProcess[2]: " + std::to_string(pids[1])), 1);
    SProc_AbortSubProcesses();
    for (int32_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        SProc_RemoveSubProcess(pid);
    }
    EXPECT_EQ(SProc_HasSubProcess(), 0);
}

TEST(SigHandlers, InitIgnoresMostButKeepsTermAndChild) {
    SSig_Signal(SIGTERM, SProc_DefaultSigAbort);
    SSig_Signal(SIGCHLD, SProc_DefaultSigChild);
    SSig_InitHandlers();
    struct sigaction action {};
    for (int signo : {SIGINT, SIGHUP, SIGPIPE, SIGUSR1}) {
        sigaction(signo, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_IGN) << signo;
    }
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SProc_DefaultSigAbort);
    sigaction(SIGCHLD, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SProc_DefaultSigChild);
    EXPECT_EQ(kill(getpid(), SIGUSR1), 0);     // ignored: the test lives on

    // Restarting handlers except for the alarm, which must interrupt a blocking call.
    EXPECT_EQ(SSig_Signal(SIGUSR2, SProc_DefaultSigChild), SIG_IGN);
    sigaction(SIGUSR2, nullptr, &action);
    EXPECT_NE(action.sa_flags & SA_RESTART, 0);
    SSig_Signal(SIGALRM, SProc_DefaultSigChild);
    sigaction(SIGALRM, nullptr, &action);
    EXPECT_EQ(action.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(SSig_Signal(SIGKILL, SIG_IGN), SIG_ERR);

    errno = 77;
    SSig_PrintSigalMask();
    EXPECT_EQ(errno, 77);
}

void onAlarm(int) {}

TEST(SigHandlers, AlarmInterruptsABlockingRead) {
    SSig_Signal(SIGALRM, onAlarm);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    alarm(1);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), -1);
    EXPECT_EQ(errno, EINTR);
    close(fds[0]);
    close(fds[1]);
}

// The detached child reports through the kept descriptor 5 which of 3, 4 and 6 it still has
// and whether standard input is /dev/null. The read end sits at 20 or above, out of the way.
std::string daemonOpenFds(int32_t keepFd) {
    int report[2];
    if (pipe(report) != 0) {
        return "pipe";
    }
    const int readEnd = fcntl(report[0], F_DUPFD_CLOEXEC, 20);
    close(report[0]);
    if (report[1] != 5) {
        dup2(report[1], 5);
        close(report[1]);
    }
    const int devNull = open("/dev/null", O_RDONLY);
    for (int fd : {3, 4, 6}) {
        dup2(devNull, fd);
    }
    if (devNull > 6) {
        close(devNull);
    }

    const int32_t pid = SProc_TurnToDaemon(keepFd);
    if (pid == 0) {
        std::string open;
        for (int fd : {3, 4, 6}) {
            open += fcntl(fd, F_GETFD) >= 0 ? std::to_string(fd) : "";
        }
        open += fcntl(readEnd, F_GETFD) >= 0 ? " read-end" : "";
        open += lseek(0, 0, SEEK_CUR) == 0 ? " null" : " ?";
        _exit(write(5, open.data(), open.size()) < 0 ? 2 : 0);
    }
    for (int fd : {3, 4, 5, 6}) {
        close(fd);
    }
    char buf[64] = {};
    const ssize_t n = pid > 0 ? read(readEnd, buf, sizeof(buf) - 1) : -1;
    close(readEnd);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "nothing, status " + std::to_string(status);
}

TEST(ProcDaemon, ClosesDescriptorsExceptTheKeptOne) {
    EXPECT_EQ(daemonOpenFds(5), " null");
}

TEST(ProcDaemon, KeepAllClosesNothing) {
    EXPECT_EQ(daemonOpenFds(SPROC_DAEMON_KEEP_ALL_FDS), "346 read-end null");
}

TEST(ProcThreadName, FirstFifteenCharacters) {
    char name[32] = {};
    EXPECT_EQ(SProc_SetCurrentThreadName("abcdefghijklmnopqrst"), 0);
    pthread_getname_np(pthread_self(), name, sizeof(name));
    EXPECT_STREQ(name, "abcdefghijklmno");
    EXPECT_EQ(SProc_SetCurrentThreadName(nullptr), 0);
    pthread_getname_np(pthread_self(), name, sizeof(name));
    EXPECT_STREQ(name, "");
}

TEST(ProcEnviron, SecretValuesAreMasked) {
    LogCapture capture;
    setenv("PEV_TEST_PLAIN", "visible-value", 1);
    setenv("PEV_DB_PASSWORD", "hunter2", 1);
    setenv("pev_api_token", "tok-123", 1);
    setenv("PEV_SIGNING_KEY", "k-456", 1);
    SProc_LogEnvironVars("unit");
    EXPECT_EQ(LogCapture::count("DEBUG", "[unit] ==> ENV-VAR:  (PEV_TEST_PLAIN=visible-value)"), 1);
    EXPECT_EQ(LogCapture::count("DEBUG", "(PEV_DB_PASSWORD=******)"), 1);
    EXPECT_EQ(LogCapture::count("DEBUG", "(pev_api_token=******)"), 1);
    EXPECT_EQ(LogCapture::count("DEBUG", "(PEV_SIGNING_KEY=******)"), 1);
    for (const char *secret : {"hunter2", "tok-123", "k-456"}) {
        EXPECT_EQ(LogCapture::count("DEBUG", secret), 0) << secret;
    }
    SProc_LogEnvironVars(nullptr);
    EXPECT_EQ(LogCapture::count("DEBUG", "[NULL] ==> ENV-VAR:  (PEV_TEST_PLAIN=visible-value)"), 1);
}

}  // namespace
