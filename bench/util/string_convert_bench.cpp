/*
 * Times the kit's text-to-integer parser against strtoll and std::from_chars. Thin wrappers give
 * the three the same contract: true and a value for a whole number with optional trailing blanks,
 * false otherwise. Before timing, each benchmark checks the three against the expected values, and
 * one iteration then parses the whole list of texts.
 */
#include <benchmark/benchmark.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "util/string_convert.h"

namespace {

// Typical configuration and wire-text numbers: small, large, negative, with trailing blanks.
const char *const kTexts[] = {"42", "1048576", "-987654321", "9223372036854775807", "15 ", "300000"};
// Matched to kTexts by index, so both lists must change together. The fourth value is the largest
// an int64_t holds, which must parse without counting as overflow.
constexpr int64_t kValues[] = {42, 1048576, -987654321, 9223372036854775807LL, 15, 300000};

// The kit refuses a text that is not wholly a number (blanks around it allowed) and one out of
// range, so the peers check the same: the parse reached the end but for blanks, and no overflow.
bool onlyBlanks(const char *p) {
    while (*p == ' ') {
        ++p;
    }
    return *p == '\0';
}

bool kitParse(const char *pText, int64_t &value) {
    return SStr_Strtoll(pText, &value) == 0;
}

bool libcParse(const char *pText, int64_t &value) {
    char *pEnd = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    const long long v = strtoll(pText, &pEnd, 0);
    if (pEnd == pText || errno == ERANGE || !onlyBlanks(pEnd)) {
        return false;
    }
    value = v;
    return true;
}

bool fromCharsParse(const char *pText, size_t length, int64_t &value) {
    long long v = 0;
    // from_chars stops at the given length, but onlyBlanks reads on to a terminating zero, so the
    // text must have one even though its length is passed.
    const auto r = std::from_chars(pText, pText + length, v);
    if (r.ec != std::errc() || !onlyBlanks(r.ptr)) {
        return false;
    }
    value = v;
    return true;
}

// Every parser gives every value, checked once before timing.
bool sameValues(benchmark::State &state) {
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        int64_t kit = 0, libc = 0, fromChars = 0;
        if (!kitParse(kTexts[i], kit) || !libcParse(kTexts[i], libc)
                || !fromCharsParse(kTexts[i], strlen(kTexts[i]), fromChars) || kit != kValues[i] || libc != kit
                || fromChars != kit) {
            state.SkipWithError("the parsers disagree on a text");
            return false;
        }
    }
    return true;
}

void kitStrtoll(benchmark::State &state) {
    if (!sameValues(state)) {
        return;
    }
    for (auto _ : state) {
        for (const char *text : kTexts) {
            int64_t value = 0;
            benchmark::DoNotOptimize(kitParse(text, value));
            benchmark::DoNotOptimize(value);
        }
    }
}

void libcStrtoll(benchmark::State &state) {
    if (!sameValues(state)) {
        return;
    }
    for (auto _ : state) {
        for (const char *text : kTexts) {
            int64_t value = 0;
            benchmark::DoNotOptimize(libcParse(text, value));
            benchmark::DoNotOptimize(value);
        }
    }
}

void fromCharsStrtoll(benchmark::State &state) {
    if (!sameValues(state)) {
        return;
    }
    // Measured before the loop, so the timed part does not include strlen, which the other two
    // parsers do not need.
    size_t lengths[std::size(kTexts)];
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        lengths[i] = strlen(kTexts[i]);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(kTexts); ++i) {
            int64_t value = 0;
            benchmark::DoNotOptimize(fromCharsParse(kTexts[i], lengths[i], value));
            benchmark::DoNotOptimize(value);
        }
    }
}

// The kit's parser is registered twice, once beside each peer, so that both comparisons have a row
// of their own.
BENCHMARK(kitStrtoll)->Name("strtoll_vs_libc/kit");
BENCHMARK(libcStrtoll)->Name("strtoll_vs_libc/peer");
BENCHMARK(kitStrtoll)->Name("strtoll_vs_from_chars/kit");
BENCHMARK(fromCharsStrtoll)->Name("strtoll_vs_from_chars/peer");

}  // namespace

BENCHMARK_MAIN();
