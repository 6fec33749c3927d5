// Character classes of the text functions. They never consult the locale: a blank is what isspace
// accepts in the "C" locale, whatever locale the program has set.
#ifndef PEV_UTIL_CHAR_CLASS_HPP
#define PEV_UTIL_CHAR_CLASS_HPP

#include <cstdint>

namespace pev {

inline bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline const char *skipBlanks(const char *p) {
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

inline char *skipBlanks(char *p) {
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

inline bool isOnlyBlanks(const char *p) {
    return *skipBlanks(p) == '\0';
}

// End of the text [p, pEnd) without its trailing blanks.
inline char *trimmedEnd(char *p, char *pEnd) {
    while (pEnd > p && isBlank(pEnd[-1])) {
        --pEnd;
    }
    return pEnd;
}

// Copies the text without its surrounding blanks, at most 63 characters of it, into a work buffer
// and returns the copy's length (0 for a NULL, empty or all-blank text).
inline int32_t copyTrimmed(const char *pText, char (&work)[64]) {
    if (!pText) {
        work[0] = '\0';
        return 0;
    }
    pText = skipBlanks(pText);
    int32_t len = 0;
    while (len < static_cast<int32_t>(sizeof(work)) - 1 && pText[len] != '\0') {
        work[len] = pText[len];
        ++len;
    }
    len = static_cast<int32_t>(trimmedEnd(work, work + len) - work);
    work[len] = '\0';
    return len;
}

}  // namespace pev

#endif  // PEV_UTIL_CHAR_CLASS_HPP
