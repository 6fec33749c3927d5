// Text and path helpers of the application record, the environment store and the macros.
// Nothing here is exported.
#ifndef PEV_UTIL_NUV_ENV_TEXT_HPP
#define PEV_UTIL_NUV_ENV_TEXT_HPP

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/char_class.hpp"

namespace pev::env {

// Copies at most maxChars characters of pSrc into pDst (which holds maxChars + 1 bytes) and
// returns the copy's length. The setters are handed their own fields back (a macro assigns the
// value it just read), so source and destination may overlap. NULL copies as empty.
inline int32_t copyBounded(char *pDst, int32_t maxChars, const char *pSrc) {
    if (!pSrc) {
        pDst[0] = '\0';
        return 0;
    }
    const size_t len = strnlen(pSrc, static_cast<size_t>(maxChars));
    memmove(pDst, pSrc, len);
    pDst[len] = '\0';
    return static_cast<int32_t>(len);
}

// The same without the surrounding blanks of the source (leading ones skipped before the count,
// trailing ones removed from the copy). NULL or an all-blank source copies as empty.
inline int32_t copyTrimmed(char *pDst, int32_t maxChars, const char *pSrc) {
    const int32_t len = copyBounded(pDst, maxChars, pSrc ? skipBlanks(pSrc) : nullptr);
    char *pEnd = trimmedEnd(pDst, pDst + len);
    *pEnd = '\0';
    return static_cast<int32_t>(pEnd - pDst);
}

inline bool isNullOrBlank(const char *pText) {
    return !pText || isOnlyBlanks(pText);
}

// Formats a path into buf and tells whether it fitted. A path cut at the buffer's end may name
// another existing file or directory, so callers treat a path that did not fit as unusable.
inline bool formatPath(char *pBuf, size_t size, const char *pFmt, ...) __attribute__((format(printf, 3, 4)));
inline bool formatPath(char *pBuf, size_t size, const char *pFmt, ...) {
    va_list ap;
    va_start(ap, pFmt);
    const int n = vsnprintf(pBuf, size, pFmt, ap);
    va_end(ap);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// A system, key or process name of the environment store is one path component: refusing "/",
// ".." and the empty name keeps every write and every recursive removal inside the store.
inline bool isSafeStoreName(const char *pName) {
    return pName && pName[0] && !strchr(pName, '/') && !strstr(pName, "..") && strcmp(pName, ".") != 0;
}

}  // namespace pev::env

#endif  // PEV_UTIL_NUV_ENV_TEXT_HPP
