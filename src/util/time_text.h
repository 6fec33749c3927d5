#ifndef PEV_UTIL_TIME_TEXT_H
#define PEV_UTIL_TIME_TEXT_H

#include <stdint.h>
#include <time.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* strftime into pBuf, which must hold 32 bytes; an output that does not fit leaves pBuf empty. */
PEV_API char *STime_FormatTime(char *pBuf, const struct tm *pTm, const char *pFmt);

/* strptime of the text into *pTm; returns pTm whether or not the text matched. */
PEV_API struct tm *STime_ParseTime(struct tm *pTm, const char *pText, const char *pFmt);

/*
 * 1 when the C library parses the blank-trimmed text with the format. The compact formats
 * "%Y%m%d", "%y%m%d", "%H%M%S" and "%Y%m%d%H%M%S" also require their exact length. The day is
 * checked by the C library's ranges only (30 February passes).
 */
PEV_API int32_t STime_IsValidDate(const char *pText, const char *pFmt);

/* 1 when yyyymmdd is a real calendar date of the years 1901 to 2200. */
PEV_API int32_t STime_IsValidIntDate(int32_t yyyymmdd);

/* Size of the platform's struct timeval, for callers that exchange time values with the library. */
PEV_API int32_t __STime_GetTimevalStructSize(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_TIME_TEXT_H */
