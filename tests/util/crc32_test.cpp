#include "util/crc32.h"
#include "util/crc32_internal.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

// The folding path must give the table walk's value for every length around its lane and block
// edges, from every alignment, and from a register carried over from earlier data.
TEST(Crc32, FoldingAgreesWithTableWalk) {
    if (!pev::util::crc32CanFold()) {
        GTEST_SKIP() << "no carry-less multiply on this CPU";
    }
    std::mt19937 gen(11);
    std::vector<uint8_t> data(70000);
    for (uint8_t &b : data) {
        b = static_cast<uint8_t>(gen());
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t len = 0; len <= 300; ++len) {
            ASSERT_EQ(pev::util::crc32Fold(0, data.data() + offset, len),
                    pev::util::crc32Table(0, data.data() + offset, len)) << offset << "/" << len;
        }
    }
    for (uint32_t start : {0x00000001U, 0xDEADBEEFU, 0xFFFFFFFFU}) {
        EXPECT_EQ(pev::util::crc32Fold(start, data.data() + 5, 65536),
                pev::util::crc32Table(start, data.data() + 5, 65536)) << start;
    }
}

}  // namespace
