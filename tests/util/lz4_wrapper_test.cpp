/*
 * Checks the LZ4 wrapper against the library itself and by round trips over one compressible
 * sample text. The fixture holds the source and a destination sized for the worst case; tests
 * compress into that buffer, copy the packed bytes out and either decompress them or compare them
 * byte for byte with another call's output. Compression reports failure as 0, decompression as a
 * negative value.
 */
#include "util/lz4_wrapper.h"

#include <lz4.h>
#include <lz4hc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text is the same on each run, so outputs can be compared exactly, and its repeating phrases
// guarantee that it shrinks.
std::string sampleText() {
    std::string s;
    for (int i = 0; s.size() < 20000; ++i) {
        s += "order " + std::to_string(i % 97) + " price 10." + std::to_string(i % 13) + "; ";
    }
    return s;
}

class Lz4Wrapper : public ::testing::Test {
protected:
    std::string compressed(int32_t size) const {
        return std::string(dst_.data(), static_cast<size_t>(size));
    }
    // Sixteen guard bytes behind the stated capacity reveal a write past it, also when
    // decompression fails. A failed call returns an empty string and leaves the code in pResult.
    std::string decompressed(const std::string &packed, int32_t capacity, int32_t *pResult) const {
        std::vector<char> out(static_cast<size_t>(capacity) + 16, 'Z');
        *pResult = SLz4_Decompress(out.data(), capacity, packed.data(), static_cast<int32_t>(packed.size()));
        for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) {
            EXPECT_EQ(out[i], 'Z') << "written beyond the capacity at " << i;
        }
        return std::string(out.data(), *pResult > 0 ? static_cast<size_t>(*pResult) : 0);
    }

    // The members initialise in the order of declaration and each uses an earlier one, so this
    // order must stay.
    const std::string src_ = sampleText();
    const int32_t srcLen_ = static_cast<int32_t>(src_.size());
    std::vector<char> dst_ = std::vector<char>(static_cast<size_t>(LZ4_compressBound(srcLen_)));
    const int32_t cap_ = static_cast<int32_t>(dst_.size());
};

TEST_F(Lz4Wrapper, RoundTrip) {
    const int32_t n = SLz4_Compress(dst_.data(), cap_, src_.data(), srcLen_);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, srcLen_);
    int32_t result = 0;
    EXPECT_EQ(decompressed(compressed(n), srcLen_, &result), src_);
    EXPECT_EQ(result, srcLen_);
}

TEST_F(Lz4Wrapper, DestinationOneByteShortFails) {
    const std::string packed = compressed(SLz4_Compress(dst_.data(), cap_, src_.data(), srcLen_));
    int32_t result = 0;
    decompressed(packed, srcLen_ - 1, &result);
    EXPECT_LT(result, 0);
}

TEST_F(Lz4Wrapper, MalformedInputFails) {
    std::string packed = compressed(SLz4_Compress(dst_.data(), cap_, src_.data(), srcLen_));
    // Half a block ends before the full text is restored, so the decoder must report an error
    // instead of a short success.
    packed.resize(packed.size() / 2);
    int32_t result = 0;
    decompressed(packed, srcLen_, &result);
    EXPECT_LT(result, 0);
}

TEST_F(Lz4Wrapper, TooSmallDestinationGivesZero) {
    EXPECT_EQ(SLz4_Compress(dst_.data(), 10, src_.data(), srcLen_), 0);
}

TEST_F(Lz4Wrapper, LevelsChooseFastOrHighCompression) {
    const std::string fast = compressed(SLz4_Compress(dst_.data(), cap_, src_.data(), srcLen_));
    // Level 0 must select the fast path and produce the bytes of SLz4_Compress.
    EXPECT_EQ(compressed(SLz4_CompressHC(dst_.data(), cap_, src_.data(), srcLen_, 0)), fast);

    std::vector<char> ref(dst_.size());
    // A negative level becomes an acceleration of 1 - level, so -9 matches the library's fast
    // compressor at 10.
    const int32_t accel10 = LZ4_compress_fast(src_.data(), ref.data(), srcLen_, cap_, 10);
    EXPECT_EQ(compressed(SLz4_CompressHC(dst_.data(), cap_, src_.data(), srcLen_, -9)),
            std::string(ref.data(), static_cast<size_t>(accel10)));

    const int32_t hc9 = LZ4_compress_HC(src_.data(), ref.data(), srcLen_, cap_, 9);
    EXPECT_EQ(compressed(SLz4_CompressHC(dst_.data(), cap_, src_.data(), srcLen_, 9)),
            std::string(ref.data(), static_cast<size_t>(hc9)));

    // An absurd negative level must not overflow into a bad acceleration.
    const int32_t n = SLz4_CompressHC(dst_.data(), cap_, src_.data(), srcLen_, INT32_MIN);
    int32_t result = 0;
    EXPECT_EQ(decompressed(compressed(n), srcLen_, &result), src_);
}

TEST_F(Lz4Wrapper, CallerStateGivesTheSameOutput) {
    const std::string fast = compressed(SLz4_Compress(dst_.data(), cap_, src_.data(), srcLen_));
    // Elements of uint64_t give the state its 8-byte alignment, and the division plus one rounds
    // the size up. The high-compression state is the larger one, so the buffer also serves the
    // fast calls, which share it without clearing in between.
    std::vector<uint64_t> state(static_cast<size_t>(LZ4_sizeofStateHC()) / 8 + 1);
    EXPECT_EQ(compressed(SLz4_CompressExtState(state.data(), dst_.data(), cap_, src_.data(), srcLen_)), fast);
    EXPECT_EQ(compressed(SLz4_CompressExtStateHC(state.data(), dst_.data(), cap_, src_.data(), srcLen_, 0)), fast);

    const std::string hc = compressed(SLz4_CompressHC(dst_.data(), cap_, src_.data(), srcLen_, 12));
    EXPECT_EQ(compressed(SLz4_CompressExtStateHC(state.data(), dst_.data(), cap_, src_.data(), srcLen_, 12)), hc);
    int32_t result = 0;
    EXPECT_EQ(decompressed(hc, srcLen_, &result), src_);
}

}  // namespace
