/*
 * Times the formatting of one log line by the kit's printer, the C library's snprintf and fmt. All
 * three take the same constants and write into a 256-byte stack buffer. Each benchmark first
 * compares the three texts and skips itself if one differs, so the two format strings must be kept
 * in step.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "util/string_printf.h"

namespace {

// The body of a typical order log line: names, a quantity, a price and a side.
constexpr const char *kPrintfFormat = "Order accepted! clOrdId[%lld], account[%s], security[%s], qty[%d], price[%.2f], side[%c]";

// A long long, as the %lld in the shared format requires; a narrower type would not match the
// variable arguments.
constexpr long long kClOrdId = 1234567890123LL;
constexpr const char *kAccount = "0012345678";
constexpr const char *kSecurity = "600000";
constexpr int kQty = 1000;
constexpr double kPrice = 10.25;
constexpr char kSide = 'B';

// format_to_n writes no terminator, so the limit is 255 characters and the last byte is kept for
// the zero put at result.out. The returned size is the full length before any cut, as with
// snprintf; this line has 111 characters and fits.
size_t fmtLine(char (&buf)[256]) {
    const auto result = fmt::format_to_n(buf, sizeof(buf) - 1,
            "Order accepted! clOrdId[{}], account[{}], security[{}], qty[{}], price[{:.2f}], side[{}]", kClOrdId,
            kAccount, kSecurity, kQty, kPrice, kSide);
    *result.out = '\0';
    return result.size;
}

// The three write the same line, checked once before timing.
bool sameLine(benchmark::State &state) {
    char kit[256], glibc[256], fmtText[256];
    SStr_Snprintf(kit, sizeof(kit), kPrintfFormat, kClOrdId, kAccount, kSecurity, kQty, kPrice, kSide);
    snprintf(glibc, sizeof(glibc), kPrintfFormat, kClOrdId, kAccount, kSecurity, kQty, kPrice, kSide);
    fmtLine(fmtText);
    if (strcmp(kit, glibc) != 0 || strcmp(kit, fmtText) != 0) {
        state.SkipWithError("the printers write different lines");
        return false;
    }
    return true;
}

void kitSnprintf(benchmark::State &state) {
    char buf[256];
    if (!sameLine(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
                SStr_Snprintf(buf, sizeof(buf), kPrintfFormat, kClOrdId, kAccount, kSecurity, kQty, kPrice, kSide));
        // Makes the compiler treat the buffer's contents as used, so that the writes are not
        // dropped from the timed loop.
        benchmark::ClobberMemory();
    }
}

void glibcSnprintf(benchmark::State &state) {
    char buf[256];
    if (!sameLine(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
                snprintf(buf, sizeof(buf), kPrintfFormat, kClOrdId, kAccount, kSecurity, kQty, kPrice, kSide));
        benchmark::ClobberMemory();
    }
}

void fmtFormatToN(benchmark::State &state) {
    char buf[256];
    if (!sameLine(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmtLine(buf));
        benchmark::ClobberMemory();
    }
}

// The kit's row appears once for each peer, under the prefix that peer shares.
BENCHMARK(kitSnprintf)->Name("snprintf_log_line_vs_glibc/kit");
BENCHMARK(glibcSnprintf)->Name("snprintf_log_line_vs_glibc/peer");
BENCHMARK(kitSnprintf)->Name("snprintf_log_line_vs_fmt/kit");
BENCHMARK(fmtFormatToN)->Name("snprintf_log_line_vs_fmt/peer");

}  // namespace

BENCHMARK_MAIN();
