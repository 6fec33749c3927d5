/*
 * Checks the MD5 functions against fixed digests, against OpenSSL's digest of the same bytes, and
 * against the rule that a message fed in pieces gives the digest of the whole. Digests are
 * compared as lower-case hex text, so both implementations pass through the same form. Random
 * inputs come from seeded generators, so a failing length can be reproduced. The file tests work
 * in a directory made before and removed after each test.
 */
#include "util/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "support/process_helpers.hpp"

namespace {

struct Md5Vector { const char *text; const char *digest; };
const Md5Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// The length is passed separately, so zero bytes inside the data are digested too. On success the
// call must return the caller's own buffer, which other tests rely on when they compare the result
// directly.
std::string md5Text(const std::string &data) {
    char out[SMD5_TEXT_SIZE];
    EXPECT_EQ(SMd5_MdString(out, data.data(), static_cast<int32_t>(data.size())), out);
    return out;
}

std::string referenceMd5(const std::string &data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    EVP_Digest(data.data(), data.size(), md, &mdLen, EVP_md5(), nullptr);
    char out[SMD5_TEXT_SIZE];
    // Each snprintf writes two digits and a terminator that the next byte overwrites. Byte 15
    // writes at offset 30 and leaves the final terminator at 32, so 16 bytes need 33 characters.
    for (unsigned i = 0; i < mdLen; ++i) {
        snprintf(out + 2 * i, 3, "%02x", md[i]);
    }
    return out;
}

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

TEST(Md5, RfcSuite) {
    for (const auto &v : kRfcSuite) {
        EXPECT_EQ(md5Text(v.text), v.digest) << '"' << v.text << '"';
    }
}

TEST(Md5, NegativeLengthOrNoDataIsTheEmptyInput) {
    char out[SMD5_TEXT_SIZE];
    EXPECT_STREQ(SMd5_MdString(out, "abc", -1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_STREQ(SMd5_MdString(out, nullptr, 5), "d41d8cd98f00b204e9800998ecf8427e");
}

// Every padding case (lengths around 55, 56, 63, 64 bytes) and multi-block inputs.
TEST(Md5, AgreesWithReferenceForAllShortLengths) {
    const std::string data = randomBytes(300, 1);
    for (size_t n = 0; n <= data.size(); ++n) {
        ASSERT_EQ(md5Text(data.substr(0, n)), referenceMd5(data.substr(0, n))) << n;
    }
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
    const std::string data = randomBytes(5000, 2);
    // The sizes are repeated until the data runs out. The pieces 1, 3 and 60 fill one 64-byte
    // block exactly, 64 then passes as a whole block, and 65 runs one byte over. A full round is
    // 1320 bytes, so the next one starts 40 bytes into a block.
    const size_t pieces[] = {0, 1, 3, 60, 64, 65, 127, 1000};
    MD5C_CTX ctx;
    MD5C_MD5Init(&ctx);
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        // The second argument trims the last piece: after three rounds and 320 more bytes, 720
        // remain where the table says 1000.
        const size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
        MD5C_MD5Update(&ctx, reinterpret_cast<const unsigned char *>(data.data()) + at, static_cast<uint32_t>(n));
        at += n;
    }
    unsigned char digest[16];
    MD5C_MD5Final(digest, &ctx);
    char text[SMD5_TEXT_SIZE];
    for (int i = 0; i < 16; ++i) {
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    EXPECT_EQ(std::string(text), referenceMd5(data));

    // The context holds nothing of the message afterwards.
    const MD5C_CTX zero{};
    EXPECT_EQ(memcmp(&ctx, &zero, sizeof(ctx)), 0);
}

class Md5File : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the string holds the real directory name
        // only after the call.
        std::string tmpl = pev_test::tempTemplate("md5_test_XXXXXX");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string write(const char *name, const std::string &data) {
        const std::string path = dir_ + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        EXPECT_NE(fp, nullptr);
        EXPECT_EQ(fwrite(data.data(), 1, data.size(), fp), data.size());
        fclose(fp);
        return path;
    }
    std::string dir_;
};

TEST_F(Md5File, DigestsWholeFile) {
    char out[SMD5_TEXT_SIZE];
    EXPECT_STREQ(SMd5_MdFile(out, write("empty", "").c_str(), nullptr), "d41d8cd98f00b204e9800998ecf8427e");

    const std::string data = randomBytes(3 * 8192 + 17, 3);  // several chunks and a tail
    int32_t abortFlag = 0;
    EXPECT_EQ(SMd5_MdFile(out, write("big", data).c_str(), &abortFlag), out);
    EXPECT_EQ(std::string(out), referenceMd5(data));
}

TEST_F(Md5File, FailuresGiveNull) {
    char out[SMD5_TEXT_SIZE] = "untouched";
    errno = 0;
    EXPECT_EQ(SMd5_MdFile(out, (dir_ + "/missing").c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // A directory opens but every read fails: no digest of the part read may pass as the file's.
    errno = 0;
    EXPECT_EQ(SMd5_MdFile(out, dir_.c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, EISDIR);

    // The flag is already set when the call starts, so a readable file gives null as well. The
    // text check that follows also covers the two failures above: none of them may write to the
    // buffer.
    int32_t abortFlag = 1;
    EXPECT_EQ(SMd5_MdFile(out, write("data", "abc").c_str(), &abortFlag), nullptr);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(SMd5_MdFile(nullptr, dir_.c_str(), nullptr), nullptr);
    EXPECT_EQ(SMd5_MdFile(out, nullptr, nullptr), nullptr);
}

}  // namespace
