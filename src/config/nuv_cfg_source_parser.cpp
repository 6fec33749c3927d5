// Loading INI and properties sources: one line grammar, one include frame for both formats.
#include "config/nuv_cfg_source_parser.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "collection/hash_table_internal.hpp"
#include "config/nuv_cfg_impl_factory.h"
#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/large_mapping.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_file_loader.h"
#include "util/nuv_file_loader_internal.hpp"
#include "util/nuv_macro.h"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace pev::cfg {
namespace {

// Room of the expansion of an include's file name (at most 8191 characters, like every expansion
// of configuration text), and of the name kept from it.
constexpr int32_t kExpandSize = 8192;
constexpr size_t kMaxPathLen = 255;

// One top-level load and every file it includes share the nesting count.
struct LoadContext {
    SCfgTable   *pCfgTable;
    Format      format;
    int32_t     nestedCount;
};

int32_t parseText(LoadContext &ctx, char *pText, int32_t opFlag);

// A source file's text. A large one gets a mapping of its own, which goes back to the system
// when the text is done with (the allocator could keep a freed block of that size in its heap).
class SourceText {
public:
    SourceText() = default;
    SourceText(const SourceText &) = delete;
    SourceText &operator=(const SourceText &) = delete;
    ~SourceText() {
        if (mapping_.pBase) {
            pev::mem::unmapLarge(mapping_);
        } else {
            free(pText_);
        }
    }

    // SFile_LoadFileToBuffer's result.
    int32_t load(const char *pPath) { return pev::file::SFile_LoadFileToBuffer(&pText_, pPath, allocate, &mapping_); }
    char *text() const { return pText_; }

private:
    static constexpr size_t kMappedFrom = 1 << 20;

    static char *allocate(size_t bytes, void *pCtx) {
        if (bytes < kMappedFrom) {
            return static_cast<char *>(malloc(bytes));
        }
        auto *pMapping = static_cast<pev::mem::Mapping *>(pCtx);
        *pMapping = pev::mem::mapLarge(bytes);
        return pMapping->pBase;
    }

    char                *pText_ = nullptr;
    pev::mem::Mapping   mapping_{nullptr, 0};
};

bool isReadyTable(const SCfgTable *pCfgTable) {
    return SCfgTable_IsInitialized(pCfgTable) == 1;
}

// "!INCLUDE name" or "!EXTERNS name" (any case, a blank or tab after the word): the name, else NULL.
char *includedName(char *pItem, bool *pIsRequired) {
    char *pRest = nullptr;
    if (SStr_IsIgnoreCaseStartWith2(pItem, "!INCLUDE", " \t", -1, &pRest)) {
        *pIsRequired = true;
    } else if (SStr_IsIgnoreCaseStartWith2(pItem, "!EXTERNS", " \t", -1, &pRest)) {
        *pIsRequired = false;
    } else {
        return nullptr;
    }
    return skipBlanks(pRest);
}

// Reads and parses one included file. Every path that raised the nesting count lowers it again.
int32_t includeFile(LoadContext &ctx, const char *pName, bool isRequired) {
    char expanded[kExpandSize];
    SStr_ReplaceAllVar(expanded, kExpandSize - 1, pName);
    expanded[kMaxPathLen] = '\0';

    char path[SENV_MAX_PATH_SIZE];
    if (!SEnv_GetCfgFilePath(path, expanded)) {
        if (!isRequired) {
            return 0;
        }
        SLOG_ERROR("待引入的外部文件不存在! pPath[%s], isRequired[%d]", expanded, 1);
        return fail(EINVAL);
    }
    if (ctx.nestedCount >= SCFG_MAX_NESTED_INCLUDES) {
        SLOG_WARN("已达到最大递归导入的嵌套数量, 忽略该外部文件! nestedCount[%d], pPath[%s]", ctx.nestedCount + 1, path);
        return 0;
    }

    ++ctx.nestedCount;
    SourceText text;
    int32_t ret = text.load(path);
    char *pText = text.text();
    if (ret < 0) {
        SLOG_ERROR("加载外部配置文件失败! pPath[%s], isRequired[%d]", path, isRequired ? 1 : 0);
    } else if (ret > 0 && pText) {
        SLOG_DEBUG("[!Include] 导入外部配置文件... pPath[%s], isRequired[%d]", path, isRequired ? 1 : 0);
        // An included file states values on purpose: they replace what the including load set,
        // whatever that load's own operation flag.
        ret = parseText(ctx, pText, SCFG_OP_REPLACE);
    } else {
        ret = 0;
    }
    --ctx.nestedCount;
    return ret;
}

// "[name]...": a header without ']' changes nothing; "[]" ends the current section.
int32_t parseSectionHeader(LoadContext &ctx, char *pItem, KeyBuf &currentSection, bool *pHasSection) {
    char *pClose = strchr(pItem + 1, ']');
    if (!pClose) {
        return 0;
    }
    *pClose = '\0';
    const char *pName = pItem + 1;
    *pHasSection = false;
    if (!*pName) {
        return 0;
    }
    const int32_t ret = recordSection(ctx.pCfgTable, pName, currentSection, nullptr);
    *pHasSection = ret == 0;
    return ret;
}

int32_t parseProperty(LoadContext &ctx, char *pItem, const char *pSection, int32_t opFlag) {
    char *pEq = strchr(pItem, '=');
    if (!pEq) {
        return 0;
    }
    *pEq = '\0';
    *trimmedEnd(pItem, pEq) = '\0';
    char *pValue = skipBlanks(pEq + 1);
    *trimmedEnd(pValue, pValue + strlen(pValue)) = '\0';
    if (!*pItem || !*pValue) {
        return 0;
    }

    const char *pKey = pItem;
    KeyBuf sectionedKey;
    if (ctx.format == Format::kIni && pSection) {
        pKey = SCfgTable_GetSectionedKey(ctx.pCfgTable, sectionedKey, sizeof(sectionedKey), pSection, pItem);
    }
    // A key that cannot be stored whole is refused: a cut key would shadow another one and
    // every lookup of the real key would quietly fall back to its default.
    const int32_t ret = pKey ? SCfgTable_AddProperty(ctx.pCfgTable, pKey, pValue, opFlag) : fail(EINVAL);
    if (ret >= 0) {
        return 0;
    }
    const char *pShownKey = pKey ? pKey : pItem;
    if (ctx.format == Format::kIni) {
        SLOG_ERROR("添加属性失败! ret[%d], key[%s], value[%s], opFlag[%d]", ret, pShownKey,
                shownValue(pShownKey, pValue), opFlag);
    } else {
        SLOG_ERROR("添加属性失败! ret[%d], key[%s], value[%s]", ret, pShownKey, shownValue(pShownKey, pValue));
    }
    return ret;
}

// Every line adds at most one entry (a property or a section marker; an include sizes for its
// own lines), so the table is sized once for all of them instead of doubling while they arrive.
void reserveForLines(SCfgTable *pCfgTable, const char *pText) {
    // One pass that the compiler vectorises, not a call per line.
    const std::string_view text(pText);
    const uint64_t entries = SHash_GetLength(&pCfgTable->htab) + 1ull
            + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    // Only a hint: a table that cannot be sized now still grows, and reports, when it must.
    if (entries <= UINT32_MAX) {
        pev::htab::reserveDynamicTable(&pCfgTable->htab, static_cast<uint32_t>(entries));
    }
}

int32_t parseText(LoadContext &ctx, char *pText, int32_t opFlag) {
    reserveForLines(ctx.pCfgTable, pText);
    KeyBuf currentSection;
    bool hasSection = false;
    char *pCursor = pText;
    for (char *pItem; (pItem = SFile_NextBufferedCallableItem(&pCursor)) != nullptr;) {
        bool isRequired = false;
        int32_t ret;
        if (const char *pName = includedName(pItem, &isRequired)) {
            ret = includeFile(ctx, pName, isRequired);
        } else if (ctx.format == Format::kIni && pItem[0] == '[') {
            ret = parseSectionHeader(ctx, pItem, currentSection, &hasSection);
        } else {
            ret = parseProperty(ctx, pItem, hasSection ? currentSection : nullptr, opFlag);
        }
        if (ret < 0) {
            return ret;
        }
    }
    return 0;
}

int32_t parseTopLevel(SCfgTable *pCfgTable, char *pText, int32_t opFlag, Format format) {
    LoadContext ctx{pCfgTable, format, 0};
    return parseText(ctx, pText, opFlag);
}

}  // namespace

int32_t refuseUnreadyTable(const SCfgTable *pCfgTable) {
    SLOG_ERROR("参数错误! 配置表指针为空, 或未正确初始化. pCfgTable[%s]", nullness(pCfgTable));
    return fail(EINVAL);
}

int32_t checkNewEntry(const SCfgTable *pCfgTable, const char *pKey, const char *pValue) {
    if (unlikely(!isReadyTable(pCfgTable))) {
        return refuseUnreadyTable(pCfgTable);
    }
    return !pKey || !*pKey || !pValue || !*pValue ? fail(EINVAL) : 0;
}

int32_t recordSection(SCfgTable *pCfgTable, const char *pSection, KeyBuf &currentSection, SHashNode **ppOutMarker) {
    KeyBuf markerKey;
    SHashNode *pMarker = nullptr;
    int32_t ret = buildMarkerKey(markerKey, pSection)
            ? SCfgTable_SetPropertyWithFlag(pCfgTable, markerKey, pSection, SCFG_SECTION_MARKER_FLAG, &pMarker)
            : fail(EINVAL);
    if (ret < 0) {
        SLOG_ERROR("添加区段信息失败! ret[%d], key[%s], pSection[%s]", ret, markerKey, pSection);
        return ret;
    }
    auto n = static_cast<int>(std::min<size_t>(joinPieces(currentSection, sizeof(currentSection), {pSection}),
            sizeof(currentSection)));
    if (pCfgTable->isSectionArrayable) {
        if (pMarker->customFlag > 0) {
            n = snprintf(currentSection, sizeof(currentSection), "%s[%d]", pSection, pMarker->customFlag);
        }
        ++pMarker->customFlag;
    }
    if (n < 0 || n >= static_cast<int>(sizeof(currentSection))) {
        SLOG_ERROR("添加区段信息失败! ret[%d], key[%s], pSection[%s]", -EINVAL, markerKey, pSection);
        return fail(EINVAL);
    }
    if (ppOutMarker) {
        *ppOutMarker = pMarker;
    }
    return 0;
}

int32_t loadFile(SCfgTable *pCfgTable, const char *pPath, int32_t opFlag, Format format) {
    if (unlikely(!isReadyTable(pCfgTable))) {
        return refuseUnreadyTable(pCfgTable);
    }
    if (unlikely(!pPath || isOnlyBlanks(pPath))) {
        SLOG_ERROR("参数错误, 配置文件路径为空! pPath[%s]", orNull(pPath));
        return fail(EINVAL);
    }
    SourceText text;
    const int32_t size = text.load(pPath);
    if (size < 0) {
        SLOG_ERROR("加载配置文件失败! pPath[%s]", pPath);
        return size;
    }
    if (size == 0 || !text.text()) {
        SLOG_WARN("配置文件长度为0! pPath[%s]", pPath);
        return 0;
    }
    return parseTopLevel(pCfgTable, text.text(), opFlag, format);
}

int32_t loadBuffer(SCfgTable *pCfgTable, const char *pCfgData, int32_t opFlag, Format format) {
    if (unlikely(!isReadyTable(pCfgTable))) {
        return refuseUnreadyTable(pCfgTable);
    }
    if (unlikely(!pCfgData || isOnlyBlanks(pCfgData))) {
        SLOG_ERROR("参数错误, 配置数据为空! pCfgData[%s]", orNull(pCfgData));
        return fail(EINVAL);
    }
    // The reader cuts the text in place; the caller's text stays as it was.
    const size_t len = strlen(pCfgData);
    char *pText = static_cast<char *>(malloc(len + 1));
    if (!pText) {
        SLOG_ERROR("malloc failure! size[%d], error[%d]", static_cast<int32_t>(len + 1), errno);
        return fail(ENOMEM);
    }
    memcpy(pText, pCfgData, len + 1);
    const int32_t ret = parseTopLevel(pCfgTable, pText, opFlag, format);
    free(pText);
    return ret;
}

}  // namespace pev::cfg
