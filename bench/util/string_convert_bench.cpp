#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "util/string_convert.h"

namespace {

// Typical configuration and wire-text numbers: small, large, negative, with trailing blanks.
const char *const kTexts[] = {"42", "1048576", "-987654321", "9223372036854775807", "15 ", "300000"};

void kitStrtoll(benchmark::State &state) {
    for (auto _ : state) {
        for (const char *text : kTexts) {
            int64_t value = 0;
            benchmark::DoNotOptimize(SStr_Strtoll(text, &value));
            benchmark::DoNotOptimize(value);
        }
    }
}

void libcStrtoll(benchmark::State &state) {
    for (auto _ : state) {
        for (const char *text : kTexts) {
            char *pEnd = nullptr;
            benchmark::DoNotOptimize(strtoll(text, &pEnd, 0));
            benchmark::DoNotOptimize(pEnd);
        }
    }
}

void fromCharsStrtoll(benchmark::State &state) {
    size_t lengths[std::size(kTexts)];
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        lengths[i] = strlen(kTexts[i]);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(kTexts); ++i) {
            long long value = 0;
            benchmark::DoNotOptimize(std::from_chars(kTexts[i], kTexts[i] + lengths[i], value));
            benchmark::DoNotOptimize(value);
        }
    }
}

BENCHMARK(kitStrtoll)->Name("strtoll_vs_libc/kit");
BENCHMARK(libcStrtoll)->Name("strtoll_vs_libc/peer");
BENCHMARK(kitStrtoll)->Name("strtoll_vs_from_chars/kit");
BENCHMARK(fromCharsStrtoll)->Name("strtoll_vs_from_chars/peer");

}  // namespace

BENCHMARK_MAIN();
