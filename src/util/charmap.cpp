/*
 * Builds the 256-byte case-folding table at compile time and exports it as a plain C array, so
 * lookups need no start-up code.
 */
#include "util/charmap.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> makeCharmap() {
    std::array<uint8_t, 256> map{};
    for (int c = 0; c < 256; ++c) {
        // Upper and lower case lie 0x20 apart in both ranges: 0x41 becomes 0x61 and 0xDA becomes
        // 0xFA.
        const bool folds = (c >= 'A' && c <= 'Z') || (c >= 0xC1 && c <= 0xDA);
        map[c] = static_cast<uint8_t>(folds ? c + 0x20 : c);
    }
    return map;
}

constexpr std::array<uint8_t, 256> kCharmap = makeCharmap();
static_assert(kCharmap['A'] == 'a' && kCharmap[0xC0] == 0xC0 && kCharmap[0xC1] == 0xE1 && kCharmap[0xDA] == 0xFA
        && kCharmap[0xDB] == 0xDB);

}  // namespace

extern "C" {

// A C array cannot be initialised from a std::array, so 32 rows of 8 spell out the elements. The
// header's extern declaration gives this const array external linkage; without it the name would
// be local to this source.
const uint8_t _charmap[256] = {
#define PEV_CHARMAP_ROW(base) kCharmap[base], kCharmap[base + 1], kCharmap[base + 2], kCharmap[base + 3], \
        kCharmap[base + 4], kCharmap[base + 5], kCharmap[base + 6], kCharmap[base + 7]
    PEV_CHARMAP_ROW(0x00), PEV_CHARMAP_ROW(0x08), PEV_CHARMAP_ROW(0x10), PEV_CHARMAP_ROW(0x18),
    PEV_CHARMAP_ROW(0x20), PEV_CHARMAP_ROW(0x28), PEV_CHARMAP_ROW(0x30), PEV_CHARMAP_ROW(0x38),
    PEV_CHARMAP_ROW(0x40), PEV_CHARMAP_ROW(0x48), PEV_CHARMAP_ROW(0x50), PEV_CHARMAP_ROW(0x58),
    PEV_CHARMAP_ROW(0x60), PEV_CHARMAP_ROW(0x68), PEV_CHARMAP_ROW(0x70), PEV_CHARMAP_ROW(0x78),
    PEV_CHARMAP_ROW(0x80), PEV_CHARMAP_ROW(0x88), PEV_CHARMAP_ROW(0x90), PEV_CHARMAP_ROW(0x98),
    PEV_CHARMAP_ROW(0xA0), PEV_CHARMAP_ROW(0xA8), PEV_CHARMAP_ROW(0xB0), PEV_CHARMAP_ROW(0xB8),
    PEV_CHARMAP_ROW(0xC0), PEV_CHARMAP_ROW(0xC8), PEV_CHARMAP_ROW(0xD0), PEV_CHARMAP_ROW(0xD8),
    PEV_CHARMAP_ROW(0xE0), PEV_CHARMAP_ROW(0xE8), PEV_CHARMAP_ROW(0xF0), PEV_CHARMAP_ROW(0xF8),
#undef PEV_CHARMAP_ROW
};

}  // extern "C"
