// The log call against spdlog: a whole line written to a file. (The filtered line is measured
// through the shared library, in log_filtered_bench.)
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_temp.hpp"
#include "log/nuv_log.h"
#include "log/nuv_log_instance_internal.hpp"

namespace {

std::string tempLogPath(const char *name) {
    return pev_bench::tempPath(name);
}

// The line both sides write, behind its 21-character time stamp.
std::string expectedLine() {
    char text[128];
    snprintf(text, sizeof(text), " INFO  [%5u] (bench.c:1) <.fn> - order[42] price[1000]\n",
            static_cast<unsigned>(getpid()));
    return text;
}

// Checked once, outside the timed loop: the file's first line is the expected one.
void checkFirstLine(benchmark::State &state, const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    line += '\n';
    if (line.size() <= 21 || line.substr(21) != expectedLine()) {
        state.SkipWithError(("unexpected line: " + line).c_str());
    }
}

// One line to a file through a rolling appender of the instance. The kit keeps the file open
// and asks before each line whether the path still names it (one poll of the path's watches),
// so that a file moved away is recreated at once; spdlog keeps the file open without that
// check and buffers, and flushes per line here to keep the comparison about durable lines.
void LogFileLineKit(benchmark::State &state) {
    const std::string path = tempLogPath("kit_line");
    auto &inst = pev::log::instance();
    SLogAppender &a = inst.published().appenders[0];
    a = SLogAppender{};
    a.pLogMode = &__NUV_slogModes[SLOG_MODE_FILE_ROLLING];
    a.fnLogger = __NUV_slogModes[SLOG_MODE_FILE_ROLLING].fnLogger;
    a.kind = SLOG_KIND_FILE;
    a.minLogLevel = SLOG_LEVEL_TRACE;
    a.maxLogLevel = SLOG_LEVEL_FATAL;
    snprintf(a.logFile, sizeof(a.logFile), "%s", path.c_str());
    inst.published().appenderCount = 1;
    inst.isInitialized = 1;
    SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_TRACE]);
    for (auto _ : state) {
        _SLog_LogImpl("bench.c", sizeof("bench.c"), 1, "fn", 0, &__NUV_slogLevels[SLOG_LEVEL_INFO],
                "order[%d] price[%lld]", 42, 1000LL);
    }
    inst.isInitialized = 0;
    checkFirstLine(state, path);
    unlink(path.c_str());
}

// The same line: the level is the one the kit prints for INFO, the source place comes with the
// call as the kit's does.
void LogFileLinePeer(benchmark::State &state) {
    const std::string path = tempLogPath("spdlog_line");
    auto logger = spdlog::basic_logger_mt("line", path, true);
    logger->set_pattern("%Y%m%d-%H:%M:%S.%e INFO  [%5P] (%s:%#) <.%!> - %v");
    logger->flush_on(spdlog::level::trace);
    const spdlog::source_loc where{"bench.c", 1, "fn"};
    for (auto _ : state) {
        logger->log(where, spdlog::level::info, "order[{}] price[{}]", 42, 1000LL);
    }
    spdlog::drop("line");
    checkFirstLine(state, path);
    unlink(path.c_str());
}

}  // namespace

BENCHMARK(LogFileLineKit)->Name("log_line_to_file/kit");
BENCHMARK(LogFileLinePeer)->Name("log_line_to_file/peer");
BENCHMARK_MAIN();
