#ifndef PEV_UTIL_BASE64_H
#define PEV_UTIL_BASE64_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Base64 with the standard alphabet and "=" padding; no line breaks are written or accepted.
 * Output buffers are sized by the two length functions; both outputs end with a NUL.
 */

/* Longest input whose encoded text (with its NUL) still has a 32-bit length. */
#define SBASE64_MAX_ENCODE_LEN  1610612733

/* ((len + 2) / 3) * 4 + 1; -EOVERFLOW (errno set) above SBASE64_MAX_ENCODE_LEN. */
PEV_API int32_t APACHE_Base64encode_len(int32_t len);
/* Writes the text and a NUL; returns the characters written with the NUL (-EOVERFLOW as above). */
PEV_API int32_t APACHE_Base64encode(char *pOutBuf, const void *pData, int32_t len);
/* With n alphabet characters before the first other byte: ((n + 3) / 4) * 3 + 1. */
PEV_API int32_t APACHE_Base64decode_len(const char *pText);
/*
 * Decodes up to the first byte outside the alphabet ("=", NUL, blank, ...); a lone final
 * character is ignored. Writes the bytes and a NUL; returns the byte count without the NUL.
 */
PEV_API int32_t APACHE_Base64decode(char *pOutBuf, const char *pText);

PEV_API int32_t SBase64_Encode(char *pOutBuf, const void *pData, int32_t len);
PEV_API int32_t SBase64_Decode(char *pOutBuf, const char *pText);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_BASE64_H */
