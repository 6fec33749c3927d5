#include "util/multi_field_string.h"

#include <cstring>

#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/result.hpp"

#define PEV_MFS_FORMAT_ERROR "Incorrect MFS record format, unclosed boundary char '%c'! record[%s]"

namespace {

using pev::isBlank;

enum CharRole : uint8_t { kPlain = 0, kDelim = 1, kEnd = 2 };

// The rules of one split, with the delimiters and end characters looked up by byte: a field scan
// then costs one table read per character whatever the sets hold.
struct SplitRules {
    uint8_t role[256];
    bool blankMode;
    bool trim;
};

void initSplitRules(SplitRules *pRules, const char *pDelims, const char *pEndChars, bool trim) {
    memset(pRules->role, kPlain, sizeof(pRules->role));
    // the text's NUL ends a plain run like any separator, so a scan tests one role per character
    pRules->role[0] = kEnd;
    pRules->blankMode = false;
    pRules->trim = trim;
    if (pEndChars) {
        for (const char *p = pEndChars; *p; ++p) {
            pRules->role[static_cast<uint8_t>(*p)] = kEnd;
        }
    }
    if (!pDelims || !*pDelims) {
        pDelims = ",";
    }
    for (const char *p = pDelims; *p; ++p) {
        pRules->role[static_cast<uint8_t>(*p)] = kDelim;
        pRules->blankMode |= (*p == ' ' || *p == '\t');
    }
}

inline CharRole roleOf(const SplitRules &rules, char c) {
    return static_cast<CharRole>(rules.role[static_cast<uint8_t>(c)]);
}

struct Field {
    char *pText;    // the field, NUL-terminated inside the split text
    char *pNext;    // where the next field starts; NULL when the text or record has ended
};

char *finishField(const SplitRules &rules, char *pBegin, char *pEnd) {
    *pEnd = '\0';
    if (!rules.trim) {
        return pBegin;
    }
    pBegin = pev::skipBlanks(pBegin);
    *pev::trimmedEnd(pBegin, pEnd) = '\0';
    return pBegin;
}

// Cuts the separator that follows a field: a delimiter lets the next field start behind it,
// the end of the text or an end character ends the record.
inline char *cutSeparator(const SplitRules &rules, char *p) {
    const CharRole role = roleOf(rules, *p);
    if (*p == '\0') {
        return nullptr;
    }
    *p = '\0';
    return role == kDelim ? p + 1 : nullptr;
}

// Returns 0, or the quote character of a malformed quoted field. The closing quote and what follows
// it are checked before anything is moved, so a malformed field is logged as it was written.
int readQuotedField(const SplitRules &rules, char *pQuote, Field *pField) {
    const char quote = *pQuote;
    char *pClose = pQuote + 1;
    while (*pClose != quote) {
        if (*pClose == '\0' || (*pClose == '\\' && pClose[1] == '\0')) {
            return quote;
        }
        pClose += (*pClose == '\\') ? 2 : 1;
    }
    char *pAfter = pClose + 1;
    // A delimiter is looked for before blanks are skipped: in blank mode the blank is the separator.
    while (roleOf(rules, *pAfter) == kPlain) {
        if (!isBlank(*pAfter)) {
            return quote;
        }
        ++pAfter;
    }
    pField->pNext = cutSeparator(rules, pAfter);

    char *pDst = pQuote + 1;
    for (char *pSrc = pQuote + 1; pSrc < pClose; ++pSrc) {
        if (*pSrc == '\\') {
            ++pSrc;
        }
        *pDst++ = *pSrc;
    }
    pField->pText = finishField(rules, pQuote + 1, pDst);
    return 0;
}

int readField(const SplitRules &rules, char *pStart, Field *pField) {
    char *pFirst = pev::skipBlanks(pStart);
    if (*pFirst == '"' || *pFirst == '\'') {
        return readQuotedField(rules, pFirst, pField);
    }
    char *pEnd = pStart;
    while (roleOf(rules, *pEnd) == kPlain) {
        ++pEnd;
    }
    pField->pNext = cutSeparator(rules, pEnd);
    pField->pText = finishField(rules, pStart, pEnd);
    return 0;
}

bool _SStr_GetMFStringFeild(const SplitRules &rules, char *pStart, Field *pField) {
    const int quote = readField(rules, pStart, pField);
    if (unlikely(quote != 0)) {
        SLOG_ERROR(PEV_MFS_FORMAT_ERROR, quote, pStart);
        return false;
    }
    return true;
}

bool _SStr_GetMFStringFeildThroughEnd(const SplitRules &rules, char *pStart, Field *pField) {
    const int quote = readField(rules, pStart, pField);
    if (unlikely(quote != 0)) {
        SLOG_ERROR(PEV_MFS_FORMAT_ERROR, quote, pStart);
        return false;
    }
    return true;
}

int32_t splitFields(char *fields[], int32_t maxCount, char **pCursor, const char *pDelims, const char *pEndChars,
        bool trim) {
    if (!pCursor || !*pCursor) {
        return 0;
    }
    if (**pCursor == '\0') {
        // An empty rest is an ended record: a caller looping until the cursor is NULL must stop.
        *pCursor = nullptr;
        return 0;
    }
    if (maxCount <= 0) {
        return 0;
    }
    SplitRules rules;
    initSplitRules(&rules, pDelims, pEndChars, trim);
    auto readOne = pEndChars ? _SStr_GetMFStringFeildThroughEnd : _SStr_GetMFStringFeild;

    int32_t count = 0;
    char *p = *pCursor;
    while (p && count < maxCount) {
        Field field;
        if (!readOne(rules, p, &field)) {
            break;
        }
        fields[count] = field.pText;
        if (!rules.blankMode || *field.pText != '\0') {
            ++count;
        }
        p = field.pNext;
    }
    *pCursor = p;
    return (count == 1 && *fields[0] == '\0') ? 0 : count;
}

}  // namespace

extern "C" {

int32_t SStr_ParseMFStringToArray(char *fields[], int32_t maxCount, char *pText, const char *pDelims) {
    return splitFields(fields, maxCount, &pText, pDelims, nullptr, true);
}

int32_t SStr_ParseMFStringToArray2(char *fields[], int32_t maxCount, char **pCursor, const char *pDelims,
        int32_t reserveSpace) {
    return splitFields(fields, maxCount, pCursor, pDelims, nullptr, !reserveSpace);
}

int32_t SStr_ParseMFStringToArrayThroughEnd(char *fields[], int32_t maxCount, char *pText, const char *pDelims,
        const char *pEndChars) {
    return splitFields(fields, maxCount, &pText, pDelims, pEndChars ? pEndChars : "", true);
}

int32_t SStr_ParseMFStringToArrayThroughEnd2(char *fields[], int32_t maxCount, char **pCursor, const char *pDelims,
        const char *pEndChars, int32_t reserveSpace) {
    return splitFields(fields, maxCount, pCursor, pDelims, pEndChars ? pEndChars : "", !reserveSpace);
}

}  // extern "C"
