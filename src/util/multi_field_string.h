#ifndef PEV_UTIL_MULTI_FIELD_STRING_H
#define PEV_UTIL_MULTI_FIELD_STRING_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Splitters of multi-field text (address lists, CPU lists, string arrays, versions).
 *
 * The text is cut in place: delimiters and closing quotes become NULs, escape backslashes inside
 * quotes are removed, and fields[] receives pointers into the text. NULL or empty delims means ",";
 * a blank (space or tab) among the delimiters makes runs of blanks one separator. A field opened by
 * a double or single quote may hold delimiters; a backslash inside quotes takes the next character
 * literally. endChars (NULL or empty for none) end the whole record.
 *
 * Each returns the number of fields stored (0..maxCount, never negative); a single empty field
 * counts as none. The cursor forms continue at *pCursor and leave there the next unread field, or
 * NULL once the text or record has ended; with reserveSpace non-zero they keep the fields' blanks.
 * An unclosed quote, or a closing quote followed by anything but blanks and a delimiter, is logged
 * and stops the split before that field (a cursor then points at the failing field).
 */
PEV_API int32_t SStr_ParseMFStringToArray(char *fields[], int32_t maxCount, char *pText, const char *pDelims);
PEV_API int32_t SStr_ParseMFStringToArray2(char *fields[], int32_t maxCount, char **pCursor, const char *pDelims,
        int32_t reserveSpace);
PEV_API int32_t SStr_ParseMFStringToArrayThroughEnd(char *fields[], int32_t maxCount, char *pText,
        const char *pDelims, const char *pEndChars);
PEV_API int32_t SStr_ParseMFStringToArrayThroughEnd2(char *fields[], int32_t maxCount, char **pCursor,
        const char *pDelims, const char *pEndChars, int32_t reserveSpace);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_MULTI_FIELD_STRING_H */
