#include "util/md5.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

// The one-call MD5 of libcrypto is deprecated in favour of its EVP interface, but it is the
// like-for-like peer of a one-call digest.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>

namespace {

// A password digest and a larger block.
const std::string kShort = "TradingPassword123";
const std::string kLong(4096, 'x');

// The digest's text as a caller of libcrypto writes it.
void peerText(const std::string &data, char *out) {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = '\0';
}

// Both write the same text, checked once before timing.
bool sameText(benchmark::State &state, const std::string &data) {
    char kit[SMD5_TEXT_SIZE];
    char peer[SMD5_TEXT_SIZE];
    SMd5_MdString(kit, data.data(), static_cast<int32_t>(data.size()));
    peerText(data, peer);
    if (strcmp(kit, peer) != 0) {
        state.SkipWithError("the kit and libcrypto write different digests");
        return false;
    }
    return true;
}

void md5Kit(benchmark::State &state, const std::string *pData) {
    char out[SMD5_TEXT_SIZE];
    if (!sameText(state, *pData)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SMd5_MdString(out, pData->data(), static_cast<int32_t>(pData->size())));
        benchmark::ClobberMemory();
    }
}

// The peer also writes the hexadecimal text, as the kit does.
void md5Peer(benchmark::State &state, const std::string *pData) {
    char out[SMD5_TEXT_SIZE];
    if (!sameText(state, *pData)) {
        return;
    }
    for (auto _ : state) {
        peerText(*pData, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(md5Kit, short, &kShort)->Name("md5 text 18B/kit");
BENCHMARK_CAPTURE(md5Peer, short, &kShort)->Name("md5 text 18B/peer");
BENCHMARK_CAPTURE(md5Kit, long, &kLong)->Name("md5 text 4KiB/kit");
BENCHMARK_CAPTURE(md5Peer, long, &kLong)->Name("md5 text 4KiB/peer");

}  // namespace

#pragma GCC diagnostic pop

BENCHMARK_MAIN();
