// What the kit adds to a fork: the same fork-and-exit loop in a process of about 4 MB that has
// loaded the shared library and logged a line to a file (its fork handlers installed, its
// descriptor registry in use), and in one that has not, with the libraries the kit needs mapped
// on both sides. Each side runs in a fresh process of its own, this program started again, so
// that neither inherits the other's handlers.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_fresh_process.hpp"
#include "bench_main.hpp"
#include "bench_temp.hpp"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_level.h"

namespace {

constexpr char kLoopFlag[] = "--fork-loop=";
constexpr int kForks = 200;
constexpr size_t kProcessBytes = 4 << 20;

using FileLogger = int32_t (*)(SLogAppender *, const char *, const SLogLevel *, const char *, int32_t);

// Loads the kit and writes a line with its rolling file logger, as a program that logs does.
bool loadKitAndLog(const char *pPath) {
    void *pLibrary = dlopen(PEV_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto fnLogger = pLibrary ? reinterpret_cast<FileLogger>(dlsym(pLibrary, "SLog_FileRollingLoggerImpl")) : nullptr;
    SLogAppender appender{};
    static const char kLine[] = "a line before the forks\n";
    return fnLogger && fnLogger(&appender, pPath, nullptr, kLine, sizeof(kLine) - 1) == 0;
}

// The body of the started process: the mean time of a fork whose child exits at once, from the
// fork to the child's reaping, in nanoseconds (negative on failure).
double forkLoop(bool isKit, const char *pPath) {
    std::vector<char> memory(kProcessBytes);
    memset(memory.data(), 1, memory.size());
    if (isKit && !loadKitAndLog(pPath)) {
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kForks; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        if (pid < 0 || waitpid(pid, nullptr, 0) != pid) {
            return -1;
        }
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(memory.data());
    return took.count() / kForks;
}

void forkAndExit(benchmark::State &state, bool isKit) {
    const std::string path = pev_bench::tempPath("fork_bench_line");
    const std::string arg = std::string(kLoopFlag) + (isKit ? "kit:" : "peer:") + path;
    for (auto _ : state) {
        double ns = -1;
        if (!pev_bench::runInFreshProcess(arg, &ns) || ns < 0) {
            state.SkipWithError("the fork loop failed");
            break;
        }
        state.SetIterationTime(ns * 1e-9);
    }
    unlink(path.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(forkAndExit, kit, true)->Name("fork_and_exit_4MiB_process/kit")->UseManualTime()
        ->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(forkAndExit, peer, false)->Name("fork_and_exit_4MiB_process/peer")->UseManualTime()
        ->Iterations(10)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    if (argc == 2 && strncmp(argv[1], kLoopFlag, sizeof(kLoopFlag) - 1) == 0) {
        const char *pSide = argv[1] + sizeof(kLoopFlag) - 1;
        const double ns = forkLoop(strncmp(pSide, "kit:", 4) == 0, strchr(pSide, ':') + 1);
        return pev_bench::reportFreshResult(ns);
    }
    return pev_bench::runBenchmarks(argc, argv);
}
