/*
 * Times the kit's LZ4 block decompression against a direct call of the library. Both work on one
 * sample, built and compressed on first use, and write into a buffer allocated before the loop.
 * Each benchmark first checks that both decoders restore the text exactly, and skips itself
 * otherwise.
 */
#include "util/lz4_wrapper.h"

#include <lz4.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A batch of similar messages, the shape of a compressed market-data body.
struct Sample {
    Sample() {
        // Appends whole messages until the text has at least 16384 bytes, so it may end slightly
        // above that. The first message is 600100,10.0,1200,BUY; and the changing numbers keep the
        // text from being one plain repetition.
        for (int i = 0; plain.size() < 16384; ++i) {
            plain += "600" + std::to_string(100 + i % 50) + ",10." + std::to_string(i % 17) + ",1200,BUY;";
        }
        // Sized for the worst case first, so the compression cannot run out of room, then cut to
        // the length actually written. The decoders need that exact length as their input size.
        packed.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(plain.size()))));
        packed.resize(static_cast<size_t>(LZ4_compress_default(plain.data(), packed.data(),
                static_cast<int>(plain.size()), static_cast<int>(packed.size()))));
    }
    std::string plain;
    std::string packed;
};

const Sample &sample() {
    static const Sample s;
    return s;
}

// Both give back the whole plain text, checked once before timing.
bool sameText(benchmark::State &state) {
    const Sample &s = sample();
    const int n = static_cast<int>(s.plain.size());
    std::vector<char> kit(s.plain.size());
    std::vector<char> peer(s.plain.size());
    // The argument orders differ: the kit takes the destination and its size first, the library
    // takes source, destination, then the two sizes.
    if (SLz4_Decompress(kit.data(), n, s.packed.data(), static_cast<int32_t>(s.packed.size())) != n
            || LZ4_decompress_safe(s.packed.data(), peer.data(), static_cast<int>(s.packed.size()), n) != n
            || memcmp(kit.data(), s.plain.data(), s.plain.size()) != 0
            || memcmp(peer.data(), s.plain.data(), s.plain.size()) != 0) {
        state.SkipWithError("a decompression does not give back the text");
        return false;
    }
    return true;
}

void decompressKit(benchmark::State &state) {
    const Sample &s = sample();
    std::vector<char> out(s.plain.size());
    if (!sameText(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SLz4_Decompress(out.data(), static_cast<int32_t>(out.size()), s.packed.data(),
                static_cast<int32_t>(s.packed.size())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(decompressKit)->Name("lz4 decompress 16KiB/kit");

void decompressPeer(benchmark::State &state) {
    const Sample &s = sample();
    std::vector<char> out(s.plain.size());
    if (!sameText(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_decompress_safe(s.packed.data(), out.data(), static_cast<int>(s.packed.size()),
                static_cast<int>(out.size())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(decompressPeer)->Name("lz4 decompress 16KiB/peer");

}  // namespace

BENCHMARK_MAIN();
