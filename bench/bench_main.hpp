// The body of a benchmark program's own main, for programs that register cases at run time or
// handle an argument of their own before the framework sees the rest.
#ifndef PEV_BENCH_BENCH_MAIN_HPP
#define PEV_BENCH_BENCH_MAIN_HPP

#include <benchmark/benchmark.h>

namespace pev_bench {

inline int runBenchmarks(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace pev_bench

#endif  // PEV_BENCH_BENCH_MAIN_HPP
