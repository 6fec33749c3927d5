// Configuration table: text keys to text values over a dynamic hash table, in insertion order.
#include "config/nuv_cfg_table.h"

#include <cerrno>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "config/nuv_cfg_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::cfg::nullness;

// Stands in wherever a table's delimiter is zero or negative, as in a structure that was zeroed
// and given no delimiter of its own.
constexpr char kDefaultDelimiter = '.';

// Every key reaching the hash table is shorter than its slot (checked before the insert), so
// the terminator always fits behind it; a slot reused by a shorter key cannot show the old tail.
// The bound only matters for a caller that goes round the table straight to the hash table.
void *copyKeyText(void *pDst, const void *pSrc, int32_t len) {
    if (len > 0) {
        memcpy(pDst, pSrc, static_cast<size_t>(len));
    }
    // A length of zero still writes the terminator, so an empty key becomes an empty string
    // instead of leaving the slot's former text.
    if (len >= 0 && len < SCFG_MAX_KEY_SIZE) {
        static_cast<char *>(pDst)[len] = '\0';
    }
    return pDst;
}

// Reads the hash table's own state, so the structure must have defined contents, zeroed for
// instance, before the first call of any function here, SCfgTable_Initialize included.
bool isReady(const SCfgTable *pCfgTable) {
    return pCfgTable && SHash_IsInitialized(&pCfgTable->htab);
}

int32_t refuseUnready(const SCfgTable *pCfgTable) {
    SLOG_ERROR("参数错误! 配置表指针为空, 或未正确初始化. pCfgTable[%s]", nullness(pCfgTable));
    return fail(EINVAL);
}

int32_t refuseNullTable() {
    SLOG_ERROR("参数错误, 指针为空! pCfgTable: [IS-NULL].");
    return fail(EINVAL);
}

// The limits the slots impose, checked before the hash table sees the entry.
int32_t checkEntry(const char *pKey, int32_t valueLen) {
    // The count stops at the slot size, so an overlong key is not read to its end; a result equal
    // to SCFG_MAX_KEY_SIZE means there is no room for the terminator.
    const size_t keyLen = strnlen(pKey, SCFG_MAX_KEY_SIZE);
    if (unlikely(keyLen >= SCFG_MAX_KEY_SIZE)) {
        SLOG_ERROR("配置项关键字过长! keyLen[%zu+], maxKeyLen[%d]", keyLen, SCFG_MAX_KEY_SIZE - 1);
        return fail(EINVAL);
    }
    // Negative lengths can only come from the WithDetail functions, whose callers pass their own.
    // The error is EDOM, where an overlong key gives EINVAL, so a caller can tell the two apart.
    if (unlikely(valueLen < 0 || valueLen >= SCFG_MAX_VALUE_SIZE)) {
        SLOG_ERROR("配置项的值过长! valueLen[%d], maxValueLen[%d]", valueLen, SCFG_MAX_VALUE_SIZE - 1);
        return fail(EDOM);
    }
    return 0;
}

// Table, key and value checks of every operation that stores an entry.
int32_t checkStore(const SCfgTable *pCfgTable, const char *pKey, const char *pValue, int32_t valueLen) {
    // The order matters: checkEntry reads the key's text, so the pointer tests must come before
    // it. The value's text is not read here, only the length already taken from it.
    if (unlikely(!isReady(pCfgTable))) {
        return refuseUnready(pCfgTable);
    }
    if (unlikely(!pKey)) {
        SLOG_ERROR("参数错误, 指针为空! pKey: [IS-NULL]");
        return fail(EINVAL);
    }
    if (unlikely(!pValue)) {
        SLOG_ERROR("参数错误, 指针为空! pValue: [IS-NULL]");
        return fail(EINVAL);
    }
    return checkEntry(pKey, valueLen);
}

// An overlong value comes back as exactly SCFG_MAX_VALUE_SIZE, which checkEntry refuses, so it is
// rejected and not stored cut. NULL gives 0, which lets callers measure before checkStore has
// tested the pointer.
int32_t valueLength(const char *pValue) {
    return pValue ? static_cast<int32_t>(strnlen(pValue, SCFG_MAX_VALUE_SIZE)) : 0;
}

// Carries the caller's callback and its argument through the single pointer that SHash_Foreach
// passes on. It lives on walk's stack, so it is valid only while that call runs.
struct WalkParam {
    SCfgTableForeachFunc    fn;
    void                    *pParam;
    bool                    markersOnly;
};

int32_t walkEntry(void *pKey, void *pData, void *pParam) {
    const auto *pWalk = static_cast<const WalkParam *>(pParam);
    const char *pKeyText = static_cast<const char *>(pKey);
    // A skipped entry returns 0, the same as a callback that has nothing to report, so the filter
    // cannot show up as an error of the walk.
    if (pWalk->markersOnly && !pev::cfg::isMarkerKey(pKeyText)) {
        return 0;
    }
    // An entry without data is shown as "", so callbacks may print the value without testing it
    // for NULL.
    return pWalk->fn(pKeyText, pData ? static_cast<const char *>(pData) : "", pWalk->pParam);
}

int32_t walk(SCfgTable *pCfgTable, SCfgTableForeachFunc fn, void *pParam, bool markersOnly) {
    if (unlikely(!isReady(pCfgTable) || !fn)) {
        SLOG_ERROR("参数错误! 配置表指针为空, 或未正确初始化. pCfgTable[%s], fn[%s]", nullness(pCfgTable),
                nullness(reinterpret_cast<const void *>(fn)));
        return fail(EINVAL);
    }
    WalkParam walkParam{fn, pParam, markersOnly};
    const int32_t ret = SHash_Foreach(&pCfgTable->htab, walkEntry, &walkParam);
    // Positive results are folded into 0; callers see only success or a negative error.
    return ret < 0 ? ret : 0;
}

}  // namespace

namespace pev::cfg {

int32_t insertEntryAfter(SCfgTable *pCfgTable, SHashNode *pAfterNode, const char *pKey, const char *pValue) {
    const int32_t valueLen = valueLength(pValue);
    const int32_t ret = checkStore(pCfgTable, pKey, pValue, valueLen);
    return ret < 0 ? ret : SHash_InsertAfter(&pCfgTable->htab, pAfterNode, pKey, pValue, valueLen, nullptr);
}

}  // namespace pev::cfg

extern "C" {

int32_t SCfgTable_Initialize(SCfgTable *pCfgTable) {
    if (unlikely(!pCfgTable)) {
        return refuseNullTable();
    }
    // A table in use has to go through SCfgTable_Reinitialize, which releases the old contents
    // first.
    if (unlikely(SHash_IsInitialized(&pCfgTable->htab))) {
        SLOG_ERROR("配置表已经初始化过, 不能重复初始化!");
        return fail(EINVAL);
    }
    const int32_t ret = SHash_DynamicInit(&pCfgTable->htab, SCFG_TABLE_INITIAL_CAPACITY, SCFG_MAX_KEY_SIZE,
            SCFG_MAX_VALUE_SIZE);
    if (ret < 0) {
        SLOG_ERROR("初始化HashTable失败!");
        return ret;
    }
    // The case flag is read here and selects the hash function and the comparator as a pair. They
    // must agree: if "Log" and "log" compared equal but hashed differently, a lookup could miss a
    // stored key.
    if (pCfgTable->isIgnoreCase) {
        SHash_SetHashFunction(&pCfgTable->htab, SHashFunc_IgnoreCaseString, SComparator_IgnoreCaseString,
                copyKeyText, SPrinter_String);
    } else {
        SHash_SetHashFunction(&pCfgTable->htab, SHashFunc_String, SComparator_String, copyKeyText,
                SPrinter_String);
    }
    // Passing the table its own delimiter keeps one chosen before initialisation and turns an
    // unset 0 into the default.
    return SCfgTable_SetSectionDelimiter(pCfgTable, pCfgTable->sectionDelimiter);
}

// Drops all entries but leaves the delimiter and both flags as they are. Since
// SCfgTable_Initialize reads the case flag again, this is also how a changed flag reaches the hash
// functions of a table already in use.
int32_t SCfgTable_Reinitialize(SCfgTable *pCfgTable) {
    if (unlikely(!pCfgTable)) {
        return refuseNullTable();
    }
    if (SHash_IsInitialized(&pCfgTable->htab)) {
        SHash_Release(&pCfgTable->htab);
    }
    return SCfgTable_Initialize(pCfgTable);
}

int32_t SCfgTable_Release(SCfgTable *pCfgTable) {
    if (unlikely(!pCfgTable)) {
        return refuseNullTable();
    }
    // Releasing a table that holds nothing is a success, so cleanup code may call this without
    // knowing whether initialisation happened.
    return SHash_IsInitialized(&pCfgTable->htab) ? SHash_Release(&pCfgTable->htab) : 0;
}

int32_t SCfgTable_IsInitialized(const SCfgTable *pCfgTable) {
    return isReady(pCfgTable) ? 1 : 0;
}

int32_t SCfgTable_SetSectionDelimiter(SCfgTable *pCfgTable, int32_t delimiter) {
    if (unlikely(!pCfgTable)) {
        return refuseNullTable();
    }
    // Only 1 to 127 survive the cast as positive: ':' (58) is kept, while 0 and 200 (which becomes
    // -56) give '.'. Keys already stored are not rewritten, so after a change from '.' to ':' a
    // stored "log.mode" is no longer what SCfgTable_GetSectionedKey builds for it.
    const auto c = static_cast<signed char>(delimiter);
    pCfgTable->sectionDelimiter = c > 0 ? static_cast<char>(c) : kDefaultDelimiter;
    return 0;
}

int32_t SCfgTable_SetSectionArrayable(SCfgTable *pCfgTable, int32_t flag) {
    if (unlikely(!pCfgTable)) {
        return refuseNullTable();
    }
    // recordSection consults this flag at each section header, so it affects the sections recorded
    // from now on; names already given to keys stay.
    pCfgTable->isSectionArrayable = flag ? 1 : 0;
    return 0;
}

int32_t SCfgTable_SetIgnoreCaseAble(SCfgTable *pCfgTable, int32_t flag) {
    if (unlikely(!pCfgTable)) {
        return refuseNullTable();
    }
    // Sets the flag only. The hash function and comparator are chosen in SCfgTable_Initialize, so
    // call this before it.
    pCfgTable->isIgnoreCase = flag ? 1 : 0;
    return 0;
}

int32_t SCfgTable_IsEmpty(const SCfgTable *pCfgTable) {
    // A NULL or uninitialised table counts as empty and nothing is logged, unlike
    // SCfgTable_GetLength, which refuses it with an error.
    return !isReady(pCfgTable) || SHash_GetLength(&pCfgTable->htab) == 0 ? 1 : 0;
}

int32_t SCfgTable_GetLength(const SCfgTable *pCfgTable) {
    if (unlikely(!isReady(pCfgTable))) {
        return refuseUnready(pCfgTable);
    }
    // Section markers are entries like any other and are counted: "[log]" followed by one key
    // gives 2.
    return static_cast<int32_t>(SHash_GetLength(&pCfgTable->htab));
}

int32_t SCfgTable_Clear(SCfgTable *pCfgTable) {
    if (unlikely(!isReady(pCfgTable))) {
        return refuseUnready(pCfgTable);
    }
    return SHash_Clear(&pCfgTable->htab);
}

int32_t SCfgTable_AddPropertyWithDetail(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t valueLen, int32_t flag, int32_t opFlag) {
    int32_t ret = checkStore(pCfgTable, pKey, pValue, valueLen);
    if (ret < 0) {
        return ret;
    }
    // The insert itself is the test for presence, and only -EEXIST leads on to opFlag. A positive
    // result is turned into 0 so that it cannot be mistaken for the kept case below.
    ret = SHash_InsertWithFlag(&pCfgTable->htab, pKey, pValue, valueLen, flag);
    if (ret != -EEXIST) {
        return ret > 0 ? 0 : ret;
    }
    // For a key already present, replace overwrites value and flag, keep leaves the entry alone
    // and returns a positive EEXIST, and any other opFlag refuses with the negative one. Callers
    // that test for ret < 0, such as parseProperty, therefore take a kept entry as success.
    switch (opFlag) {
    case SCFG_OP_REPLACE:
        return SHash_UpdateWithFlag(&pCfgTable->htab, pKey, pValue, valueLen, flag);
    case SCFG_OP_KEEP:
        return EEXIST;
    default:
        return fail(EEXIST);
    }
}

int32_t SCfgTable_AddProperty(SCfgTable *pCfgTable, const char *pKey, const char *pValue, int32_t opFlag) {
    return SCfgTable_AddPropertyWithDetail(pCfgTable, pKey, pValue, valueLength(pValue), 0, opFlag);
}

int32_t SCfgTable_AddPropertyWithFlag(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t flag, int32_t opFlag) {
    return SCfgTable_AddPropertyWithDetail(pCfgTable, pKey, pValue, valueLength(pValue), flag, opFlag);
}

int32_t SCfgTable_SetProperty(SCfgTable *pCfgTable, const char *pKey, const char *pValue) {
    const int32_t valueLen = valueLength(pValue);
    const int32_t ret = checkStore(pCfgTable, pKey, pValue, valueLen);
    return ret < 0 ? ret : SHash_Set(&pCfgTable->htab, pKey, pValue, valueLen);
}

int32_t SCfgTable_SetPropertyWithFlag(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t flag, SHashNode **ppOutNode) {
    return SCfgTable_SetPropertyWithDetail(pCfgTable, pKey, pValue, valueLength(pValue), flag, ppOutNode);
}

// Takes no opFlag: an existing key is no error here. ppOutNode hands back the entry's node, which
// recordSection needs to count a section's repetitions in the marker's customFlag.
int32_t SCfgTable_SetPropertyWithDetail(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t valueLen, int32_t flag, SHashNode **ppOutNode) {
    const int32_t ret = checkStore(pCfgTable, pKey, pValue, valueLen);
    return ret < 0 ? ret : SHash_SetWithFlag(&pCfgTable->htab, pKey, pValue, valueLen, flag, ppOutNode);
}

int32_t SCfgTable_RemoveProperty(SCfgTable *pCfgTable, const char *pKey) {
    if (unlikely(!isReady(pCfgTable))) {
        return refuseUnready(pCfgTable);
    }
    if (unlikely(!pKey)) {
        SLOG_ERROR("参数错误, 指针为空! pKey: [IS-NULL].");
        return fail(EINVAL);
    }
    // An empty key gives ENODATA, while a key that is merely absent gives ENOENT below.
    if (!*pKey) {
        return fail(ENODATA);
    }
    // A key that no slot can hold is not present; the hash table would only log a miss.
    if (strnlen(pKey, SCFG_MAX_KEY_SIZE) >= SCFG_MAX_KEY_SIZE || !SHash_IsContainsKey(&pCfgTable->htab, pKey)) {
        return fail(ENOENT);
    }
    return SHash_Remove(&pCfgTable->htab, pKey);
}

int32_t SCfgTable_IsContainsKey(SCfgTable *pCfgTable, const char *pKey) {
    if (unlikely(!pCfgTable || !pKey)) {
        SLOG_ERROR("参数错误, 指针为空! pCfgTable[%s], pKey[%s]", nullness(pCfgTable), nullness(pKey));
        return 0;
    }
    // An uninitialised table simply contains nothing and is not logged; only NULL pointers are.
    return isReady(pCfgTable) && SHash_IsContainsKey(&pCfgTable->htab, pKey) ? 1 : 0;
}

int32_t SCfgTable_IsContainsIniSection(SCfgTable *pCfgTable, const char *pSection) {
    if (unlikely(!pCfgTable || !pSection)) {
        SLOG_ERROR("参数错误, 指针为空! pCfgTable[%s], pSection[%s]", nullness(pCfgTable), nullness(pSection));
        return 0;
    }
    pev::cfg::KeyBuf markerKey;
    // A section whose marker cannot be built was never recorded.
    return pev::cfg::buildMarkerKey(markerKey, pSection) ? SCfgTable_IsContainsKey(pCfgTable, markerKey) : 0;
}

int32_t SCfgTable_GetProperty(SCfgTable *pCfgTable, const char *pKey, const char **ppValue) {
    if (unlikely(!isReady(pCfgTable))) {
        return refuseUnready(pCfgTable);
    }
    if (unlikely(!pKey)) {
        SLOG_ERROR("参数错误, 指针为空! pKey: [IS-NULL]");
        return fail(EINVAL);
    }
    if (unlikely(!ppValue)) {
        SLOG_ERROR("参数错误, 指针为空! ppValue: [IS-NULL]");
        return fail(EINVAL);
    }
    // The caller's pointer is written only when the key was found, so a default placed there
    // beforehand survives a miss.
    void *pData = nullptr;
    const int32_t ret = SHash_Find(&pCfgTable->htab, pKey, &pData, nullptr);
    if (ret == 0) {
        *ppValue = pData ? static_cast<const char *>(pData) : "";
    }
    return ret;
}

SHashNode *SCfgTable_GetPropertyNode(SCfgTable *pCfgTable, const char *pKey, const char **ppValue) {
    // Every failure gives NULL without a log line here, because callers use this as a probe:
    // SCFG_INI_AddNewEntry takes NULL to mean that the section has yet to be recorded.
    if (!isReady(pCfgTable) || !pKey) {
        return nullptr;
    }
    SHashNode *pNode = nullptr;
    if (SHash_Get(&pCfgTable->htab, pKey, &pNode) != 0) {
        return nullptr;
    }
    if (ppValue) {
        const void *pData = SHash_GetNodeValue(&pCfgTable->htab, pNode);
        *ppValue = pData ? static_cast<const char *>(pData) : "";
    }
    return pNode;
}

char *SCfgTable_GetSectionedKey(const SCfgTable *pCfgTable, char *pBuf, int32_t bufSize, const char *pSection,
        const char *pKey) {
    if (unlikely(!pCfgTable || !pBuf || !pKey || bufSize <= 0)) {
        SLOG_ERROR("参数错误, 指针为空! pCfgTable[%s], pBuf[%s], pKey[%s], bufSize[%d]", nullness(pCfgTable),
                nullness(pBuf), nullness(pKey), bufSize);
        return pev::failNull<char>(EINVAL);
    }
    // This function accepts a table that was never initialised, whose delimiter may still be 0;
    // joining with that would put a terminator in the middle of the key.
    const char delimiter = pCfgTable->sectionDelimiter > 0 ? pCfgTable->sectionDelimiter : kDefaultDelimiter;
    const auto size = static_cast<size_t>(bufSize);
    // Section "log" and key "mode" give "log.mode"; a NULL or empty section gives the key alone.
    // The delimiter is a single character without a terminator, hence the view of explicit length
    // 1.
    const size_t n = pSection && *pSection
            ? pev::cfg::joinPieces(pBuf, size, {pSection, std::string_view(&delimiter, 1), pKey})
            : pev::cfg::joinPieces(pBuf, size, {pKey});
    // joinPieces returns the full length even when it had to cut. "log.mode" has 8 characters, so
    // a buffer of 8 is refused and one of 9 is enough.
    if (unlikely(n >= size)) {
        SLOG_ERROR("配置项关键字过长! pSection[%s], pKey[%s], bufSize[%d]", pev::cfg::orNull(pSection), pKey,
                bufSize);
        // The buffer holds a cut key at this point; it is emptied so that a caller ignoring the
        // NULL cannot use a key that names something else.
        pBuf[0] = '\0';
        return pev::failNull<char>(EINVAL);
    }
    return pBuf;
}

int32_t SCfgTable_Foreach(SCfgTable *pCfgTable, SCfgTableForeachFunc fn, void *pParam) {
    // The callback also receives the section markers; one that wants only real settings has to
    // skip them with isMarkerKey.
    return walk(pCfgTable, fn, pParam, false);
}

int32_t SCfgTable_ForeachIniSection(SCfgTable *pCfgTable, SCfgTableForeachFunc fn, void *pParam) {
    // The callback gets the marker key, such as "#[log]", as its key and the plain section name
    // "log" as its value, since that is how recordSection stores them.
    return walk(pCfgTable, fn, pParam, true);
}

int32_t SCfgTable_PrintConfiguration(SCfgTable *pCfgTable, FILE *fp) {
    FILE *out = fp ? fp : stdout;
    // The lambda captures nothing, as it must to convert to a plain function pointer, so the
    // stream travels through pParam. Markers come out as "#[log] = log", which the loaders read
    // back as a comment.
    const int32_t ret = walk(pCfgTable, [](const char *pKey, const char *pValue, void *pParam) -> int32_t {
        fprintf(static_cast<FILE *>(pParam), "%s = %s\n", pKey, pValue);
        return 0;
    }, out, false);
    fflush(out);
    return ret;
}

}  // extern "C"
