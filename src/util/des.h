#ifndef PEV_UTIL_DES_H
#define PEV_UTIL_DES_H

#include <stdbool.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * DES and triple DES (encrypt-decrypt-encrypt), one 8-byte block per call, no chaining.
 * The parity bit (the low bit) of every key byte is ignored.
 */

/* The 16 round keys of one DES key, in encryption order and again in decryption order. */
typedef struct SDesCtx {
    uint32_t encryptSubkeys[32];        /* two words per round */
    uint32_t decryptSubkeys[32];
} SDesCtx;

/* Round keys of three DES keys in EDE order: E1 D2 E3 to encipher, D3 E2 D1 to decipher. */
typedef struct STripleDesCtx {
    uint32_t encryptSubkeys[96];
    uint32_t decryptSubkeys[96];
} STripleDesCtx;

#define SDES_MODE_ENCRYPT   0
#define SDES_MODE_DECRYPT   1

/* Builds both schedules; accepts any key, weak ones included. */
PEV_API void __GL_des_setkey(SDesCtx *pCtx, const char *pKey);
/* False unless keyLen is 8; else sets the key and is true unless the key is weak. */
PEV_API bool __GL_des_makekey(SDesCtx *pCtx, const char *pKey, uint32_t keyLen);
/* True for the 4 weak, 12 semi-weak and 48 possibly weak keys (parity bits ignored). */
PEV_API bool __GL_des_is_weak_key(const char *pKey);
/* Mode SDES_MODE_ENCRYPT (0) enciphers, any other mode deciphers; pIn and pOut may be equal. */
PEV_API void __GL_des_ecb_crypt(SDesCtx *pCtx, const char *pIn, char *pOut, int32_t mode);

/* EDE with the keys 1, 2, 1. */
PEV_API void __GL_3des_set2keys(STripleDesCtx *pCtx, const char *pKey1, const char *pKey2);
PEV_API void __GL_3des_set3keys(STripleDesCtx *pCtx, const char *pKey1, const char *pKey2, const char *pKey3);
/* False unless keyLen is 24; else keys from bytes 0-7, 8-15, 16-23, true unless one is weak. */
PEV_API bool __GL_3des_makekey(STripleDesCtx *pCtx, const char *pKey, uint32_t keyLen);
PEV_API void __GL_3des_ecb_crypt(STripleDesCtx *pCtx, const char *pIn, char *pOut, int32_t mode);

/*
 * Enciphers or deciphers ceil(len / 8) 8-byte blocks of pBuf in place: the buffer must reach
 * the next multiple of 8. The key is the first 8 characters of pKey, NUL-filled when shorter
 * (a NULL key is the empty text). len <= 0 does nothing.
 */
PEV_API void SDes_EncryptBytes(void *pBuf, int32_t len, const char *pKey);
PEV_API void SDes_DecryptBytes(void *pBuf, int32_t len, const char *pKey);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_DES_H */
