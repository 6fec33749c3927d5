// The log call writing a whole line to a file, against a plain loop that does what every line
// must: open the file for appending, write the line's bytes once, read the size, close. spdlog,
// which keeps its file open, is a reference beside it. (The filtered line is measured through
// the shared library, in log_filtered_bench.)
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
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

// One line to a file through a rolling appender of the instance, with a size limit it does not
// reach, so that each line also reads the file's size: the kit opens, writes and closes the file
// for every line, so that nothing stays open between lines.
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
    a.maxFileLength = 300 * 1048576;
    a.maxBackupCount = 3;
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

// The work each line of the kit cannot avoid, on the same bytes into the same directory: open
// with O_APPEND, one write, the size read as the end's offset, close. No formatting.
void LogFileLinePlainLoop(benchmark::State &state) {
    const std::string path = tempLogPath("plain_line");
    const std::string line = "20240229-10:00:00.000" + expectedLine();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("plain write failed");
            break;
        }
        benchmark::DoNotOptimize(lseek(fd, 0, SEEK_END));
        close(fd);
    }
    checkFirstLine(state, path);
    unlink(path.c_str());
}

// The same line through spdlog, which keeps its file open between lines (and buffers, flushed per
// line here to keep the comparison about lines written): a reference, not a goal. The level is
// the one the kit prints for INFO, the source place comes with the call as the kit's does.
void LogFileLineSpdlog(benchmark::State &state) {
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
BENCHMARK(LogFileLinePlainLoop)->Name("log_line_to_file/peer");
BENCHMARK(LogFileLineKit)->Name("log_line_vs_spdlog_keeping_file_open/kit");
BENCHMARK(LogFileLineSpdlog)->Name("log_line_vs_spdlog_keeping_file_open/peer");
BENCHMARK_MAIN();
