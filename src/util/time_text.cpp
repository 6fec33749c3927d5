/*
 * Formats and parses times through strftime and strptime, and checks dates given as text or as a
 * yyyymmdd integer. The text check trims into a local buffer, looks its format up in a table of
 * compact formats, spreads the digits out if it finds one, and lets strptime decide. The integer
 * check does its own arithmetic with the month tables.
 */
#include "util/time_text.h"

#include <sys/time.h>

#include <cstring>

#include "util/char_class.hpp"

namespace {

// Entry 0 is filler, so that months 1 to 12 index the table directly.
constexpr int32_t normalDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int32_t leapYearDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr size_t kFormatTimeSize = 32;

// A compact format has no separators, so strptime could let one field eat the digits of the next;
// the text is given separators at fixed places and parsed with the separated format instead.
struct CompactFormat {
    const char *pFmt;
    int32_t len;
    const char *pLayout;        // '#' takes the next character of the text
    const char *pSeparatedFmt;
};

// The '#' marks in each layout must add up to len, or the copy would run past the text or leave
// digits behind.
constexpr CompactFormat kCompactFormats[] = {
    {"%Y%m%d", 8, "####-##-##", "%Y-%m-%d"},
    {"%y%m%d", 6, "##-##-##", "%y-%m-%d"},
    {"%H%M%S", 6, "##:##:##", "%H:%M:%S"},
    {"%Y%m%d%H%M%S", 14, "####-##-## ##:##:##", "%Y-%m-%d %H:%M:%S"},
};

bool isLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

extern "C" {

char *STime_FormatTime(char *pBuf, const struct tm *pTm, const char *pFmt) {
    // After a 0 from strftime the buffer's contents are undefined, hence the explicit terminator.
    if (strftime(pBuf, kFormatTimeSize, pFmt, pTm) == 0) {
        pBuf[0] = '\0';
    }
    return pBuf;
}

struct tm *STime_ParseTime(struct tm *pTm, const char *pText, const char *pFmt) {
    strptime(pText, pFmt, pTm);
    return pTm;
}

int32_t STime_IsValidDate(const char *pText, const char *pFmt) {
    char work[64];
    if (!pFmt || pev::copyTrimmed(pText, work) == 0) {
        return 0;
    }
    const char *pParseFmt = pFmt;
    const char *pParseText = work;
    char separated[sizeof(work)];
    for (const CompactFormat &compact : kCompactFormats) {
        if (strcmp(pFmt, compact.pFmt) != 0) {
            continue;
        }
        if (static_cast<int32_t>(strlen(work)) != compact.len) {
            return 0;
        }
        // With "%Y%m%d", "20240131" becomes "2024-01-31".
        const char *pFrom = work;
        char *pTo = separated;
        for (const char *pLayout = compact.pLayout; *pLayout; ++pLayout) {
            *pTo++ = (*pLayout == '#') ? *pFrom++ : *pLayout;
        }
        *pTo = '\0';
        pParseFmt = compact.pSeparatedFmt;
        pParseText = separated;
        break;
    }
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    return strptime(pParseText, pParseFmt, &tm) != nullptr;
}

int32_t STime_IsValidIntDate(int32_t yyyymmdd) {
    const int32_t year = yyyymmdd / 10000;
    const int32_t month = yyyymmdd % 10000 / 100;
    const int32_t day = yyyymmdd % 100;
    if (year < 1901 || year > 2200 || month < 1 || month > 12 || day < 1) {
        return 0;
    }
    // 20240229 passes (29 <= 29), while 20230229 fails (29 > 28).
    return day <= (isLeapYear(year) ? leapYearDays : normalDays)[month];
}

int32_t __STime_GetTimevalStructSize(void) {
    return static_cast<int32_t>(sizeof(struct timeval));
}

}  // extern "C"
