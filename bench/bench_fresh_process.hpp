// Runs a measurement in a process started afresh for it: this program again, with one argument
// that tells it what to measure, writing its result as raw bytes to descriptor 3. Nothing the
// benchmark process did before (its allocator, pages shared with it, libraries it loaded, fork
// handlers they installed) helps or burdens the measurement.
#ifndef PEV_BENCH_BENCH_FRESH_PROCESS_HPP
#define PEV_BENCH_BENCH_FRESH_PROCESS_HPP

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace pev_bench {

constexpr int kFreshResultFd = 3;

// In the started process: hands the result over.
template <typename Result>
int reportFreshResult(const Result &result) {
    return write(kFreshResultFd, &result, sizeof(result)) == sizeof(result) ? 0 : 1;
}

// Starts the program again with arg and reads its result; false when it could not be read.
template <typename Result>
bool runInFreshProcess(const std::string &arg, Result *pResult) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], kFreshResultFd) < 0) {
            _exit(1);
        }
        execl("/proc/self/exe", "pev_bench_fresh", arg.c_str(), static_cast<char *>(nullptr));
        _exit(1);
    }
    close(fds[1]);
    const bool isRead = pid > 0 && read(fds[0], pResult, sizeof(*pResult)) == sizeof(*pResult);
    close(fds[0]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return isRead;
}

}  // namespace pev_bench

#endif  // PEV_BENCH_BENCH_FRESH_PROCESS_HPP
