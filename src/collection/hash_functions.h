#ifndef PEV_COLLECTION_HASH_FUNCTIONS_H
#define PEV_COLLECTION_HASH_FUNCTIONS_H

#include <stdint.h>
#include "util/export.h"
#include "collection/collection_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Hash functions of the SHashFunc shape. Unless noted, a key is counted when len > 0 (exactly
 * len bytes) and a NUL-terminated text otherwise; pOutKeyLen (may be NULL) receives the number
 * of bytes hashed. All arithmetic is unsigned 32-bit and wraps. The ignore-case variants fold
 * every byte through _charmap, the same table the ignore-case comparator uses, so keys that
 * compare equal always hash equal.
 */

/* PJW/ELF hash starting from the key length, over signed bytes. */
PEV_API uint32_t SHashFunc_HashPJW(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* Rotate-left-by-9-and-add over signed bytes, starting from the key length; 0 becomes 0xFFFFFFFF. */
PEV_API uint32_t SHashFunc_ComputeHashval(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* h * 33 + c from 0. */
PEV_API uint32_t SHashFunc_Times33(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_IgnoreCaseTimes33(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* Bernstein's h * 33 + c from 5381. */
PEV_API uint32_t SHashFunc_DJBX33A(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_IgnoreCaseDJBX33A(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* FNV-0: (h * 16777619) ^ c from 0. */
PEV_API uint32_t SHashFunc_Fowler(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* h * 31 + c over a NUL-terminated text; len is ignored. */
PEV_API uint32_t SHashFunc_String(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_IgnoreCaseString(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* h * 31 + c over at most len bytes, stopping early at a NUL. */
PEV_API uint32_t SHashFunc_Char(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_IgnoreCaseChar(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* Fixed-size integers ignore len: the value itself, widened (sign- or zero-extended). */
PEV_API uint32_t SHashFunc_Int8(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Uint8(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Int16(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Uint16(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Int32(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Uint32(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* Low 32 bits XOR high 32 bits. */
PEV_API uint32_t SHashFunc_Int64(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Uint64(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* ((w0 * 37 + w1) * 37 + w2) * 37 + w3 over the four 32-bit words in memory order. */
PEV_API uint32_t SHashFunc_Int128(const void *pKey, int32_t len, int32_t *pOutKeyLen);
PEV_API uint32_t SHashFunc_Uint128(const void *pKey, int32_t len, int32_t *pOutKeyLen);
/* FNV-0 over exactly len bytes (no text rule); the collections' default. */
PEV_API uint32_t SHashFunc_Binary(const void *pKey, int32_t len, int32_t *pOutKeyLen);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_HASH_FUNCTIONS_H */
