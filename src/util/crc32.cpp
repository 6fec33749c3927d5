#include "util/crc32.h"

#include <array>
#include <cstring>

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

inline uint32_t crcByte(uint32_t crc, uint8_t b) {
    return (crc >> 8) ^ kTables[0][(crc ^ b) & 0xFF];
}

}  // namespace

extern "C" {

uint32_t SSH_ssh_crc32(const void *pData, uint32_t len) {
    const auto *p = static_cast<const uint8_t *>(pData);
    uint32_t crc = 0;
    if (!p) {
        return crc;
    }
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
        crc = crcByte(crc, *p++);
    }
    return crc;
}

uint32_t SCrc_Crc32(const void *pData, uint32_t len) {
    return SSH_ssh_crc32(pData, len);
}

}  // extern "C"
