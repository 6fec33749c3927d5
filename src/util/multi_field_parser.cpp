// Multi-field parser: records of delimited fields, one a line, with included files and typed getters.
#include "util/multi_field_parser.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/multi_field_string.h"
#include "util/nuv_app_info.h"
#include "util/nuv_default_macro_map.h"
#include "util/nuv_errno.h"
#include "util/nuv_file_loader.h"
#include "util/result.hpp"
#include "util/string_convert.h"
#include "util/string_helpers.h"

namespace {

using pev::fail;

// The unit parser's failure value; a stored -2147483648 therefore cannot be read.
constexpr int64_t kUnittedFailure = std::numeric_limits<int32_t>::min();

// Settles three things in loadFile: whether a missing file is an error, whether the parser is
// emptied first, and whether the text is owned by buffer or by a slot of extBuffers.
enum class LoadKind : uint8_t {
    kMain,      // replaces what the parser holds
    kInclude,   // "!INCLUDE": must exist
    kExterns,   // "!EXTERNS": may be missing
};

// Declared ahead because loadFile and parseText call each other for nested directives. The
// recursion ends because extBufCount only grows while a text is parsed: a file that includes
// itself uses up the 16 slots and fails with ERANGE.
int32_t loadFile(SMfp *pParser, const char *pFilePath, LoadKind kind);

int32_t refuseNullParser() {
    SLOG_ERROR("参数错误, 解析器指针为空! pMffParser: [%s]", "IS-NULL");
    return fail(EINVAL);
}

// The frame of the setters: a NULL parser is refused, set(parser) does the rest.
template <typename Set>
int32_t setOn(SMfp *pParser, Set set) {
    if (unlikely(!pParser)) {
        return refuseNullParser();
    }
    set(*pParser);
    return 0;
}

// snprintf cuts a longer set to fit and terminates it: 7 characters remain in fieldDelimiters, 11
// in lineDelimiters. NULL and "" both give the default, so after a setter the array is not empty.
void copyDelimiters(char *pDst, size_t size, const char *pDelims, const char *pDefault) {
    snprintf(pDst, size, "%s", (pDelims && *pDelims) ? pDelims : pDefault);
}

// Fills only what is still unset, so settings made before the load survive. It runs before
// growRecords, which counts lines with the delimiters chosen here.
void applyDefaults(SMfp *pParser) {
    if (!pParser->fieldDelimiters[0]) {
        SMfp_SetFieldDelimiter(pParser, nullptr);
    }
    if (!pParser->lineDelimiters[0]) {
        SMfp_SetLineDelimiter(pParser, nullptr);
    }
    if (!pParser->macroMap || pParser->macroCount <= 0) {
        SMfp_SetMacroMap(pParser, nullptr, 0);
    }
}

int32_t failAlloc(int64_t bufSize) {
    const int32_t err = errno ? errno : ENOMEM;
    SLOG_ERROR("malloc memory failure! bufSize[%d], error[%d - %s]",
            static_cast<int32_t>(bufSize > INT32_MAX ? INT32_MAX : bufSize), err, NuvErrno_Strerror(err));
    return fail(EFAULT);
}

// Room for the records a text can hold: each line delimiter can end at most one record.
int32_t growRecords(SMfp *pParser, const char *pText, bool isMain) {
    // The added row is for text after the last delimiter: "a|b\nc|d" has one line delimiter and
    // gets two rows. The sums are 64-bit so that the test against INT32_MAX sees the true
    // capacity.
    const int64_t lines = static_cast<int64_t>(SStr_TotalChars(pText, pParser->lineDelimiters)) + 1;
    // A main load starts from nothing, its callers having released the old array; an included text
    // adds to it, so 5 rows and a text with 3 delimiters make 9.
    const int64_t oldCapacity = isMain ? 0 : pParser->recordCapacity;
    const int64_t capacity = oldCapacity + lines;
    const int64_t bufSize = capacity * static_cast<int64_t>(sizeof(SMfpRecord));
    errno = 0;
    if (capacity > INT32_MAX) {
        return failAlloc(bufSize);
    }
    auto *pRecords = static_cast<SMfpRecord *>(isMain ? calloc(static_cast<size_t>(capacity), sizeof(SMfpRecord))
            : realloc(pParser->records, static_cast<size_t>(bufSize)));
    if (!pRecords) {
        return failAlloc(bufSize);
    }
    if (!isMain) {
        memset(pRecords + oldCapacity, 0, static_cast<size_t>(lines) * sizeof(SMfpRecord));
    }
    // Set only on success: when realloc fails the old array stays valid and in the parser, where
    // finishLoad's release frees it.
    pParser->records = pRecords;
    pParser->recordCapacity = static_cast<int32_t>(capacity);
    return 0;
}

// The path of a directive item, or NULL for an ordinary record.
char *directivePath(char *pItem, LoadKind *pKind) {
    char *pRest = nullptr;
    if (SStr_IsIgnoreCaseStartWith2(pItem, "!INCLUDE", " \t", -1, &pRest)) {
        *pKind = LoadKind::kInclude;
    } else if (SStr_IsIgnoreCaseStartWith2(pItem, "!EXTERNS", " \t", -1, &pRest)) {
        *pKind = LoadKind::kExterns;
    } else {
        return nullptr;
    }
    return pev::skipBlanks(pRest);
}

// Parses a text the parser already owns. Included files are loaded where their directive stands;
// their failures end the parse at once, and only the outermost load releases the parser, so no
// level goes on with a cursor into a freed text.
int32_t parseText(SMfp *pParser, char *pText, bool isMain) {
    if (isMain) {
        applyDefaults(pParser);
        // Only the main text resets the count; records of an included text go on from the current
        // one.
        pParser->recordCount = 0;
    } else if (pParser->extBufCount < 1 || pParser->extBufCount > SMFP_MAX_EXT_BUFFER_COUNT) {
        SLOG_ERROR("Conflicted! extBufCount[%d]", pParser->extBufCount);
        return fail(EFAULT);
    }
    int32_t ret = growRecords(pParser, pText, isMain);
    if (ret < 0) {
        return ret;
    }
    char *pCursor = pText;
    while (char *pItem = SFile_NextBufferedConfigItem2(&pCursor, pParser->lineDelimiters)) {
        if (pParser->recordCount >= pParser->recordCapacity) {
            return 0;
        }
        LoadKind kind = LoadKind::kMain;
        // A directive takes no row itself. With lines A, !INCLUDE f, D and f holding B and C, the
        // nested call stores B and C as records 1 and 2, and D becomes 3.
        if (char *pPath = directivePath(pItem, &kind)) {
            if ((ret = loadFile(pParser, pPath, kind)) < 0) {
                return ret;
            }
            continue;
        }
        // Looked up after the directive: an included file may have moved the array.
        SMfpRecord *pRecord = &pParser->records[pParser->recordCount];
        char *pSplit = pItem;
        const int32_t count = SStr_ParseMFStringToArray2(pRecord->fields, SMFP_MAX_FIELD_COUNT, &pSplit,
                pParser->fieldDelimiters, pParser->reserveSpaceAble);
        // A line that yields no field does not advance recordCount, so the next line reuses its
        // row. Every counted record thus has at least one field, which SMfp_Print relies on, and
        // recordIndex equals its place in the array.
        if (count > 0) {
            pRecord->recordIndex = pParser->recordCount++;
            pRecord->fieldCount = count;
        }
    }
    return 0;
}

bool isBlankText(const char *pText) {
    return !pText || pev::isOnlyBlanks(pText);
}

// Expands the path, finds the file, reads it whole and hands the text to the parser, which owns it
// from then on; only then is it parsed, so a failure in parseText leaves nothing to free here.
// Returns 0 or a negative error and leaves clearing up to finishLoad.
int32_t loadFile(SMfp *pParser, const char *pFilePath, LoadKind kind) {
    if (isBlankText(pFilePath)) {
        SLOG_ERROR("参数错误, 配置文件路径为空! pFilePath[%s]", pFilePath ? pFilePath : "NULL");
        return fail(EINVAL);
    }
    char expanded[SENV_MAX_PATH_SIZE];
    // Main and directive paths are expanded whatever stringVarAble says. Later steps use expanded
    // and found, not pFilePath, which may point into a text that the release below frees.
    SStr_ReplaceAllVar(expanded, SENV_MAX_PATH_SIZE - 1, pFilePath);
    char found[SENV_MAX_PATH_SIZE];
    if (!SEnv_GetCfgFilePath(found, expanded)) {
        if (kind == LoadKind::kExterns) {
            return 0;
        }
        SLOG_ERROR("待加载的文件不存在! pFilePath[%s]", expanded);
        return fail(ENOENT);
    }
    // The limit counts all included files of a load, not the nesting depth. It is tested before
    // reading, so there is no text to free on this path.
    if (kind != LoadKind::kMain && pParser->extBufCount >= SMFP_MAX_EXT_BUFFER_COUNT) {
        SLOG_ERROR("超出了最大支持的外部文件引入数量! pFilePath[%s]", expanded);
        return fail(ERANGE);
    }
    char *pText = nullptr;
    const int32_t ret = SFile_LoadFileToBuffer(&pText, found);
    if (ret < 0) {
        SLOG_ERROR("加载配置文件失败! pFilePath[%s]", found);
        return ret;
    }
    if (ret == 0) {
        SLOG_WARN("配置文件长度为0! pFilePath[%s]", found);
        free(pText);
        // An empty main file is an empty parser, not the records of the previous load.
        if (kind == LoadKind::kMain) {
            SMfp_Release(pParser);
        }
        return 0;
    }
    if (kind == LoadKind::kMain) {
        SMfp_Release(pParser);
        pParser->buffer = pText;
    } else {
        // The slot is counted before parsing: parseText expects at least one, and a nested
        // directive must get the next slot.
        pParser->extBuffers[pParser->extBufCount++] = pText;
    }
    return parseText(pParser, pText, kind == LoadKind::kMain);
}

// A failed load leaves the parser empty.
int32_t finishLoad(SMfp *pParser, int32_t ret) {
    if (ret >= 0) {
        return 0;
    }
    SMfp_Release(pParser);
    return ret;
}

// Guards both indexes for the getters. fieldCount is the bound rather than the array size, as
// entries beyond it are not part of the record.
const SMfpRecord *findRecord(const SMfp *pParser, int32_t recordIndex, int32_t fieldIndex) {
    if (!pParser || !pParser->records || recordIndex < 0 || recordIndex >= pParser->recordCount) {
        return nullptr;
    }
    const SMfpRecord *pRecord = &pParser->records[recordIndex];
    return (fieldIndex >= 0 && fieldIndex < pRecord->fieldCount) ? pRecord : nullptr;
}

// The field as stored, or its expansion into macroBuffer; NULL when absent.
char *storedField(SMfp *pParser, int32_t recordIndex, int32_t fieldIndex) {
    const SMfpRecord *pRecord = findRecord(pParser, recordIndex, fieldIndex);
    if (!pRecord) {
        return nullptr;
    }
    char *pField = pRecord->fields[fieldIndex];
    // Each expansion overwrites macroBuffer, so with stringVarAble set a text from one getter is
    // gone after the next. The cast drops const from a pointer into the parser's own writable
    // buffer, which trimmedField cuts.
    if (pParser->stringVarAble && pField) {
        return const_cast<char *>(SMfp_ResolveMacrosDirect(pParser, pField));
    }
    return pField;
}

// The field without its surrounding blanks (the trailing ones cut in place); NULL when absent.
char *trimmedField(SMfp *pParser, int32_t recordIndex, int32_t fieldIndex) {
    char *pField = storedField(pParser, recordIndex, fieldIndex);
    if (!pField) {
        return nullptr;
    }
    // Leading blanks are skipped by moving the pointer, trailing ones are cut off by a terminator:
    // a stored "  ab  " is returned as "ab" and stays behind as "  ab" for SMfp_GetOrigField. With
    // stringVarAble the cut falls in macroBuffer instead.
    pField = pev::skipBlanks(pField);
    *pev::trimmedEnd(pField, pField + strlen(pField)) = '\0';
    return pField;
}

// The frame of every typed getter: arguments, lookup, default; convert(text) does the rest.
template <typename T, typename D, typename Convert>
int32_t getConverted(SMfp *pParser, int32_t recordIndex, int32_t fieldIndex, D defaultValue, T *pOut,
        Convert convert) {
    if (unlikely(!pParser)) {
        return refuseNullParser();
    }
    if (unlikely(!pOut)) {
        SLOG_ERROR("参数错误, 指针为空! pOut[%s]", "IS-NULL");
        return fail(EINVAL);
    }
    const char *pText = trimmedField(pParser, recordIndex, fieldIndex);
    // Missing and empty fields are treated alike here, so convert can count on at least one
    // character; SMfp_GetChar reads pText[1] on that ground.
    if (!pText || !*pText) {
        *pOut = static_cast<T>(defaultValue);
        return 0;
    }
    return convert(pText);
}

// Integers of every width; the lines name this function whichever getter asked.
int32_t _SMfp_GetInt64Impl(const char *pText, int64_t *pValue, int64_t minValue, int64_t maxValue,
        bool storesFailure) {
    if (!SStr_IsInteger(pText, 1)) {
        SLOG_ERROR("配置项的值不是有效的整型数值字符串! value[%s]", pText);
        return fail(EBADF);
    }
    const int64_t value = SStr_ParseUnittedInteger(pText);
    if (value == kUnittedFailure) {
        SLOG_ERROR("解析数值字符串出错! ret[%lld], value[%s]", static_cast<long long>(value), pText);
        if (storesFailure) {
            *pValue = kUnittedFailure;
        }
        return fail(EBADF);
    }
    // 40000 read as int16_t exceeds 32767 and ends here with ERANGE; the cast in getInteger would
    // otherwise turn it into -25536. For int64_t neither range test can fail.
    if (value > maxValue) {
        SLOG_ERROR("配置项的值超出允许的最大数值范围! strValue[%s], value[%lld], maxValue[%lld]", pText,
                static_cast<long long>(value), static_cast<long long>(maxValue));
        return fail(ERANGE);
    }
    // Below the minimum a narrow type would wrap into an unrelated value.
    if (value < minValue) {
        SLOG_ERROR("配置项的值超出允许的最小数值范围! strValue[%s], value[%lld], minValue[%lld]", pText,
                static_cast<long long>(value), static_cast<long long>(minValue));
        return fail(ERANGE);
    }
    *pValue = value;
    return 0;
}

template <typename T>
int32_t getInteger(SMfp *pParser, int32_t recordIndex, int32_t fieldIndex, int64_t defaultValue, T *pOut,
        bool storesFailure) {
    return getConverted(pParser, recordIndex, fieldIndex, defaultValue, pOut, [&](const char *pText) {
        int64_t value = 0;
        const int32_t ret = _SMfp_GetInt64Impl(pText, &value, std::numeric_limits<T>::min(),
                std::numeric_limits<T>::max(), storesFailure);
        // value starts at 0 and becomes kUnittedFailure only when the parse failed and
        // storesFailure is set, so *pOut is written for a good value or, for SMfp_GetInt64, along
        // with the error. Range errors leave it alone.
        if (ret == 0 || (storesFailure && value == kUnittedFailure)) {
            *pOut = static_cast<T>(value);
        }
        return ret;
    });
}

template <typename T>
int32_t getReal(SMfp *pParser, int32_t recordIndex, int32_t fieldIndex, T defaultValue, T *pOut,
        int32_t (*convert)(const char *, T *)) {
    return getConverted(pParser, recordIndex, fieldIndex, defaultValue, pOut, [&](const char *pText) {
        if (!SStr_IsNumeric(pText, 0)) {
            SLOG_ERROR("配置项的值不是有效的数值型字符串! value[%s]", pText);
            return fail(EBADF);
        }
        const int32_t ret = convert(pText, pOut);
        if (ret != 0) {
            SLOG_ERROR("解析数值字符串出错! ret[%d], value[%s]", ret, pText);
            return fail(std::abs(ret));
        }
        return 0;
    });
}

}  // namespace

extern "C" {

int32_t SMfp_LoadFile(SMfp *pMffParser, const char *pFilePath) {
    if (unlikely(!pMffParser)) {
        return refuseNullParser();
    }
    // Goes through finishLoad even for a blank or missing path, so a failed load also drops the
    // records of an earlier one.
    return finishLoad(pMffParser, loadFile(pMffParser, pFilePath, LoadKind::kMain));
}

int32_t SMfp_LoadBuffer(SMfp *pMffParser, const char *pBuffer) {
    if (unlikely(!pMffParser)) {
        return refuseNullParser();
    }
    // Blank text is an error here, whereas an empty file loads as an empty parser.
    if (isBlankText(pBuffer)) {
        SLOG_ERROR("参数错误, 配置数据为空! pBuffer[%s]", pBuffer ? pBuffer : "NULL");
        return finishLoad(pMffParser, fail(EINVAL));
    }
    const size_t size = strlen(pBuffer) + 1;
    // Splitting writes into the text, so a private copy is needed; the caller's buffer is only
    // read and may go once the call returns.
    char *pCopy = static_cast<char *>(malloc(size));
    if (!pCopy) {
        SLOG_ERROR("malloc failure! size[%d], error[%d]", static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size),
                errno);
        return finishLoad(pMffParser, fail(ENOMEM));
    }
    memcpy(pCopy, pBuffer, size);
    // The text may be the parser's own: it is released only once copied.
    SMfp_Release(pMffParser);
    pMffParser->buffer = pCopy;
    return finishLoad(pMffParser, parseText(pMffParser, pCopy, true));
}

int32_t SMfp_Release(SMfp *pMffParser) {
    if (unlikely(!pMffParser)) {
        return fail(EINVAL);
    }
    // free ignores NULL, and the pointers are cleared after it, so a second release does nothing.
    // A parser that was not zero-filled before its first load would have stray pointers freed
    // here.
    free(pMffParser->records);
    pMffParser->records = nullptr;
    free(pMffParser->buffer);
    pMffParser->buffer = nullptr;
    for (char *&pExt : pMffParser->extBuffers) {
        free(pExt);
        pExt = nullptr;
    }
    pMffParser->recordCount = 0;
    pMffParser->recordCapacity = 0;
    pMffParser->extBufCount = 0;
    return 0;
}

int32_t SMfp_SetFieldDelimiter(SMfp *pMffParser, const char *pDelimiters) {
    // Applies from the next load: records already held were split with the old delimiters.
    return setOn(pMffParser, [&](SMfp &parser) {
        copyDelimiters(parser.fieldDelimiters, sizeof(parser.fieldDelimiters), pDelimiters, SMFP_DEFAULT_FIELD_DELIMS);
    });
}

int32_t SMfp_SetLineDelimiter(SMfp *pMffParser, const char *pDelimiters) {
    return setOn(pMffParser, [&](SMfp &parser) {
        copyDelimiters(parser.lineDelimiters, sizeof(parser.lineDelimiters), pDelimiters, SMFP_DEFAULT_LINE_DELIMS);
    });
}

int32_t SMfp_SetMacroMap(SMfp *pMffParser, const SMacroMapItem *pMacroMap, int32_t macroCount) {
    return setOn(pMffParser, [&](SMfp &parser) {
        // With a NULL map macroCount is ignored. A given map is kept by pointer, not copied, so it
        // must outlive its use by the parser.
        parser.macroMap = pMacroMap ? pMacroMap : SEnv_GetDefaultMacroMap();
        parser.macroCount = pMacroMap ? macroCount : SEnv_GetDefaultMacroNumber();
    });
}

int32_t SMfp_SetReserveSpaceAble(SMfp *pMffParser, int32_t isReserveSpace) {
    // Read by the split during a load, while the trimming getters remove outer blanks regardless.
    return setOn(pMffParser, [&](SMfp &parser) { parser.reserveSpaceAble = isReserveSpace; });
}

int32_t SMfp_SetStringVarAble(SMfp *pMffParser, int32_t isStringVar) {
    // Read at every field access, so it can be switched after a load without loading again.
    return setOn(pMffParser, [&](SMfp &parser) { parser.stringVarAble = isStringVar; });
}

int32_t SMfp_GetRecordNumber(const SMfp *pMffParser) {
    return (pMffParser && pMffParser->records) ? pMffParser->recordCount : 0;
}

int32_t SMfp_Print(const SMfp *pMffParser, FILE *pStream) {
    if (unlikely(!pMffParser || !pStream)) {
        return fail(EINVAL);
    }
    for (int32_t i = 0; i < SMfp_GetRecordNumber(pMffParser); ++i) {
        const SMfpRecord &record = pMffParser->records[i];
        // The first field is written apart so that the separator stands only between fields. It is
        // always "|", whatever delimiters the parser uses.
        fprintf(pStream, "[%d] %d:\t%s", record.recordIndex, record.fieldCount, record.fields[0]);
        for (int32_t j = 1; j < record.fieldCount; ++j) {
            fprintf(pStream, "|%s", record.fields[j]);
        }
        fputc('\n', pStream);
    }
    return 0;
}

const char *SMfp_ResolveMacrosDirect(SMfp *pMffParser, const char *pText) {
    if (!pMffParser || !pText) {
        return nullptr;
    }
    if (!pMffParser->macroMap) {
        SMfp_SetMacroMap(pMffParser, nullptr, 0);
    }
    // A text handed out by an earlier getter lives in macroBuffer itself: expand from a copy.
    char copy[SMFP_MACRO_BUFFER_SIZE];
    char *const pBuf = pMffParser->macroBuffer;
    if (pText >= pBuf && pText < pBuf + sizeof(pMffParser->macroBuffer)) {
        snprintf(copy, sizeof(copy), "%s", pText);
        pText = copy;
    }
    return SStr_ReplaceAllVar2(pBuf, SMFP_MACRO_BUFFER_SIZE - 1, pText, pMffParser->macroMap,
            pMffParser->macroCount);
}

const char *SMfp_GetOrigField(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex) {
    return storedField(pMffParser, recordIndex, fieldIndex);
}

const char *SMfp_GetField(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex) {
    return trimmedField(pMffParser, recordIndex, fieldIndex);
}

int32_t SMfp_GetString(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, const char *pDefaultValue,
        const char **ppOut) {
    if (unlikely(!pMffParser)) {
        return refuseNullParser();
    }
    if (unlikely(!ppOut)) {
        SLOG_ERROR("参数错误, 指针为空! ppOut[%s]", "IS-NULL");
        return fail(EINVAL);
    }
    const char *pText = trimmedField(pMffParser, recordIndex, fieldIndex);
    // An empty field is returned as "", unlike in the typed getters. The default loses its leading
    // blanks but keeps trailing ones, since it is const and not cut; with no default a missing
    // field gives NULL and still 0.
    if (!pText && pDefaultValue) {
        pText = pev::skipBlanks(pDefaultValue);
    }
    *ppOut = pText;
    return 0;
}

int32_t SMfp_GetChar(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, char defaultValue, char *pOut) {
    return getConverted(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, [&](const char *pText) {
        // The text is not empty here, so pText[1] is at worst the terminator: "a" gives 'a', "ab"
        // gives ERANGE.
        if (pText[1] != '\0' && !pev::isBlank(pText[1])) {
            SLOG_ERROR("配置项的值超出char类型的范围 (包含多于1个字符)! value[%s]", pText);
            return fail(ERANGE);
        }
        *pOut = pText[0];
        return 0;
    });
}

int32_t SMfp_GetShort(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int32_t defaultValue,
        int16_t *pOut) {
    return getInteger(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, false);
}

int32_t SMfp_GetInt(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int32_t defaultValue,
        int32_t *pOut) {
    return getInteger(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, false);
}

int32_t SMfp_GetLong(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int64_t defaultValue, long *pOut) {
    return getInteger(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, false);
}

int32_t SMfp_GetInt64(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int64_t defaultValue,
        int64_t *pOut) {
    return getInteger(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, true);
}

int32_t SMfp_GetFloat(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, float defaultValue,
        float *pOut) {
    return getReal(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, SStr_Strtof);
}

int32_t SMfp_GetDouble(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, double defaultValue,
        double *pOut) {
    return getReal(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, SStr_Strtod);
}

int32_t SMfp_GetBoolean(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int32_t defaultValue,
        int32_t *pOut) {
    return getConverted(pMffParser, recordIndex, fieldIndex, defaultValue, pOut, [&](const char *pText) {
        *pOut = SStr_ParseBoolean(pText);
        // A negative result marks unknown text. *pOut then holds -EBADF instead of keeping the
        // caller's value, so the value and the return code both tell of the failure.
        if (*pOut < 0) {
            SLOG_ERROR("配置项的值不是有效的布尔型字符串! value[%s]", pText);
            *pOut = -EBADF;
            return fail(EBADF);
        }
        return 0;
    });
}

int32_t SMfp_GetStringArray(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, const char *pDelimiters,
        char ***pOutArray, int32_t *pOutCount) {
    if (unlikely(!pMffParser)) {
        return refuseNullParser();
    }
    if (unlikely(!pOutArray || !pOutCount)) {
        SLOG_ERROR("参数错误, 指针为空! pOutArray[%s], pOutCount[%s]", pOutArray ? "NOT-NULL" : "IS-NULL",
                pOutCount ? "NOT-NULL" : "IS-NULL");
        return fail(EINVAL);
    }
    const char *pText = trimmedField(pMffParser, recordIndex, fieldIndex);
    // There is no default to fall back on, so a missing field is an error; an empty one is split
    // like the rest.
    if (!pText) {
        return fail(ENOENT);
    }
    // The split cuts the text it works on: it works on a copy in macroBuffer (where an expanded
    // field already is), so the stored field stays whole for every later getter.
    char *const pBuf = pMffParser->macroBuffer;
    const size_t len = strlen(pText);
    // A length of 8191 still fits with its terminator; 8192 is refused.
    if (len >= sizeof(pMffParser->macroBuffer)) {
        SLOG_ERROR("The field is too long to split! recordIndex[%d], fieldIndex[%d], length[%d], maxLength[%d]",
                recordIndex, fieldIndex, static_cast<int32_t>(len > INT32_MAX ? INT32_MAX : len),
                SMFP_MACRO_BUFFER_SIZE - 1);
        return fail(ERANGE);
    }
    // With stringVarAble pText already lies in macroBuffer, perhaps past skipped blanks, so the
    // ranges can overlap and memcpy would not do. The items in stringArray point into this buffer
    // and are lost when the next expansion or split overwrites it.
    memmove(pBuf, pText, len + 1);
    *pOutCount = SStr_ParseMFStringToArray(pMffParser->stringArray, SMFP_MAX_FIELD_COUNT, pBuf, pDelimiters);
    *pOutArray = pMffParser->stringArray;
    return 0;
}

}  // extern "C"
