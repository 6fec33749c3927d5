#ifndef PEV_UTIL_STRING_HELPERS_H
#define PEV_UTIL_STRING_HELPERS_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Case-insensitive comparison of at most n characters through _charmap (never the locale); n is
 * unsigned, so (uint32_t) -1 compares whole strings. -1 when either text is NULL.
 */
PEV_API int32_t SStr_Strncasecmp(const char *pA, const char *pB, uint32_t n);

/*
 * Comparison in which the end character (NUL when negative) sorts before every other character:
 * the text that reaches it, or its NUL, first is the smaller (-1 or 1). -1 when either is NULL.
 */
PEV_API int32_t SStr_Strchcmp(const char *pA, const char *pB, int32_t endChar);

/*
 * Prefix tests: 1 when text starts with at most maxLen characters of the prefix ((uint32_t) maxLen,
 * so -1 means the whole prefix) and, when followChars is given, the next character is one of them.
 * A NULL prefix tests the first character against followChars alone. The forms ending in 2 store
 * in *pRest, on success, the position after the prefix (and after the follow character).
 */
PEV_API int32_t SStr_IsStartWith(const char *pText, const char *pPrefix, const char *pFollowChars, int32_t maxLen);
PEV_API int32_t SStr_IsStartWith2(const char *pText, const char *pPrefix, const char *pFollowChars, int32_t maxLen,
        char **pRest);
PEV_API int32_t SStr_IsIgnoreCaseStartWith(const char *pText, const char *pPrefix, const char *pFollowChars,
        int32_t maxLen);
PEV_API int32_t SStr_IsIgnoreCaseStartWith2(const char *pText, const char *pPrefix, const char *pFollowChars,
        int32_t maxLen, char **pRest);

/* Suffix tests: 1 when text ends with the suffix (an empty suffix matches); 0 for a NULL text. */
PEV_API int32_t SStr_IsEndsWith(const char *pText, const char *pSuffix);
PEV_API int32_t SStr_IsIgnoreCaseEndsWith(const char *pText, const char *pSuffix);

/* How many characters of text are among chars (a character listed twice counts twice). */
PEV_API int32_t SStr_TotalChars(const char *pText, const char *pChars);

/*
 * Replaces at most maxCount occurrences of the pattern (all when negative), from the left. pDst may
 * be pSrc (replaced in place; the buffer must hold the grown text) or must not overlap it.
 * Returns pDst; NULL when pDst is NULL.
 */
PEV_API char *SStr_ReplaceAppointed(char *pDst, const char *pSrc, const char *pPattern, const char *pReplacement,
        int32_t maxCount);
PEV_API char *SStr_Replace(char *pDst, const char *pSrc, const char *pPattern, const char *pReplacement);

/*
 * Copies the text between the first left marker and the first right marker after it into pDst.
 * Returns pDst, or NULL (with pDst emptied) when a marker is missing.
 */
PEV_API char *SStr_GetWrappedString(char *pDst, const char *pText, const char *pLeft, const char *pRight);

/* Writes left, the text (at most len characters; all when len is negative) and right. Returns pDst. */
PEV_API char *SStr_BuildWrappedString(char *pDst, const char *pText, int32_t len, const char *pLeft,
        const char *pRight);

/*
 * Version comparison over up to eight numeric fields split at ".-_", read from the first digit on
 * ("Ver 1.2" is 1.2). 0 when equal; otherwise +-(i + 1) for the first differing field i, positive
 * when vers1 is the higher.
 */
PEV_API int32_t SStr_Strverscmp(const char *pVers1, const char *pVers2);

/*
 * 1000000000 + f1 * 10000000 + f2 * 100000 + f3 * 1000 + f4 * 10 with the first four fields each
 * clamped to 0..99 ("0.15.12" is 1001512000); 1000000000 for a text without a digit.
 */
PEV_API int32_t SStr_GetIntVersion(const char *pVersion);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_STRING_HELPERS_H */
