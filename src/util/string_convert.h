#ifndef PEV_UTIL_STRING_CONVERT_H
#define PEV_UTIL_STRING_CONVERT_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Strict text-to-number conversions: 0 on success, -9 when the text is not a number of the
 * required form, -34 when it is out of range; on failure *pOut keeps its value. Surrounding blanks
 * are allowed and nothing else may follow. The integer forms take "0x" (lowercase) hexadecimal and
 * never read leading zeros as octal ("007" is 7); after a sign the C library's base rules apply
 * ("-010" is -8). Empty or all-blank text stores 0. A NULL argument gives -22.
 * SStr_Strtof alone leaves errno at EBADF after -9.
 */
PEV_API int32_t SStr_Strtoi(const char *pText, int32_t *pOut);
PEV_API int32_t SStr_Strtol(const char *pText, long *pOut);
PEV_API int32_t SStr_Strtoll(const char *pText, int64_t *pOut);
PEV_API int32_t SStr_Strtof(const char *pText, float *pOut);
PEV_API int32_t SStr_Strtod(const char *pText, double *pOut);
PEV_API int32_t SStr_Strtold(const char *pText, long double *pOut);

/*
 * Number to text into a caller's buffer, which must have room; each returns pBuf. The long double
 * forms add 1e-7 before printing so that values stored just below a decimal print as intended;
 * SStr_FixedLdtoStr writes at most width characters.
 */
PEV_API char *SStr_ItoStr(char *pBuf, int32_t value);
PEV_API char *SStr_LtoStr(char *pBuf, long value);
PEV_API char *SStr_LltoStr(char *pBuf, int64_t value);
PEV_API char *SStr_XtoStr(char *pBuf, int32_t value);
PEV_API char *SStr_LdtoStr(char *pBuf, int32_t precision, long double value);
PEV_API char *SStr_FixedLdtoStr(char *pBuf, int32_t width, int32_t precision, long double value);

/*
 * Validators: 1 when the text is an integer (or a number with at most one point) with optional
 * surrounding blanks, a sign and blanks after the sign; with allowUnit one of the size letters
 * B, G, K, M, W may follow. "0x" switches to hex digits. NULL or empty text gives 0.
 */
PEV_API int32_t SStr_IsDecimalInteger(const char *pText);
PEV_API int32_t SStr_IsHexInteger(const char *pText);
PEV_API int32_t SStr_IsInteger(const char *pText, int32_t allowUnit);
PEV_API int32_t SStr_IsNumeric(const char *pText, int32_t allowUnit);

/*
 * A size with an optional unit letter: K 1024, M 1048576, G 1073741824, W 10000, B 1 ("4K" is
 * 4096). NULL, empty or blank text gives the default; a malformed or out-of-range text, and a
 * product beyond the 64-bit range, give -2147483648.
 */
PEV_API int64_t SStr_ParseUnittedInteger2(const char *pText, int32_t defaultValue);
PEV_API int64_t SStr_ParseUnittedInteger(const char *pText);

/* 1 for Y, y, 1, "true", "yes"; 0 for N, n, 0, "false", "no" (any case); -9 otherwise. */
PEV_API int32_t SStr_ParseBoolean2(const char *pText, int32_t defaultValue);
PEV_API int32_t SStr_ParseBoolean(const char *pText);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_STRING_CONVERT_H */
