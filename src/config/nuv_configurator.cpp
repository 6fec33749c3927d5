// Configuration handle: lifecycle, source slots, loading, printing, saving and property changes.
#include "config/nuv_configurator.h"

#include <cerrno>
#include <cstring>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_cfg_internal.hpp"
#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/nuv_default_macro_map.h"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace {

using pev::fail;
using pev::cfg::nullness;
using pev::cfg::orNull;

// A handle counts as ready once its table is initialised; sources need not be set or loaded. The
// test reads the table inside the handle, so a handle must be zeroed before its first use.
bool isReady(const SCfgInfo *pCfgInfo) {
    return pCfgInfo && SCfgTable_IsInitialized(&pCfgInfo->cfgTable);
}

int32_t refuseNullHandle() {
    SLOG_ERROR("参数错误, 指针为空! pCfgInfo: [IS-NULL].");
    return fail(EINVAL);
}

// Serves both a NULL handle and one that is not initialised; the logged nullness tells the two
// apart.
int32_t refuseUnready(const SCfgInfo *pCfgInfo) {
    SLOG_ERROR("参数错误! 配置器指针为空, 或未正确初始化. pCfgInfo[%s]", nullness(pCfgInfo));
    return fail(EINVAL);
}

// Table and format calls use positive results for notices, while this interface reports only 0 or
// a negative error: 17 (key present and kept) becomes 0, -2 stays -2.
int32_t positiveAsZero(int32_t ret) {
    return ret > 0 ? 0 : ret;
}

bool isValidType(SCfgSourceType type) {
    return type >= SCFG_SOURCE_PROPERTIES_FILE && type <= SCFG_SOURCE_MAX_TYPE;
}

int32_t refuseType(SCfgSourceType type) {
    SLOG_ERROR("参数错误! 无效的配置源类型. cfgSourceType[%s]", type == 0 ? "IS-NULL" : "NOT-NULL");
    return fail(EINVAL);
}

// Decides which field of a slot is in use: pSourceBuffer for types above the base, sourcePath for
// the rest. Filling, loading and saving to the primary all rely on this one test.
bool isBufferType(SCfgSourceType type) {
    return type > SCFG_SOURCE_BUFFER_BASE;
}

// The checks of both ways of setting a source.
int32_t checkSource(const SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type) {
    if (unlikely(!isReady(pCfgInfo))) {
        return refuseUnready(pCfgInfo);
    }
    if (unlikely(!isValidType(type))) {
        return refuseType(type);
    }
    // Applies to paths and to text alike, so a buffer holding nothing but blanks is refused as a
    // source too.
    if (unlikely(!pSource || pev::isOnlyBlanks(pSource))) {
        SLOG_ERROR("参数错误, 配置源信息为空! pSource[%s]", orNull(pSource));
        return fail(EINVAL);
    }
    // A cut path would name another file, or none; refused instead.
    if (unlikely(!isBufferType(type) && strlen(pSource) >= SCFG_MAX_SOURCE_PATH_SIZE)) {
        SLOG_ERROR("配置源的路径过长! pSource[%s], maxLength[%d]", pSource, SCFG_MAX_SOURCE_PATH_SIZE - 1);
        return fail(EINVAL);
    }
    return 0;
}

// Expects arguments that passed checkSource: the path is then at most 255 characters and snprintf
// cannot cut it. Text is not copied, only its pointer is kept, so it must outlive every later load
// of the slot. Since the slot is zeroed first, pSource must not point into that same slot.
void fillSource(SCfgSource *pSlot, const char *pSource, SCfgSourceType type, int32_t opFlag) {
    memset(pSlot, 0, sizeof(*pSlot));
    if (isBufferType(type)) {
        pSlot->pSourceBuffer = pSource;
    } else {
        snprintf(pSlot->sourcePath, sizeof(pSlot->sourcePath), "%s", pSource);
    }
    pSlot->type = type;
    pSlot->opFlag = opFlag;
    pSlot->isLoaded = 0;
}

// Loads one slot on top of whatever the table holds; callers that want a fresh table clear it
// first. The implementor chosen by the slot's type does the parsing, and the slot's own flag
// settles keys already present.
int32_t loadSlot(SCfgInfo *pCfgInfo, SCfgSource *pSlot) {
    if (unlikely(!pSlot)) {
        SLOG_ERROR("参数错误, 指针为空! pCfgSource: [IS-NULL].");
        return fail(EINVAL);
    }
    SCfgImplementor impl;
    int32_t ret = SCfgFactory_GetImplementor(&impl, pSlot->type);
    if (ret == 0) {
        const char *pSource = isBufferType(pSlot->type) ? pSlot->pSourceBuffer : pSlot->sourcePath;
        ret = impl.load(&pCfgInfo->cfgTable, pSource, pSlot->opFlag);
    }
    // Only a result of exactly 0 marks the slot as loaded. A failed reload therefore also takes
    // back the mark of an earlier success.
    pSlot->isLoaded = ret == 0 ? 1 : 0;
    return ret < 0 ? ret : 0;
}

// Adds a slot with the operation flag and loads only that slot over the present configuration.
int32_t loadAdded(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type, int32_t opFlag) {
    int32_t index = 0;
    // The slot is taken before the load and is kept if the load fails, so a later SCfg_ReloadAll
    // tries that source again.
    const int32_t ret = SCfg_AddCfgSource(pCfgInfo, pSource, type, opFlag, &index);
    return ret < 0 ? ret : loadSlot(pCfgInfo, &pCfgInfo->sources[index]);
}

// Writes and closes: a failed write or close is the save's failure, not a silent short file.
int32_t printAndClose(SCfgInfo *pCfgInfo, FILE *fp, const SCfgImplementor &impl, const char *pPath) {
    // An empty table skips the printer, and the file, already truncated by the open, stays empty.
    int32_t ret = SCfgTable_IsEmpty(&pCfgInfo->cfgTable) ? 0 : positiveAsZero(impl.print(&pCfgInfo->cfgTable, fp));
    // The error state has to be read before fclose, after which the stream may no longer be
    // touched. fclose is checked as well because buffered data may only be written then.
    const bool writeFailed = ferror(fp) != 0;
    const int closeRet = fclose(fp);
    // A failure reported by the printer itself takes precedence over the stream's error.
    if (ret == 0 && (writeFailed || closeRet != 0)) {
        // EIO stands in when errno is 0, so that a failed write is not returned as success.
        const int32_t err = errno ? errno : EIO;
        SLOG_ERROR("写入配置文件失败! pPath[%s], error[%d]", pPath, err);
        ret = fail(err);
    }
    return ret;
}

}  // namespace

extern "C" {

int32_t SCfg_InitializeOnly(SCfgInfo *pCfgInfo) {
    if (unlikely(!pCfgInfo)) {
        return refuseNullHandle();
    }
    if (unlikely(isReady(pCfgInfo))) {
        SLOG_ERROR("配置器已经初始化过, 不能重复初始化!");
        return fail(EEXIST);
    }
    // Only the slots are wiped. The table options, default operation flag and macro map may have
    // been set beforehand and must survive, which is why the handle is not zeroed as a whole.
    memset(pCfgInfo->sources, 0, sizeof(pCfgInfo->sources));
    if (!pCfgInfo->pMacroMap || pCfgInfo->macroMapCount <= 0) {
        SCfg_SetMacroMap(pCfgInfo, nullptr, 0);
    }
    const int32_t ret = SCfgTable_Reinitialize(&pCfgInfo->cfgTable);
    return ret < 0 ? ret : 0;
}

int32_t SCfg_Initialize(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type) {
    int32_t ret = SCfg_InitializeOnly(pCfgInfo);
    if (ret < 0) {
        return ret;
    }
    // Without a source the handle is ready but empty, and sources can be added later.
    if (!pSource || !*pSource) {
        return 0;
    }
    ret = SCfg_SetCfgSource(pCfgInfo, pSource, type, pCfgInfo->defaultOpFlag);
    if (ret < 0) {
        SLOG_ERROR("设置主配置源信息失败!");
        // A failed initialisation leaves nothing for the caller to release. Release also zeroes
        // the options, so they must be set again before another attempt.
        SCfg_Release(pCfgInfo);
        return ret;
    }
    ret = SCfg_LoadAsPrimary(pCfgInfo, pSource, type);
    if (ret < 0) {
        SLOG_ERROR("加载配置信息失败!");
        SCfg_Release(pCfgInfo);
        return ret;
    }
    return 0;
}

int32_t SCfg_Release(SCfgInfo *pCfgInfo) {
    if (unlikely(!pCfgInfo)) {
        return refuseNullHandle();
    }
    // The table goes first, since zeroing the handle would lose its storage. If the table cannot
    // be released, the handle is left as it was.
    const int32_t ret = SCfgTable_Release(&pCfgInfo->cfgTable);
    if (ret < 0) {
        return ret;
    }
    // Options, macro map and sources are forgotten too; the handle is again in the zeroed state
    // that initialisation expects.
    memset(pCfgInfo, 0, sizeof(*pCfgInfo));
    return 0;
}

int32_t SCfg_IsInitialized(const SCfgInfo *pCfgInfo) {
    return isReady(pCfgInfo) ? 1 : 0;
}

int32_t SCfg_IsEmpty(const SCfgInfo *pCfgInfo) {
    // A NULL handle counts as empty and is not logged.
    return !pCfgInfo || SCfgTable_IsEmpty(&pCfgInfo->cfgTable) ? 1 : 0;
}

// The array is borrowed, not copied, and must stay alive while the handle uses it. A NULL map
// selects the default one and ignores count. Works before initialisation, but a map with a count
// of 0 or less is then replaced by the default in SCfg_InitializeOnly.
int32_t SCfg_SetMacroMap(SCfgInfo *pCfgInfo, const SMacroMapItem *pMacroMap, int32_t count) {
    if (unlikely(!pCfgInfo)) {
        return refuseNullHandle();
    }
    if (!pMacroMap) {
        pMacroMap = SEnv_GetDefaultMacroMap();
        count = SEnv_GetDefaultMacroNumber();
    }
    pCfgInfo->pMacroMap = pMacroMap;
    pCfgInfo->macroMapCount = count;
    return 0;
}

int32_t SCfg_SetSectionDelimiter(SCfgInfo *pCfgInfo, int32_t delimiter) {
    return pCfgInfo ? positiveAsZero(SCfgTable_SetSectionDelimiter(&pCfgInfo->cfgTable, delimiter)) : refuseNullHandle();
}

int32_t SCfg_SetSectionArrayable(SCfgInfo *pCfgInfo, int32_t flag) {
    return pCfgInfo ? positiveAsZero(SCfgTable_SetSectionArrayable(&pCfgInfo->cfgTable, flag)) : refuseNullHandle();
}

// Call this before initialisation, because the table reads the option only then.
int32_t SCfg_SetIgnoreCaseAble(SCfgInfo *pCfgInfo, int32_t flag) {
    return pCfgInfo ? positiveAsZero(SCfgTable_SetIgnoreCaseAble(&pCfgInfo->cfgTable, flag)) : refuseNullHandle();
}

// Used where the primary source is set by SCfg_Initialize or SCfg_LoadAsPrimary; the override and
// merge loads bring their own flags. In a zeroed handle it equals SCFG_OP_REPLACE.
int32_t SCfg_SetDefaultOpFlag(SCfgInfo *pCfgInfo, int32_t opFlag) {
    if (unlikely(!pCfgInfo)) {
        return refuseNullHandle();
    }
    pCfgInfo->defaultOpFlag = opFlag;
    return 0;
}

int32_t SCfg_SetCfgSource(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type, int32_t opFlag) {
    const int32_t ret = checkSource(pCfgInfo, pSource, type);
    if (ret < 0) {
        return ret;
    }
    // A new primary drops the additional sources as well. The table keeps its entries until the
    // next load or clear. pSource must not point into these slots, as they are wiped before it is
    // copied.
    memset(pCfgInfo->sources, 0, sizeof(pCfgInfo->sources));
    fillSource(&pCfgInfo->sources[0], pSource, type, opFlag);
    return 0;
}

int32_t SCfg_AddCfgSource(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type, int32_t opFlag,
        int32_t *pOutIndex) {
    const int32_t ret = checkSource(pCfgInfo, pSource, type);
    if (ret < 0) {
        return ret;
    }
    // The first empty slot is taken, which keeps the used ones contiguous. With only a primary set
    // the index is 1; with no primary the source lands in slot 0 and becomes the primary. Nothing
    // is loaded here.
    for (int32_t i = 0; i < SCFG_MAX_COMPOSITE_SOURCES; ++i) {
        if (pCfgInfo->sources[i].type == 0) {
            fillSource(&pCfgInfo->sources[i], pSource, type, opFlag);
            if (pOutIndex) {
                *pOutIndex = i;
            }
            return 0;
        }
    }
    SLOG_ERROR("附加配置源列表已满! SCFG_MAX_COMPOSITE_SOURCES is[%d:%d]", SCFG_MAX_COMPOSITE_SOURCES,
            SCFG_MAX_COMPOSITE_SOURCES);
    return fail(ENOSPC);
}

int32_t SCfg_LoadPrimary(SCfgInfo *pCfgInfo) {
    // Clearing comes first and also rejects a NULL or unready handle, so the slots can be read
    // below. A missing primary is noticed only afterwards, when the table is already empty.
    int32_t ret = SCfg_Clear(pCfgInfo);
    if (ret < 0) {
        return ret;
    }
    if (pCfgInfo->sources[0].type == 0) {
        SLOG_ERROR("参数错误, 主配置源信息为空! pPrimaryCfgSource->type[%d]", pCfgInfo->sources[0].type);
        return fail(EINVAL);
    }
    // Additional sources stay registered but are not loaded; SCfg_ReloadAll brings them back.
    return loadSlot(pCfgInfo, &pCfgInfo->sources[0]);
}

int32_t SCfg_LoadAsPrimary(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type) {
    // The NULL test only protects the read of the default flag; SCfg_SetCfgSource does the
    // refusing.
    int32_t ret = SCfg_SetCfgSource(pCfgInfo, pSource, type, pCfgInfo ? pCfgInfo->defaultOpFlag : 0);
    if (ret < 0) {
        SLOG_ERROR("设置主配置的配置源信息失败!");
        return ret;
    }
    ret = SCfg_LoadPrimary(pCfgInfo);
    if (ret < 0) {
        SLOG_ERROR("加载主配置失败!");
    }
    return ret;
}

// The new source wins: with a=1 present, loading a=2 and b=3 leaves a=2 and b=3.
int32_t SCfg_OverrideLoad(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type) {
    return loadAdded(pCfgInfo, pSource, type, SCFG_OP_REPLACE);
}

// Present values win: with a=1 present, loading a=2 and b=3 leaves a=1 and b=3.
int32_t SCfg_MergeLoad(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type) {
    return loadAdded(pCfgInfo, pSource, type, SCFG_OP_KEEP);
}

// Rebuilds the table from the registered sources, so changes made through SCfg_SetProperty and the
// like are lost.
int32_t SCfg_ReloadAll(SCfgInfo *pCfgInfo) {
    int32_t ret = SCfg_Clear(pCfgInfo);
    // Slot order matters, as each source is applied over the earlier ones with its own flag. The
    // loop ends at the first empty slot or the first failure, leaving later sources unloaded.
    // Testing ret first keeps a NULL handle, refused by SCfg_Clear, from being read.
    for (int32_t i = 0; ret == 0 && i < SCFG_MAX_COMPOSITE_SOURCES && pCfgInfo->sources[i].type != 0; ++i) {
        ret = loadSlot(pCfgInfo, &pCfgInfo->sources[i]);
    }
    return ret;
}

int32_t SCfg_Clear(SCfgInfo *pCfgInfo) {
    if (unlikely(!isReady(pCfgInfo))) {
        return refuseUnready(pCfgInfo);
    }
    const int32_t ret = SCfgTable_Clear(&pCfgInfo->cfgTable);
    if (ret < 0) {
        SLOG_ERROR("清空配置表失败!");
        return ret;
    }
    // The sources themselves remain, so the configuration can be loaded again.
    for (SCfgSource &slot : pCfgInfo->sources) {
        slot.isLoaded = 0;
    }
    return 0;
}

int32_t SCfg_PrintAs(SCfgInfo *pCfgInfo, FILE *fp, SCfgSourceType type) {
    if (unlikely(!isReady(pCfgInfo))) {
        return refuseUnready(pCfgInfo);
    }
    // Emptiness is tested before the type, so an empty configuration without a primary source
    // prints nothing and succeeds instead of failing on type 0.
    if (SCfgTable_IsEmpty(&pCfgInfo->cfgTable)) {
        return 0;
    }
    if (unlikely(!isValidType(type))) {
        return refuseType(type);
    }
    SCfgImplementor impl;
    const int32_t ret = SCfgFactory_GetImplementor(&impl, type);
    return ret < 0 ? ret : positiveAsZero(impl.print(&pCfgInfo->cfgTable, fp));
}

int32_t SCfg_Print(SCfgInfo *pCfgInfo, FILE *fp) {
    return SCfg_PrintAs(pCfgInfo, fp, pCfgInfo ? pCfgInfo->sources[0].type : 0);
}

int32_t SCfg_SaveAs(SCfgInfo *pCfgInfo, const char *pPath, SCfgSourceType type) {
    if (unlikely(!isReady(pCfgInfo))) {
        return refuseUnready(pCfgInfo);
    }
    if (unlikely(!isValidType(type))) {
        return refuseType(type);
    }
    if (unlikely(!pPath || pev::isOnlyBlanks(pPath))) {
        SLOG_ERROR("参数错误, 待写入文件路径为空! pPath[%s]", orNull(pPath));
        return fail(EINVAL);
    }
    // The implementor is fetched before the file is opened, because mode "w" truncates: an
    // unsupported type must not cost the user an existing file.
    SCfgImplementor impl;
    const int32_t ret = SCfgFactory_GetImplementor(&impl, type);
    if (ret < 0) {
        return ret;
    }
    FILE *fp = fopen(pPath, "w");
    if (!fp) {
        // Copied at once, since logging may change errno.
        const int32_t err = errno;
        SLOG_ERROR("打开待写入文件失败! pPath[%s], error[%d]", pPath, err);
        return fail(err);
    }
    return printAndClose(pCfgInfo, fp, impl, pPath);
}

int32_t SCfg_SaveToFile(SCfgInfo *pCfgInfo, const char *pPath) {
    if (unlikely(!pPath)) {
        SLOG_ERROR("参数错误, 指针为空! pPath: [IS-NULL].");
        return fail(EINVAL);
    }
    // Writes in the primary's format, even when the primary was a text buffer. SCfg_SaveAs rejects
    // a NULL handle.
    return SCfg_SaveAs(pCfgInfo, pPath, pCfgInfo ? pCfgInfo->sources[0].type : 0);
}

int32_t SCfg_SaveToPrimary(SCfgInfo *pCfgInfo) {
    if (unlikely(!isReady(pCfgInfo))) {
        return refuseUnready(pCfgInfo);
    }
    const SCfgSource &primary = pCfgInfo->sources[0];
    // A text buffer has no path to write back to.
    if (isBufferType(primary.type)) {
        SLOG_ERROR("主配置的配置源类型不是文件! type[%d]", primary.type);
        return fail(EBADF);
    }
    if (pev::isOnlyBlanks(primary.sourcePath)) {
        SLOG_ERROR("主配置的配置源的路径信息为空! sourcePath[%s]", primary.sourcePath);
        return fail(EINVAL);
    }
    return SCfg_SaveAs(pCfgInfo, primary.sourcePath, primary.type);
}

int32_t SCfg_AddProperty(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey, const char *pValue) {
    if (unlikely(!isReady(pCfgInfo))) {
        return refuseUnready(pCfgInfo);
    }
    SCfgImplementor impl;
    // The primary's format decides how section and key are turned into an entry, whatever formats
    // the additional sources have.
    const int32_t ret = SCfgFactory_GetImplementor(&impl, pCfgInfo->sources[0].type);
    return ret < 0 ? ret : positiveAsZero(impl.addNewEntry(&pCfgInfo->cfgTable, pSection, pKey, pValue));
}

// Takes the full key, such as "log.mode". The change lives in the table only, until one of the
// save functions writes it out.
int32_t SCfg_SetProperty(SCfgInfo *pCfgInfo, const char *pKey, const char *pValue) {
    if (unlikely(!pCfgInfo)) {
        return refuseUnready(pCfgInfo);
    }
    return positiveAsZero(SCfgTable_SetProperty(&pCfgInfo->cfgTable, pKey, pValue));
}

int32_t SCfg_RemoveProperty(SCfgInfo *pCfgInfo, const char *pKey) {
    if (unlikely(!pCfgInfo)) {
        return refuseUnready(pCfgInfo);
    }
    return positiveAsZero(SCfgTable_RemoveProperty(&pCfgInfo->cfgTable, pKey));
}

// Errors also give 0, so the log is the only sign that tells a bad call from a missing key.
int32_t SCfg_IsContainsKey(SCfgInfo *pCfgInfo, const char *pKey) {
    if (unlikely(!isReady(pCfgInfo) || !pKey)) {
        SLOG_ERROR("参数错误, 指针为空或配置器尚未正确初始化! pCfgInfo[%s], pKey[%s]", nullness(pCfgInfo), orNull(pKey));
        return 0;
    }
    return SCfgTable_IsContainsKey(&pCfgInfo->cfgTable, pKey);
}

int32_t SCfg_IsContainsIniSection(SCfgInfo *pCfgInfo, const char *pSection) {
    if (unlikely(!isReady(pCfgInfo) || !pSection)) {
        SLOG_ERROR("参数错误, 指针为空或配置器尚未正确初始化! pCfgInfo[%s], pKey[%s]", nullness(pCfgInfo),
                orNull(pSection));
        return 0;
    }
    return SCfgTable_IsContainsIniSection(&pCfgInfo->cfgTable, pSection);
}

int32_t SCfg_IsContainsSectionalKey(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey) {
    const char *pFullKey = SCfg_GetSectionedKey(pCfgInfo, pSection, pKey);
    // No key could be built, so nothing can match; otherwise the joined key, such as "log.mode"
    // for log and mode, is looked up.
    return pFullKey ? SCfg_IsContainsKey(pCfgInfo, pFullKey) : 0;
}

int32_t SCfg_IterateKeys(SCfgInfo *pCfgInfo, const char *pPrefix, SHashNode **ppNodeCursor, const char **ppKey,
        const char **ppValue) {
    if (unlikely(!isReady(pCfgInfo) || !ppNodeCursor)) {
        return refuseUnready(pCfgInfo);
    }
    if (unlikely(!ppKey)) {
        SLOG_ERROR("参数错误, 指针为空! ppKey: [IS-NULL].");
        return fail(EINVAL);
    }
    void *pKey = nullptr;
    void *pValue = nullptr;
    int32_t ret;
    // Entries that do not match are skipped within one call, with the cursor moving along. With
    // prefix "log." and the keys "#[log]", "log.mode" and "net.port", the first call returns
    // "log.mode" and the second -2. Do not remove the entry under the cursor or clear the table
    // between calls, as the cursor points at a node in it.
    while ((ret = SHash_Iterate(&pCfgInfo->cfgTable.htab, ppNodeCursor, &pKey, &pValue)) == 0) {
        if (!pPrefix || !*pPrefix || SStr_IsStartWith(static_cast<const char *>(pKey), pPrefix, nullptr, -1)) {
            *ppKey = static_cast<const char *>(pKey);
            if (ppValue) {
                *ppValue = static_cast<const char *>(pValue);
            }
            return 0;
        }
    }
    // A positive result means the entries are used up and becomes -2; *ppKey and *ppValue are then
    // left unchanged.
    return ret < 0 ? ret : fail(ENOENT);
}

}  // extern "C"
