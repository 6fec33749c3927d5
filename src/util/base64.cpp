/*
 * Converts bytes to Base64 text and back through two compile-time tables: the alphabet, and an
 * inverse built from it so that the two cannot disagree. Both directions gather a group into a
 * 24-bit word, cut it up again, and treat a short last group separately. The decoder first counts
 * the leading alphabet characters and works only within that count, so padding or any other
 * foreign byte ends the input.
 */
#include "util/base64.h"

#include <array>
#include <cerrno>

#include "util/result.hpp"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 64;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
    std::array<uint8_t, 256> table{};
    table.fill(kNotInAlphabet);
    for (uint8_t i = 0; i < 64; ++i) {
        // The literal's own NUL sits at index 64, past the loop, so NUL stays marked as outside
        // the alphabet and ends a scan.
        table[static_cast<uint8_t>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr auto kDecode = makeDecodeTable();

inline uint32_t sextet(const unsigned char *p) {
    return kDecode[*p];
}

int32_t countAlphabetChars(const unsigned char *p) {
    const unsigned char *pStart = p;
    while (kDecode[*p] != kNotInAlphabet) {
        ++p;
    }
    return static_cast<int32_t>(p - pStart);
}

}  // namespace

extern "C" {

int32_t APACHE_Base64encode_len(int32_t len) {
    if (unlikely(len > SBASE64_MAX_ENCODE_LEN)) {
        return pev::fail(EOVERFLOW);
    }
    // Each started group of three takes four characters: len 4 gives 6 / 3 * 4 + 1 = 9. A negative
    // len counts as no data, as in the encoder.
    return len < 0 ? 1 : (len + 2) / 3 * 4 + 1;
}

int32_t APACHE_Base64encode(char *pOutBuf, const void *pData, int32_t len) {
    if (unlikely(len > SBASE64_MAX_ENCODE_LEN)) {
        return pev::fail(EOVERFLOW);
    }
    if (unlikely(!pOutBuf)) {
        return pev::fail(EINVAL);
    }
    const auto *pIn = static_cast<const unsigned char *>(pData);
    // Missing data encodes as the empty text: only the NUL is written and 1 is returned.
    if (!pIn || len < 0) {
        len = 0;
    }
    char *p = pOutBuf;
    int32_t i = 0;
    for (; len - i >= 3; i += 3) {
        const uint32_t v = static_cast<uint32_t>(pIn[i]) << 16 | static_cast<uint32_t>(pIn[i + 1]) << 8 | pIn[i + 2];
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    // A single leftover byte 0x41 splits into the values 16 and 16 and gives "QQ==".
    if (len - i == 1) {
        *p++ = kAlphabet[pIn[i] >> 2];
        *p++ = kAlphabet[(pIn[i] & 3) << 4];
        *p++ = '=';
        *p++ = '=';
    } else if (len - i == 2) {
        *p++ = kAlphabet[pIn[i] >> 2];
        *p++ = kAlphabet[((pIn[i] & 3) << 4) | (pIn[i + 1] >> 4)];
        *p++ = kAlphabet[(pIn[i + 1] & 15) << 2];
        *p++ = '=';
    }
    *p++ = '\0';
    return static_cast<int32_t>(p - pOutBuf);
}

int32_t APACHE_Base64decode_len(const char *pText) {
    if (unlikely(!pText)) {
        return 1;
    }
    // Computed in 64 bits: ((n + 3) / 4) * 3 + 1 stays below n for any n that fits 32 bits.
    const int64_t n = countAlphabetChars(reinterpret_cast<const unsigned char *>(pText));
    // This is an upper bound: 6 characters give 7, while the decoder writes 4 bytes and the NUL.
    return static_cast<int32_t>((n + 3) / 4 * 3 + 1);
}

int32_t APACHE_Base64decode(char *pOutBuf, const char *pText) {
    if (unlikely(!pOutBuf)) {
        return pev::fail(EINVAL);
    }
    const auto *pIn = reinterpret_cast<const unsigned char *>(pText ? pText : "");
    const int32_t n = countAlphabetChars(pIn);
    auto *p = reinterpret_cast<unsigned char *>(pOutBuf);
    int32_t i = 0;
    for (; n - i >= 4; i += 4) {
        const uint32_t v = sextet(pIn + i) << 18 | sextet(pIn + i + 1) << 12 | sextet(pIn + i + 2) << 6
                         | sextet(pIn + i + 3);
        *p++ = static_cast<unsigned char>(v >> 16);
        *p++ = static_cast<unsigned char>(v >> 8);
        *p++ = static_cast<unsigned char>(v);
    }
    // A final group of 2 or 3 characters carries 1 or 2 bytes; a lone character carries none.
    if (n - i >= 2) {
        // "QUI" holds 16, 20 and 8, so v is 0x414200 and the bytes are 0x41 and 0x42.
        const uint32_t v = sextet(pIn + i) << 18 | sextet(pIn + i + 1) << 12 | (n - i == 3 ? sextet(pIn + i + 2) << 6 : 0);
        *p++ = static_cast<unsigned char>(v >> 16);
        if (n - i == 3) {
            *p++ = static_cast<unsigned char>(v >> 8);
        }
    }
    *p = '\0';
    return static_cast<int32_t>(p - reinterpret_cast<unsigned char *>(pOutBuf));
}

int32_t SBase64_Encode(char *pOutBuf, const void *pData, int32_t len) {
    return APACHE_Base64encode(pOutBuf, pData, len);
}

int32_t SBase64_Decode(char *pOutBuf, const char *pText) {
    return APACHE_Base64decode(pOutBuf, pText);
}

}  // extern "C"
