#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_stop"

#include "common/tester_stop.hpp"

#include "common/tester_home.hpp"
#include "common/tester_util.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "concurrent/nuv_concurrent_start_flag.h"
#include "log/nuv_log.h"
#include "util/nuv_app_info.h"
#include "util/nuv_env_store.h"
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
// The start flag's segment of this run, -1 without one: the second request ends the program
// without its exit handlers, so the handler removes the segment itself.
std::atomic<int> _startFlagShmId{-1};

// Beside the main pid of a sub-system: what tells the process that had the pid when it was
// recorded from any later process given the same pid.
constexpr char kIdentityKey[] = "MAIN_PID_IDENTITY";
// Room of an identity: a start time in clock ticks, "@" and a boot id of 36 characters.
constexpr int kIdentitySize = 80;

// How long --stop waits for the instance to end: its clean end drains its queues and flushes.
constexpr int64_t kStopWaitMs = 30000;
constexpr int64_t kStopPollMs = 20;
// The start flag is looked at every millisecond: the instances then start within about 1 ms of
// each other, at the cost of a thousand short wake-ups a second while waiting.
constexpr int64_t kReadyPollMs = 1;
// The result of a query's item callback that ends the query at a stop request; together with the
// request it tells that end from the query's own failures.
constexpr int32_t kQueryEnded = -EINTR;
// The value --stop queues with its SIGTERM ("STOP"), which tells its request from a person's.
constexpr int kStopCommandMark = 0x53544F50;

// A person's Ctrl-C or kill comes without the mark: a second one of those means the person does
// not want to wait for the clean end. --stop of another invocation queues its SIGTERM with the
// mark instead, so that two of them at once (or one after a person's request) end the run once,
// cleanly, as one does.
bool isStopCommandRequest(const siginfo_t *pInfo) {
    return pInfo && pInfo->si_code == SI_QUEUE && pInfo->si_value.sival_int == kStopCommandMark;
}

void onStopSignal(int signo, siginfo_t *pInfo, void *) {
    const int savedErrno = errno;
    int expected = 0;
    if (!_stopSignal.compare_exchange_strong(expected, signo)) {
        if (isStopCommandRequest(pInfo)) {
            // The run is ending as asked already.
            errno = savedErrno;
            return;
        }
        // The second request: the user does not want to wait for the clean end. Nothing but the
        // segment, which would outlive the program, is cleaned up: shmctl is a plain system call.
        const int shmId = _startFlagShmId.load(std::memory_order_relaxed);
        if (shmId >= 0) {
            shmctl(shmId, IPC_RMID, nullptr);
        }
        _exit(128 + signo);
    }
    if (_stopPipe[1] >= 0) {
        const char byte = 1;
        (void) !write(_stopPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// The identity of a live process: its start time in clock ticks since boot (field 22 of its stat
// line) and the boot's id, which no later process given the same pid shares. False when the
// process has ended or its stat line cannot be read.
bool readProcessIdentity(int32_t pid, char (&identity)[kIdentitySize]) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    char stat[1024];
    FILE *pFile = fopen(path, "re");
    const bool hasStat = pFile && fgets(stat, sizeof(stat), pFile);
    if (pFile) {
        fclose(pFile);
    }
    // The command name in parentheses may hold blanks and parentheses: the fields start after the last ')'.
    const char *pFields = hasStat ? strrchr(stat, ')') : nullptr;
    char state = '?';
    unsigned long long startTime = 0;
    if (!pFields || sscanf(pFields + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d "
            "%*d %llu", &state, &startTime) != 2) {
        return false;
    }
    // A process that has ended but is not yet reaped runs no more.
    if (state == 'Z' || state == 'X') {
        return false;
    }
    char bootId[40] = "";
    pFile = fopen("/proc/sys/kernel/random/boot_id", "re");
    if (pFile) {
        if (!fgets(bootId, sizeof(bootId), pFile)) {
            bootId[0] = '\0';
        }
        fclose(pFile);
    }
    bootId[strcspn(bootId, "\n")] = '\0';
    snprintf(identity, sizeof(identity), "%llu@%s", startTime, bootId);
    return true;
}

// Whether the instance recorded for the sub-system still runs as the process of that pid: marked
// running, the pid still recorded, and the process under the pid the one recorded. A record
// without an identity (left by an older run) cannot tell a reused pid from its own and counts as
// nothing running.
bool isStillRunning(const char *pSubsys, int32_t pid) {
    if (!SEnv_IsSubsystemRunning(pSubsys) || SEnv_GetSubsystemMainProcessId(pSubsys) != pid) {
        return false;
    }
    char recorded[kIdentitySize];
    char current[kIdentitySize];
    return SEnv_GetEnvFully(recorded, sizeof(recorded), pSubsys, kIdentityKey) && recorded[0]
            && readProcessIdentity(pid, current) && strcmp(recorded, current) == 0;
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
    action.sa_sigaction = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on; the receive loops notice the request within their
    // time-out, and the sleeps poll the pipe.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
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
    const int64_t deadline = TesterUtil_MonotonicMs() + (ms > 0 ? ms : 0);
    for (;;) {
        if (TesterStop_IsRequested()) {
            return true;
        }
        const int64_t left = deadline - TesterUtil_MonotonicMs();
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

int32_t TesterStop_QueryItemResult(void) {
    return TesterStop_IsRequested() ? kQueryEnded : 0;
}

bool TesterStop_IsQueryEnded(int32_t result) {
    return result == kQueryEnded && TesterStop_IsRequested();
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

int32_t TesterStop_InitStartFlag(void) {
    // The flag's key is made from the home folder: a home that is none is said as such.
    if (TesterHome_Check() != 0) {
        return -1;
    }
    if (!SStartFlag_InitShm()) {
        fprintf(stderr, "ERROR: SStartFlag_InitShm() failure!\n\n");
        return -22;
    }
    // The flag keeps its segment's id to itself; the key it made the segment under (the home
    // directory and the pid modulo 100) finds it again.
    const key_t key = ftok(SEnv_GetHome(), static_cast<int>(getpid() % 100));
    _startFlagShmId.store(key == -1 ? -1 : shmget(key, 0, 0), std::memory_order_relaxed);
    return 0;
}

int32_t TesterStop_InitSubsysEnv(const char *pSubsys) {
    // The store would make the whole tree of a home that does not exist.
    if (TesterHome_Check() != 0) {
        return -1;
    }
    if (SEnv_InitSysEnv(pSubsys)) {
        return 0;
    }
    const int err = errno;
    // Without APP_HOME the home is the installed program's folder, which is seldom the user's to
    // write: the line says where the store was to go and what to set instead.
    const char *pHomeVar = SEnv_GetAppHomeVar();
    SLOG_ERROR("Init subsystem running-time env failure! " TESTER_HOME_WRITE_ADVICE ". path[%s/.env/%s], "
            "%s[%s], error[%d - %s]", pHomeVar, SEnv_GetHome(), pSubsys, pHomeVar, TesterHome_VarValue(),
            err, NuvErrno_Strerror(err));
    return -14;
}

void TesterStop_MarkRunning(const char *pSubsys) {
    char identity[kIdentitySize];
    // The identity before the pid and the running status: a --stop reading in between finds a
    // pid that does not match it, and stops nothing.
    if (!readProcessIdentity(static_cast<int32_t>(getpid()), identity)) {
        identity[0] = '\0';
    }
    if (SEnv_SetEnvFully(pSubsys, kIdentityKey, identity, 1) != 0
            || SubCmd_SetSubsysRunningStatusInMaster(pSubsys) != 0) {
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
    // The SIGTERM of SubCmd_StopSubsysByPid, queued with the mark of a stop command: the
    // instance's identity was checked above, more closely than by the library's name check.
    union sigval value {};
    value.sival_int = kStopCommandMark;
    if (sigqueue(pid, SIGTERM, value) != 0) {
        const int err = errno;
        fprintf(stderr, "ERROR: Stop tester instance failure! subsys[%s], pid[%d], error[%d - %s]\n\n", pSubsys, pid,
                err, NuvErrno_Strerror(err));
        return -2;
    }
    const int64_t deadline = TesterUtil_MonotonicMs() + kStopWaitMs;
    while (isStillRunning(pSubsys, pid)) {
        if (TesterUtil_MonotonicMs() >= deadline || TesterStop_SleepMs(kStopPollMs)) {
            fprintf(stderr, "ERROR: Tester instance is still running after the stop request! subsys[%s], pid[%d]\n\n",
                    pSubsys, pid);
            return -ETIMEDOUT;
        }
    }
    fprintf(stdout, "Tester instance stopped. subsys[%s], pid[%d]\n", pSubsys, pid);
    return 0;
}
