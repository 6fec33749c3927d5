/*
 * Loads whole files into memory and cuts text into lines or configuration items, from a text
 * buffer or from an open file. The cutting is done in place: delimiters become NULs, the cursor
 * moves on, and the returned pieces point into the caller's buffer and live no longer than it
 * does. The open-file readers apply the same cutting to one fgets chunk at a time. The environment
 * loader joins both halves: it loads a file, runs the callable reader over it for the assignments,
 * and frees the text. Progress is kept in the caller's cursor, FILE pointer and buffer.
 */
#include "util/nuv_file_loader.h"
#include "util/nuv_file_loader_internal.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/nuv_macro.h"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace {

constexpr int32_t kCallScratchSize = 8192;

// Uses malloc because callers of the public loader release the text with free.
char *mallocText(size_t bytes, void *) {
    return static_cast<char *>(malloc(bytes));
}

const char *notNull(const void *p) {
    return p ? "NOT-NULL" : "IS-NULL";
}

const char *orDefault(const char *pDelims, const char *pDefault) {
    // An empty set is replaced too: strpbrk would find nothing with it and the whole text would
    // come back as one piece.
    return (pDelims && *pDelims) ? pDelims : pDefault;
}

// Cuts one piece at the first delimiter of the set and reports that delimiter ('\0' at the end).
char *cutOnce(char **ppCursor, const char *pDelims, char *pDelim) {
    char *pPiece = *ppCursor;
    *pDelim = '\0';
    if (!pPiece) {
        return nullptr;
    }
    char *pAt = *pPiece ? strpbrk(pPiece, pDelims) : nullptr;
    // The last piece sets the cursor to null, and the next call then returns null. A text ending
    // in a delimiter yields one more, empty piece: "a\n" gives "a", then "".
    if (!pAt) {
        *ppCursor = nullptr;
        return pPiece;
    }
    *pDelim = *pAt;
    *pAt++ = '\0';
    // Only "\r\n" is swallowed as a pair; "\n\r" leaves an empty piece between the two.
    if (*pDelim == '\r' && *pAt == '\n') {
        ++pAt;
    }
    *ppCursor = pAt;
    return pPiece;
}

// Cuts one piece; after a '#' (when comments apply) the rest of the line is cut away too.
char *cutPiece(char **ppCursor, const char *pDelims, bool isCommentAware) {
    char delim;
    char *pPiece = cutOnce(ppCursor, pDelims, &delim);
    if (isCommentAware) {
        char skippedDelim = delim;
        // With the default set, "a=1 # x # y\nb=2" returns "a=1 "; the loop then drops " x " and "
        // y" and leaves the cursor at "b=2". A further '#' inside the comment does not end it, but
        // any other delimiter of the set does.
        while (skippedDelim == '#' && *ppCursor) {
            cutOnce(ppCursor, pDelims, &skippedDelim);
        }
    }
    return pPiece;
}

char *trimInPlace(char *pPiece) {
    // The result may start past the piece's first byte, so it must not be passed to free. Blanks
    // alone become an empty string, which the readers skip.
    pPiece = pev::skipBlanks(pPiece);
    *pev::trimmedEnd(pPiece, pPiece + strlen(pPiece)) = '\0';
    return pPiece;
}

// Expands a "!CALL <text>" item for its assignments; false for any other item.
bool runCallLine(const char *pItem) {
    char *pRest = nullptr;
    if (!SStr_IsIgnoreCaseStartWith2(pItem, "!CALL", " \t", -1, &pRest)) {
        return false;
    }
    // The expanded text is thrown away; only the assignments made on the way matter. Expansion
    // stops once 8191 characters are written, so assignments after that point are not run. The
    // size passed is one less than the array because the expander adds its NUL beyond it.
    char scratch[kCallScratchSize];
    SStr_ReplaceAllVar(scratch, kCallScratchSize - 1, pev::skipBlanks(pRest));
    return true;
}

enum ItemKind : uint8_t {
    kConfigItem,    // '#' comments when '#' is in the set
    kCallableItem,  // the same, "!CALL" lines expanded instead of returned
    kLine,          // no comments
};

char *nextItem(char **ppCursor, const char *pDelims, ItemKind kind, int32_t *pLineCount) {
    if (!ppCursor) {
        return nullptr;
    }
    const char *pSet = orDefault(pDelims, kind == kLine ? SFILE_LINE_DELIMS : SFILE_COMMENT_DELIMS);
    // When the caller's set lacks '#', that character is ordinary text and stays in the item.
    const bool isCommentAware = kind != kLine && strchr(pSet, '#');
    while (char *pPiece = cutPiece(ppCursor, pSet, isCommentAware)) {
        // Counting comes before the tests below, so blank pieces, comment lines and "!CALL" lines
        // are included.
        if (pLineCount) {
            ++*pLineCount;
        }
        pPiece = trimInPlace(pPiece);
        // The order of the tests matters: runCallLine has side effects and must run only for a
        // non-empty item of the callable kind. A true result means the line was consumed, and the
        // loop goes on to the next piece.
        if (*pPiece && !(kind == kCallableItem && runCallLine(pPiece))) {
            return pPiece;
        }
    }
    return nullptr;
}

// Overwrites a leading UTF-8 or UTF-16LE byte-order mark of len bytes of text with blanks.
void blankByteOrderMark(char *pText, size_t len) {
    // Compared as unsigned bytes, since a signed char holding 0xEF would be negative and never
    // match.
    const auto *p = reinterpret_cast<const unsigned char *>(pText);
    if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        // Blanking instead of shifting keeps the text's length and offsets as read.
        memset(pText, ' ', 3);
    } else if (len >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        memset(pText, ' ', 2);
    }
}

// Opens a file for binary reading and measures it. NULL when there is nothing to read: *pResult
// then holds the loader's result, minus the error number of the open (logged) or 0 for an empty file.
FILE *openForLoad(const char *pFilePath, int64_t *pSize, int32_t *pResult) {
    FILE *pFile = fopen(pFilePath, "rb");
    if (!pFile) {
        // Saved first, because logging may change errno.
        const int32_t err = errno;
        SLOG_ERROR("open file failure! pFilePath[%s], error[%d]", pFilePath, err);
        *pResult = pev::fail(err);
        return nullptr;
    }
    *pSize = -1;
    if (fseek(pFile, 0, SEEK_END) == 0) {
        *pSize = static_cast<int64_t>(ftell(pFile));
        rewind(pFile);
    }
    // Also taken when seeking or telling fails and the size is -1: the caller gets the same result
    // 0 as for an empty file.
    if (*pSize < 1) {
        SLOG_DEBUG("the file size is 0! pFilePath[%s]", pFilePath);
        fclose(pFile);
        *pResult = 0;
        return nullptr;
    }
    // The position is back at the start, and closing the file is now the caller's task.
    return pFile;
}

// Reads the next line piece into buf; at the end of the file closes it and gives NULL.
char *readLine(FILE **ppFile, char *pBuf) {
    if (!ppFile || !*ppFile || !pBuf) {
        return nullptr;
    }
    // fgets keeps the newline and stores at most 1023 characters, so a missing '\n' means that the
    // line continues or the file ends there.
    if (!fgets(pBuf, SFILE_LINE_BUFFER_SIZE, *ppFile)) {
        // Closing also nulls the caller's pointer, so another call after the end returns null
        // instead of reading a closed file.
        SFile_CloseFile(ppFile);
        return nullptr;
    }
    return pBuf;
}

// A comment that runs past the line buffer would otherwise come back as the next item.
void skipRestOfLine(FILE *pFile) {
    // An int, not a char, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = getc(pFile)) != EOF && c != '\n') {
    }
}

}  // namespace

extern "C" {

int32_t SFile_LoadFileToBuffer(char **ppBuf, const char *pFilePath) {
    return pev::file::SFile_LoadFileToBuffer(ppBuf, pFilePath, mallocText, nullptr);
}

int32_t SFile_LoadFileToStaticBuffer(char *pBuf, int32_t bufSize, const char *pFilePath) {
    if (!pBuf || !pFilePath) {
        SLOG_ERROR("Invalid params! pBuf[%s], pFilePath[%s]", notNull(pBuf), notNull(pFilePath));
        return pev::fail(EINVAL);
    }
    if (bufSize < 1) {
        SLOG_ERROR("Invalid params! bufSize[%d]", bufSize);
        return pev::fail(EINVAL);
    }
    int64_t size = 0;
    int32_t result = 0;
    FILE *pFile = openForLoad(pFilePath, &size, &result);
    if (!pFile) {
        // An empty file leaves an empty string in the buffer; a failed open leaves the buffer
        // untouched.
        if (result == 0) {
            pBuf[0] = '\0';
        }
        return result;
    }
    if (size >= bufSize) {
        SLOG_DEBUG("the static buffer size is less then file size, only beginning data will be loaded! "
                "filePath[%s], fileSize[%d], bufSize[%d]", pFilePath,
                static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size), bufSize);
    }
    // Reads up to bufSize bytes although the last one is given up for the NUL, so a return value
    // equal to bufSize tells the caller that text was cut. With bufSize 8, a 7-byte file returns 7
    // and is complete, while a 10-byte file returns 8 and keeps 7 characters.
    const size_t n = fread(pBuf, 1, static_cast<size_t>(bufSize), pFile);
    fclose(pFile);
    const size_t textLen = n < static_cast<size_t>(bufSize) ? n : static_cast<size_t>(bufSize) - 1;
    pBuf[textLen] = '\0';
    blankByteOrderMark(pBuf, textLen);
    return static_cast<int32_t>(n);
}

int32_t SFile_LoadEnvironFromFile(const char *pFilePath) {
    if (!pFilePath || pev::isOnlyBlanks(pFilePath)) {
        SLOG_ERROR("参数错误, 配置文件路径为空! pFilePath[%s]", pFilePath ? pFilePath : "NULL");
        return pev::fail(EINVAL);
    }
    char *pText = nullptr;
    const int32_t ret = SFile_LoadFileToBuffer(&pText, pFilePath);
    if (ret < 0) {
        SLOG_ERROR("加载数据文件失败! pFilePath[%s]", pFilePath);
        return ret;
    }
    if (ret == 0) {
        SLOG_DEBUG("数据文件长度为0! pFilePath[%s]", pFilePath);
        return 0;
    }
    int32_t lineCount = 0;
    // A separate cursor, because the reader moves it and ends with null, while free needs the
    // original pointer.
    char *pCursor = pText;
    // The body is empty on purpose: the assignments happen inside the reader, and items that are
    // not "!CALL" lines are dropped.
    while (SFile_NextBufferedCallableItem3(&pCursor, nullptr, &lineCount)) {
    }
    free(pText);
    return lineCount;
}

char *SFile_StrsepCommentTerm(char **ppCursor) {
    return SFile_StrsepCommentTerm2(ppCursor, nullptr);
}

char *SFile_StrsepCommentTerm2(char **ppCursor, const char *pDelims) {
    if (!ppCursor) {
        return nullptr;
    }
    const char *pSet = orDefault(pDelims, SFILE_COMMENT_DELIMS);
    // Unlike the item readers, this returns the piece untrimmed and possibly empty, so only null
    // marks the end.
    return cutPiece(ppCursor, pSet, strchr(pSet, '#') != nullptr);
}

char *SFile_StrsepLineTerm(char **ppCursor) {
    return SFile_StrsepLineTerm2(ppCursor, nullptr);
}

char *SFile_StrsepLineTerm2(char **ppCursor, const char *pDelims) {
    return ppCursor ? cutPiece(ppCursor, orDefault(pDelims, SFILE_LINE_DELIMS), false) : nullptr;
}

// The three forms of each item reader: default set, caller's set, caller's set and a counter.
#define SFILE_DEFINE_ITEM_READERS(name, kind)                                                       \
    char *name(char **ppCursor) {                                                                   \
        return nextItem(ppCursor, nullptr, kind, nullptr);                                          \
    }                                                                                               \
    char *name##2(char **ppCursor, const char *pDelims) {                                           \
        return nextItem(ppCursor, pDelims, kind, nullptr);                                          \
    }                                                                                               \
    char *name##3(char **ppCursor, const char *pDelims, int32_t *pLineCount) {                      \
        return nextItem(ppCursor, pDelims, kind, pLineCount);                                       \
    }

SFILE_DEFINE_ITEM_READERS(SFile_NextBufferedConfigItem, kConfigItem)
SFILE_DEFINE_ITEM_READERS(SFile_NextBufferedCallableItem, kCallableItem)
SFILE_DEFINE_ITEM_READERS(SFile_NextBufferedLine, kLine)

#undef SFILE_DEFINE_ITEM_READERS

int32_t SFile_OpenFile(FILE **ppFile, const char *pFilePath) {
    if (!ppFile || !pFilePath) {
        SLOG_ERROR("Invalid params! ppFile[%s], pFilePath[%s]", notNull(ppFile), notNull(pFilePath));
        return 0;
    }
    // Closes whatever the pointer still holds, so it must be null or a valid open file on entry.
    // "r+" below needs an existing file that may also be written.
    SFile_CloseFile(ppFile);
    *ppFile = fopen(pFilePath, "r+");
    if (!*ppFile) {
        SLOG_ERROR("open file failure! pFilePath[%s], error[%d]", pFilePath, errno);
        return 0;
    }
    return 1;
}

void SFile_CloseFile(FILE **ppFile) {
    if (ppFile && *ppFile) {
        // Clearing the pointer afterwards makes a second close do nothing.
        fclose(*ppFile);
        *ppFile = nullptr;
    }
}

void SFile_RewindFile(FILE **ppFile) {
    if (ppFile && *ppFile) {
        rewind(*ppFile);
    }
}

int32_t SFile_IsFileOpen(FILE **ppFile) {
    return ppFile && *ppFile;
}

char *SFile_NextFileConfigItem(FILE **ppFile, char *pBuf) {
    while (readLine(ppFile, pBuf)) {
        const char *pFirstDelim = strpbrk(pBuf, SFILE_COMMENT_DELIMS);
        // Must run before the cutting below, which overwrites delimiters with NULs. A '#' with no
        // newline after it means the comment reaches past the buffer, or that this is the file's
        // last line, where the skip meets EOF at once.
        if (pFirstDelim && *pFirstDelim == '#' && !strchr(pFirstDelim, '\n')) {
            skipRestOfLine(*ppFile);
        }
        char *pCursor = pBuf;
        // The cursor starts non-null, so the cut always returns a piece and the trim gets a valid
        // string. The item lies in pBuf and is lost at the next read into it.
        char *pItem = trimInPlace(SFile_StrsepCommentTerm(&pCursor));
        if (*pItem) {
            return pItem;
        }
    }
    return nullptr;
}

char *SFile_NextFileLine(FILE **ppFile, char *pBuf) {
    while (readLine(ppFile, pBuf)) {
        char *pCursor = pBuf;
        // With no comment handling, a line longer than the buffer simply continues as the next
        // item.
        char *pItem = trimInPlace(SFile_StrsepLineTerm(&pCursor));
        if (*pItem) {
            return pItem;
        }
    }
    return nullptr;
}

}  // extern "C"

namespace pev::file {

// Stores into *ppBuf only on success or for an empty file; on errors the caller's pointer keeps
// its old value.
int32_t SFile_LoadFileToBuffer(char **ppBuf, const char *pFilePath, AllocTextFn allocate, void *pCtx) {
    if (!ppBuf || !pFilePath) {
        SLOG_ERROR("Invalid params! ppBuf[%s], pFilePath[%s]", notNull(ppBuf), notNull(pFilePath));
        return pev::fail(EINVAL);
    }
    int64_t size = 0;
    int32_t result = 0;
    FILE *pFile = openForLoad(pFilePath, &size, &result);
    if (!pFile) {
        if (result == 0) {
            *ppBuf = nullptr;
        }
        return result;
    }
    // The byte count is returned as a 32-bit number.
    if (size >= INT32_MAX) {
        SLOG_ERROR("file too large! pFilePath[%s], size[%lld]", pFilePath, static_cast<long long>(size));
        fclose(pFile);
        return pev::fail(EFBIG);
    }
    // The extra byte is for the NUL. The size check above also keeps size + 1 within 32 bits for
    // the log line.
    char *pBuf = allocate(static_cast<size_t>(size) + 1, pCtx);
    if (!pBuf) {
        SLOG_ERROR("malloc failure! size[%d], error[%d]", static_cast<int32_t>(size + 1), errno);
        fclose(pFile);
        return pev::fail(ENOMEM);
    }
    const size_t n = fread(pBuf, 1, static_cast<size_t>(size), pFile);
    fclose(pFile);
    // Terminated at the count really read, which can be below the measured size if the file shrank
    // in between.
    pBuf[n] = '\0';
    blankByteOrderMark(pBuf, n);
    *ppBuf = pBuf;
    // Blanked byte-order mark bytes are still part of this count.
    return static_cast<int32_t>(n);
}

}  // namespace pev::file
