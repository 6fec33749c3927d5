// The properties source: loading through the shared grammar, printing flat, adding by key prefix.
#include "config/nuv_cfg_impl_properties.h"

#include <cerrno>
#include <cstring>

#include "config/nuv_cfg_internal.hpp"
#include "config/nuv_cfg_source_parser.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace {

using pev::fail;
using pev::cfg::KeyBuf;

// The first entry (markers aside) whose key is prefix + delimiter + something.
SHashNode *findFirstWithPrefix(SCfgTable *pCfgTable, const char *pPrefix) {
    // With prefix "log" and delimiter '.', this accepts "log.mode" but not "logger.level", because
    // the character right after the prefix has to be the delimiter.
    const char follow[2] = {pCfgTable->sectionDelimiter, '\0'};
    SHashNode *pNode = nullptr;
    void *pKey = nullptr;
    while (SHash_Iterate(&pCfgTable->htab, &pNode, &pKey, nullptr) == 0) {
        const char *pKeyText = static_cast<const char *>(pKey);
        // A table that also took in INI text holds "#[name]" markers among its entries; a new key
        // must not be placed by one of them.
        if (pKeyText[0] == '#') {
            continue;
        }
        // The prefix is compared under the table's own case rule, so "LOG" finds "log.mode" only
        // in a table that ignores case.
        const int32_t match = pCfgTable->isIgnoreCase ? SStr_IsIgnoreCaseStartWith(pKeyText, pPrefix, follow, -1)
                : SStr_IsStartWith(pKeyText, pPrefix, follow, -1);
        if (match) {
            return pNode;
        }
    }
    return nullptr;
}

// The entry after which a key without a section goes: tried with its prefixes, longest first.
SHashNode *findNeighbourOfKey(SCfgTable *pCfgTable, const char *pKey) {
    // For "a.b.c" the search runs with "a.b", then "a". A key without a delimiter has no prefix to
    // try and gives NULL.
    return pev::cfg::findByKeyPrefixes(pCfgTable, pKey,
            [pCfgTable](const char *pPrefix) { return findFirstWithPrefix(pCfgTable, pPrefix); });
}

}  // namespace

extern "C" {

int32_t SCFG_PROP_LoadFromFile(SCfgTable *pCfgTable, const char *pPath, int32_t opFlag) {
    return pev::cfg::loadFile(pCfgTable, pPath, opFlag, pev::cfg::Format::kProperties);
}

int32_t SCFG_PROP_LoadFromBuffer(SCfgTable *pCfgTable, const char *pCfgData, int32_t opFlag) {
    return pev::cfg::loadBuffer(pCfgTable, pCfgData, opFlag, pev::cfg::Format::kProperties);
}

int32_t SCFG_PROP_PrintConfiguration(SCfgTable *pCfgTable, FILE *fp) {
    return SCfgTable_PrintConfiguration(pCfgTable, fp);
}

int32_t SCFG_PROP_AddNewEntry(SCfgTable *pCfgTable, const char *pSection, const char *pKey, const char *pValue) {
    int32_t ret = pev::cfg::checkNewEntry(pCfgTable, pKey, pValue);
    if (ret < 0) {
        return ret;
    }
    const char *pEntryKey = pKey;
    // Declared outside the branch because pEntryKey may point into it until the insert below is
    // done.
    KeyBuf sectionedKey;
    SHashNode *pNeighbour = nullptr;
    if (pSection && *pSection) {
        pEntryKey = SCfgTable_GetSectionedKey(pCfgTable, sectionedKey, sizeof(sectionedKey), pSection, pKey);
        if (!pEntryKey) {
            return fail(EINVAL);
        }
        // Only the whole section name is tried here, not its shorter prefixes. NULL is no error:
        // insertEntryAfter then appends, so a new section starts at the end of the table.
        pNeighbour = findFirstWithPrefix(pCfgTable, pSection);
    } else {
        pNeighbour = findNeighbourOfKey(pCfgTable, pKey);
    }
    ret = pev::cfg::insertEntryAfter(pCfgTable, pNeighbour, pEntryKey, pValue);
    if (ret < 0) {
        SLOG_ERROR("添加新配置项失败! ret[%d], key[%s]", ret, pEntryKey);
    }
    return ret;
}

}  // extern "C"
