#ifndef PEV_UTIL_NUV_FILE_LOADER_H
#define PEV_UTIL_NUV_FILE_LOADER_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room of the line buffer the open-file readers fill (lines of at most 1023 characters). */
#define SFILE_LINE_BUFFER_SIZE      1024
/* Delimiters: the comment set ('#' starts a comment to the line end) and the line set. */
#define SFILE_COMMENT_DELIMS        "#\r\n"
#define SFILE_LINE_DELIMS           "\r\n"

/*
 * Whole files. A UTF-8 or UTF-16LE byte-order mark is overwritten with blanks. The heap form
 * returns the bytes read into a new NUL-terminated buffer (release with free; NULL for an empty
 * file, result 0), -22 for NULL arguments, -12 without memory, -27 for a file beyond 2 GiB, or
 * minus the error number of the open. The static form fills the caller's buffer: a file of
 * bufSize bytes or more keeps bufSize - 1 of them and returns bufSize.
 */
PEV_API int32_t SFile_LoadFileToBuffer(char **ppBuf, const char *pFilePath);
PEV_API int32_t SFile_LoadFileToStaticBuffer(char *pBuf, int32_t bufSize, const char *pFilePath);
/* Expands the "!CALL" lines of a file for their assignments; returns the number of lines read. */
PEV_API int32_t SFile_LoadEnvironFromFile(const char *pFilePath);

/*
 * Cuts the next piece off a text buffer in place (the delimiter becomes a NUL; "\r\n" counts as
 * one) and advances the cursor, which becomes NULL at the end. With '#' in the comment forms'
 * set the rest of the line is skipped. NULL or empty delims mean the default set.
 */
PEV_API char *SFile_StrsepCommentTerm(char **ppCursor);
PEV_API char *SFile_StrsepCommentTerm2(char **ppCursor, const char *pDelims);
PEV_API char *SFile_StrsepLineTerm(char **ppCursor);
PEV_API char *SFile_StrsepLineTerm2(char **ppCursor, const char *pDelims);

/*
 * The next non-empty, blank-trimmed item of a text buffer, or NULL at its end. The callable
 * forms expand "!CALL <text>" lines (macro assignments) instead of returning them. The forms
 * ending in 3 add every piece cut, empty and comment lines included, to *pLineCount.
 */
PEV_API char *SFile_NextBufferedConfigItem(char **ppCursor);
PEV_API char *SFile_NextBufferedConfigItem2(char **ppCursor, const char *pDelims);
PEV_API char *SFile_NextBufferedConfigItem3(char **ppCursor, const char *pDelims, int32_t *pLineCount);
PEV_API char *SFile_NextBufferedCallableItem(char **ppCursor);
PEV_API char *SFile_NextBufferedCallableItem2(char **ppCursor, const char *pDelims);
PEV_API char *SFile_NextBufferedCallableItem3(char **ppCursor, const char *pDelims, int32_t *pLineCount);
PEV_API char *SFile_NextBufferedLine(char **ppCursor);
PEV_API char *SFile_NextBufferedLine2(char **ppCursor, const char *pDelims);
PEV_API char *SFile_NextBufferedLine3(char **ppCursor, const char *pDelims, int32_t *pLineCount);

/* Open files, held in the caller's FILE pointer. SFile_OpenFile opens with "r+": 1, or 0 (logged). */
PEV_API int32_t SFile_OpenFile(FILE **ppFile, const char *pFilePath);
PEV_API void SFile_CloseFile(FILE **ppFile);
PEV_API void SFile_RewindFile(FILE **ppFile);
PEV_API int32_t SFile_IsFileOpen(FILE **ppFile);
/*
 * The next non-empty, trimmed item (without its comment; the Line form keeps '#') read through
 * buf of SFILE_LINE_BUFFER_SIZE bytes; a longer line arrives in pieces of 1023 characters. At the
 * end of the file, the file is closed and NULL returned.
 */
PEV_API char *SFile_NextFileConfigItem(FILE **ppFile, char *pBuf);
PEV_API char *SFile_NextFileLine(FILE **ppFile, char *pBuf);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_FILE_LOADER_H */
