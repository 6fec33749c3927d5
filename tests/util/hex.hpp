// Hexadecimal test vectors to bytes and back.
#ifndef PEV_TESTS_UTIL_HEX_HPP
#define PEV_TESTS_UTIL_HEX_HPP

#include <cstdint>
#include <string>

// Each pair of digits becomes one byte, and a single digit left at the end is dropped. std::stoi
// throws if a pair does not start with a hexadecimal digit.
inline std::string fromHex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes the high half of each byte first, in upper case: 0x3F gives "3F".
inline std::string toHex(const void *pData, size_t len) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const auto *p = static_cast<const uint8_t *>(pData);
    for (size_t i = 0; i < len; ++i) {
        out.push_back(kHex[p[i] >> 4]);
        out.push_back(kHex[p[i] & 15]);
    }
    return out;
}

#endif  // PEV_TESTS_UTIL_HEX_HPP
