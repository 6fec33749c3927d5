#ifndef PEV_UTIL_LZ4_WRAPPER_H
#define PEV_UTIL_LZ4_WRAPPER_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * LZ4 block compression, destination first. Results are liblz4's: the compressed size (0 when
 * the destination is too small or the input too large); for decompression the decompressed
 * size, or a negative value for malformed input or a destination that is too small.
 */
PEV_API int32_t SLz4_Compress(char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen);
/* pState: LZ4_sizeofState() bytes, aligned for a pointer. */
PEV_API int32_t SLz4_CompressExtState(void *pState, char *pDst, int32_t dstCapacity, const char *pSrc,
        int32_t srcLen);
/* level <= 0: fast compression with acceleration 1 - level; level > 0: high compression. */
PEV_API int32_t SLz4_CompressHC(char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen, int32_t level);
/* As SLz4_CompressHC in the caller's state, which must suit the compressor the level picks. */
PEV_API int32_t SLz4_CompressExtStateHC(void *pState, char *pDst, int32_t dstCapacity, const char *pSrc,
        int32_t srcLen, int32_t level);
/* Never writes beyond dstCapacity. */
PEV_API int32_t SLz4_Decompress(char *pDst, int32_t dstCapacity, const char *pSrc, int32_t srcLen);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_LZ4_WRAPPER_H */
