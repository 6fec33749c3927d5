#ifndef PEV_COLLECTION_COLLECTION_BASE_H
#define PEV_COLLECTION_COLLECTION_BASE_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Callbacks that make every collection generic over its keys. A collection handle carries one
 * of each; the collection installs binary defaults and the user may replace them.
 */

/* 0 when equal, negative when the stored key lhs orders first, positive otherwise. */
typedef int32_t (*SComparator)(const void *pLhs, const void *pRhs, int32_t len);

/* Copies a key of len bytes into the collection's key slot and returns pDst. */
typedef void *(*SCopier)(void *pDst, const void *pSrc, int32_t len);

/*
 * Renders a key as text for diagnostics and returns the text: pBuf, or the key itself when the
 * key already is text. keyLen is read only by the char and binary printers.
 */
typedef const char *(*SPrinter)(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);

/*
 * Hashes a key; len is the collection's largest key size. The key's length in bytes goes to
 * pOutKeyLen (when not NULL); a length of 0 marks a key the collection must refuse.
 */
typedef uint32_t (*SHashFunc)(const void *pKey, int32_t len, int32_t *pOutKeyLen);

/* The smallest power of two >= n: 1 for 0 and 1, 2^31 for anything above 2^31. */
PEV_API uint32_t SCollectionBase_GetPoweredSize(uint32_t n);
/* The exponent of that power: 0 for 0 and 1, 32 for anything above 2^31. */
PEV_API uint32_t SCollectionBase_GetPowerCount(uint32_t n);

/* Copiers of fixed-size keys: each copies its own width and ignores len. */
PEV_API void *SCopier_Int8(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Uint8(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Int16(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Uint16(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Int32(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Uint32(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Int64(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Uint64(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Int128(void *pDst, const void *pSrc, int32_t len);
PEV_API void *SCopier_Uint128(void *pDst, const void *pSrc, int32_t len);

/*
 * Printers. SPrinter_String returns the key itself; the others write into pBuf (bufSize >= 1,
 * a smaller buffer or a NULL key gives the empty text) and return it.
 */
PEV_API const char *SPrinter_String(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
/* Up to keyLen characters, stopping at a NUL or when pBuf is full. */
PEV_API const char *SPrinter_Char(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
/* Upper-case hexadecimal, two digits a byte, as many bytes as fit. */
PEV_API const char *SPrinter_Binary(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Int8(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Uint8(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Int16(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Uint16(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Int32(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Uint32(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Int64(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Uint64(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
/* "0x" and the key's two 8-byte halves in memory order, each in hexadecimal without leading zeros. */
PEV_API const char *SPrinter_Int128(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);
PEV_API const char *SPrinter_Uint128(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_COLLECTION_BASE_H */
