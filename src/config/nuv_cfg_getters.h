#ifndef PEV_CONFIG_NUV_CFG_GETTERS_H
#define PEV_CONFIG_NUV_CFG_GETTERS_H

#include <stdint.h>
#include "util/export.h"
#include "config/nuv_configurator.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reading a configuration handle. Each getter takes a default: a missing key (__lastError 2) or
 * an empty or blank value (61) gives the default and result 0. String values and string defaults
 * are macro-expanded into the handle's valueBuf; texts and arrays handed out stay valid until the
 * next get on the handle. Integers accept one unit letter: K 1024, M 1048576, G 1073741824,
 * W 10000, B 1. Failures: -22 bad argument (a NULL output is found after the lookup), -9 text
 * that does not convert, -34 value outside the output's range; __lastError says the same.
 * Failure lines never show the value of a key that names a password or secret.
 * The sectional forms build section + delimiter + key in sectionedKeyBuf first.
 */

/* Raw stored value, no default and no expansion: 0, -2 missing, -22, -61 empty key. */
PEV_API int32_t SCfg_GetProperty(SCfgInfo *pCfgInfo, const char *pKey, const char **ppValue);
PEV_API int32_t SCfg_GetSectionalProperty(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char **ppValue);
/* pText expanded with the handle's macro map and the environment into valueBuf; NULL for NULL arguments. */
PEV_API const char *SCfg_ResolveMacrosDirect(SCfgInfo *pCfgInfo, const char *pText);
/* sectionedKeyBuf holding section + delimiter + key (the key alone without a section), or NULL. */
PEV_API const char *SCfg_GetSectionedKey(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey);

PEV_API int32_t SCfg_GetString(SCfgInfo *pCfgInfo, const char *pKey, const char *pDefaultValue,
        const char **ppValue);
/* One character (nothing but blanks may follow it), else -34. */
PEV_API int32_t SCfg_GetChar(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, char *pValue);
PEV_API int32_t SCfg_GetShort(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int16_t *pValue);
PEV_API int32_t SCfg_GetInt(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int32_t *pValue);
/* Up to 4294967295; a negative value down to -2147483647 is taken as its 32-bit pattern (-1 gives 4294967295). */
PEV_API int32_t SCfg_GetUint(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, uint32_t *pValue);
PEV_API int32_t SCfg_GetLong(SCfgInfo *pCfgInfo, const char *pKey, int64_t defaultValue, int64_t *pValue);
/* As SCfg_GetLong; a text that does not convert also stores -2147483648. */
PEV_API int32_t SCfg_GetInt64(SCfgInfo *pCfgInfo, const char *pKey, int64_t defaultValue, int64_t *pValue);
PEV_API int32_t SCfg_GetFloat(SCfgInfo *pCfgInfo, const char *pKey, float defaultValue, float *pValue);
PEV_API int32_t SCfg_GetDouble(SCfgInfo *pCfgInfo, const char *pKey, double defaultValue, double *pValue);
/* Y, yes, true, 1 give 1; N, no, false, 0 give 0 (any case); another word gives -9, stored too. */
PEV_API int32_t SCfg_GetBoolean(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int32_t *pValue);
/* A boolean word, else an integer as SCfg_GetInt reads it. */
PEV_API int32_t SCfg_GetBooleanOrInt(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int32_t *pValue);
/*
 * The value split at any of the delimiters (NULL or empty: ",") into at most 256 trimmed fields
 * held in arrayBuf. A missing or blank value gives a NULL array and count 0.
 */
PEV_API int32_t SCfg_GetStringArray(SCfgInfo *pCfgInfo, const char *pKey, const char *pDelimiters,
        char ***pArray, int32_t *pLength);
/* Bitwise OR of the integer fields; a field that is no integer, or a negative one, fails the get. */
PEV_API int32_t SCfg_GetAggregatedInt64(SCfgInfo *pCfgInfo, const char *pKey, const char *pDelimiters,
        int64_t defaultValue, int64_t *pOutValues);
PEV_API int32_t SCfg_GetAggregatedInt32(SCfgInfo *pCfgInfo, const char *pKey, const char *pDelimiters,
        int32_t defaultValue, int32_t *pOutValues);

PEV_API int32_t SCfg_GetSectionalString(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char *pDefaultValue, const char **ppValue);
PEV_API int32_t SCfg_GetSectionalChar(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int32_t defaultValue, char *pValue);
PEV_API int32_t SCfg_GetSectionalShort(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int32_t defaultValue, int16_t *pValue);
PEV_API int32_t SCfg_GetSectionalInt(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int32_t defaultValue, int32_t *pValue);
PEV_API int32_t SCfg_GetSectionalUint(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int32_t defaultValue, uint32_t *pValue);
PEV_API int32_t SCfg_GetSectionalLong(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int64_t defaultValue, int64_t *pValue);
PEV_API int32_t SCfg_GetSectionalInt64(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int64_t defaultValue, int64_t *pValue);
PEV_API int32_t SCfg_GetSectionalFloat(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        float defaultValue, float *pValue);
PEV_API int32_t SCfg_GetSectionalDouble(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        double defaultValue, double *pValue);
PEV_API int32_t SCfg_GetSectionalBoolean(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int32_t defaultValue, int32_t *pValue);
PEV_API int32_t SCfg_GetSectionalBooleanOrInt(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        int32_t defaultValue, int32_t *pValue);
PEV_API int32_t SCfg_GetSectionalStringArray(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char *pDelimiters, char ***pArray, int32_t *pLength);
PEV_API int32_t SCfg_GetSectionalAggregatedInt64(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char *pDelimiters, int64_t defaultValue, int64_t *pOutValues);
PEV_API int32_t SCfg_GetSectionalAggregatedInt32(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char *pDelimiters, int32_t defaultValue, int32_t *pOutValues);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONFIG_NUV_CFG_GETTERS_H */
