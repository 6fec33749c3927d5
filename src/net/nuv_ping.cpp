/*
 * Tells whether a host answers one echo request by starting the configured ping program and
 * judging its wait status. The host text is checked first, the program path is then copied out
 * under the mutex, and the caller blocks until the child ends. The path is process-wide state
 * shared with the setter, which changes it under the same lock.
 */
#include "net/nuv_ping.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "log/nuv_log.h"
#include "net/nuv_net_addr.h"
#include "util/result.hpp"

namespace {

std::mutex programMutex;
char programPath[PATH_MAX] = SNET_DEFAULT_PING_PROGRAM;

bool isHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The host becomes one argument of a program: a leading '-' would turn it into an option, and
// anything beyond a plain name has no business there.
bool isSafeHost(const char *pHost) {
    if (!pHost || !*pHost) {
        return false;
    }
    if (SNet_IsValidIp(pHost)) {
        return true;
    }
    if (*pHost == '-') {
        return false;
    }
    for (const char *p = pHost; *p; ++p) {
        if (!isHostNameChar(*p)) {
            return false;
        }
    }
    return true;
}

// Runs the program with its output discarded; the wait status, or -1 with errno.
int runDiscardingOutput(char *const argv[]) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Has to follow the open above: file actions run in the order added, so stderr duplicates the
    // already redirected stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t pid = -1;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno, hence the copy.
    if (err != 0) {
        errno = err;
        return -1;
    }

    int status = 0;
    pid_t waited;
    // A signal handler may interrupt the wait; giving up then would leave the child unreaped.
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited < 0 ? -1 : status;
}

}  // namespace

extern "C" {

int32_t SNet_Ping(const char *pHost) {
    if (!isSafeHost(pHost)) {
        errno = EINVAL;
        return 0;
    }

    char program[PATH_MAX];
    {
        // Copying keeps the lock short, so a slow ping does not block SNet_SetPingProgram.
        std::lock_guard<std::mutex> lock(programMutex);
        memcpy(program, programPath, sizeof(program));
    }
    char count[] = "-c";
    char one[] = "1";
    char *argv[] = {program, count, one, const_cast<char *>(pHost), nullptr};

    int status = runDiscardingOutput(argv);
    // Zero means a normal exit with code 0; another exit code, death by signal or a failed start
    // gives 0 to the caller.
    if (status == 0) {
        return 1;
    }
    SLOG_DEBUG("Ping failed! cmd: %s %s %s %s; result: %d; error[%d]", argv[0], argv[1], argv[2], argv[3],
            status, errno);
    return 0;
}

int32_t SNet_SetPingProgram(const char *pProgramPath) {
    const char *pPath = pProgramPath ? pProgramPath : SNET_DEFAULT_PING_PROGRAM;
    size_t len = strlen(pPath);
    if (unlikely(len == 0)) {
        return pev::fail(EINVAL);
    }
    // The longest path accepted has PATH_MAX - 1 characters, leaving room for the NUL.
    if (unlikely(len >= PATH_MAX)) {
        return pev::fail(ENAMETOOLONG);
    }
    std::lock_guard<std::mutex> lock(programMutex);
    memcpy(programPath, pPath, len + 1);
    return 0;
}

}  // extern "C"
