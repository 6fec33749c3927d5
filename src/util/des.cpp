/*
 * Enciphers and deciphers 8-byte blocks with DES and triple DES. Key bytes are expanded into round
 * keys in the caller's context, once in encryption order and once for decryption, so one block
 * routine serves both directions and differs only in the schedule it is given. Triple DES lays
 * three such schedules end to end and runs the same routine for three passes. A context must be
 * keyed before a block goes through it; the block calls only read it. The lookup tables are
 * computed at compile time from the standard's permutations and S-boxes.
 */
#include "util/des.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Tables of the standard use its bit numbering: bit 1 is the most significant bit.
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

// The first 28 entries form the C half and the last 28 the D half. Bits 8, 16, ... 64 do not
// appear, which is how the parity bits drop out.
constexpr uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

// The first 24 entries pick from C (1 to 28) and the last 24 from D (29 to 56), so C feeds the
// first four S-boxes and D the other four.
constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr uint8_t kRoundPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// The shifts add up to 28, the width of a half, so C and D are back at their starting position
// after the last round.
constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Rows of four lines of 16; a 6-bit input b1..b6 selects row b1b6 and column b2b3b4b5.
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Output bit i (from the top) is input bit table[i]; inBits is the width of the input.
constexpr uint64_t permuteBits(uint64_t in, const uint8_t *pTable, int outBits, int inBits) {
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        out = (out << 1) | ((in >> (inBits - pTable[i])) & 1);
    }
    return out;
}

// Swaps positions and values: entry 0 of the initial permutation is 58, so entry 57 of the inverse
// becomes 1 and sends that bit back.
constexpr std::array<uint8_t, 64> inverted(const uint8_t (&perm)[64]) {
    std::array<uint8_t, 64> inv{};
    for (int i = 0; i < 64; ++i) {
        inv[perm[i] - 1] = static_cast<uint8_t>(i + 1);
    }
    return inv;
}

constexpr std::array<uint8_t, 64> kFinalPermutation = inverted(kInitialPermutation);

// S-box and round permutation fused: kSp[i][v] is the permuted 32-bit output of box i for input v.
constexpr std::array<std::array<uint32_t, 64>, 8> makeSpTable() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int box = 0; box < 8; ++box) {
        for (int v = 0; v < 64; ++v) {
            // The outer two bits give the row and the middle four the column: v = 27 (011011) is
            // row 1, column 13, which holds 5 in the first box.
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            // Box 0 fills the top nibble and box 7 the lowest. As the nibbles never overlap,
            // XORing eight permuted entries gives the same word as permuting the joined outputs.
            const uint32_t s = static_cast<uint32_t>(kSBoxes[box][row * 16 + col]) << (28 - 4 * box);
            sp[box][v] = static_cast<uint32_t>(permuteBits(s, kRoundPermutation, 32, 32));
        }
    }
    return sp;
}

constexpr auto kSp = makeSpTable();

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// The expansion reads R in overlapping 6-bit windows starting one bit before each nibble.
// Rotating R right by 1 puts windows 0, 2, 4, 6 at bits 26, 18, 10 and 2; rotating it left by
// 3 puts windows 1, 3, 5, 7 there. A round key is stored in the same two-word shape.
inline uint32_t roundFunction(uint32_t r, const uint32_t *pKey) {
    // Each window leaves two stray bits of R between itself and the next; the & 63 in the lookups
    // discards them.
    const uint32_t a = rotl(r, 31) ^ pKey[0];
    const uint32_t b = rotl(r, 3) ^ pKey[1];
    return kSp[0][(a >> 26) & 63] ^ kSp[2][(a >> 18) & 63] ^ kSp[4][(a >> 10) & 63] ^ kSp[6][(a >> 2) & 63]
         ^ kSp[1][(b >> 26) & 63] ^ kSp[3][(b >> 18) & 63] ^ kSp[5][(b >> 10) & 63] ^ kSp[7][(b >> 2) & 63];
}

// Reads exactly 8 key bytes, the first one as the most significant; a NUL among them is an
// ordinary key byte.
void buildSchedule(SDesCtx *pCtx, const char *pKey) {
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        key = (key << 8) | static_cast<uint8_t>(pKey[i]);
    }
    const uint64_t cd = permuteBits(key, kPermutedChoice1, 56, 64);
    uint32_t c = static_cast<uint32_t>(cd >> 28);
    uint32_t d = static_cast<uint32_t>(cd & 0xFFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int n = kKeyShifts[round];
        // A 28-bit rotation inside a 32-bit word: the mask removes the bits pushed above bit 27,
        // which would otherwise leak into later rounds and, for D, into C when the halves are
        // joined.
        c = ((c << n) | (c >> (28 - n))) & 0xFFFFFFF;
        d = ((d << n) | (d >> (28 - n))) & 0xFFFFFFF;
        const uint64_t k = permuteBits((static_cast<uint64_t>(c) << 28) | d, kPermutedChoice2, 48, 56);
        uint32_t even = 0;
        uint32_t odd = 0;
        for (int w = 0; w < 4; ++w) {
            // Deals the eight 6-bit groups of k out alternately: groups 0, 2, 4, 6 go to the even
            // word and 1, 3, 5, 7 to the odd one, at the bit positions where roundFunction puts
            // the matching windows.
            even |= static_cast<uint32_t>((k >> (42 - 12 * w)) & 63) << (26 - 8 * w);
            odd |= static_cast<uint32_t>((k >> (36 - 12 * w)) & 63) << (26 - 8 * w);
        }
        pCtx->encryptSubkeys[2 * round] = even;
        pCtx->encryptSubkeys[2 * round + 1] = odd;
    }
    // Deciphering is the same computation with the rounds reversed. The order within a pair must
    // stay: round 0 takes words 30 and 31, in that order.
    for (int round = 0; round < 16; ++round) {
        pCtx->decryptSubkeys[2 * round] = pCtx->encryptSubkeys[30 - 2 * round];
        pCtx->decryptSubkeys[2 * round + 1] = pCtx->encryptSubkeys[31 - 2 * round];
    }
}

// One block through stageCount chained DES passes of 16 rounds each. Between two passes the
// final and the initial permutation cancel, so only the half swap remains.
void cryptBlock(const uint32_t *pSubkeys, int stageCount, const char *pIn, char *pOut) {
    // The whole block is read before any output is written, which is what lets pIn and pOut be the
    // same buffer.
    uint64_t block = 0;
    for (int i = 0; i < 8; ++i) {
        block = (block << 8) | static_cast<uint8_t>(pIn[i]);
    }
    block = permuteBits(block, kInitialPermutation, 64, 64);
    uint32_t l = static_cast<uint32_t>(block >> 32);
    uint32_t r = static_cast<uint32_t>(block);
    for (int stage = 0; stage < stageCount; ++stage, pSubkeys += 32) {
        for (int round = 0; round < 16; ++round) {
            const uint32_t t = r;
            r = l ^ roundFunction(r, pSubkeys + 2 * round);
            l = t;
        }
        // The last round of a pass must not exchange the halves, so this undoes the exchange the
        // loop has just made. It also leaves the halves as the next pass expects them.
        std::swap(l, r);
    }
    block = permuteBits((static_cast<uint64_t>(l) << 32) | r, kFinalPermutation.data(), 64, 64);
    for (int i = 7; i >= 0; --i) {
        pOut[i] = static_cast<char>(block & 0xFF);
        block >>= 8;
    }
}

// The published weak, semi-weak and possibly weak keys (parity bits cleared) are exactly the
// keys whose bytes are uniform within each key-schedule half and whose halves both repeat an
// even-weight 4-bit pattern: their schedules hold at most four distinct round keys.
constexpr std::array<uint64_t, 64> makeWeakKeys() {
    // The 4-bit values with an even number of set bits; pairing each C pattern with each D pattern
    // gives 8 * 8 = 64 keys.
    constexpr uint8_t kEvenPatterns[8] = {0x0, 0x3, 0x5, 0x6, 0x9, 0xA, 0xC, 0xF};
    std::array<uint64_t, 64> keys{};
    int n = 0;
    for (uint8_t c : kEvenPatterns) {
        for (uint8_t d : kEvenPatterns) {
            uint64_t key = 0;
            for (int j = 0; j < 8; ++j) {
                // Bit j % 4 of a pattern fills byte j, so bytes 0-3 and 4-7 repeat it. With c =
                // 0x0 and d = 0xF the key is 1E1E1E1E0E0E0E0E.
                const bool cBit = (c >> (j % 4)) & 1;
                const bool dBit = (d >> (j % 4)) & 1;
                // The fourth bit of a byte belongs to the D half in bytes 0-3, to C in bytes 4-7.
                const uint8_t byte = j < 4 ? static_cast<uint8_t>((cBit ? 0xE0 : 0) | (dBit ? 0x1E : 0))
                                           : static_cast<uint8_t>((cBit ? 0xF0 : 0) | (dBit ? 0x0E : 0));
                key = (key << 8) | byte;
            }
            keys[n++] = key;
        }
    }
    // Binary search needs ascending order, and sorting also brings duplicates together for the
    // check below.
    std::sort(keys.begin(), keys.end());
    return keys;
}

constexpr auto kWeakKeys = makeWeakKeys();
static_assert(std::adjacent_find(kWeakKeys.begin(), kWeakKeys.end()) == kWeakKeys.end(), "64 distinct weak keys");
static_assert(std::binary_search(kWeakKeys.begin(), kWeakKeys.end(), 0x0000000000000000ULL), "weak key");
static_assert(std::binary_search(kWeakKeys.begin(), kWeakKeys.end(), 0x1E1E1E1E0E0E0E0EULL), "weak key");
static_assert(std::binary_search(kWeakKeys.begin(), kWeakKeys.end(), 0xE0E0E0E0F0F0F0F0ULL), "weak key");
static_assert(std::binary_search(kWeakKeys.begin(), kWeakKeys.end(), 0xFEFEFEFEFEFEFEFEULL), "weak key");

void cryptBytes(void *pBuf, int32_t len, const char *pKey, int32_t mode) {
    char key[8] = {};
    if (pKey) {
        // Copies up to the NUL or 8 characters, whichever comes first, over a zeroed key, so a
        // short key is padded and a long one cut.
        memcpy(key, pKey, strnlen(pKey, sizeof(key)));
    }
    if (len <= 0 || !pBuf) {
        return;
    }
    SDesCtx ctx;
    __GL_des_setkey(&ctx, key);
    char *p = static_cast<char *>(pBuf);
    // Rounds up without computing len + 7, which could overflow near the largest len. A len of 20
    // gives 3 blocks, so 24 bytes of the buffer are rewritten.
    const int32_t blockCount = len / 8 + (len % 8 != 0);
    for (int32_t i = 0; i < blockCount; ++i, p += 8) {
        __GL_des_ecb_crypt(&ctx, p, p, mode);
    }
}

}  // namespace

extern "C" {

void __GL_des_setkey(SDesCtx *pCtx, const char *pKey) {
    buildSchedule(pCtx, pKey);
}

bool __GL_des_is_weak_key(const char *pKey) {
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        // Clears the parity bit to match the form in which the table stores its keys.
        key = (key << 8) | (static_cast<uint8_t>(pKey[i]) & 0xFE);
    }
    return std::binary_search(kWeakKeys.begin(), kWeakKeys.end(), key);
}

// A false result has two meanings: with a wrong length the context is left untouched, while with a
// weak key the schedules are already built and usable.
bool __GL_des_makekey(SDesCtx *pCtx, const char *pKey, uint32_t keyLen) {
    if (keyLen != 8) {
        return false;
    }
    __GL_des_setkey(pCtx, pKey);
    return !__GL_des_is_weak_key(pKey);
}

void __GL_des_ecb_crypt(SDesCtx *pCtx, const char *pIn, char *pOut, int32_t mode) {
    cryptBlock(mode == SDES_MODE_ENCRYPT ? pCtx->encryptSubkeys : pCtx->decryptSubkeys, 1, pIn, pOut);
}

// The middle key runs in the opposite direction to the outer two. Deciphering undoes the passes
// from last to first, hence key 3 comes first there.
void __GL_3des_set3keys(STripleDesCtx *pCtx, const char *pKey1, const char *pKey2, const char *pKey3) {
    SDesCtx k1;
    SDesCtx k2;
    SDesCtx k3;
    buildSchedule(&k1, pKey1);
    buildSchedule(&k2, pKey2);
    buildSchedule(&k3, pKey3);
    // One schedule is 32 words, the distance cryptBlock advances between passes; three of them
    // fill the 96-word array exactly.
    constexpr size_t kStage = sizeof(k1.encryptSubkeys);
    auto *pEnc = reinterpret_cast<char *>(pCtx->encryptSubkeys);
    auto *pDec = reinterpret_cast<char *>(pCtx->decryptSubkeys);
    memcpy(pEnc, k1.encryptSubkeys, kStage);
    memcpy(pEnc + kStage, k2.decryptSubkeys, kStage);
    memcpy(pEnc + 2 * kStage, k3.encryptSubkeys, kStage);
    memcpy(pDec, k3.decryptSubkeys, kStage);
    memcpy(pDec + kStage, k2.encryptSubkeys, kStage);
    memcpy(pDec + 2 * kStage, k1.decryptSubkeys, kStage);
}

void __GL_3des_set2keys(STripleDesCtx *pCtx, const char *pKey1, const char *pKey2) {
    __GL_3des_set3keys(pCtx, pKey1, pKey2, pKey1);
}

// As with the single-key version, the schedules are built before the weak-key test, so only a
// wrong length leaves the context unset.
bool __GL_3des_makekey(STripleDesCtx *pCtx, const char *pKey, uint32_t keyLen) {
    if (keyLen != 24) {
        return false;
    }
    __GL_3des_set3keys(pCtx, pKey, pKey + 8, pKey + 16);
    return !(__GL_des_is_weak_key(pKey) || __GL_des_is_weak_key(pKey + 8) || __GL_des_is_weak_key(pKey + 16));
}

void __GL_3des_ecb_crypt(STripleDesCtx *pCtx, const char *pIn, char *pOut, int32_t mode) {
    // The pass count of 3 must match the 96 words of the schedule; a single-DES context holds
    // enough for one pass only.
    cryptBlock(mode == SDES_MODE_ENCRYPT ? pCtx->encryptSubkeys : pCtx->decryptSubkeys, 3, pIn, pOut);
}

void SDes_EncryptBytes(void *pBuf, int32_t len, const char *pKey) {
    cryptBytes(pBuf, len, pKey, SDES_MODE_ENCRYPT);
}

void SDes_DecryptBytes(void *pBuf, int32_t len, const char *pKey) {
    cryptBytes(pBuf, len, pKey, SDES_MODE_DECRYPT);
}

}  // extern "C"
