/*
 * Times the kit's CRC-32 against zlib's over one shared 4 KiB block. Each benchmark first compares
 * the two checksums and skips itself if they differ, so a time is reported only for equal results.
 */
#include "util/crc32.h"

#include <zlib.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string &payload() {
    static const std::string data = [] {
        std::string s(4096, '\0');
        for (size_t i = 0; i < s.size(); ++i) {
            // The conversion keeps the low eight bits: 7, 138, then 269 - 256 = 13. As 131 is odd,
            // each run of 256 bytes holds every byte value once.
            s[i] = static_cast<char>(i * 131 + 7);
        }
        return s;
    }();
    return data;
}

// The same checksum from both, checked once before timing.
bool sameCrc(benchmark::State &state) {
    const std::string &data = payload();
    // zlib inverts the checksum on entry and on exit. The all-ones seed makes its register start
    // at 0, and the XOR undoes the final inversion.
    const uLong peer = crc32(0xFFFFFFFFUL, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()))
            ^ 0xFFFFFFFFUL;
    if (SCrc_Crc32(data.data(), static_cast<uint32_t>(data.size())) != peer) {
        state.SkipWithError("the kit and zlib give different checksums");
        return false;
    }
    return true;
}

void crc32Kit(benchmark::State &state) {
    const std::string &data = payload();
    if (!sameCrc(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SCrc_Crc32(data.data(), static_cast<uint32_t>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(crc32Kit)->Name("crc32 4KiB/kit");

void crc32Peer(benchmark::State &state) {
    const std::string &data = payload();
    const auto *p = reinterpret_cast<const Bytef *>(data.data());
    if (!sameCrc(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0xFFFFFFFFUL, p, static_cast<uInt>(data.size())) ^ 0xFFFFFFFFUL);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(crc32Peer)->Name("crc32 4KiB/peer");

}  // namespace

BENCHMARK_MAIN();
