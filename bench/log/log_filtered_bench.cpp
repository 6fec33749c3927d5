// A line its level filters out, written as application code writes it (the kit's macro, spdlog's
// member call) and called through the shared library, where every call into the kit crosses the
// library's boundary.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "log/nuv_log.h"

namespace {

void LogFilteredKit(benchmark::State &state) {
    SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_ERROR]);
    if (SLOG_MAY_PASS(SLOG_LEVEL_DEBUG)) {
        state.SkipWithError("the kit's level does not filter the line");
        return;
    }
    int32_t order = 42;
    for (auto _ : state) {
        benchmark::DoNotOptimize(order);
        SLOG_DEBUG("order[%d] price[%lld]", order, 1000LL);
    }
}

void LogFilteredPeer(benchmark::State &state) {
    auto logger = spdlog::create<spdlog::sinks::null_sink_mt>("filtered");
    logger->set_level(spdlog::level::err);
    if (logger->should_log(spdlog::level::debug)) {
        state.SkipWithError("spdlog's level does not filter the line");
        spdlog::drop("filtered");
        return;
    }
    int32_t order = 42;
    for (auto _ : state) {
        benchmark::DoNotOptimize(order);
        logger->debug("order[{}] price[{}]", order, 1000LL);
    }
    spdlog::drop("filtered");
}

}  // namespace

BENCHMARK(LogFilteredKit)->Name("log_filtered_by_level/kit");
BENCHMARK(LogFilteredPeer)->Name("log_filtered_by_level/peer");
BENCHMARK_MAIN();
