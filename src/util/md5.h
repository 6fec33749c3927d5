#ifndef PEV_UTIL_MD5_H
#define PEV_UTIL_MD5_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MD5 state in the layout of the reference code of the algorithm's definition. */
typedef struct MD5C_CTX {
    uint32_t        state[4];           /* A, B, C, D */
    uint32_t        count[2];           /* bits hashed modulo 2^64, low word first */
    unsigned char   buffer[64];         /* input not yet forming a whole block */
} MD5C_CTX;
PEV_STATIC_ASSERT(sizeof(MD5C_CTX) == 88, "MD5C_CTX layout");

/* Room for 32 lowercase hexadecimal digits and a NUL. */
#define SMD5_TEXT_SIZE  33

PEV_API void MD5C_MD5Init(MD5C_CTX *pCtx);
PEV_API void MD5C_MD5Update(MD5C_CTX *pCtx, const unsigned char *pInput, uint32_t inputLen);
/* Pads, writes the 16 digest bytes and zeroes the context. */
PEV_API void MD5C_MD5Final(unsigned char digest[16], MD5C_CTX *pCtx);

/* The MD5 text of len bytes (len <= 0: the empty input); returns pOutBuf. */
PEV_API char *SMd5_MdString(char *pOutBuf, const void *pData, int32_t len);

/*
 * The MD5 text of a file's contents; returns pOutBuf, or NULL (errno set) when the file
 * cannot be opened or read, or when *pAbortFlag (checked once per 8 KiB chunk) is non-zero.
 */
PEV_API char *SMd5_MdFile(char *pOutBuf, const char *pFilePath, const volatile int32_t *pAbortFlag);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_MD5_H */
