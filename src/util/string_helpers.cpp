/*
 * Compares, tests, searches and rewrites NUL-terminated texts through plain C functions that keep
 * no state between calls. The four prefix tests share one template that takes the character
 * folding as a parameter, and the two suffix tests share another; the case-insensitive ones fold
 * through _charmap, in line with SStr_Strncasecmp. The functions that build text write straight
 * into the caller's buffer without knowing its size, so the caller must work out the room
 * beforehand. Both version functions turn their text into eight numbers with readVersionFields and
 * then compare or pack those numbers.
 */
#include "util/string_helpers.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "util/char_class.hpp"
#include "util/charmap.h"
#include "util/multi_field_string.h"

namespace {

constexpr uint32_t kWholeText = UINT32_MAX;

struct ExactFold {
    uint8_t operator()(char c) const { return static_cast<uint8_t>(c); }
};

// The cast to uint8_t keeps characters above 127 from becoming negative table indexes where char
// is signed.
struct CaseFold {
    uint8_t operator()(char c) const { return _charmap[static_cast<uint8_t>(c)]; }
};

// Walks prefix and text together and leaves p behind the match, where the follow character is
// tested next. With prefix "key" and follow characters "=:", the text "key=1" matches and *pRest
// points at "1". An empty prefix or a maxLen of 0 consumes nothing, so without follow characters
// any non-NULL text then matches.
template <typename Fold>
int32_t startsWith(const char *pText, const char *pPrefix, const char *pFollowChars, int32_t maxLen, char **pRest) {
    if (!pText || (!pPrefix && !pFollowChars)) {
        return 0;
    }
    const char *p = pText;
    if (pPrefix && *pPrefix && maxLen != 0) {
        const Fold fold;
        // A negative maxLen becomes a bound above two billion here, so the end of the prefix stops
        // the loop instead.
        const uint32_t limit = static_cast<uint32_t>(maxLen);
        uint32_t i = 0;
        for (; i < limit && pPrefix[i] != '\0'; ++i) {
            if (p[i] == '\0' || fold(p[i]) != fold(pPrefix[i])) {
                return 0;
            }
        }
        p += i;
    }
    if (pFollowChars) {
        // The follow character is compared exactly, and the text's NUL never counts as one.
        if (*p == '\0' || !strchr(pFollowChars, *p)) {
            return 0;
        }
        ++p;
    }
    if (pRest) {
        *pRest = const_cast<char *>(p);
    }
    return 1;
}

// The length test must come first, because it keeps pTail inside the text. From pTail on both
// texts have the same length, which is why the case-insensitive branch can compare without a real
// bound.
template <bool kIgnoreCase>
int32_t endsWith(const char *pText, const char *pSuffix) {
    if (!pText || !pSuffix) {
        return 0;
    }
    const size_t textLen = strlen(pText);
    const size_t suffixLen = strlen(pSuffix);
    if (suffixLen > textLen) {
        return 0;
    }
    const char *pTail = pText + textLen - suffixLen;
    return kIgnoreCase ? SStr_Strncasecmp(pTail, pSuffix, kWholeText) == 0 : memcmp(pTail, pSuffix, suffixLen) == 0;
}

constexpr int32_t kVersionFields = 8;
constexpr int32_t kNoVersion = 1000000000;

// The numbers of up to eight fields of a version text, read from its first digit on; returns the
// number of fields found (0 when the text holds no digit).
int32_t readVersionFields(const char *pVersion, long (&numbers)[kVersionFields]) {
    // At most 63 characters from the first digit on are looked at; the rest of a longer text is
    // ignored. Working on a copy leaves the caller's text untouched.
    char work[64];
    const char *p = pVersion;
    while (*p && !pev::isDigit(*p)) {
        ++p;
    }
    const size_t len = strnlen(p, sizeof(work) - 1);
    memcpy(work, p, len);
    work[len] = '\0';

    char *fields[kVersionFields];
    const int32_t count = SStr_ParseMFStringToArray(fields, kVersionFields, work, ".-_");
    for (int32_t i = 0; i < kVersionFields; ++i) {
        // Absent and empty fields count as 0, so "1.2" equals "1.2.0". strtol reads just the
        // leading number, so "3rc1" counts as 3 and "rc1" as 0.
        numbers[i] = (i < count && *fields[i]) ? strtol(fields[i], nullptr, 10) : 0;
    }
    return count;
}

inline int32_t clampTo(long value, long low, long high) {
    return static_cast<int32_t>(value < low ? low : (value > high ? high : value));
}

}  // namespace

extern "C" {

// Ends at the first folded difference, at the NUL of pA or after n characters. The result is the
// difference of the two folded values, not just -1 or 1, and an n of 0 gives 0.
int32_t SStr_Strncasecmp(const char *pA, const char *pB, uint32_t n) {
    if (!pA || !pB) {
        return -1;
    }
    const auto *a = reinterpret_cast<const uint8_t *>(pA);
    const auto *b = reinterpret_cast<const uint8_t *>(pB);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t diff = _charmap[a[i]] - _charmap[b[i]];
        if (diff != 0 || a[i] == '\0') {
            return diff;
        }
    }
    return 0;
}

// Skips the common start and decides by the first differing pair; an end character that both texts
// share does not stop the scan. With '/' as the end character "a/b" sorts before "a-b", though '-'
// has the lower code.
int32_t SStr_Strchcmp(const char *pA, const char *pB, int32_t endChar) {
    if (!pA || !pB) {
        return -1;
    }
    const auto *a = reinterpret_cast<const uint8_t *>(pA);
    const auto *b = reinterpret_cast<const uint8_t *>(pB);
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0') {
            return 0;
        }
    }
    const uint8_t end = endChar < 0 ? 0 : static_cast<uint8_t>(endChar);
    if (*a == end || *a == '\0') {
        return -1;
    }
    if (*b == end || *b == '\0') {
        return 1;
    }
    return *a - *b;
}

int32_t SStr_IsStartWith(const char *pText, const char *pPrefix, const char *pFollowChars, int32_t maxLen) {
    return startsWith<ExactFold>(pText, pPrefix, pFollowChars, maxLen, nullptr);
}

int32_t SStr_IsStartWith2(const char *pText, const char *pPrefix, const char *pFollowChars, int32_t maxLen,
        char **pRest) {
    return startsWith<ExactFold>(pText, pPrefix, pFollowChars, maxLen, pRest);
}

int32_t SStr_IsIgnoreCaseStartWith(const char *pText, const char *pPrefix, const char *pFollowChars, int32_t maxLen) {
    return startsWith<CaseFold>(pText, pPrefix, pFollowChars, maxLen, nullptr);
}

int32_t SStr_IsIgnoreCaseStartWith2(const char *pText, const char *pPrefix, const char *pFollowChars,
        int32_t maxLen, char **pRest) {
    return startsWith<CaseFold>(pText, pPrefix, pFollowChars, maxLen, pRest);
}

int32_t SStr_IsEndsWith(const char *pText, const char *pSuffix) {
    return endsWith<false>(pText, pSuffix);
}

int32_t SStr_IsIgnoreCaseEndsWith(const char *pText, const char *pSuffix) {
    return endsWith<true>(pText, pSuffix);
}

// Tallies the listed characters in a table first, so each text is walked just once: "a-b-c"
// against "-" gives 2, against "--" it gives 4.
int32_t SStr_TotalChars(const char *pText, const char *pChars) {
    if (!pText || !*pText || !pChars || !*pChars) {
        return 0;
    }
    int32_t weight[256] = {};
    for (const char *p = pChars; *p; ++p) {
        ++weight[static_cast<uint8_t>(*p)];
    }
    int32_t total = 0;
    for (const char *p = pText; *p; ++p) {
        total += weight[static_cast<uint8_t>(*p)];
    }
    return total;
}

// Without a hit the text is copied as it is; with pDst equal to pSrc it is edited in place;
// otherwise the pieces between hits and the replacements are appended to pDst in turn. Replacing
// "a" by "xy" in "aba" with a maxCount of 1 gives "xyba".
char *SStr_ReplaceAppointed(char *pDst, const char *pSrc, const char *pPattern, const char *pReplacement,
        int32_t maxCount) {
    if (!pDst) {
        return nullptr;
    }
    if (!pSrc || !*pSrc) {
        *pDst = '\0';
        return pDst;
    }
    const bool replaces = pPattern && *pPattern && pReplacement && maxCount != 0;
    const char *pHit = replaces ? strstr(pSrc, pPattern) : nullptr;
    if (!pHit) {
        if (pDst != pSrc) {
            memmove(pDst, pSrc, strlen(pSrc) + 1);
        }
        return pDst;
    }
    const size_t patternLen = strlen(pPattern);
    const size_t replacementLen = strlen(pReplacement);
    auto mayReplace = [maxCount](int32_t done) { return maxCount < 0 || done < maxCount; };

    if (pDst == pSrc) {
        char *p = pDst + (pHit - pSrc);
        for (int32_t done = 0; p && mayReplace(done); ++done) {
            const size_t restLen = strlen(p + patternLen);
            // The tail moves before the replacement is written, because a longer replacement would
            // overwrite its first characters. The move leaves out the NUL, so it has to be set
            // again afterwards.
            memmove(p + replacementLen, p + patternLen, restLen);
            memcpy(p, pReplacement, replacementLen);
            p[replacementLen + restLen] = '\0';
            // The search resumes behind the inserted text, so a replacement holding the pattern
            // is never replaced again.
            p = strstr(p + replacementLen, pPattern);
        }
        return pDst;
    }
    char *pOut = pDst;
    const char *pRest = pSrc;
    for (int32_t done = 0; pHit && mayReplace(done); ++done) {
        memcpy(pOut, pRest, static_cast<size_t>(pHit - pRest));
        pOut += pHit - pRest;
        memcpy(pOut, pReplacement, replacementLen);
        pOut += replacementLen;
        pRest = pHit + patternLen;
        pHit = strstr(pRest, pPattern);
    }
    strcpy(pOut, pRest);
    return pDst;
}

char *SStr_Replace(char *pDst, const char *pSrc, const char *pPattern, const char *pReplacement) {
    return SStr_ReplaceAppointed(pDst, pSrc, pPattern, pReplacement, -1);
}

// The right marker is searched for behind the left one, so both may be the same text: with '|' on
// both sides, "x|ab|y" gives "ab". Adjacent markers give an empty text but a non-NULL result,
// which sets them apart from a missing marker.
char *SStr_GetWrappedString(char *pDst, const char *pText, const char *pLeft, const char *pRight) {
    if (!pDst) {
        return nullptr;
    }
    *pDst = '\0';
    if (!pText || !*pText || !pLeft || !*pLeft || !pRight || !*pRight) {
        return nullptr;
    }
    const char *pBegin = strstr(pText, pLeft);
    if (!pBegin) {
        return nullptr;
    }
    pBegin += strlen(pLeft);
    const char *pEnd = strstr(pBegin, pRight);
    if (!pEnd) {
        return nullptr;
    }
    const size_t len = static_cast<size_t>(pEnd - pBegin);
    memmove(pDst, pBegin, len);
    pDst[len] = '\0';
    return pDst;
}

// An empty text or a len of 0 gives an empty result without the markers. With a positive len the
// text needs no NUL within its first len characters.
char *SStr_BuildWrappedString(char *pDst, const char *pText, int32_t len, const char *pLeft, const char *pRight) {
    if (!pDst) {
        return nullptr;
    }
    if (!pText || !*pText || len == 0 || !pLeft || !pRight) {
        *pDst = '\0';
        return pDst;
    }
    const size_t textLen = len < 0 ? strlen(pText) : strnlen(pText, static_cast<size_t>(len));
    char *p = stpcpy(pDst, pLeft);
    memcpy(p, pText, textLen);
    strcpy(p + textLen, pRight);
    return pDst;
}

// "1.2.10" against "1.2.9" first differs at index 2, where 10 is above 9, and gives 3. A NULL text
// ranks like an empty one, below every text that has characters.
int32_t SStr_Strverscmp(const char *pVers1, const char *pVers2) {
    if (!pVers1 || !*pVers1) {
        return (pVers2 && *pVers2) ? -1 : 0;
    }
    if (!pVers2 || !*pVers2) {
        return 1;
    }
    long numbers1[kVersionFields];
    long numbers2[kVersionFields];
    readVersionFields(pVers1, numbers1);
    readVersionFields(pVers2, numbers2);
    for (int32_t i = 0; i < kVersionFields; ++i) {
        // Each field is a 32-bit number; larger texts saturate instead of wrapping around.
        const int32_t a = clampTo(numbers1[i], INT32_MIN, INT32_MAX);
        const int32_t b = clampTo(numbers2[i], INT32_MIN, INT32_MAX);
        if (a != b) {
            return a > b ? i + 1 : -(i + 1);
        }
    }
    return 0;
}

int32_t SStr_GetIntVersion(const char *pVersion) {
    if (!pVersion || pev::isOnlyBlanks(pVersion)) {
        return kNoVersion;
    }
    long numbers[kVersionFields];
    if (readVersionFields(pVersion, numbers) == 0) {
        return kNoVersion;
    }
    // Clamping keeps a field within its two decimal digits, so it cannot spill into its neighbour:
    // "1.120.3" gives 1019903000. The largest result is 1999999990, which still fits an int32_t.
    return kNoVersion + clampTo(numbers[0], 0, 99) * 10000000 + clampTo(numbers[1], 0, 99) * 100000
            + clampTo(numbers[2], 0, 99) * 1000 + clampTo(numbers[3], 0, 99) * 10;
}

}  // extern "C"
