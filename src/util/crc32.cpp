#include "util/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#  include <immintrin.h>
#  define PEV_CRC32_HAS_FOLD 1
#endif

#include "util/crc32_internal.hpp"

namespace pev::util {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

// Slice tables: kTables[0] is the classic byte table; kTables[k][n] is the register change of
// byte n followed by k zero bytes, so eight bytes are folded with eight independent lookups.
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k) {
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
    }
    return t;
}

constexpr auto kTables = makeTables();
static_assert(kTables[0][1] == 0x77073096 && kTables[0][255] == 0x2D02EF8D, "IEEE 802.3 table");

#ifdef PEV_CRC32_HAS_FOLD

// x^n mod P in the reflected bit order, shifted left by one as the carry-less products of
// reflected operands come out one bit short.
constexpr uint64_t xPowModP(int n) {
    uint32_t p = 0x80000000;  // x^0
    for (int i = 0; i < n; ++i) {
        p = (p & 1) ? (p >> 1) ^ kPolynomial : p >> 1;
    }
    return static_cast<uint64_t>(p) << 1;
}

// Folding a 128-bit lane forward by D bits multiplies its two halves by x^(D+32) and x^(D-32).
constexpr uint64_t kFold512Lo = xPowModP(512 + 32);
constexpr uint64_t kFold512Hi = xPowModP(512 - 32);
constexpr uint64_t kFold128Lo = xPowModP(128 + 32);
constexpr uint64_t kFold128Hi = xPowModP(128 - 32);
static_assert(kFold512Lo == 0x154442BD4 && kFold128Lo == 0x1751997D0, "folding constants");

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

#endif  // PEV_CRC32_HAS_FOLD

}  // namespace

uint32_t crc32Table(uint32_t crc, const uint8_t *p, size_t len) {
    for (; len >= 8; len -= 8, p += 8) {
        uint32_t lo;
        uint32_t hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= crc;  // the register lines up with the first four bytes (little-endian loads)
        crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF]
            ^ kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF]
            ^ kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    }
    while (len--) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    }
    return crc;
}

#ifdef PEV_CRC32_HAS_FOLD

// Folds the data into one 128-bit lane whose CRC from a zero register equals the data's CRC
// from crc, then hands that lane and the tail shorter than a lane to the table walk. Four lanes
// fold side by side while 64 bytes remain, so the multiplier's latency is hidden.
__attribute__((target("pclmul,sse2"))) uint32_t crc32Fold(uint32_t crc, const uint8_t *p, size_t len) {
    if (len < 64) {
        return crc32Table(crc, p, len);
    }
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    len -= 64;
    for (; len >= 64; p += 64, len -= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; len >= 16; p += 16, len -= 16) {
        x = fold(x, k128, load(p));
    }
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lane), x);
    return crc32Table(crc32Table(0, lane, sizeof(lane)), p, len);
}

bool crc32CanFold() {
    static const bool canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return canFold;
}

#else

uint32_t crc32Fold(uint32_t crc, const uint8_t *p, size_t len) {
    return crc32Table(crc, p, len);
}

bool crc32CanFold() {
    return false;
}

#endif  // PEV_CRC32_HAS_FOLD

}  // namespace pev::util

extern "C" {

uint32_t SSH_ssh_crc32(const void *pData, uint32_t len) {
    const auto *p = static_cast<const uint8_t *>(pData);
    if (!p) {
        return 0;
    }
    // Short data stays on the table walk: folding pays off only over whole 64-byte blocks.
    if (len >= 64 && pev::util::crc32CanFold()) {
        return pev::util::crc32Fold(0, p, len);
    }
    return pev::util::crc32Table(0, p, len);
}

uint32_t SCrc_Crc32(const void *pData, uint32_t len) {
    return SSH_ssh_crc32(pData, len);
}

}  // extern "C"
