// Prepares a caller's code list for splitting: it picks the delimiters, recognises blank text and
// makes a working copy of bounded length. The copy keeps whole codes only, so the same delimiters
// must be used for copying and for splitting.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_code_list.hpp"

#include <cctype>
#include <cstring>

#include "pev_api/pev_api_log.hpp"
#include "zeq_api/zeq_api_subscribe_by.h"

namespace pev {

const char *zeqCodeListDelims(const char *pDelim) noexcept {
    return pDelim && *pDelim ? pDelim : ZEQ_SUBSCRIBE_DEFAULT_DELIMS;
}

bool zeqIsBlankText(const char *pText) noexcept {
    if (!pText) {
        return true;
    }
    for (; *pText; ++pText) {
        // The cast matters for bytes above 127: a negative char is outside what isspace accepts.
        if (!isspace(static_cast<unsigned char>(*pText))) {
            return false;
        }
    }
    return true;
}

const char *zeqSkipBlanks(const char *pText) noexcept {
    while (isspace(static_cast<unsigned char>(*pText))) {
        ++pText;
    }
    return pText;
}

void zeqCopyCodeList(char *pText, const char *pList, const char *pDelims, const char *pFunction) {
    constexpr size_t kMax = kZeqCodeListTextSize - 1;
    static_assert(kMax == ZEQ_SUBSCRIBE_MAX_LIST_LENGTH, "one limit for queries and subscriptions");
    // At most one character past the limit is looked at, enough to tell a list that fits from one
    // that is cut.
    const size_t len = strnlen(pList, kMax + 1);
    const size_t taken = len > kMax ? kMax : len;
    memcpy(pText, pList, taken);
    pText[taken] = '\0';
    if (len <= kMax || strchr(pDelims, pList[kMax]) != nullptr) {
        return;
    }
    // The cut code starts behind the last delimiter that was taken.
    size_t start = taken;
    // With "," as delimiter, a copy ending in "600000,6005" is cut back to "600000,". If the copy
    // holds no delimiter at all, start reaches 0 and the list becomes empty.
    while (start > 0 && strchr(pDelims, pText[start - 1]) == nullptr) {
        --start;
    }
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_WARN,
            "Security list too long, the code cut at its end is dropped! maxLength[%d], cutCode['%s']",
            static_cast<int32_t>(kMax), pText + start);
    pText[start] = '\0';
}

}  // namespace pev
