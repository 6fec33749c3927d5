#include "util/crc32.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct CrcCase { const char *text; uint32_t crc; };
const CrcCase kCases[] = {
    {"", 0},
    {"abc", 0xCA6598D0},
    {"123456789", 0x2DFD2D88},
};

TEST(Crc32, KnownValues) {
    for (const auto &c : kCases) {
        EXPECT_EQ(SCrc_Crc32(c.text, static_cast<uint32_t>(strlen(c.text))), c.crc) << c.text;
        EXPECT_EQ(SSH_ssh_crc32(c.text, static_cast<uint32_t>(strlen(c.text))), c.crc) << c.text;
    }
    EXPECT_EQ(SCrc_Crc32(nullptr, 0), 0U);
}

// Starting zlib's register at all ones (its argument is the complement of the register) and
// complementing its result gives a register that starts at 0 and is never inverted.
uint32_t viaZlib(const unsigned char *p, uint32_t len) {
    return static_cast<uint32_t>(crc32(0xFFFFFFFFUL, p, len)) ^ 0xFFFFFFFFU;
}

TEST(Crc32, AgreesWithZlibThroughItsStartAndFinalInversion) {
    std::mt19937 gen(7);
    std::string data(100000 + 8, '\0');
    for (char &c : data) {
        c = static_cast<char>(gen());
    }
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    for (uint32_t offset = 0; offset < 8; ++offset) {
        for (uint32_t len = 0; len <= 70; ++len) {
            ASSERT_EQ(SCrc_Crc32(p + offset, len), viaZlib(p + offset, len)) << offset << "/" << len;
        }
    }
    EXPECT_EQ(SCrc_Crc32(p + 3, 100000), viaZlib(p + 3, 100000));
    EXPECT_EQ(viaZlib(reinterpret_cast<const unsigned char *>("123456789"), 9), 0x2DFD2D88U);
}

}  // namespace
