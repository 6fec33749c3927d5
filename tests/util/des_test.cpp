/*
 * Checks the DES and triple DES block functions against published vectors, then the byte-buffer
 * functions built on the same cipher. The block tests expand a key into a context first and then
 * run 8-byte blocks through it in either mode. Two ways to set a key are compared: one takes what
 * it is given, the other reports false for a wrong length or a weak key. The buffer functions take
 * key text and work in place, so those tests also pin how many bytes change.
 */
#include "util/des.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hex.hpp"

namespace {

// The three members are 16 hex digits, or 8 bytes, each. Letters are upper case because the
// results are compared as toHex text.
struct DesVector { const char *key; const char *plain; const char *cipher; };
const DesVector kDesVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},  // the standard's worked example
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // "Now is t"
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},  // variable-plaintext test
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},  // variable-key test
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

// One block with a freshly built key schedule. Both key and in must hold at least 8 bytes, since
// only bare pointers are passed on; bytes of in after the eighth are ignored.
std::string desCrypt(const std::string &key, const std::string &in, int32_t mode) {
    SDesCtx ctx;
    __GL_des_setkey(&ctx, key.data());
    std::string out(8, '\0');
    __GL_des_ecb_crypt(&ctx, in.data(), out.data(), mode);
    return out;
}

// Each vector is run both ways, so a mistake in the order of the decryption subkeys cannot hide
// behind a correct encryption.
TEST(Des, KnownAnswers) {
    for (const auto &v : kDesVectors) {
        const std::string key = fromHex(v.key);
        EXPECT_EQ(toHex(desCrypt(key, fromHex(v.plain), SDES_MODE_ENCRYPT).data(), 8), v.cipher) << v.key;
        EXPECT_EQ(toHex(desCrypt(key, fromHex(v.cipher), SDES_MODE_DECRYPT).data(), 8), v.plain) << v.key;
        // Any non-zero mode deciphers.
        EXPECT_EQ(toHex(desCrypt(key, fromHex(v.cipher), 7).data(), 8), v.plain) << v.key;
    }
}

TEST(Des, ParityBitsAreIgnored) {
    const std::string key = fromHex("133457799BBCDFF1");
    std::string flipped = key;
    for (char &c : flipped) {
        // DES takes 7 bits from each key byte and leaves the lowest for parity. Flipping that bit
        // turns 0x13 into 0x12 without changing the schedule.
        c = static_cast<char>(c ^ 1);
    }
    const std::string plain = fromHex("0123456789ABCDEF");
    EXPECT_EQ(desCrypt(key, plain, SDES_MODE_ENCRYPT), desCrypt(flipped, plain, SDES_MODE_ENCRYPT));
}

TEST(Des, EncryptsInPlace) {
    SDesCtx ctx;
    // The key string is a temporary that is gone after this statement, so the context must already
    // hold the finished subkeys.
    __GL_des_setkey(&ctx, fromHex("133457799BBCDFF1").data());
    std::string block = fromHex("0123456789ABCDEF");
    // Input and output are the same 8 bytes, so the cipher has to load the whole block before it
    // stores any result.
    __GL_des_ecb_crypt(&ctx, block.data(), block.data(), SDES_MODE_ENCRYPT);
    EXPECT_EQ(toHex(block.data(), 8), "85E813540F0AB405");
}

// Weak and semi-weak keys with their usual parity bits, and a few possibly weak ones.
const char *const kWeakKeys[] = {
    "0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E",
    "01FE01FE01FE01FE", "FE01FE01FE01FE01", "1FE01FE00EF10EF1", "E01FE01FF10EF10E",
    "01E001E001F101F1", "E001E001F101F101", "1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E",
    "011F011F010E010E", "1F011F010E010E01", "E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1",
    "1F1F01010E0E0101", "E0E00101F1F10101", "FEE01F01FEF10E01", "01FEFE0101FEFE01",
    "1F01FEE00E01FEF1", "E0FEFEE0F1FEFEF1",
};

TEST(Des, WeakKeys) {
    for (const char *hex : kWeakKeys) {
        std::string key = fromHex(hex);
        EXPECT_TRUE(__GL_des_is_weak_key(key.data())) << hex;
        SDesCtx ctx;
        // The checked setter refuses these keys, while __GL_des_setkey, used by desCrypt below,
        // still accepts them.
        EXPECT_FALSE(__GL_des_makekey(&ctx, key.data(), 8)) << hex;
        for (char &c : key) {
            // 0x01 becomes 0x00 and 0xFE becomes 0xFF: the weak-key test must ignore parity bits
            // just as the cipher does.
            c = static_cast<char>(c ^ 1);
        }
        EXPECT_TRUE(__GL_des_is_weak_key(key.data())) << hex << " with flipped parity";
    }
    // A weak key enciphers twice to the plain text: its schedule reads the same both ways.
    const std::string plain = fromHex("0123456789ABCDEF");
    const std::string weak = fromHex("0101010101010101");
    // This holds for the four weak keys only. A semi-weak key is undone by its partner key, not by
    // itself.
    EXPECT_EQ(desCrypt(weak, desCrypt(weak, plain, SDES_MODE_ENCRYPT), SDES_MODE_ENCRYPT), plain);
}

TEST(Des, MakeKeyAcceptsStrongKeysOnly) {
    const std::string key = fromHex("133457799BBCDFF1");
    EXPECT_FALSE(__GL_des_is_weak_key(key.data()));
    SDesCtx ctx;
    EXPECT_TRUE(__GL_des_makekey(&ctx, key.data(), 8));
    SDesCtx expected;
    __GL_des_setkey(&expected, key.data());
    // On success the checked setter must leave exactly the context that the plain setter builds.
    EXPECT_EQ(memcmp(&ctx, &expected, sizeof(ctx)), 0);

    // A wrong length builds nothing.
    memset(&ctx, 0x5A, sizeof(ctx));
    EXPECT_FALSE(__GL_des_makekey(&ctx, key.data(), 7));
    EXPECT_EQ(ctx.encryptSubkeys[0], 0x5A5A5A5AU);
    EXPECT_EQ(ctx.decryptSubkeys[31], 0x5A5A5A5AU);
}

// Triple DES encrypts, decrypts and encrypts again. With equal keys the middle step cancels the
// first and one plain DES encryption is left, hence the single-DES answer.
TEST(TripleDes, EqualKeysAreDes) {
    const std::string key = fromHex("133457799BBCDFF1");
    STripleDesCtx ctx;
    __GL_3des_set3keys(&ctx, key.data(), key.data(), key.data());
    std::string block = fromHex("0123456789ABCDEF");
    __GL_3des_ecb_crypt(&ctx, block.data(), block.data(), SDES_MODE_ENCRYPT);
    EXPECT_EQ(toHex(block.data(), 8), "85E813540F0AB405");
    __GL_3des_ecb_crypt(&ctx, block.data(), block.data(), SDES_MODE_DECRYPT);
    EXPECT_EQ(toHex(block.data(), 8), "0123456789ABCDEF");
}

TEST(TripleDes, ThreeKeysKnownAnswerAndRoundTrip) {
    const std::string keys = fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    STripleDesCtx ctx;
    // The 24 bytes are three 8-byte keys in a row, in the order of the stages.
    ASSERT_TRUE(__GL_3des_makekey(&ctx, keys.data(), 24));
    const std::string plain = "The qufck brown fox jump";  // the published example has this typo
    std::string buf = plain;
    // The text is 24 characters, exactly three blocks, so no padding is involved. Each block is
    // enciphered on its own.
    for (size_t i = 0; i < buf.size(); i += 8) {
        __GL_3des_ecb_crypt(&ctx, buf.data() + i, buf.data() + i, SDES_MODE_ENCRYPT);
    }
    EXPECT_EQ(toHex(buf.data(), buf.size()), "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
    for (size_t i = 0; i < buf.size(); i += 8) {
        __GL_3des_ecb_crypt(&ctx, buf.data() + i, buf.data() + i, SDES_MODE_DECRYPT);
    }
    EXPECT_EQ(buf, plain);

    // Each stage is the single cipher of its key: E1, then D2, then E3.
    std::string stepwise = plain.substr(0, 8);
    stepwise = desCrypt(keys.substr(0, 8), stepwise, SDES_MODE_ENCRYPT);
    stepwise = desCrypt(keys.substr(8, 8), stepwise, SDES_MODE_DECRYPT);
    stepwise = desCrypt(keys.substr(16, 8), stepwise, SDES_MODE_ENCRYPT);
    EXPECT_EQ(toHex(stepwise.data(), 8), "A826FD8CE53B855F");
}

// The two-key form stands for K1, K2, K1, and the comparison covers the whole context.
TEST(TripleDes, TwoKeysReuseTheFirst) {
    const std::string k1 = fromHex("0123456789ABCDEF");
    const std::string k2 = fromHex("23456789ABCDEF01");
    STripleDesCtx two;
    STripleDesCtx three;
    __GL_3des_set2keys(&two, k1.data(), k2.data());
    __GL_3des_set3keys(&three, k1.data(), k2.data(), k1.data());
    EXPECT_EQ(memcmp(&two, &three, sizeof(two)), 0);
}

TEST(TripleDes, MakeKeyRefusesWrongLengthAndWeakThirds) {
    std::string keys = fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
    STripleDesCtx ctx;
    EXPECT_FALSE(__GL_3des_makekey(&ctx, keys.data(), 23));
    // Bytes 8 to 15 are the second key. One weak key in the middle is enough to refuse the set,
    // though the other two are sound.
    keys.replace(8, 8, fromHex("FEFEFEFEFEFEFEFE"));
    EXPECT_FALSE(__GL_3des_makekey(&ctx, keys.data(), 24));
}

// Takes buf by value, so the caller's plain text survives the in-place encryption. The buffer must
// cover len rounded up to a multiple of 8.
std::string encryptText(std::string buf, int32_t len, const char *pKey) {
    SDes_EncryptBytes(buf.data(), len, pKey);
    return buf;
}

// The ninth character X has no effect, while a seven-character key differs from the same key with
// its eighth letter.
TEST(DesBytes, KeyTextIsCutOrFilledToEightBytes) {
    const std::string plain(40, 'p');
    EXPECT_EQ(encryptText(plain, 40, "abcdefghX"), encryptText(plain, 40, "abcdefgh"));
    EXPECT_NE(encryptText(plain, 40, "abcdefg"), encryptText(plain, 40, "abcdefgh"));

    const std::string zeroKey(8, '\0');
    std::string expected = plain;
    SDesCtx ctx;
    __GL_des_setkey(&ctx, zeroKey.data());
    // The expected text is built from single-block calls, five of them for 40 bytes, without going
    // through SDes_EncryptBytes.
    for (size_t i = 0; i < expected.size(); i += 8) {
        __GL_des_ecb_crypt(&ctx, expected.data() + i, expected.data() + i, SDES_MODE_ENCRYPT);
    }
    EXPECT_EQ(encryptText(plain, 40, ""), expected);
    EXPECT_EQ(encryptText(plain, 40, nullptr), expected);
}

TEST(DesBytes, WholeBlocksInPlaceAndBack) {
    std::string buf(24, '\0');
    for (size_t i = 0; i < buf.size(); ++i) {
        // Bytes run 1, 8, 15 and so on up to 162, so the three blocks differ and a misplaced block
        // would be noticed.
        buf[i] = static_cast<char>(i * 7 + 1);
    }
    const std::string plain = buf;

    // Length 10 is rounded up to two blocks: bytes 0 to 15 change and 16 to 23 do not. A caller's
    // buffer needs room for that rounding.
    SDes_EncryptBytes(buf.data(), 10, "secret12");
    EXPECT_NE(buf.substr(0, 8), plain.substr(0, 8));
    EXPECT_NE(buf.substr(8, 8), plain.substr(8, 8)) << "a partial block is enciphered whole";
    EXPECT_EQ(buf.substr(16), plain.substr(16));
    // No chaining: the first block matches its single-block encryption.
    EXPECT_EQ(buf.substr(0, 8), encryptText(plain.substr(0, 8), 8, "secret12"));

    // Decrypting needs the same rounding: length 10 again covers both blocks and restores the 16
    // bytes.
    SDes_DecryptBytes(buf.data(), 10, "secret12");
    EXPECT_EQ(buf, plain);

    SDes_EncryptBytes(buf.data(), 0, "secret12");
    // Zero and negative lengths leave the buffer alone, and neither may be rounded into a block.
    SDes_EncryptBytes(buf.data(), -8, "secret12");
    EXPECT_EQ(buf, plain);
}

// The buffer functions do not apply the weak-key refusal of __GL_des_makekey. The key can be
// passed as C text because none of its bytes is zero.
TEST(DesBytes, AcceptsWeakKeyText) {
    const std::string weak = fromHex("0101010101010101");
    const std::string plain = fromHex("0123456789ABCDEF");
    EXPECT_EQ(encryptText(plain, 8, weak.c_str()), desCrypt(weak, plain, SDES_MODE_ENCRYPT));
}

}  // namespace
