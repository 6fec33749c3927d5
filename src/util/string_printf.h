#ifndef PEV_UTIL_STRING_PRINTF_H
#define PEV_UTIL_STRING_PRINTF_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A formatted print of the kit's own, the same on every C runtime. Writes at most size bytes,
 * always NUL-terminated when size > 0 (pBuf may be NULL when size is 0), and returns the length of
 * the complete output, also when it was cut.
 *
 * Conversions d i u o x X p c s f e E g G n %; h l ll L modifiers (l and ll read 64-bit integers,
 * h only narrows the target of n); flags - + blank 0 # (no effect) and ! (fixed width: the
 * conversion never grows past its width, cutting strings and numbers to their leading characters).
 * Unlike printf: floating point always prints in fixed notation with at most 16 fraction digits,
 * a precision of 0 still prints the digit of a zero integer, a precision limits a string's padding
 * together with its characters, the 0 flag pads with zeros also under a precision, NULL strings
 * print "(NULL)", and any other conversion character prints nothing ("%w" also skips the next one).
 */
PEV_API int32_t SStr_Snprintf(char *pBuf, size_t size, const char *pFmt, ...);
PEV_API int32_t SStr_VSnprintf(char *pBuf, size_t size, const char *pFmt, va_list args);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_STRING_PRINTF_H */
