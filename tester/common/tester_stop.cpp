#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_stop"

#include "common/tester_stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "concurrent/nuv_concurrent_start_flag.h"
#include "log/nuv_log.h"
#include "util/nuv_errno.h"
#include "util/nuv_runtime_env.h"
#include "util/nuv_sub_cmd.h"

namespace {

// The signal of the first request, 0 before. Lock-free, so the handler may set it.
std::atomic<int> _stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// A pipe written once by the first request and never read: its read end stays readable, so every
// sleep that polls it ends at once from then on.
int _stopPipe[2] = {-1, -1};
bool _isInstalled = false;

// How long --stop waits for the instance to end: its clean end drains its queues and flushes.
constexpr int64_t kStopWaitMs = 30000;
constexpr int64_t kStopPollMs = 20;
// The start flag is looked at every millisecond: the instances then start within about 1 ms of
// each other, at the cost of a thousand short wake-ups a second while waiting.
constexpr int64_t kReadyPollMs = 1;

void onStopSignal(int signo) {
    const int savedErrno = errno;
    int expected = 0;
    if (!_stopSignal.compare_exchange_strong(expected, signo)) {
        // The second request: the user does not want to wait for the clean end.
        _exit(128 + signo);
    }
    if (_stopPipe[1] >= 0) {
        const char byte = 1;
        (void) !write(_stopPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

int64_t nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Whether the instance of the sub-system still counts as running under that pid.
bool isStillRunning(const char *pSubsys, int32_t pid) {
    return SEnv_IsSubsystemRunning(pSubsys) && SEnv_GetSubsystemMainProcessId(pSubsys) == pid
            && (kill(pid, 0) == 0 || errno != ESRCH);
}

}  // namespace

void TesterStop_Install(void) {
    if (_isInstalled) {
        return;
    }
    _isInstalled = true;
    if (pipe2(_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the requests still count; only the sleeps then end at their time.
        _stopPipe[0] = _stopPipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on; the receive loops notice the request within their
    // time-out, and the sleeps poll the pipe.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TesterStop_IsRequested(void) {
    return _stopSignal.load(std::memory_order_acquire) != 0;
}

int TesterStop_ExitStatus(int result) {
    const int signo = _stopSignal.load(std::memory_order_acquire);
    return signo != 0 ? 128 + signo : result;
}

bool TesterStop_SleepMs(int64_t ms, int extraFd) {
    const int64_t deadline = nowMs() + (ms > 0 ? ms : 0);
    for (;;) {
        if (TesterStop_IsRequested()) {
            return true;
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            return false;
        }
        struct pollfd fds[2] = {{_stopPipe[0], POLLIN, 0}, {extraFd, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left > INT32_MAX ? INT32_MAX : left));
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            return true;
        }
    }
}

bool TesterStop_WaitAllReady(int32_t expectedCnt) {
    if (expectedCnt <= 0 || SStartFlag_GetReadyCnt() >= expectedCnt) {
        return true;
    }
    // The instances may be started by hand long after this one: the wait has no time limit.
    fprintf(stderr, "Waiting for %d tester instances to be ready (%d ready now), start the others or press Ctrl-C "
            "to end...\n", expectedCnt, SStartFlag_GetReadyCnt());
    SLOG_INFO("Waiting for all tester instances ready... expectedCnt[%d], readyCnt[%d]", expectedCnt,
            SStartFlag_GetReadyCnt());
    while (SStartFlag_GetReadyCnt() < expectedCnt) {
        if (TesterStop_SleepMs(kReadyPollMs)) {
            return false;
        }
    }
    return true;
}

void TesterStop_MarkRunning(const char *pSubsys) {
    if (SubCmd_SetSubsysRunningStatusInMaster(pSubsys) != 0) {
        // The run goes on; only --stop of another invocation will not find it.
        SLOG_WARN("Record subsystem running status failure! subsys[%s], error[%d]", pSubsys, errno);
    }
}

void TesterStop_ClearRunning(const char *pSubsys) {
    if (SEnv_GetSubsystemMainProcessId(pSubsys) == static_cast<int32_t>(getpid())) {
        SEnv_SetSubsystemStatus(pSubsys, 0);
    }
}

int32_t TesterStop_StopInstance(const char *pSubsys) {
    const int32_t pid = SEnv_GetSubsystemMainProcessId(pSubsys);
    if (pid <= 0 || pid == static_cast<int32_t>(getpid()) || !isStillRunning(pSubsys, pid)) {
        fprintf(stderr, "ERROR: No running tester instance to stop! subsys[%s]\n\n", pSubsys);
        return -1;
    }
    const int32_t ret = SubCmd_StopSubsysByPid(pSubsys, pid, 0);
    if (ret != 0) {
        const int err = errno;
        fprintf(stderr, "ERROR: Stop tester instance failure! subsys[%s], pid[%d], error[%d - %s]\n\n", pSubsys, pid,
                err, NuvErrno_Strerror(err));
        return ret;
    }
    const int64_t deadline = nowMs() + kStopWaitMs;
    while (isStillRunning(pSubsys, pid)) {
        if (nowMs() >= deadline || TesterStop_SleepMs(kStopPollMs)) {
            fprintf(stderr, "ERROR: Tester instance is still running after the stop request! subsys[%s], pid[%d]\n\n",
                    pSubsys, pid);
            return -ETIMEDOUT;
        }
    }
    fprintf(stdout, "Tester instance stopped. subsys[%s], pid[%d]\n", pSubsys, pid);
    return 0;
}
