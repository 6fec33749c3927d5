/*
 * Checks Base64 encoding and decoding with known pairs, damaged input, every byte value and
 * lengths at the 32-bit limit. Encoded lengths include the closing NUL, decoded lengths do not.
 * Most buffers are sized with the length functions, so these are tested together with the calls
 * that fill the buffers.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Base64Vector { const char *plain; const char *text; };
const Base64Vector kRfcVectors[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectors) {
    for (const auto &v : kRfcVectors) {
        const int32_t len = static_cast<int32_t>(strlen(v.plain));
        std::vector<char> text(APACHE_Base64encode_len(len));
        EXPECT_EQ(SBase64_Encode(text.data(), v.plain, len), static_cast<int32_t>(strlen(v.text)) + 1) << v.plain;
        EXPECT_STREQ(text.data(), v.text);
        EXPECT_EQ(static_cast<size_t>(APACHE_Base64encode_len(len)), strlen(v.text) + 1);

        std::vector<char> plain(APACHE_Base64decode_len(v.text));
        EXPECT_EQ(SBase64_Decode(plain.data(), v.text), len) << v.text;
        EXPECT_STREQ(plain.data(), v.plain);
    }
}

struct DecodeCase { const char *text; int32_t result; const char *plain; };
const DecodeCase kDecodeCases[] = {
    {"YWI=", 2, "ab"},
    {"YW I=", 1, "a"},          // a blank ends the input
    {"YWI\nYWI=", 2, "ab"},     // so does a line break
    {"Zm9vY", 3, "foo"},        // a lone final character carries nothing
    {"Zm9vYmE", 5, "fooba"},    // missing padding is no error
    {"=Zm9v", 0, ""},
    {"", 0, ""},
};

TEST(Base64, DecodeStopsAtFirstNonAlphabetByte) {
    for (const auto &c : kDecodeCases) {
        char out[32];
        // The filler shows how far the decoder writes: the byte after the NUL must still be 0x7F.
        memset(out, 0x7F, sizeof(out));
        EXPECT_EQ(APACHE_Base64decode(out, c.text), c.result) << c.text;
        EXPECT_EQ(std::string(out, c.result), c.plain) << c.text;
        EXPECT_EQ(out[c.result], '\0') << c.text;
        EXPECT_EQ(out[c.result + 1], 0x7F) << c.text << ": bytes behind the NUL stay untouched";
        EXPECT_GE(APACHE_Base64decode_len(c.text), c.result + 1) << c.text;
    }
    // Five characters count as two groups of four, so 2 * 3 + 1 = 7 bytes are asked for although
    // only 3 are decoded.
    EXPECT_EQ(APACHE_Base64decode_len("Zm9vY"), 7);
}

TEST(Base64, EncodeOfTwoBytes) {
    char out[8];
    EXPECT_EQ(SBase64_Encode(out, "ab", 2), 5);
    EXPECT_STREQ(out, "YWI=");
}

TEST(Base64, BinaryRoundTrip) {
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<char>(i);
    }
    // Consecutive lengths cover all three padding cases, and memcmp is needed because the data
    // begins with a zero byte.
    for (int32_t len = 0; len <= 256; ++len) {
        std::vector<char> text(APACHE_Base64encode_len(len));
        const int32_t written = APACHE_Base64encode(text.data(), all.data(), len);
        ASSERT_EQ(written, static_cast<int32_t>(text.size())) << len;
        std::vector<char> plain(APACHE_Base64decode_len(text.data()));
        ASSERT_EQ(APACHE_Base64decode(plain.data(), text.data()), len);
        ASSERT_EQ(memcmp(plain.data(), all.data(), len), 0) << len;
    }
}

TEST(Base64, LengthsThatWouldOverflowAreRefused) {
    // The largest input fills 536870911 groups of three, giving 536870911 * 4 + 1 characters; one
    // byte more needs another group and passes INT32_MAX.
    EXPECT_EQ(APACHE_Base64encode_len(SBASE64_MAX_ENCODE_LEN), 2147483645);
    errno = 0;
    EXPECT_EQ(APACHE_Base64encode_len(SBASE64_MAX_ENCODE_LEN + 1), -EOVERFLOW);
    EXPECT_EQ(errno, EOVERFLOW);
    char out[4];
    // The length must be refused before anything is encoded, as the input is one character and the
    // output four bytes.
    EXPECT_EQ(APACHE_Base64encode(out, "x", INT32_MAX), -EOVERFLOW);
    EXPECT_EQ(APACHE_Base64encode_len(-5), 1);
}

}  // namespace
