// The INI source: loading through the shared grammar, printing by section, adding next to a section.
#include "config/nuv_cfg_impl_ini.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/nuv_cfg_internal.hpp"
#include "config/nuv_cfg_source_parser.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::cfg::KeyBuf;

bool isMarkerNode(const SHashNode *pNode, const char *pKey) {
    return pNode->flag == SCFG_SECTION_MARKER_FLAG && pev::cfg::isMarkerKey(pKey);
}

// The marker of the longest prefix of key (cut at a delimiter) that names a recorded section.
SHashNode *findMarkerOfKey(SCfgTable *pCfgTable, const char *pKey) {
    return pev::cfg::findByKeyPrefixes(pCfgTable, pKey, [pCfgTable](const char *pSection) -> SHashNode * {
        KeyBuf markerKey;
        return pev::cfg::buildMarkerKey(markerKey, pSection)
                ? SCfgTable_GetPropertyNode(pCfgTable, markerKey, nullptr) : nullptr;
    });
}

// The table's entries regrouped for printing: keys outside every section first, then each section
// in the order of its first appearance with all its keys (a section repeated in the source, or
// keys added later, must not be cut off from it), then the numbered occurrences of an arrayable
// section. Every key goes with the longest recorded section its prefix names.
class IniLayout {
public:
    struct Entry {
        const char  *pKey;
        const char  *pValue;
        int32_t     section;        // index of the marker, -1 for none
        int32_t     occurrence;     // 0, or n for the keys of "S[n]" in an arrayable table
        size_t      prefixLen;      // characters of section (and occurrence) and delimiter before the key
        bool        isMarker;
    };

    explicit IniLayout(SCfgTable *pCfgTable) : pCfgTable_(pCfgTable) {
        SHashNode *pNode = nullptr;
        void *pKey = nullptr;
        void *pValue = nullptr;
        while (SHash_Iterate(&pCfgTable->htab, &pNode, &pKey, &pValue) == 0) {
            const char *pKeyText = static_cast<const char *>(pKey);
            const char *pValueText = static_cast<const char *>(pValue);
            if (isMarkerNode(pNode, pKeyText)) {
                const auto index = static_cast<int32_t>(sections_.size());
                sections_.emplace_back(pValueText);
                sectionIndex_.emplace(pValueText, index);
                entries_.push_back({pKeyText, pValueText, index, 0, 0, true});
            } else if (pKeyText[0] != '#') {
                entries_.push_back({pKeyText, pValueText, -1, 0, 0, false});
            }
        }
        for (Entry &entry : entries_) {
            if (!entry.isMarker) {
                resolve(entry);
            }
        }
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
            if (a.section != b.section) {
                return a.section < b.section;
            }
            if (a.occurrence != b.occurrence) {
                return a.occurrence < b.occurrence;
            }
            return a.isMarker > b.isMarker;
        });
    }

    const std::vector<Entry> &entries() const { return entries_; }
    const char *sectionName(int32_t index) const { return sections_[static_cast<size_t>(index)].data(); }

private:
    void resolve(Entry &entry) const {
        const std::string_view key(entry.pKey);
        for (size_t cut = key.rfind(pCfgTable_->sectionDelimiter); cut != std::string_view::npos && cut > 0;
                cut = key.rfind(pCfgTable_->sectionDelimiter, cut - 1)) {
            const std::string_view prefix = key.substr(0, cut);
            int32_t occurrence = 0;
            const auto found = sectionIndex_.find(sectionOf(prefix, &occurrence));
            if (found != sectionIndex_.end()) {
                entry.section = found->second;
                entry.occurrence = occurrence;
                entry.prefixLen = cut + 1;
                return;
            }
        }
    }

    // "S[n]" names the n-th repetition of S in an arrayable table; anything else names itself.
    std::string_view sectionOf(std::string_view prefix, int32_t *pOccurrence) const {
        if (!pCfgTable_->isSectionArrayable || prefix.size() < 4 || prefix.back() != ']'
                || sectionIndex_.count(prefix) != 0) {
            return prefix;
        }
        const size_t open = prefix.rfind('[');
        if (open == std::string_view::npos || open == 0 || open + 2 >= prefix.size()) {
            return prefix;
        }
        int32_t n = 0;
        for (size_t i = open + 1; i + 1 < prefix.size(); ++i) {
            if (prefix[i] < '0' || prefix[i] > '9' || n > 100000000) {
                return prefix;
            }
            n = n * 10 + (prefix[i] - '0');
        }
        if (n < 1) {
            return prefix;
        }
        *pOccurrence = n;
        return prefix.substr(0, open);
    }

    SCfgTable                                           *pCfgTable_;
    std::vector<std::string_view>                       sections_;
    std::unordered_map<std::string_view, int32_t>       sectionIndex_;
    std::vector<Entry>                                  entries_;
};

}  // namespace

extern "C" {

int32_t SCFG_INI_LoadFromFile(SCfgTable *pCfgTable, const char *pPath, int32_t opFlag) {
    return pev::cfg::loadFile(pCfgTable, pPath, opFlag, pev::cfg::Format::kIni);
}

int32_t SCFG_INI_LoadFromBuffer(SCfgTable *pCfgTable, const char *pCfgData, int32_t opFlag) {
    return pev::cfg::loadBuffer(pCfgTable, pCfgData, opFlag, pev::cfg::Format::kIni);
}

int32_t SCFG_INI_PrintConfiguration(SCfgTable *pCfgTable, FILE *fp) {
    if (unlikely(!SCfgTable_IsInitialized(pCfgTable))) {
        return pev::cfg::refuseUnreadyTable(pCfgTable);
    }
    FILE *out = fp ? fp : stdout;
    IniLayout layout(pCfgTable);
    int32_t group = -2;
    int32_t occurrence = 0;
    for (const IniLayout::Entry &entry : layout.entries()) {
        // Empty occurrences of an arrayable section still print their header, so the numbers of
        // the later ones come out the same when the text is read again.
        if (entry.section >= 0 && (entry.section != group || entry.occurrence != occurrence)) {
            const int32_t first = entry.section != group ? 0 : occurrence + 1;
            for (int32_t n = first; n <= entry.occurrence; ++n) {
                fprintf(out, "%s%s%s\n", "[", layout.sectionName(entry.section), "]");
            }
        }
        group = entry.section;
        occurrence = entry.occurrence;
        if (entry.isMarker) {
            continue;
        }
        if (entry.section < 0 && entry.pKey[0] == '[') {
            // Read back, such a line would open a section.
            fprintf(out, "#%s = %s   ## can't resolve the section\n", entry.pKey, entry.pValue);
        } else {
            fprintf(out, "%s = %s\n", entry.pKey + entry.prefixLen, entry.pValue);
        }
    }
    fflush(out);
    return 0;
}

int32_t SCFG_INI_AddNewEntry(SCfgTable *pCfgTable, const char *pSection, const char *pKey, const char *pValue) {
    int32_t ret = pev::cfg::checkNewEntry(pCfgTable, pKey, pValue);
    if (ret < 0) {
        return ret;
    }

    SHashNode *pMarker = nullptr;
    const char *pEntryKey = pKey;
    KeyBuf sectionedKey;
    if (pSection && *pSection) {
        KeyBuf markerKey;
        pMarker = pev::cfg::buildMarkerKey(markerKey, pSection)
                ? SCfgTable_GetPropertyNode(pCfgTable, markerKey, nullptr) : nullptr;
        if (!pMarker) {
            SLOG_DEBUG("找不到指定的区段, 添加新区段! pSection[%s], key[%s]", pSection, pKey);
            KeyBuf recorded;
            if (pev::cfg::recordSection(pCfgTable, pSection, recorded, &pMarker) < 0) {
                SLOG_ERROR("添加区段信息失败! pSection[%s]", pSection);
                return fail(EINVAL);
            }
        }
        // The marker stands for the section's first occurrence, which is where the entry goes
        // even when the section repeats in an arrayable table.
        pEntryKey = SCfgTable_GetSectionedKey(pCfgTable, sectionedKey, sizeof(sectionedKey), pSection, pKey);
        if (!pEntryKey) {
            return fail(EINVAL);
        }
    } else {
        pMarker = findMarkerOfKey(pCfgTable, pKey);
        if (!pMarker) {
            SLOG_ERROR("找不到与关键字匹配的区段! key[%s]", pKey);
            return fail(EINVAL);
        }
    }

    ret = pev::cfg::insertEntryAfter(pCfgTable, pMarker, pEntryKey, pValue);
    if (ret < 0) {
        SLOG_ERROR("添加新配置项失败! ret[%d], key[%s], pSection[%s]", ret, pEntryKey, pev::cfg::orNull(pSection));
    }
    return ret;
}

}  // extern "C"
