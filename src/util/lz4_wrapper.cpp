#include "util/lz4_wrapper.h"

#include <lz4.h>
#include <lz4hc.h>

namespace {

// Levels of 0 and below ask for fast compression, -N meaning acceleration N + 1; the bound
// keeps 1 - level from overflowing (liblz4 caps the acceleration far below it anyway).
constexpr int32_t kMaxAcceleration = 65537;

inline int accelerationOf(int32_t level) {
    return level < 1 - kMaxAcceleration ? kMaxAcceleration : 1 - level;
}

}  // namespace

extern "C" {

int32_t SLz4_Compress(char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen) {
    return LZ4_compress_fast(pSrc, pDst, srcLen, dstCapacity, 1);
}

int32_t SLz4_CompressExtState(void *pState, char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen) {
    return LZ4_compress_fast_extState(pState, pSrc, pDst, srcLen, dstCapacity, 1);
}

int32_t SLz4_CompressHC(char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen, int32_t level) {
    if (level <= 0) {
        return LZ4_compress_fast(pSrc, pDst, srcLen, dstCapacity, accelerationOf(level));
    }
    return LZ4_compress_HC(pSrc, pDst, srcLen, dstCapacity, level);
}

int32_t SLz4_CompressExtStateHC(void *pState, char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen,
        int32_t level) {
    if (level <= 0) {
        return LZ4_compress_fast_extState(pState, pSrc, pDst, srcLen, dstCapacity, accelerationOf(level));
    }
    return LZ4_compress_HC_extStateHC(pState, pSrc, pDst, srcLen, dstCapacity, level);
}

int32_t SLz4_Decompress(char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen) {
    return LZ4_decompress_safe(pSrc, pDst, srcLen, dstCapacity);
}

}  // extern "C"
